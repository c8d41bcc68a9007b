/*
 * Builds the application around one test and takes it apart again. ShowMainFrames goes first: it
 * makes the temp folder, the job schedulers and the frames, which OpenStudyFile relies on.
 * OpenStudyFile then hands over a file and pumps until the load is counted. TearDown drains the
 * start jobs before it closes views, documents and studies, then ends the schedulers, and only
 * then stops the server.
 */
#include "support/ServedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppSessions.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "base/PanelKinds.h"
#include "data/CodecRegistration.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBMasterFrm.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"

#include <filesystem>
#include <string>
#include <unistd.h>

void CServedStudyScreenTest::ShowMainFrames(const std::string& name)
{
    CCodecRegistration::RegisterDecoders();
    m_root = Folders::JoinPath(Folders::TempFolder(), name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_root);
    AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
    AppSessions().ClearSessionNames();
    AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
    // The pages make panels and hear of their active cells through the factory that the
    // start-up makes before the frames.
    if (!AppViewer().m_pPanelFactory) {
        AppViewer().m_pPanelFactory.reset(new CImagePanelFactory());
        m_ownFactory = true;
    }
    // A failed assertion only leaves this function, hence the callers' ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
    BeforeOpening();
    Settle();
}

void CServedStudyScreenTest::OpenStudyFile(const std::string& file)
{
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
    // The wait pumps instead of sleeping, so this thread keeps serving messages meanwhile. The
    // count must be exactly 1, which fits the first study opened in a test.
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
    Settle();
}

void CServedStudyScreenTest::TearDown()
{
    // The result is ignored: when the limit passes with jobs left, the teardown still goes on.
    PumpUntil(
        [] {
            return !AppJobs().m_pStartScheduler || AppJobs().m_pStartScheduler->GetJobCount() == 0;
        },
        60);
    AppActive().SetActivePanel(nullptr, FALSE);
    AppViews().ClearAllViews();
    if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
        AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
    AppMainFrames().CloseAllStudies();
    AppMainFrames().m_testScreens.clear();
    AppJobs().DestroyJobsAndCache();
    m_server.Stop();
    // Only a factory made by this fixture is released; one that was there before stays.
    if (m_ownFactory) {
        AppViewer().m_pPanelFactory.reset();
        m_ownFactory = false;
    }
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

CImagePanel* CServedStudyScreenTest::ShownImageView()
{
    // Each pointer is tested before the next call uses it, so panels without a tile, image or tile
    // view are passed over.
    for (CImagePanel* panel : AppViews().GetGridImagePanels())
        if (panel->GetKind() == kPanelImageView && panel->GetCurrentTile()
            && panel->GetCurrentTile()->GetImage() && panel->GetCurrentTileView())
            return panel;
    return nullptr;
}
