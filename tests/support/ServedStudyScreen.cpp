#include "support/ServedStudyScreen.h"

#include "app/QBApp.h"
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
    g_app.CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
    g_app.ClearSessionNames();
    g_app.m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
    // The pages make panels and hear of their active cells through the factory that the
    // start-up makes before the frames.
    if (!g_app.m_pPanelFactory) {
        g_app.m_pPanelFactory.reset(new CImagePanelFactory());
        m_ownFactory = true;
    }
    ASSERT_TRUE(g_app.CreateMainFrames(FALSE));
    BeforeOpening();
    Settle();
}

void CServedStudyScreenTest::OpenStudyFile(const std::string& file)
{
    CQBMasterFrm* master = g_app.m_pMasterFrame;
    ASSERT_TRUE(g_app.OpenDocumentFile(file.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
    Settle();
}

void CServedStudyScreenTest::TearDown()
{
    PumpUntil(
        [] { return !g_app.m_pStartScheduler || g_app.m_pStartScheduler->GetJobCount() == 0; },
        60);
    g_app.SetActivePanel(nullptr, FALSE);
    g_app.ClearAllViews();
    if (g_app.m_pDocTemplate && g_app.m_pDocTemplate->GetDocument())
        g_app.m_pDocTemplate->GetDocument()->OnCloseDocument();
    g_app.CloseAllStudies();
    g_app.m_testScreens.clear();
    g_app.DestroyJobsAndCache();
    m_server.Stop();
    if (m_ownFactory) {
        g_app.m_pPanelFactory.reset();
        m_ownFactory = false;
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}
