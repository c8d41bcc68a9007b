// A study file served by the stand-in server opens through the application into the main
// frame: the master frame shows the loading progress, the series land in a 2x1 grid, and every
// drawn tile matches the toolkit's own rendering of its file.
#include "support/StandinServerProcess.h"

#include "app/QBApp.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "data/RecentFiles.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

namespace
{

constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.77.1";
constexpr int kIntercept = -1024;
constexpr int kWindowCentreHu = 40;
constexpr int kWindowWidthHu = 400;

// A CT slice of a 12-bit ramp that differs per series and slice, window in the file.
void WriteCtSlice(const std::string& path, int series, int instance, int columns, int rows)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const std::string seriesUid = std::string(kStudyUid) + "." + std::to_string(series);
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(
        DCM_SOPInstanceUID, (seriesUid + "." + std::to_string(instance)).c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, kStudyUid);
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(series).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_PatientName, "Test^Screen");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_RescaleIntercept, std::to_string(kIntercept).c_str());
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    ds->putAndInsertString(DCM_WindowCenter, std::to_string(kWindowCentreHu).c_str());
    ds->putAndInsertString(DCM_WindowWidth, std::to_string(kWindowWidthHu).c_str());
    std::vector<Uint16> samples(static_cast<size_t>(columns) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            samples[static_cast<size_t>(y) * columns + x]
                = static_cast<Uint16>((x * 3 + y * 2 + series * 300 + instance * 50) % 2400);
    ds->putAndInsertUint16Array(
        DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

bool PumpUntil(const std::function<bool()>& done, int seconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        CPrivateMessages::Pump();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class CStudyOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        m_root = Folders::JoinPath(Folders::TempFolder(), "screen-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        g_app.CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        g_app.ClearSessionNames();
        g_app.m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
        ASSERT_TRUE(g_app.CreateMainFrames(FALSE));
        ASSERT_NE(g_app.m_pMasterFrame, nullptr);
        PumpUntil([] { return false; }, 0);
        QApplication::processEvents();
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

    // The window rectangle of the master page's first cell in a 2x1 grid.
    SIZE FirstCellOfTwoUp()
    {
        g_app.ApplyGridLayout(2, 15);
        CGridPage* page = g_app.m_pMasterFrame->GetClient()->GetPage();
        const RECT r = page->GetCells().front()->GetWindowRect();
        return SIZE { r.right - r.left, r.bottom - r.top };
    }

    std::string m_root;
    CStandinServerProcess m_server;
    CScriptedDialogs m_dialogs;
};

TEST_F(CStudyOnScreenTest, TwoSeriesOpenIntoATwoUpGridDrawnAsTheToolkitDrawsThem)
{
    // Slices exactly as wide as a cell fit at 1:1, so the tiles draw without scaling.
    const SIZE cell = FirstCellOfTwoUp();
    ASSERT_GT(cell.cx, 64);
    ASSERT_GT(cell.cy, 64);
    const int columns = static_cast<int>(cell.cx);
    const int rows = static_cast<int>(std::min<long>(cell.cy, 300));
    for (int series = 1; series <= 2; ++series)
        for (int instance = 1; instance <= 2; ++instance)
            WriteCtSlice(m_root + "/images/s" + std::to_string(series) + "i"
                    + std::to_string(instance) + ".dcm",
                series, instance, columns, rows);
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    const std::string study = m_root + "/ct.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));

    CQBMasterFrm* master = g_app.m_pMasterFrame;
    ASSERT_TRUE(g_app.OpenDocumentFile(study.c_str()));
    EXPECT_TRUE(master->IsProgressShown() || master->GetStudyLoadedCount() == 1);
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60))
        << "items pending " << master->GetPendingCount();
    EXPECT_FALSE(master->IsProgressShown());
    EXPECT_EQ(g_app.m_selectedModality, "CT");

    const std::vector<CImagePanel*> panels = g_app.GetGridImagePanels();
    ASSERT_EQ(panels.size(), 2u);
    CGridPage* page = master->GetClient()->GetPage();
    ASSERT_EQ(page->GetCells().size(), 2u);
    // Series 1 on the left, series 2 on the right, one row.
    EXPECT_EQ(panels[0]->GetRect().top, panels[1]->GetRect().top);
    EXPECT_LT(panels[0]->GetRect().right, panels[1]->GetRect().left);
    PumpUntil([] { return false; }, 0);

    const QImage shot = master->grab().toImage();
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE("panel " + std::to_string(p));
        ASSERT_EQ(panels[p]->GetTiles().size(), 2u);
        CImageTile* tile = panels[p]->GetCurrentTile();
        ASSERT_NE(tile, nullptr);
        CDcvImage* image = tile->GetImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetGroup()->GetSeriesNumber(), p + 1);
        ASSERT_TRUE(image->HasFullImage());
        CTileView* view = panels[p]->GetTileViews().front();
        ASSERT_EQ(view->GetTile(), tile);
        const SIZE size = view->GetDisplaySize();
        ASSERT_EQ(size.cx, columns);
        ASSERT_EQ(size.cy, rows);
        const POINT origin = view->GetDisplayOrigin();
        const QPoint at = view->mapTo(master, QPoint(origin.x, origin.y));

        const std::string file = m_root + "/images/s" + std::to_string(p + 1) + "i"
            + std::to_string(image->GetInstanceNumber()) + ".dcm";
        DicomImage toolkit(file.c_str());
        ASSERT_EQ(toolkit.getStatus(), EIS_Normal);
        // The file's window, in rescaled values as the toolkit takes it.
        EXPECT_EQ(tile->m_windowCentre, kWindowCentreHu);
        EXPECT_EQ(tile->m_windowWidth, kWindowWidthHu);
        ASSERT_TRUE(toolkit.setWindow(tile->m_windowCentre, tile->m_windowWidth));
        const auto* expected = static_cast<const Uint8*>(toolkit.getOutputData(8));
        ASSERT_NE(expected, nullptr);
        // The status icons in the view's corner are drawn over the image.
        auto underIcon = [&](int x, int y) {
            for (const RECT& r : view->m_iconRects)
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                    return true;
            return false;
        };
        int worst = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                if (!underIcon(origin.x + x, origin.y + y))
                    worst = std::max(worst,
                        std::abs(qGray(shot.pixel(at.x() + x, at.y() + y))
                            - int(expected[static_cast<size_t>(y) * columns + x])));
        EXPECT_LE(worst, 1) << "at " << at.x() << "," << at.y() << " origin " << origin.x << ","
                            << origin.y << " view " << view->width() << "x" << view->height();
    }
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

TEST_F(CStudyOnScreenTest, OpenCommandKeepsFilesOfOthersAndDeletesItsOwnDescriptors)
{
    WriteCtSlice(m_root + "/images/one.dcm", 1, 1, 64, 64);
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    struct Case {
        const char* name;
        BOOL fromDescriptorText; // the program wrote the file itself
        bool kept;
    };
    const Case cases[] = {
        { "a study file someone named", FALSE, true },
        { "a descriptor the program wrote", TRUE, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string study = m_root + "/" + (c.fromDescriptorText ? "own" : "given") + ".qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));
        const int loaded = g_app.m_pMasterFrame->GetStudyLoadedCount();
        g_app.m_fromDescriptorText = c.fromDescriptorText;
        EXPECT_TRUE(g_app.OnDDECommand(("[open(\"" + study + "\")]").c_str()));
        g_app.m_fromDescriptorText = FALSE;
        EXPECT_TRUE(
            PumpUntil([&] { return g_app.m_pMasterFrame->GetStudyLoadedCount() > loaded; }, 60));
        EXPECT_EQ(std::filesystem::exists(study), c.kept);
        const std::vector<std::string>& recent = RecentFiles().GetEntries();
        EXPECT_EQ(std::find(recent.begin(), recent.end(), study) != recent.end(), c.kept);
        EXPECT_EQ(g_app.GetGridImagePanels().size(), 1u);
    }
}

} // namespace

namespace
{

std::vector<CDcvImage*> ImagesOf(CDicomDoc* document)
{
    std::vector<CDcvImage*> images;
    if (document)
        for (CDcvStudy* study : document->GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages())
                    images.push_back(image);
    return images;
}

} // namespace

// Frames fetched from the frame page in each transfer form: every image shows its transfer's
// kind and ratio while it arrives, and at the end its whole transfer.
TEST_F(CStudyOnScreenTest, ReferencedFramesReportTheirTransferWhileLoadingAndAtTheEnd)
{
    for (int instance = 1; instance <= 2; ++instance)
        WriteCtSlice(m_root + "/images/i" + std::to_string(instance) + ".dcm", 1, instance, 96, 64);
    ASSERT_TRUE(m_server.Start(m_root + "/images", { "--frames" }));
    const struct {
        int compression;
        const char* status; // how the status text begins
    } cases[] = { { 0, "Uncompressed R = " }, { 1, "Jpeg R = " }, { 2, "Wavelet R = " } };
    const int saved = g_app.m_transferTables.compressionInForce[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        g_app.m_transferTables.compressionInForce[0] = c.compression;
        const std::string study = m_root + "/ct" + std::to_string(c.compression) + ".qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));
        ASSERT_TRUE(g_app.OpenDocumentFile(study.c_str()));
        CDicomDoc* document = g_app.m_pDocTemplate->GetDocument();
        int wrong = 0;
        auto idle = [] {
            for (CJobScheduler* scheduler : { g_app.m_pStartScheduler, g_app.m_pProcScheduler,
                     g_app.m_pCacheManager ? g_app.m_pCacheManager->GetScheduler() : nullptr })
                if (scheduler && scheduler->GetJobCount() > 0)
                    return false;
            return true;
        };
        auto done = [&] {
            const std::vector<CDcvImage*> images = ImagesOf(document);
            bool all = images.size() == 2;
            for (CDcvImage* image : images) {
                const std::string& text = image->GetCompressionText();
                if (text != "Empty"
                    && (text.rfind(c.status, 0) != 0 || image->GetCompressionRatio() <= 0))
                    ++wrong;
                all = all && text != "Empty";
            }
            return all && idle();
        };
        ASSERT_TRUE(PumpUntil(done, 60));
        PumpUntil([] { return false; }, 0);
        EXPECT_EQ(wrong, 0);
        for (CDcvImage* image : ImagesOf(document)) {
            EXPECT_EQ(image->GetTransferKind(), c.compression);
            EXPECT_GT(image->GetCompressionRatio(), 0);
            EXPECT_GT(image->GetLoadPercent(), 0);
            EXPECT_EQ(image->GetCompressionText().rfind(c.status, 0), 0u)
                << image->GetCompressionText();
            if (c.compression == 0) {
                EXPECT_EQ(image->GetCompressionText(), "Uncompressed R = 100 %");
                EXPECT_EQ(image->GetLoadPercent(), 100);
            }
        }
        PumpUntil(
            [] { return !g_app.m_pStartScheduler || g_app.m_pStartScheduler->GetJobCount() == 0; },
            60);
        g_app.ClearAllViews();
        document->OnCloseDocument();
    }
    g_app.m_transferTables.compressionInForce[0] = saved;
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}
