// Per-modality settings on screen: studies of two modalities from the stand-in server open with
// the zoom their rows give, a switch changed while CT is current writes back to its row only
// when it differs from the value in force, and a new group colour applied through the settings
// recolours the open study's series.
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"
#include "support/TestFolder.h"

#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/CustomizeSettings.h"
#include "app/ModalitySettings.h"
#include "base/ZoomModeCodes.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "platform/Registry.h"
#include "server/JobScheduler.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace
{

// The size must differ from a view's narrower side so that the two zoom outcomes can be told
// apart: at 1:1 a slice shows as 300 x 300, while a fitted one takes the view's width or height.
constexpr int kSide = 300; // smaller than a cell of the master frame

// Builds one synthetic slice in memory and saves it. The UIDs nest, so series 2, instance 1 of
// study S gets series UID S.2 and instance UID S.2.1, which keeps slices distinct as long as the
// caller varies series or instance. Any modality other than "CT" gets the MR storage class. The
// ASSERT at the end leaves only this function; the calling test goes on.
void WriteSlice(const std::string& path, const char* modality, const std::string& studyUid,
    int series, int instance)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const std::string seriesUid = studyUid + "." + std::to_string(series);
    ds->putAndInsertString(
        DCM_SOPClassUID, std::string(modality) == "CT" ? UID_CTImageStorage : UID_MRImageStorage);
    ds->putAndInsertString(
        DCM_SOPInstanceUID, (seriesUid + "." + std::to_string(instance)).c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, studyUid.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(series).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    ds->putAndInsertString(DCM_Modality, modality);
    ds->putAndInsertString(DCM_PatientName, "Test^Settings");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, kSide);
    ds->putAndInsertUint16(DCM_Columns, kSide);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    // The high bit is the stored bits less one, so the 12 bits sit at the low end of each 16-bit
    // word.
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> samples(static_cast<size_t>(kSide) * kSide);
    // The remainder keeps values at 3999 or less, within the 12 stored bits. The series shifts the
    // ramp: pixel 0 is 300 in series 1 and 600 in series 2, and pixel 600 of series 1 is 4500 %
    // 4000 = 500.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<Uint16>((i * 7 + series * 300) % 4000);
    // The count is in 16-bit values, not bytes.
    ds->putAndInsertUint16Array(
        DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

class CModalitySettingsScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // getenv gives null for an unset variable, and the text is copied before setenv below can
        // invalidate the pointer.
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        m_root = MakeTestFolder("qbmodality").string();
        std::filesystem::create_directories(m_root + "/home");
        std::filesystem::create_directories(m_root + "/images");
        setenv("QUORBEX_HOME", (m_root + "/home").c_str(), 1);
        // The roots are reset only after the variable has changed, here and again in TearDown.
        CRegistryStore::ResetRoots();
        CCodecRegistration::RegisterDecoders();
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1280, 1024 }, RECT { 0, 0, 1280, 984 } } };
        // A failure here skips the test body, but TearDown still runs, so it has to cope with a
        // half-built program.
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        // The condition never holds, so only the limit of 0 ends this wait, and the result is
        // ignored.
        PumpUntil([] { return false; }, 0);
    }

    void TearDown() override
    {
        // Lets queued jobs finish before the document and frames they may serve go away. The
        // result is ignored, so teardown carries on even when the limit of 60 runs out.
        PumpUntil(
            [] {
                // A null scheduler counts as idle, which covers a SetUp that stopped early.
                return !AppJobs().m_pStartScheduler
                    || AppJobs().m_pStartScheduler->GetJobCount() == 0;
            },
            60);
        // Teardown runs from the user of a thing to the thing used: document, frames, jobs and
        // cache, then the server.
        CloseDocument();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppJobs().DestroyJobsAndCache();
        m_server.Stop();
        // These values are reached through a global accessor and outlive the fixture, so they are
        // put back for the next test in the same process.
        AppModality().m_modalityTables = CModalitySettings();
        AppModality().CopyTransferTables();
        AppModality().m_zoomMode = 0;
        AppModality().m_currentModality = 0;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        std::error_code ignored;
        // The error_code overload reports a failed removal there instead of throwing out of
        // TearDown.
        std::filesystem::remove_all(m_root, ignored);
    }

    // Also runs when nothing is open, as in the first pass of the test's loop, hence the null
    // checks. The views are cleared before the document closes.
    static void CloseDocument()
    {
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
    }

    // The study file of the stand-in server's descriptor, naming the study's modality as the
    // server's descriptor header does.
    std::string StudyFile(const std::string& studyUid, const char* modality)
    {
        const std::string path = m_root + "/" + studyUid + ".qbs";
        EXPECT_TRUE(m_server.WriteStudyFile(studyUid, path));
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // The text is already in memory here; opening the same path for output truncates it. The
        // unnamed output stream closes at the end of its statement, so the file is complete on
        // return.
        in.close();
        std::ofstream(path) << "#Modality: " << modality << "\n" << text.str();
        return path;
    }

    // Opens the study and waits until it has loaded; the image panels on the grid.
    std::vector<CImagePanel*> Open(const std::string& path)
    {
        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        // Counted before opening, so that a load finishing inside OpenDocumentFile is still seen.
        // With 1 load before, the wait ends at 2.
        const int loaded = master->GetStudyLoadedCount();
        // EXPECT is used because ASSERT cannot return from a function that gives back a value.
        EXPECT_TRUE(AppLife().OpenDocumentFile(path.c_str()));
        EXPECT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
        PumpUntil([] { return false; }, 0);
        return AppViews().GetGridImagePanels();
    }

    std::string m_savedHome;
    std::string m_root;
    CStandinServerProcess m_server;
    CScriptedDialogs m_dialogs;
};

TEST_F(CModalitySettingsScreenTest, EachModalityOpensWithItsOwnZoomAndWritesBackChanges)
{
    const std::string ct = "1.2.826.0.1.3680043.2.93.78.1";
    const std::string mr = "1.2.826.0.1.3680043.2.93.78.2";
    for (int series = 1; series <= 2; ++series)
        WriteSlice(m_root + "/images/ct" + std::to_string(series) + ".dcm", "CT", ct, series, 1);
    WriteSlice(m_root + "/images/mr1.dcm", "MR", mr, 1, 1);
    ASSERT_TRUE(m_server.Start(m_root + "/images"));

    // CT at explicit 1:1; MR as the default row, which fits the window.
    AppProfile().WriteProfileInt("Modality\\CT", "ZoomFit", 0);
    AppProfile().WriteProfileInt("Modality\\MR", "ZoomFit", -1);
    // CT's -1 defers to the default row, so the value in force for CT is 1.
    AppProfile().WriteProfileInt("Modality\\CT", "AutoSortGroups", -1);
    AppProfile().WriteProfileInt("Modality\\Default", "AutoSortGroups", 1);
    // The rows must be in the profile before this call reads them.
    AppSettings().LoadModalitySettings();

    struct Case {
        const std::string* study;
        const char* modality;
        // The tile's code is not the stored one: ZoomFit 0 is expected as mode 1, and -1 as mode
        // 0.
        int zoomMode;
        // One panel for each series written above.
        size_t panels;
    };
    const Case cases[] = { { &ct, "CT", 1, 2 }, { &mr, "MR", 0, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modality);
        CloseDocument();
        const std::vector<CImagePanel*> panels = Open(StudyFile(*c.study, c.modality));
        EXPECT_EQ(AppModality().m_currentModality, CAppModality::ModalityIndex(c.modality));
        ASSERT_EQ(panels.size(), c.panels);
        for (CImagePanel* panel : panels) {
            CImageTile* tile = panel->GetCurrentTile();
            ASSERT_NE(tile, nullptr);
            EXPECT_EQ(tile->m_zoomMode, c.zoomMode);
            CTileView* view = panel->GetTileViews().front();
            const SIZE size = view->GetDisplaySize();
            if (c.zoomMode == 1) {
                // One image pixel to one screen pixel.
                EXPECT_EQ(tile->m_zoomX, 1.0);
                EXPECT_EQ(size.cx, kSide);
                EXPECT_EQ(size.cy, kSide);
            } else {
                // Fitted: the image fills the view's narrower side.
                EXPECT_TRUE(size.cx == view->width() || size.cy == view->height())
                    << size.cx << "x" << size.cy << " in " << view->width() << "x"
                    << view->height();
            }
        }
    }

    // Back to the CT study: sorting switched on follows the default row, off is its own.
    CloseDocument();
    const std::vector<CImagePanel*> panels = Open(StudyFile(ct, "CT"));
    // The switches below write to the row of the current modality, so CT has to be current first.
    ASSERT_EQ(AppModality().m_currentModality, CAppModality::ModalityIndex("CT"));
    // A reference, so the checks see what the setters change.
    CModalitySettings& t = AppModality().m_modalityTables;
    // TRUE equals the 1 in force, so the row keeps its -1; FALSE differs from it, so the row gets
    // its own 0.
    AppModality().SetAutoSortGroups(TRUE);
    EXPECT_EQ(t.autoSortGroups[CAppModality::ModalityIndex("CT")], -1);
    AppModality().SetAutoSortGroups(FALSE);
    EXPECT_EQ(t.autoSortGroups[CAppModality::ModalityIndex("CT")], 0);

    // A new colour of the second group recolours the second series of the open study.
    CDicomDoc* document = AppDocument().m_pStudyDoc;
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->GetStudyCount(), 1);
    CDcvGroup* second = document->GetStudies().front()->GetGroup(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetColor(), AppSettings().m_colors[CAppSettings::kGroup1Col]);
    AppProfile().WriteProfileHex("General", "Group_1_Col", 0x3366CC);
    // No study is reopened: the checks below read the same group object, so the reload itself must
    // have recoloured it.
    AppSettings().LoadSettings();
    EXPECT_EQ(second->GetColor(), 0x3366CCu);
    EXPECT_EQ(second->GetTextColor(), ContrastTextColor(0x3366CC));
    EXPECT_EQ(document->GetStudies().front()->GetGroup(0)->GetColor(),
        AppSettings().m_colors[CAppSettings::kGroup0Col]);
    // TearDown does not touch the colours, so the test replaces its own here. Only EXPECT checks
    // follow the change, so a failed one cannot skip this line.
    AppSettings().m_colors[CAppSettings::kGroup1Col] = 0x00AA00;
    // An unexpected message box fails the test and shows its text.
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

} // namespace
