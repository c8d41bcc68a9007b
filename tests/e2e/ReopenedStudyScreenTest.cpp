// A study whose objects name their frames by reference (a grey 16-bit MR beside an RGB image),
// opened again and again through the application: once from the server, then from the cache,
// where the images arrive while the study file is still being read. Every open must end with
// each panel showing its full frame on screen.
#include "support/ServedStudyScreen.h"
#include "support/StudyLoads.h"

#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppViews.h"
#include "data/DcvImage.h"
#include "data/DicomDoc.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"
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
#include <QImage>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The test writes a two-series study, one grey image and one colour image, and opens the same
// study file 30 times in the running application. After an open it pumps events until the loaded
// count has risen and the job schedulers are empty, then grabs the main frame once and checks both
// panels in that shot. The server is stopped after the first open, so later opens have to manage
// without it. Panels that look undrawn are counted over all opens and judged at the end, while
// missing objects end the test at once.
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.78.1";
constexpr int kSide = 160;
constexpr int kOpens = 30;

// Writes the attributes both images share. The UIDs are built from the series number: series 2
// gets the study UID plus ".2", and its one instance adds ".1" to that. Distinct series numbers
// therefore keep the two images in separate series of one study.
void PutIdentity(DcmDataset* ds, const char* sopClass, const char* modality, int series,
    Uint16 samples, const char* photometric)
{
    std::string seriesUid = kStudyUid;
    seriesUid += '.';
    seriesUid += std::to_string(series);
    ds->putAndInsertString(DCM_SOPClassUID, sopClass);
    ds->putAndInsertString(DCM_SOPInstanceUID, (seriesUid + ".1").c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, kStudyUid);
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(series).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, "1");
    ds->putAndInsertString(DCM_Modality, modality);
    ds->putAndInsertString(DCM_PatientName, "Test^Reopen");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, samples);
    ds->putAndInsertString(DCM_PhotometricInterpretation, photometric);
    ds->putAndInsertUint16(DCM_Rows, kSide);
    ds->putAndInsertUint16(DCM_Columns, kSide);
}

// A 16-bit MR ramp over the whole range, with its window.
void WriteMr(const std::string& path)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    PutIdentity(ds, UID_MRImageStorage, "MR", 1, 1, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // Centre 32768 with width 65536 covers the whole 16-bit range, so the ramp is displayed as
    // many greys instead of being clipped to a few.
    ds->putAndInsertString(DCM_WindowCenter, "32768");
    ds->putAndInsertString(DCM_WindowWidth, "65536");
    std::vector<Uint16> samples(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            samples[size_t(y) * kSide + x] = Uint16((x + y) * 65535 / (2 * (kSide - 1)));
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), samples.size());
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

void WriteColour(const std::string& path)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    PutIdentity(ds, UID_SecondaryCaptureImageStorage, "OT", 2, 3, "RGB");
    // Planar configuration 0 means the samples are stored as R, G, B per pixel, which is the order
    // the loop below fills them in.
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> samples(size_t(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            Uint8* p = &samples[(size_t(y) * kSide + x) * 3];
            // Red grows with x and green with y, each from 0 to 255 (159 * 255 / 159), so the
            // picture also has many levels once it is reduced to grey.
            p[0] = Uint8(x * 255 / (kSide - 1));
            p[1] = Uint8(y * 255 / (kSide - 1));
            p[2] = 128;
        }
    ds->putAndInsertUint8Array(DCM_PixelData, samples.data(), samples.size());
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// True when none of the start, processing and cache schedulers holds a job. A scheduler that does
// not exist counts as idle, so the check can be polled whatever has been created.
bool SchedulersIdle()
{
    for (CJobScheduler* scheduler :
        { AppJobs().m_pStartScheduler.get(), AppJobs().m_pProcScheduler.get(),
            AppJobs().m_pCacheManager ? AppJobs().m_pCacheManager->GetScheduler() : nullptr })
        if (scheduler && scheduler->GetJobCount() > 0)
            return false;
    return true;
}

// How many grey levels the view's image area shows in the shot: a black (undrawn) panel
// shows one.
size_t LevelsShown(const QImage& shot, QWidget* frame, CTileView* view)
{
    const POINT origin = view->GetDisplayOrigin();
    const SIZE size = view->GetDisplaySize();
    // The shot is of the whole frame, so the image area's origin is mapped from view to frame
    // coordinates.
    const QPoint at = view->mapTo(frame, QPoint(origin.x, origin.y));
    std::set<int> levels;
    // Samples the middle half of the image area in steps of 4, which keeps clear of its borders.
    // An area of 160 x 160 is read from 40 to 116 both ways, 20 x 20 = 400 points. An empty area
    // gives no samples and so 0 levels.
    for (int y = size.cy / 4; y < size.cy * 3 / 4; y += 4)
        for (int x = size.cx / 4; x < size.cx * 3 / 4; x += 4)
            if (shot.valid(at.x() + x, at.y() + y))
                levels.insert(qGray(shot.pixel(at.x() + x, at.y() + y)));
    return levels.size();
}

class CReopenedStudyScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShowMainFrames("reopen"));
        std::filesystem::create_directories(m_root + "/images");
    }

    void TearDown() override
    {
        // Loads still running after an early failure get up to 60 seconds to end before the base
        // class tears down what they may be using.
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        CServedStudyScreenTest::TearDown();
    }

    CScriptedDialogs m_dialogs;
};

TEST_F(CReopenedStudyScreenTest, EveryOpenDrawsEveryPanelInFull)
{
    ASSERT_NO_FATAL_FAILURE(WriteMr(m_root + "/images/mr.dcm"));
    ASSERT_NO_FATAL_FAILURE(WriteColour(m_root + "/images/rgb.dcm"));
    ASSERT_TRUE(m_server.Start(m_root + "/images", { "--frames" }));
    const std::string study = m_root + "/frames.qbs";
    // The study file is written once, while the server is up; all the opens read this same file.
    ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, study));
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    // Counted over all opens, so one undrawn panel does not hide how often it happens; the highest
    // possible count is 30 * 2 = 60.
    int stillBlack = 0;
    for (int open = 1; open <= kOpens; ++open) {
        SCOPED_TRACE("open " + std::to_string(open));
        // Read before the open: the wait below looks for a rise above this number, and a load that
        // finished before the reading would never be noticed.
        const int loaded = master->GetStudyLoadedCount();
        ASSERT_TRUE(AppLife().OpenDocumentFile(study.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
        // The loaded count alone does not show that the jobs are done, so the queues have to drain
        // too before the panels are judged.
        ASSERT_TRUE(PumpUntil(SchedulersIdle, 60));
        // The condition can never hold, so the result is ignored; the call is there to let pending
        // events such as repaints run before the grab.
        PumpUntil([] { return false; }, 0);
        const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
        ASSERT_EQ(panels.size(), 2u);
        const QImage shot = master->grab().toImage();
        for (CImagePanel* panel : panels) {
            CImageTile* tile = panel->GetCurrentTile();
            ASSERT_NE(tile, nullptr);
            CDcvImage* image = tile->GetImage();
            ASSERT_NE(image, nullptr);
            // The transfer of a frame that arrived whole has ended: the full frame is shown,
            // not a thumbnail, and never nothing.
            EXPECT_TRUE(image->HasFullImage()) << image->GetCompressionText();
            // The tile has to draw from the image's current pixel image; one left with an earlier
            // source would fail here even though the full image has arrived.
            EXPECT_EQ(tile->GetSource(), image->GetPixelImage());
            // Guards the front() call below, which is undefined on an empty list.
            ASSERT_FALSE(panel->GetTileViews().empty());
            // Both test pictures are gradients with far more than 8 greys in their middle, while
            // an undrawn panel shows one, so 8 separates the two cases with room for scaling.
            if (LevelsShown(shot, master, panel->GetTileViews().front()) < 8)
                ++stillBlack;
        }
        if (open == 1)
            m_server.Stop(); // the other opens come from the cache
    }
    EXPECT_EQ(stillBlack, 0) << "panels drawn without their image";
    // A message box the application raised during the opens counts as a failure, and its text is
    // reported.
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

} // namespace
