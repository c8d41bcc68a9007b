// Rulers on the sample study as the stand-in server serves it: the image panel's command makes
// a ruler on a shown tile, the tile's image gives its spacing, and the tile's view state text
// carries the ruler's record to another tile of the image.
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include "annotations/AnnotationList.h"
#include "annotations/RulerAnnotation.h"
#include "app/QBApp.h"
#include "data/CodecRegistration.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <unistd.h>

namespace
{

constexpr const char* kSampleStudy = "1.2.826.0.1.3680043.2.93.900.1";

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
    }
}

// The sample study the build makes beside the test programs.
std::string SampleStudyFolder()
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "sample_study").string();
}

class CMeasureOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        m_root = Folders::JoinPath(Folders::TempFolder(), "measure-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root);
        g_app.CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        g_app.ClearSessionNames();
        g_app.m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
        ASSERT_TRUE(g_app.CreateMainFrames(FALSE));
        Settle();
        ASSERT_TRUE(std::filesystem::exists(SampleStudyFolder()));
        ASSERT_TRUE(m_server.Start(SampleStudyFolder()));
        const std::string file = m_root + "/sample.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kSampleStudy, file));
        CQBMasterFrm* master = g_app.m_pMasterFrame;
        ASSERT_TRUE(g_app.OpenDocumentFile(file.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
        Settle();
    }

    void TearDown() override
    {
        PumpUntil(
            [] { return !g_app.m_pStartScheduler || g_app.m_pStartScheduler->GetJobCount() == 0; },
            60);
        g_app.ClearAllViews();
        if (g_app.m_pDocTemplate && g_app.m_pDocTemplate->GetDocument())
            g_app.m_pDocTemplate->GetDocument()->OnCloseDocument();
        g_app.CloseAllStudies();
        g_app.m_testScreens.clear();
        g_app.DestroyJobsAndCache();
        m_server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    static CImagePanel* ShownPanel()
    {
        for (CImagePanel* panel : g_app.GetGridImagePanels())
            if (panel->GetCurrentTile() && panel->GetCurrentTile()->GetImage())
                return panel;
        return nullptr;
    }

    std::string m_root;
    CStandinServerProcess m_server;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CMeasureOnScreenTest, ARulerOnTheSampleStudyMeasuresWithItsSpacing)
{
    CImagePanel* panel = ShownPanel();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    CDcvImage* image = tile->GetImage();
    // 100 pixels of the spacing the file gives (0.8 mm).
    const double spacing = image->GetPixelSpacingX();
    ASSERT_GT(spacing, 0);
    int index = -1;
    for (int i = 0; i < int(panel->GetTiles().size()); ++i)
        if (panel->GetTiles()[i] == tile)
            index = i;
    auto* ruler = static_cast<CRulerAnnotation*>(
        panel->CreateAnnotation(index, kRulerAnnotation, 10, 20, FALSE, FALSE, FALSE));
    ASSERT_NE(ruler, nullptr);
    ruler->m_endPoint = POINT { 110, 20 };
    ruler->UpdateMeasurement();
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.1f mm", 100 * spacing);
    EXPECT_EQ(ruler->m_text, expected);
    EXPECT_EQ(ruler->m_text, "80.0 mm");

    // The tile's state text carries the record; a state applied to the tile reads it back.
    CImageViewState state(image);
    ASSERT_TRUE(state.CaptureFrom(tile));
    const std::string text = state.Format();
    EXPECT_NE(text.find("ruler_x 1 "), std::string::npos) << text;
    tile->GetAnnotationList().RemoveAll(FALSE);
    CImageViewState again(image);
    ASSERT_TRUE(again.Parse(text.c_str()));
    ASSERT_TRUE(tile->ApplyImageViewState(&again));
    ASSERT_EQ(tile->GetAnnotationList().GetCount(), 1);
    EXPECT_EQ(tile->GetAnnotationList().GetAt(0)->m_text, "80.0 mm");
    EXPECT_EQ(tile->GetAnnotationList().FormatAll(FALSE), state.FormatAnnotations());
}
