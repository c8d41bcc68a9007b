/*
 * Exercises the main frames on monitor areas and the master frame's handling of load notices. The
 * placement tests create frames, save where they stand and create them again, with the profile
 * sections as the only link between the two generations. The progress and notice tests send
 * messages from worker threads while the main thread pumps them, then read the frame's counters,
 * pane text and the data objects it changed. Pumping has to come before joining a worker, because
 * a sender goes on only after the frame has handled its notice.
 */
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppTransfers.h"
#include "app/MonitorInfo.h"
#include "app/WindowPlacement.h"
#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/DicomImageLoader.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "server/ImageNotices.h"
#include "support/EventCounter.h"
#include "support/MonitorAreas.h"

#include <gtest/gtest.h>
#include <optional>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

// Two monitor areas side by side, as split-monitor mode divides one wide screen.
class CQBMainFrmAreas : public ::testing::Test
{
protected:
    // Both sections are cleared so that a frame starts without a saved layout; a placement left by
    // another test would otherwise change where it opens.
    void SetUp() override
    {
        m_areas.emplace();
        AppProfile().DeleteProfileSection("MasterFrame");
        AppProfile().DeleteProfileSection("SlaveFrame1");
    }
    // The areas go first, then the sections, so placements saved by a test do not reach the next
    // one.
    void TearDown() override
    {
        m_areas.reset();
        AppProfile().DeleteProfileSection("MasterFrame");
        AppProfile().DeleteProfileSection("SlaveFrame1");
    }
    static RECT Geometry(const CQBMainFrm& frame) { return frame.GetFrameRect(); }
    // Uses EXPECT for each edge, so one mismatch still reports the other three.
    static void ExpectRect(const RECT& got, const RECT& want)
    {
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.bottom, want.bottom);
    }

    // Optional, so that the areas exist only between SetUp and TearDown and not for the fixture's
    // whole life.
    std::optional<CInjectedMonitorAreas> m_areas;
};

} // namespace

// The inner scope saves and destroys the first pair of frames; the second pair can then get its
// positions only from the profile.
TEST_F(CQBMainFrmAreas, FramesSitOnTheirAreasAndRestoreTheirPlacement)
{
    {
        CQBMasterFrm master;
        CQBSlaveFrm slave(1);
        ASSERT_TRUE(master.Create(FALSE));
        ASSERT_TRUE(slave.Create(FALSE));
        EXPECT_EQ(slave.GetSectionName(), "SlaveFrame1");
        EXPECT_FALSE(slave.HasSavedLayout());
        ExpectRect(Geometry(master), RECT { 0, 0, 640, 480 });
        ExpectRect(Geometry(slave), RECT { 640, 0, 1280, 480 });
        // A created frame enters itself in its monitor's record, and its destruction must clear
        // the entry, or the record would keep a dangling pointer.
        EXPECT_EQ(AppMonitors().m_monitorInfos[1]->m_pFrame, &slave);
        ASSERT_NE(slave.GetClient(), nullptr);
        ASSERT_NE(slave.GetClient()->GetPage(), nullptr);
        EXPECT_EQ(slave.GetClient()->GetPageIndex(), 1);
        // A rectangle inside the second area but different from it, so the restored position
        // cannot be mistaken for the default 640..1280.
        slave.ShowNormalAt(RECT { 700, 50, 1000, 350 });
        ASSERT_TRUE(slave.SavePlacement());
        ASSERT_TRUE(master.SavePlacement());
    }
    EXPECT_EQ(AppMonitors().m_monitorInfos[1]->m_pFrame, nullptr);
    CQBMasterFrm master;
    CQBSlaveFrm slave(1);
    ASSERT_TRUE(master.Create(FALSE));
    ASSERT_TRUE(slave.Create(FALSE));
    EXPECT_TRUE(slave.HasSavedLayout());
    ExpectRect(Geometry(master), RECT { 0, 0, 640, 480 });
    ExpectRect(Geometry(slave), RECT { 700, 50, 1000, 350 });
}

TEST_F(CQBMainFrmAreas, SavedPlacementOffItsMonitorComesBack)
{
    WINDOWPLACEMENT placement;
    // Big enough for the bars' smallest sizes.
    InitWindowPlacement(&placement, 5000, 5000, 5400, 5200);
    placement.showCmd = 1;
    ASSERT_TRUE(WriteProfilePlacement(&placement, "SlaveFrame1", "WindowPos"));
    CQBSlaveFrm slave(1);
    ASSERT_TRUE(slave.Create(FALSE));
    ExpectRect(Geometry(slave), RECT { 760, 140, 1160, 340 });

    // Create(TRUE) makes the frame without showing it, even with a placement stored for its
    // section.
    CQBSlaveFrm hidden(1);
    ASSERT_TRUE(hidden.Create(TRUE));
    EXPECT_FALSE(hidden.isVisible());
}

TEST_F(CQBMainFrmAreas, AFramePlacedWhereItIsIsNotLaidOutAgain)
{
    // Each resize lays the whole frame out again; a study's modality settings place the frames
    // at every load.
    CQBSlaveFrm slave(1);
    ASSERT_TRUE(slave.Create(FALSE));
    // Delivers the resizes left from creation before counting starts; they would otherwise be
    // charged to the first step.
    QApplication::processEvents();
    CEventCounter counter(QEvent::Resize);
    slave.installEventFilter(&counter);
    struct Step {
        RECT rect;
        int resizes; // at most
    };
    const Step steps[] = {
        { { 700, 50, 1000, 350 }, 1 }, // moved and resized: once
        { { 700, 50, 1000, 350 }, 0 }, // where it is
        { { 720, 60, 1020, 360 }, 0 }, // moved only
        { { 720, 60, 1100, 400 }, 1 },
    };
    // The steps build on each other: each one is judged against the rectangle the step before
    // left. The third keeps the size of 300 by 300, so it may move the frame but not resize it.
    for (const Step& step : steps) {
        counter.count = 0;
        slave.ShowNormalAt(step.rect);
        QApplication::processEvents();
        EXPECT_LE(counter.count, step.resizes) << step.rect.left << "," << step.rect.right;
        ExpectRect(Geometry(slave), step.rect);
    }
    // The counter was declared after the frame and is destroyed before it, so it is detached while
    // both exist.
    slave.removeEventFilter(&counter);
}

// The rectangle's centre decides. In the second case (2100, 100) is off the monitor, so the 200 by
// 200 rectangle is centred on (500, 400). In the third, centring 1200 rows on 400 would put the
// top at -200; it is held at 0 and the bottom runs past the monitor, as the size is never cut.
TEST(CQBMainFrmPlacement, KeepOnMonitor)
{
    struct Case {
        RECT rect, want;
    };
    const RECT monitor { 0, 0, 1000, 800 };
    const Case cases[] = {
        { { 100, 100, 300, 300 }, { 100, 100, 300, 300 } }, // centre inside: unchanged
        { { 2000, 0, 2200, 200 }, { 400, 300, 600, 500 } }, // moved onto the centre
        { { -900, 0, -100, 1200 }, { 100, 0, 900, 1200 } }, // taller than the monitor
    };
    for (const Case& c : cases) {
        RECT r = c.rect;
        CQBMainFrm::KeepOnMonitor(r, monitor);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

// The percentage is cut, not rounded: 299 of 300 is 99.67 and shows 99, so 100 appears only when
// the position reaches the range. An empty range gives 0 instead of a division by zero.
TEST(CQBMasterFrmProgress, ProgressText)
{
    struct Case {
        int position, range;
        const char* text;
    };
    const Case cases[]
        = { { 150, 300, "Loaded 50 %" }, { 0, 0, "Loaded 0 %" }, { 299, 300, "Loaded 99 %" },
              { 3, 300, "Loaded 1 %" }, { 1, 300, "Loaded 0 %" }, { 300, 300, "Loaded 100 %" } };
    for (const Case& c : cases)
        EXPECT_EQ(CQBMasterFrm::FormatProgressText(c.position, c.range), c.text);
}

TEST(CQBMasterFrmProgress, WorkerNoticesDriveTheStatusPane)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(TRUE));
    // Creation registers the frame as the target of the transfers' notices; without it the
    // worker's messages below would not reach this frame.
    ASSERT_EQ(AppTransfers().m_masterFrameTarget, master.GetMessageTarget());
    master.BeginLoadProgress();
    EXPECT_EQ(master.GetPaneText(1), "Loaded 0 %");

    std::atomic<bool> done { false };
    std::thread worker([&] {
        // Three items at 100 each make the range 300; the 150 single steps that follow bring it to
        // half.
        SendImageNotice(kItemsAnnouncedMessage, 3);
        for (int i = 0; i < 150; ++i)
            SendImageNotice(kLoadProgressMessage, 1);
        done = true;
    });
    // Nothing is pumped after this loop, so the checks below rely on each send having been handled
    // before it returned.
    while (!done)
        CPrivateMessages::Pump();
    worker.join();
    EXPECT_EQ(master.GetProgressRange(), 300);
    EXPECT_EQ(master.GetProgressPosition(), 150);
    EXPECT_EQ(master.GetPaneText(1), "Loaded 50 %");

    // Status texts wait while the progress is shown.
    CPrivateMessages::Send(
        master.GetMessageTarget(), kStatusTextMessage, 1, reinterpret_cast<LPARAM>("Ready"));
    EXPECT_EQ(master.GetPaneText(1), "Loaded 50 %");

    // The end waits for the items still pending; the study-loaded step runs once.
    master.EndLoadProgress();
    EXPECT_TRUE(master.IsProgressShown());
    SendImageNotice(kImageArrivedMessage, 0);
    // Finishes the second item and moves the position by the 150 still lacking, from 150 to 300. A
    // full bar does not close the progress while the third item is pending.
    SendImageNotice(kItemFinishedMessage, 150);
    EXPECT_TRUE(master.IsProgressShown());
    EXPECT_EQ(master.GetProgressPosition(), 300);
    SendImageNotice(kImageArrivedMessage, 0);
    EXPECT_FALSE(master.IsProgressShown());
    CPrivateMessages::Pump(); // the layout follows in a turn of its own
    EXPECT_EQ(master.GetStudyLoadedCount(), 1);
    // A notice after the last item finds no progress to end and must not run the study-loaded step
    // again.
    SendImageNotice(kImageArrivedMessage, 0);
    EXPECT_EQ(master.GetStudyLoadedCount(), 1);

    CPrivateMessages::Send(
        master.GetMessageTarget(), kStatusTextMessage, 1, reinterpret_cast<LPARAM>("Ready"));
    EXPECT_EQ(master.GetPaneText(1), "Ready");
}

// Steps count only while progress is shown, and a negative step is ignored, so 2 followed by -1
// leaves 2 pending. Cancelling closes the progress without counting a loaded study.
TEST(CQBMasterFrmProgress, CancelAndStepsWithoutProgress)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(TRUE));
    master.StepLoadProgress(2); // no progress shown: ignored
    EXPECT_EQ(master.GetProgressRange(), 0);
    master.BeginLoadProgress();
    master.StepLoadProgress(2);
    master.StepLoadProgress(-1);
    EXPECT_EQ(master.GetPendingCount(), 2);
    master.CancelLoadProgress();
    EXPECT_FALSE(master.IsProgressShown());
    EXPECT_EQ(master.GetStudyLoadedCount(), 0);
}

TEST(CQBMasterFrmNotices, BundleSetsThePixelSizesAndGivesItsReferenceBack)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(TRUE));
    auto* pixels = new CDicomImage();
    // The count is now 2. Handling the bundle must bring it to 1, which the loop below uses as the
    // sign that the frame is done.
    pixels->AddRef(); // ours, besides the bundle's
    auto bundle = std::make_unique<CNoticeBundle>();
    bundle->pixelObject = pixels;
    bundle->pixelSize = 4096;
    bundle->pixelDecoded = 1024;
    // The bundle is captured by reference and moved away inside the worker, so this thread must
    // not touch it after the start.
    std::thread worker([&] { SendImageNotice(kNoticeBundleMessage, 0, std::move(bundle)); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pixels->GetRefCount() != 1 && std::chrono::steady_clock::now() < deadline)
        CPrivateMessages::Pump();
    CPrivateMessages::Pump();
    worker.join();
    EXPECT_EQ(pixels->GetRefCount(), 1);
    EXPECT_EQ(pixels->m_progress2, 4096);
    EXPECT_EQ(pixels->m_progress1, 1024);
    // The test's own reference is the last one, which proves that the frame kept none.
    EXPECT_EQ(pixels->Release(), 0);
}

// A loaded image's notices come in one message: its step of the open counts as a notice of
// its own would.
TEST(CQBMasterFrmNotices, BundleStepsTheOpensProgress)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(TRUE));
    master.BeginLoadProgress();
    // Two items give a range of 200, so the step of 100 below makes 50 % and the step of 0 leaves
    // it there.
    master.StepLoadProgress(2);
    for (int step : { 100, 0 }) {
        auto bundle = std::make_unique<CNoticeBundle>();
        bundle->openStep = step;
        std::thread worker([&] { SendImageNotice(kNoticeBundleMessage, 0, std::move(bundle)); });
        // Turns until Pump reports a handled message; joining earlier would block both threads.
        while (!CPrivateMessages::Pump())
            std::this_thread::yield();
        worker.join();
    }
    EXPECT_EQ(master.GetProgressPosition(), 100);
    EXPECT_EQ(master.GetPaneText(1), "Loaded 50 %");
    master.CancelLoadProgress();
}

TEST(CQBMasterFrmNotices, PixelsOfALoadedImageComeWithItsDisplaySetUp)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(TRUE));
    CDcvImageRef image(new CDcvImage(), false);
    auto* pixels = new CDicomImage();
    auto notice = std::make_unique<CPixelNotice>(image.Get(), pixels);
    pixels->Release(); // the notice holds the only reference now
    notice->display = std::make_unique<CImageRecord>();
    // Valid only until the notice is moved into the worker, so the record is filled in completely
    // before that.
    CImageRecord& record = *notice->display;
    record.bitsStored = 12;
    // Both counts match the two entries given in each list below.
    record.windowCenterCount = record.windowWidthCount = 2;
    record.windowCenters = { 40, 300 };
    record.windowWidths = { 400, 1500 };
    // Sent from a loader's thread: the frame sets the display up and binds the pixels before
    // the sender goes on.
    std::thread worker([&] { SendImageNotice(kFramePixelsMessage, 0, std::move(notice)); });
    // The deadline ends the wait if the pixels are never bound, so the loop cannot turn forever.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (image->GetPixelImage() == nullptr && std::chrono::steady_clock::now() < deadline)
        CPrivateMessages::Pump();
    worker.join();
    EXPECT_EQ(image->GetPixelImage(), pixels);
    // Stops the test here if the count is wrong, since the next lines read the pair at index 1.
    // That is the second pair, 300 and 1500, which shows that more than the first was taken over.
    ASSERT_EQ(image->GetWindowCount(), 2);
    EXPECT_EQ(image->GetWindowPair(1).centre, 300);
    EXPECT_EQ(image->GetWindowPair(1).width, 1500);
}
