// A study file served by the stand-in server opens through the application into the main
// frame: the master frame shows the loading progress, the series land in a 2x1 grid, and every
// drawn tile matches the toolkit's own rendering of its file.
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/ModalitySettings.h"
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
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"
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
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>
#include <unistd.h>

namespace
{

// Root of the identifiers in the generated files: PutImageFrame appends the series and then the
// instance, so series 2, instance 1 becomes this UID followed by ".2.1". The tests pass the same
// UID to WriteStudyFile, so files and study file must keep sharing it.
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.77.1";
// With slope 1, a stored value of 1064 in an unsigned slice means 40 after rescaling.
constexpr int kIntercept = -1024;
// Window centre and width are in rescaled values: 40 and 400 span roughly -160 to 240, which is
// about 864 to 1264 in the stored values of an unsigned slice.
constexpr int kWindowCentreHu = 40;
constexpr int kWindowWidthHu = 400;

// The identity of the test study's image (series, instance) and its frame's layout.
void PutImageFrame(DcmDataset* ds, const char* sopClass, const char* modality, const char* patient,
    int series, int instance, Uint16 samplesPerPixel, const char* photometric, int columns,
    int rows)
{
    // The instance UID extends the series UID, so two files differ as long as their pair of series
    // and instance does. A test that writes the same pair twice would produce two objects with one
    // identity.
    const std::string seriesUid = std::string(kStudyUid) + "." + std::to_string(series);
    ds->putAndInsertString(DCM_SOPClassUID, sopClass);
    ds->putAndInsertString(
        DCM_SOPInstanceUID, (seriesUid + "." + std::to_string(instance)).c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, kStudyUid);
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(series).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    ds->putAndInsertString(DCM_Modality, modality);
    ds->putAndInsertString(DCM_PatientName, patient);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, samplesPerPixel);
    ds->putAndInsertString(DCM_PhotometricInterpretation, photometric);
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
}

// A CT slice of a 12-bit ramp that differs per series and slice, window in the file. A signed
// one (Pixel Representation 1) holds values below 0 and above and has no intercept.
void WriteCtSlice(
    const std::string& path, int series, int instance, int columns, int rows, bool isSigned = false)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    PutImageFrame(ds, UID_CTImageStorage, "CT", "Test^Screen", series, instance, 1, "MONOCHROME2",
        columns, rows);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    // The high bit is the stored bits less one, 11 for 12. The three bit fields must change
    // together, or readers would take the sample from the wrong bits.
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, isSigned ? 1 : 0);
    // A signed slice gets an intercept of 0, so its stored values are already the rescaled ones,
    // -1000 to 1399. An unsigned slice runs from 0 to 2399 and rescales to -1024 to 1375. Both
    // ranges cross the whole window, so black, white and the greys between them can all appear.
    ds->putAndInsertString(DCM_RescaleIntercept, std::to_string(isSigned ? 0 : kIntercept).c_str());
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    ds->putAndInsertString(DCM_WindowCenter, std::to_string(kWindowCentreHu).c_str());
    ds->putAndInsertString(DCM_WindowWidth, std::to_string(kWindowWidthHu).c_str());
    std::vector<Uint16> samples(static_cast<size_t>(columns) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            // The modulo keeps the ramp below 2400, well inside 12 bits. The series and instance
            // terms shift it: the first pixel of instance 1 is 350 in series 1 and 650 in series
            // 2, so a tile drawn from the wrong file differs from the expected one. In the signed
            // form 350 becomes -650, stored as 0xFD76.
            const int ramp = (x * 3 + y * 2 + series * 300 + instance * 50) % 2400;
            // Signed: -1000 .. 1399, stored as two's complement.
            samples[static_cast<size_t>(y) * columns + x]
                = static_cast<Uint16>(isSigned ? static_cast<Sint16>(ramp - 1000) : ramp);
        }
    ds->putAndInsertUint16Array(
        DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    // A fatal assertion needs a function that returns void and leaves only this helper; the
    // calling test is marked as failed but goes on. Saving as explicit little endian writes the
    // samples without compression.
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// A slice deeper than 8 bits (12-bit CT, 16-bit MR) of a smooth ramp over the stored range,
// its window over the whole range.
void WriteDeepSlice(const std::string& path, int series, const char* modality, int bits,
    int columns, int rows)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    // The SOP class follows the modality: "CT" gives a CT object, and every other text gives an MR
    // object.
    PutImageFrame(ds, std::string(modality) == "CT" ? UID_CTImageStorage : UID_MRImageStorage,
        modality, "Test^Deep", series, 1, 1, "MONOCHROME2", columns, rows);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // The largest stored value: 4095 for 12 bits, 65535 for 16. The window below is then centred
    // at 2048 with width 4096, or at 32768 with width 65536. No rescale tags are written, so
    // stored values and window values are on the same scale.
    const int top = (1 << bits) - 1;
    ds->putAndInsertString(DCM_WindowCenter, std::to_string((top + 1) / 2).c_str());
    ds->putAndInsertString(DCM_WindowWidth, std::to_string(top + 1).c_str());
    // The ramp divides by columns + rows - 2, the largest x + y, so it starts at 0 and ends
    // exactly at the top value in the last corner. A picture of a single pixel would divide by
    // zero. The readout check in the JPEG test repeats this formula, so the two must change
    // together.
    std::vector<Uint16> samples(static_cast<size_t>(columns) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            samples[static_cast<size_t>(y) * columns + x] = static_cast<Uint16>(
                static_cast<long>(top) * (x + y) / (columns + rows - 2));
    ds->putAndInsertUint16Array(
        DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// An RGB secondary capture of smooth colour ramps.
void WriteColourImage(const std::string& path, int series, int instance, int columns, int rows)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    PutImageFrame(ds, UID_SecondaryCaptureImageStorage, "OT", "Test^Colour", series, instance, 3,
        "RGB", columns, rows);
    // Planar configuration 0 means the samples lie as RGB triples. The index times 3 below and the
    // comparison in WorstDifferenceFromToolkit both rely on that order.
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> samples(static_cast<size_t>(columns) * rows * 3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            // Each channel has its own direction: red grows with x, green with y, blue along the
            // diagonal, so exchanged channels would show. The lower limit of 1 on the divisors
            // covers a picture one pixel wide or high. Blue wraps from 255 to 0 and is shifted by
            // 30 for each instance.
            Uint8* p = &samples[(static_cast<size_t>(y) * columns + x) * 3];
            p[0] = static_cast<Uint8>(x * 255 / std::max(columns - 1, 1));
            p[1] = static_cast<Uint8>(y * 255 / std::max(rows - 1, 1));
            p[2] = static_cast<Uint8>((x + y + instance * 30) % 256);
        }
    ds->putAndInsertUint8Array(
        DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// The largest difference of a channel between what the panel's current tile shows in the
// shot and the toolkit's own rendering of the file the tile's image came from (grey images
// through the tile's window).
int WorstDifferenceFromToolkit(const QImage& shot, QWidget* frame, CImagePanel* panel,
    const std::string& file, int columns, int rows)
{
    CImageTile* tile = panel->GetCurrentTile();
    // 256 is one more than two 8-bit channels can differ by, so an early return also exceeds every
    // limit the tests compare with, next to the failure reported here.
    if (!tile || panel->GetTileViews().empty()) {
        ADD_FAILURE() << "no tile";
        return 256;
    }
    CTileView* view = panel->GetTileViews().front();
    // The comparison goes pixel by pixel without scaling, so the picture must be displayed at
    // exactly the size of the file. A mismatch is reported, and the comparison still runs.
    const SIZE size = view->GetDisplaySize();
    EXPECT_EQ(size.cx, columns);
    EXPECT_EQ(size.cy, rows);
    const POINT origin = view->GetDisplayOrigin();
    // The origin is relative to the view, while the shot was grabbed from the whole frame, so it
    // is mapped into the frame's coordinates. The shot must come from this same frame, with one
    // shot pixel for one widget unit.
    const QPoint at = view->mapTo(frame, QPoint(origin.x, origin.y));
    // Colour samples are shown as they are stored; grey ones through the toolkit's window.
    DcmFileFormat colour;
    OFString photometric;
    // Points into memory owned by the file object or by the toolkit's image, never to a copy. Both
    // are declared at function level so that they outlive the loop that reads through it.
    const Uint8* expected = nullptr;
    // False for an RGB file, but also for a file that cannot be loaded. In that second case the
    // colour branch finds no pixel data, the pointer stays null, and the check after the branches
    // reports it.
    const bool grey = colour.loadFile(file.c_str()).good()
        && colour.getDataset()
               ->findAndGetOFString(DCM_PhotometricInterpretation, photometric)
               .good()
        && photometric != "RGB";
    DicomImage toolkit(file.c_str());
    if (grey) {
        // The window is taken from the tile, not from the file, so this compares the drawing
        // alone. A tile with a wrong window would still match here, which is why the first test
        // checks the window values separately.
        if (toolkit.getStatus() != EIS_Normal
            || !toolkit.setWindow(tile->m_windowCentre, tile->m_windowWidth)) {
            ADD_FAILURE() << "the toolkit cannot window " << file;
            return 256;
        }
        expected = static_cast<const Uint8*>(toolkit.getOutputData(8));
    } else {
        colour.getDataset()->findAndGetUint8Array(DCM_PixelData, expected);
    }
    if (!expected) {
        ADD_FAILURE() << "no rendering of " << file;
        return 256;
    }
    // The status icons in the view's corner are drawn over the image.
    auto underIcon = [&](int x, int y) {
        // Icon rectangles are in the view's coordinates and exclude their right and bottom edges.
        // The caller therefore adds the display origin to the image position before asking.
        for (const RECT& r : view->m_iconRects)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                return true;
        return false;
    };
    int worst = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            if (underIcon(origin.x + x, origin.y + y))
                continue;
            // Two positions are in play: the shot is read at the mapped origin plus x and y, the
            // expected data at row times columns plus x. For 500 columns, the pixel at x 3, y 2 is
            // sample 1003, or bytes 3009 to 3011 in a colour file.
            const QRgb pixel = shot.pixel(at.x() + x, at.y() + y);
            const size_t i = static_cast<size_t>(y) * columns + x;
            if (grey) {
                // For a pixel whose three channels are equal, qGray gives back that same value, so
                // a grey tile is compared with the toolkit's 8-bit output directly.
                worst = std::max(worst, std::abs(qGray(pixel) - int(expected[i])));
            } else {
                worst = std::max(worst, std::abs(qRed(pixel) - int(expected[3 * i])));
                worst = std::max(worst, std::abs(qGreen(pixel) - int(expected[3 * i + 1])));
                worst = std::max(worst, std::abs(qBlue(pixel) - int(expected[3 * i + 2])));
            }
        }
    return worst;
}

// True when none of the three schedulers holds a job; one that does not exist counts as idle. The
// tests that need complete frames wait for the loaded count first and for this afterwards, because
// a study being counted as loaded is not taken as proof that the frame jobs have ended.
bool SchedulersIdle()
{
    for (CJobScheduler* scheduler :
        { AppJobs().m_pStartScheduler.get(), AppJobs().m_pProcScheduler.get(),
            AppJobs().m_pCacheManager ? AppJobs().m_pCacheManager->GetScheduler() : nullptr })
        if (scheduler && scheduler->GetJobCount() > 0)
            return false;
    return true;
}

class CStudyOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        // The process number in the folder name keeps test programs that run at the same time from
        // sharing images and cache.
        m_root = Folders::JoinPath(Folders::TempFolder(), "screen-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        // The test screen is set before the main frames are created, and TearDown clears it again.
        // The tests measure the resulting cells instead of assuming their size.
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
        // The pixels are compared with the file's own: no orientation letters ("?" on these
        // images without orientation) or cube over them.
        m_showOrientation = std::exchange(AppViewer().m_showOrientation, FALSE);
        // The exchange stores the old value and switches the setting off in one step. GoogleTest
        // calls TearDown even after a fatal failure in the test body, so the old value is put back
        // then too.
        m_showOrientCube = std::exchange(AppViewer().m_showOrientCube, FALSE);
        // The pages rebuild panels from layouts through the factory, as after start-up.
        if (!AppViewer().m_pPanelFactory) {
            // A factory is made only when none is there, and the flag remembers that. TearDown
            // then removes the fixture's own factory and leaves one that existed before.
            AppViewer().m_pPanelFactory.reset(new CImagePanelFactory());
            m_ownFactory = true;
        }
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        // The thumbnail strip turned off: the images are compared at their own size in a client
        // view as wide as the monitor.
        AppLayouts().SetThumbColumns(0);
        AppLayouts().ApplyThumbStrip();
        ASSERT_NE(AppMainFrames().m_pMasterFrame, nullptr);
        PumpUntil([] { return false; }, 0);
        QApplication::processEvents();
    }

    // The order matters. Loads still running are waited for first, as they work on the document;
    // then the views go, then the document they show, then the frames. The jobs and their cache
    // end before the server stops, and the folder that holds both the images and the cache is
    // removed last.
    void TearDown() override
    {
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        AppViews().ClearAllViews();
        // A test may fail before there is a template or a document, so both are checked before the
        // close.
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppViewer().m_showOrientation = m_showOrientation;
        AppViewer().m_showOrientCube = m_showOrientCube;
        AppJobs().DestroyJobsAndCache();
        m_server.Stop();
        if (m_ownFactory) {
            AppViewer().m_pPanelFactory.reset();
        }
        // With an error code the removal does not throw, and a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // The window rectangle of the master page's first cell in a 2x1 grid.
    SIZE FirstCellOfTwoUp()
    {
        // Switches the grid to two cells as a lasting effect and does not merely measure. The
        // tests rely on the grid staying that way when the study opens, and the page layout test
        // calls this method for that effect alone.
        AppViews().ApplyGridLayout(2, 15);
        CGridPage* page = AppMainFrames().m_pMasterFrame->GetClient()->GetPage();
        const RECT r = page->GetCells().front()->GetWindowRect();
        return SIZE { r.right - r.left, r.bottom - r.top };
    }

    // Images, study files and cache all lie below this folder, so removing it clears everything a
    // test wrote.
    std::string m_root;
    BOOL m_showOrientation = TRUE;
    BOOL m_showOrientCube = TRUE;
    // Set only when SetUp created the panel factory; TearDown reads it to decide whether to remove
    // one.
    bool m_ownFactory = false;
    CStandinServerProcess m_server;
    // A member, so that it is in place before SetUp and until after TearDown. Message boxes are
    // collected here, and tests report each one at their end as a failure.
    CScriptedDialogs m_dialogs;
};

// Follows a study from its file to the screen: the progress display, the order of the panels, the
// window values and finally the pixels.
TEST_F(CStudyOnScreenTest, TwoSeriesOpenIntoATwoUpGridDrawnAsTheToolkitDrawsThem)
{
    // Slices exactly as wide as a cell fit at 1:1, so the tiles draw without scaling.
    const SIZE cell = FirstCellOfTwoUp();
    ASSERT_GT(cell.cx, 64);
    ASSERT_GT(cell.cy, 64);
    const int columns = static_cast<int>(cell.cx);
    // The width equals the cell's and the height is never larger than the cell's, so the width
    // decides the fit. For a cell of 500 by 600 the slice is 500 by 300: the width allows a factor
    // of 1, the height 2, and the smaller one gives 1:1.
    const int rows = static_cast<int>(std::min<long>(cell.cy, 300));
    for (int series = 1; series <= 2; ++series)
        for (int instance = 1; instance <= 2; ++instance)
            WriteCtSlice(m_root + "/images/s" + std::to_string(series) + "i"
                    + std::to_string(instance) + ".dcm",
                series, instance, columns, rows);
    // The images are written before the server starts, and the study file comes after, since the
    // running server object writes it. Every test here keeps that order.
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    const std::string study = m_root + "/ct.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));

    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    ASSERT_TRUE(AppLife().OpenDocumentFile(study.c_str()));
    // A quick load may be over by the time the open call returns, so either state is accepted:
    // progress on display, or the study already counted.
    EXPECT_TRUE(master->IsProgressShown() || master->GetStudyLoadedCount() == 1);
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60))
        << "items pending " << master->GetPendingCount();
    EXPECT_FALSE(master->IsProgressShown());
    EXPECT_EQ(AppStudyDoc().m_selectedModality, "CT");

    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    // Four images make two panels, because a panel holds a series and not a single image.
    ASSERT_EQ(panels.size(), 2u);
    CGridPage* page = master->GetClient()->GetPage();
    ASSERT_EQ(page->GetCells().size(), 2u);
    // Series 1 on the left, series 2 on the right, one row.
    EXPECT_EQ(panels[0]->GetRect().top, panels[1]->GetRect().top);
    EXPECT_LT(panels[0]->GetRect().right, panels[1]->GetRect().left);
    PumpUntil([] { return false; }, 0);

    // One grab of the whole frame serves both panels, so they are compared in the same state of
    // the screen.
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
        // WorstDifferenceFromToolkit reads the file by the current tile but the pixels from the
        // first tile view. The two belong together only if that view shows that tile, so it is
        // made certain first.
        ASSERT_EQ(panels[p]->GetTileViews().front()->GetTile(), tile);
        // The file's window, in rescaled values as the toolkit takes it.
        EXPECT_EQ(tile->m_windowCentre, kWindowCentreHu);
        EXPECT_EQ(tile->m_windowWidth, kWindowWidthHu);
        // The file name is built from the instance number of the image on display, so the
        // comparison does not depend on which slice of the series is current.
        const std::string file = m_root + "/images/s" + std::to_string(p + 1) + "i"
            + std::to_string(image->GetInstanceNumber()) + ".dcm";
        // One grey level is allowed for rounding between the two renderers; anything more fails.
        EXPECT_LE(WorstDifferenceFromToolkit(shot, master, panels[p], file, columns, rows), 1);
    }
    // The study should open without asking or reporting anything, so every collected message box
    // counts as a failure and shows its text.
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

// Objects that name their frames by reference: once the frames are in, every tile shows its
// full frame (not the thumbnail that came first) as the toolkit draws the original file, a
// signed 12-bit CT and a colour image alike.
TEST_F(CStudyOnScreenTest, ReferencedFramesReplaceTheirThumbnailsOnScreen)
{
    // As wide as a cell, so that the tiles draw at 1:1; larger than a thumbnail, so that one
    // drawn stretched shows.
    const SIZE cell = FirstCellOfTwoUp();
    const int columns = static_cast<int>(cell.cx);
    const int rows = static_cast<int>(std::min<long>(cell.cy, 200));
    ASSERT_GT(columns, 128);
    ASSERT_GT(rows, 128);
    // The last argument asks for the signed form. Series 1 thus tests negative samples through a
    // window, and series 2 tests colour samples that pass through no window.
    WriteCtSlice(m_root + "/images/s1i1.dcm", 1, 1, columns, rows, true);
    WriteColourImage(m_root + "/images/s2i1.dcm", 2, 1, columns, rows);
    ASSERT_TRUE(m_server.Start(m_root + "/images", { "--frames" }));
    const std::string study = m_root + "/frames.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));
    // The setting belongs to the whole process. It is kept here and put back only after the
    // schedulers are idle, so that it stays in force for the complete transfer.
    const int quality = AppTransfers().m_imageQuality;
    AppTransfers().m_imageQuality = 1; // the compressed transfer at its lossless end

    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    ASSERT_TRUE(AppLife().OpenDocumentFile(study.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
    ASSERT_TRUE(PumpUntil(SchedulersIdle, 60));
    PumpUntil([] { return false; }, 0);
    AppTransfers().m_imageQuality = quality;

    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_EQ(panels.size(), 2u);
    const QImage shot = master->grab().toImage();
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p == 0 ? "signed CT" : "colour");
        CImageTile* tile = panels[p]->GetCurrentTile();
        ASSERT_NE(tile, nullptr);
        ASSERT_NE(tile->GetImage(), nullptr);
        EXPECT_TRUE(tile->GetImage()->HasFullImage());
        // Having the full image is not enough, as the tile could still be drawing from its
        // thumbnail. This checks that the tile's source is the image's own pixel data.
        EXPECT_EQ(tile->GetSource(), tile->GetImage()->GetPixelImage());
        const std::string file = m_root + "/images/s" + std::to_string(p + 1) + "i1.dcm";
        // The comparison uses the original file on disk and not the frame as it travelled, so an
        // error made by the transfer or by the decoding shows up here too.
        EXPECT_LE(WorstDifferenceFromToolkit(shot, master, panels[p], file, columns, rows), 1);
    }
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

// A tile printed larger than its view keeps its orientation letters at the edges of the
// printed picture, not where the view's edges would fall inside it.
TEST_F(CStudyOnScreenTest, PrintedOrientationLettersStandAtTheEdgesOfThePrint)
{
    const SIZE cell = FirstCellOfTwoUp();
    const int columns = static_cast<int>(cell.cx);
    const int rows = static_cast<int>(std::min<long>(cell.cy, 200));
    WriteCtSlice(m_root + "/images/s1i1.dcm", 1, 1, columns, rows);
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    const std::string study = m_root + "/letters.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    ASSERT_TRUE(AppLife().OpenDocumentFile(study.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
    ASSERT_TRUE(PumpUntil(SchedulersIdle, 60));
    PumpUntil([] { return false; }, 0);
    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_FALSE(panels.empty());
    CImageTile* tile = panels[0]->GetCurrentTile();
    ASSERT_NE(tile, nullptr);
    // The full image must be in before printing, or the two prints could differ by more than the
    // letters.
    ASSERT_TRUE(PumpUntil([&] { return tile->GetImage() && tile->GetImage()->HasFullImage(); }, 30));
    const int viewWidth = tile->m_viewWidth, viewHeight = tile->m_viewHeight;
    ASSERT_GT(viewWidth, 100);
    ASSERT_GT(viewHeight, 100);

    // Twice the view: the letters' ink is what printing with them adds to printing without.
    const int width = 2 * viewWidth, height = 2 * viewHeight;
    // Both prints start from the same white page and differ only in the orientation setting, so
    // each differing pixel belongs to a letter.
    auto print = [&](BOOL letters) {
        AppViewer().m_showOrientation = letters;
        QImage page(width, height, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        EXPECT_TRUE(tile->PrintTo(&painter, RECT { 0, 0, width, height }, 1.0, 0));
        return page;
    };
    const QImage plain = print(FALSE);
    const QImage lettered = print(TRUE);
    // Back to the value that SetUp chose for the tests, not to the one from before the fixture.
    AppViewer().m_showOrientation = FALSE;
    // The image's rectangle in the print, where the letters stand inside its edges.
    const QRect shown = QRect(2 * tile->m_offsetX, 2 * tile->m_offsetY, 2 * tile->m_displayWidth,
        2 * tile->m_displayHeight)
                            .intersected(QRect(0, 0, width, height));
    ASSERT_FALSE(shown.isEmpty());
    // Letters may lie within 48 pixels of an edge. In a view of 400 by 200 the print is 800 by
    // 400; a letter placed by the view's right edge would stand near x = 400, in the middle of the
    // print, and would count as astray.
    constexpr int kBand = 48;
    int right = 0, bottom = 0, astray = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (plain.pixel(x, y) == lettered.pixel(x, y))
                continue;
            // The right and bottom bands are limited to the middle of their edge, because ink
            // there proves that those letters exist. The left and top bands take the whole edge,
            // as they only keep their ink from counting as astray.
            const bool nearRight = x > shown.right() - kBand && std::abs(y - shown.center().y()) < kBand;
            const bool nearBottom
                = y > shown.bottom() - kBand && std::abs(x - shown.center().x()) < kBand;
            const bool nearLeft = x < shown.left() + kBand;
            const bool nearTop = y < shown.top() + kBand;
            // Each condition adds 1 when true and 0 when false.
            right += nearRight;
            bottom += nearBottom;
            astray += !(nearRight || nearBottom || nearLeft || nearTop);
        }
    EXPECT_GT(right, 0);
    EXPECT_GT(bottom, 0);
    EXPECT_EQ(astray, 0) << "letters inside the print, away from its edges";
}

// Opens descriptors that carry a form's address line, with and without image lines, and checks
// that loading comes to an end each time: the study is counted, the progress is gone and nothing
// is pending.
TEST_F(CStudyOnScreenTest, ReportTranscriptionAndDictationFormsEndTheirLoading)
{
    WriteCtSlice(m_root + "/images/one.dcm", 1, 1, 64, 64);
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    struct Case {
        const char* name;
        const char* line; // the form's address line, put into the served descriptor
        bool images; // the descriptor keeps its image lines
    };
    const Case cases[] = {
        { "report editor with images", "#EditReportURL: ", true },
        { "transcription with images", "#TranscribeURL: ", true },
        { "dictation with images", "#DictationURL: ", true },
        { "dictation alone", "#DictationURL: ", false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string study = m_root + "/form" + std::to_string(++n) + ".qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));
        std::string text;
        {
            // Binary mode keeps the line ends as the server wrote them. The inner block closes the
            // file before it is written again below.
            std::ifstream in(study, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Cuts from the first line that starts with "http" to the end and keeps the line break
        // before it: "a\nhttp..." leaves "a\n". It needs such a line after the first one, since
        // without a match npos + 1 is 0 and the whole text would go.
        if (!c.images)
            text.erase(text.find("\nhttp") + 1);
        // Another study key each time: a key opened before is passed over.
        text = c.line + m_server.Base() + "/cases/report.jsp?f=R" + std::to_string(n) + "\n" + text;
        // The temporary stream closes at the end of this statement, so the complete text is on
        // disk before the application opens the file.
        std::ofstream(study, std::ios::binary | std::ios::trunc) << text;

        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        // All cases use the same frame and its count keeps growing, so each case waits for a rise
        // above its own starting value instead of a fixed number.
        const int loaded = master->GetStudyLoadedCount();
        ASSERT_TRUE(AppLife().OpenDocumentFile(study.c_str()));
        EXPECT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 30))
            << "items pending " << master->GetPendingCount();
        EXPECT_FALSE(master->IsProgressShown());
        EXPECT_EQ(master->GetPendingCount(), 0);
    }
}

// The same open command runs twice, with only the flag about the file's origin changed. A file
// that is kept must also be among the recent files, and one that is deleted must not be.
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
        const int loaded = AppMainFrames().m_pMasterFrame->GetStudyLoadedCount();
        // The flag is set just for the command and cleared before the load is waited for, so the
        // command has to take it into account before it returns.
        AppLife().m_fromDescriptorText = c.fromDescriptorText;
        EXPECT_TRUE(AppLife().OnDDECommand(("[open(\"" + study + "\")]").c_str()));
        AppLife().m_fromDescriptorText = FALSE;
        EXPECT_TRUE(PumpUntil(
            [&] { return AppMainFrames().m_pMasterFrame->GetStudyLoadedCount() > loaded; }, 60));
        EXPECT_EQ(std::filesystem::exists(study), c.kept);
        const std::vector<std::string>& recent = RecentFiles().GetEntries();
        EXPECT_EQ(std::find(recent.begin(), recent.end(), study) != recent.end(), c.kept);
        // One panel after each case: the second open has to replace the first study's panel, not
        // add another beside it.
        EXPECT_EQ(AppViews().GetGridImagePanels().size(), 1u);
    }
}

TEST_F(CStudyOnScreenTest, APageLayoutLoadedAgainRestoresZoomWindowAndCineGroups)
{
    FirstCellOfTwoUp();
    for (int series = 1; series <= 2; ++series)
        for (int instance = 1; instance <= 3; ++instance)
            WriteCtSlice(m_root + "/images/s" + std::to_string(series) + "i"
                    + std::to_string(instance) + ".dcm",
                series, instance, 64, 64);
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    const std::string study = m_root + "/ct.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));
    ASSERT_TRUE(AppLife().OpenDocumentFile(study.c_str()));
    ASSERT_TRUE(
        PumpUntil([] { return AppMainFrames().m_pMasterFrame->GetStudyLoadedCount() == 1; }, 60));
    std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_EQ(panels.size(), 2u);

    // A miniature set registered after the displayed one follows every layout.
    CImagePanelFactory factory;
    // Declared after the factory that its page is created with, so at the end of the test it is
    // destroyed before that factory.
    CGridPageSet miniature;
    miniature.Create(1, FALSE);
    ASSERT_TRUE(miniature.CreatePage(
        0, nullptr, RECT { 0, 0, 200, 150 }, 3, 1, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 1));
    AppViewer().GetPageSetList().AddTail(&miniature);
    CGridPageSet* displayed = AppViewer().m_pDisplayPageSet;
    ASSERT_NE(displayed, nullptr);
    displayed->SetMirror(&miniature);
    displayed->SaveLayout();

    // The two panels get different values, so a layout restored to the wrong panel would be
    // noticed. The window calls take width before level: 300 and 60 for the first panel, 900 and
    // 120 for the second, which is not zoomed.
    panels[0]->MoveImgZoomFactor(1, 2.0, 2.0, TRUE, TRUE, TRUE);
    panels[0]->UseLightWindowLevel(300, 60, TRUE, TRUE, TRUE);
    panels[1]->UseLightWindowLevel(900, 120, TRUE, TRUE, TRUE);
    // The first panel starts a cine group and the second joins it, which gives the layout a link
    // between panels to store.
    panels[1]->SetCineLinkGroup(panels[0]->StartCineLinkGroup());
    std::string layout;
    displayed->WriteState(layout, 1);

    // The panels change, then the layout comes back.
    panels[0]->MoveImgZoomFactor(1, 0.5, 0.5, TRUE, TRUE, TRUE);
    // Every stored value is overwritten and both panels leave the group. The checks after the load
    // can then pass only if the layout brings the values back.
    for (CImagePanel* panel : panels) {
        panel->UseLightWindowLevel(50, 10, TRUE, TRUE, TRUE);
        panel->SetCineLinkGroup(nullptr);
    }
    ASSERT_TRUE(displayed->LoadLayout(layout));

    // Loading a layout can rebuild the panels, so the old pointers are dropped and the panels
    // fetched anew before they are used.
    panels = AppViews().GetGridImagePanels();
    ASSERT_EQ(panels.size(), 2u);
    struct Expected {
        double zoom;
        int width, level;
    };
    const Expected expected[] = { { 2.0, 300, 60 }, { 1.0, 900, 120 } };
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE("panel " + std::to_string(p));
        ASSERT_EQ(panels[p]->GetTiles().size(), 3u);
        for (CImageTile* tile : panels[p]->GetTiles()) {
            EXPECT_EQ(tile->m_windowWidth, expected[p].width);
            EXPECT_EQ(tile->m_windowCentre, expected[p].level);
            // A zoom of 1.0 in the table marks the panel that was never zoomed before saving; its
            // stored zoom is not checked.
            if (expected[p].zoom != 1.0) {
                EXPECT_DOUBLE_EQ(tile->m_storedZoomX, expected[p].zoom);
            }
        }
    }
    // Checked first because two panels without any group would also compare as equal below.
    ASSERT_NE(panels[0]->GetCineLinkGroup(), nullptr);
    EXPECT_EQ(panels[0]->GetCineLinkGroup(), panels[1]->GetCineLinkGroup());

    // The miniatures read the same layout: the same cells, the same display.
    EXPECT_EQ(miniature.GetPage(0)->GetCells().size(), displayed->GetPage(0)->GetCells().size());
    CImagePanelIterator it(&miniature);
    ASSERT_TRUE(it.HasMore());
    CImagePanel* mirrorPanel = it.Next();
    EXPECT_EQ(mirrorPanel->GetKind(), 2);
    // The width of 300 was set only on the displayed set's first panel, so finding it here shows
    // that the miniature received the loaded layout.
    EXPECT_EQ(mirrorPanel->GetTiles().front()->m_windowWidth, 300);

    // The displayed set outlives this test, while the miniature is a local object. The link is cut
    // before the miniature goes, so that no pointer to it remains as the mirror.
    displayed->ClearMirror();
    miniature.DestroyPage(0);
}

} // namespace

namespace
{

// Collects the images of all studies in the order of study, series and image. A null document
// gives an empty list. The pointers still belong to the document, so callers fetch a new list
// instead of keeping one over a close.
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

// JPEG frames of a 12-bit CT and a 16-bit MR travel as 8-bit samples of the packed range: on
// screen they come within 2 grey levels of the toolkit's rendering of the original at the same
// window over the whole range, and the value under the cursor within the lossy form's step: half
// a step of quantisation and one 8-bit level of JPEG error.
TEST_F(CStudyOnScreenTest, JpegFramesOfDeepImagesDrawAsTheToolkitDrawsTheOriginal)
{
    const SIZE cell = FirstCellOfTwoUp();
    const int columns = static_cast<int>(cell.cx);
    const int rows = static_cast<int>(std::min<long>(cell.cy, 200));
    ASSERT_GT(columns, 128);
    ASSERT_GT(rows, 128);
    const struct {
        const char* modality;
        int bits;
    } kinds[] = { { "CT", 12 }, { "MR", 16 } };
    // Series numbers start at 1 and the table at 0, so series 1 is the 12-bit CT and series 2 the
    // 16-bit MR.
    for (int series = 1; series <= 2; ++series)
        WriteDeepSlice(m_root + "/images/s" + std::to_string(series) + "i1.dcm", series,
            kinds[series - 1].modality, kinds[series - 1].bits, columns, rows);
    ASSERT_TRUE(m_server.Start(m_root + "/images", { "--frames" }));
    const std::string study = m_root + "/jpeg.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));
    // Keeps every row of the process-wide table, because the next step sets all of them to 1 so
    // that both modalities travel in the same form. The table is put back after the schedulers are
    // idle.
    int saved[CModalitySettings::kRows];
    std::copy(std::begin(AppModality().m_compressionInForce),
        std::end(AppModality().m_compressionInForce), saved);
    std::fill(std::begin(AppModality().m_compressionInForce),
        std::end(AppModality().m_compressionInForce), 1);

    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    ASSERT_TRUE(AppLife().OpenDocumentFile(study.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
    ASSERT_TRUE(PumpUntil(SchedulersIdle, 60));
    PumpUntil([] { return false; }, 0);
    std::copy(std::begin(saved), std::end(saved), AppModality().m_compressionInForce);

    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_EQ(panels.size(), 2u);
    const QImage shot = master->grab().toImage();
    for (CImagePanel* panel : panels) {
        CImageTile* tile = panel->GetCurrentTile();
        ASSERT_NE(tile, nullptr);
        CDcvImage* image = tile->GetImage();
        ASSERT_NE(image, nullptr);
        // The depth is looked up by the image's own series number, so this loop does not depend on
        // the order of the panels.
        const int series = image->GetSeriesNumber();
        const int bits = kinds[series - 1].bits;
        SCOPED_TRACE(kinds[series - 1].modality);
        EXPECT_TRUE(image->HasFullImage());
        EXPECT_EQ(image->GetTransferKind(), 1);
        const std::string file = m_root + "/images/s" + std::to_string(series) + "i1.dcm";
        EXPECT_LE(WorstDifferenceFromToolkit(shot, master, panel, file, columns, rows), 2);
        // The readout: eight bits of a deeper range leave steps of 2^(bits - 8).
        const int top = (1 << bits) - 1;
        // For 12 bits a step is 2^4 = 16 stored values, for 16 bits 2^8 = 256. The limit of one
        // and a half steps below is therefore 24 for the CT and 384 for the MR.
        const double step = double(1 << (bits - 8));
        double worst = 0;
        // The pixels stay locked while the values are read, and the unlock after the loop must
        // keep matching this call.
        image->LockPixels();
        // Steps of 7 rows and 5 columns take a sample of the picture instead of reading every
        // pixel.
        for (int y = 0; y < rows; y += 7)
            for (int x = 0; x < columns; x += 5) {
                // Repeats the integer formula of WriteDeepSlice, including its rounding down. With
                // 500 columns and 200 rows, x 5 and y 7 give 4095 * 12 / 698 = 70 for 12 bits.
                const double original = double(long(top) * (x + y) / (columns + rows - 2));
                worst = std::max(worst, std::abs(image->GetPointValue(x, y) - original));
            }
        image->UnlockPixels();
        EXPECT_LE(worst, 1.5 * step) << "step " << step;
    }
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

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
    // Only the first entry is changed and later put back; the loop gives it each of the three
    // values in turn.
    const int saved = AppModality().m_compressionInForce[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        AppModality().m_compressionInForce[0] = c.compression;
        const std::string study = m_root + "/ct" + std::to_string(c.compression) + ".qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));
        ASSERT_TRUE(AppLife().OpenDocumentFile(study.c_str()));
        CDicomDoc* document = AppDocument().m_pDocTemplate->GetDocument();
        // Counts wrong states seen during the polling. A counter catches a state that has gone
        // again by the end, and avoids reporting the same failure on every poll.
        int wrong = 0;
        auto idle = [] {
            for (CJobScheduler* scheduler :
                { AppJobs().m_pStartScheduler.get(), AppJobs().m_pProcScheduler.get(),
                    AppJobs().m_pCacheManager ? AppJobs().m_pCacheManager->GetScheduler()
                                              : nullptr })
                if (scheduler && scheduler->GetJobCount() > 0)
                    return false;
            return true;
        };
        // Called again and again by the wait, and so does two jobs: it says whether both images
        // have left "Empty" and the schedulers are idle, and on the way it checks every status
        // text it meets.
        auto done = [&] {
            const std::vector<CDcvImage*> images = ImagesOf(document);
            // Without the count, a document that has no images yet would pass the loop untouched
            // and could look finished.
            bool all = images.size() == 2;
            for (CDcvImage* image : images) {
                const std::string& text = image->GetCompressionText();
                // Searching backwards from position 0 can match only at the very start, so this
                // tests how the text begins. An image that still says "Empty" has nothing to check
                // yet.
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
            // Only the uncompressed form has a result known beforehand, 100 percent. The ratio of
            // the other two depends on the picture, so for them a value above 0 has to do.
            if (c.compression == 0) {
                EXPECT_EQ(image->GetCompressionText(), "Uncompressed R = 100 %");
                EXPECT_EQ(image->GetLoadPercent(), 100);
            }
        }
        PumpUntil(
            [] {
                return !AppJobs().m_pStartScheduler
                    || AppJobs().m_pStartScheduler->GetJobCount() == 0;
            },
            60);
        // The views are cleared before the document closes, the same order as in TearDown. The
        // next case needs the closed document, since it waits for exactly two images.
        AppViews().ClearAllViews();
        document->OnCloseDocument();
    }
    AppModality().m_compressionInForce[0] = saved;
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}
