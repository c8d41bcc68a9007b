#include "TileTestImages.h"

#include "platform/Mutex.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "support/StubViewerHost.h"
#include "support/TestHosts.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileRaster.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using tiletest::ImagePtr;
using tiletest::MakeRamp16;

namespace
{

// A pixel object whose first row fetch waits until the test opens the gate, so that a render
// job can be caught while it runs.
class CGatedImage : public CMonoImage16
{
public:
    BYTE* CopyRow(int x, int y, int count, BYTE* destination) override
    {
        if (!m_passed.exchange(true)) {
            m_entered = true;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        }
        return CMonoImage16::CopyRow(x, y, count, destination);
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    std::atomic<bool> m_entered { false };

private:
    std::atomic<bool> m_passed { false };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

template <class Pred> bool WaitFor(Pred done)
{
    // Generous: a loaded machine under a sanitizer renders slowly; a pass returns at once.
    for (int i = 0; i < 6000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

class CTileRasterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestLocks();
        if (!InstalledViewerStub().procScheduler) {
            InstalledViewerStub().procScheduler.reset(new CJobScheduler("ProcScheduler", 8, 4, 410));
            m_ownScheduler = true;
        }
    }
    void TearDown() override
    {
        if (m_ownScheduler) {
            WaitFor([] { return InstalledViewerStub().procScheduler->GetJobCount() == 0; });
            InstalledViewerStub().procScheduler.reset();
        }
    }

    // A tile of the panel showing source in a square view.
    static CImageTile* ShowIn(CImagePanel& panel, CDicomImage* source, int view)
    {
        auto* tile = new CImageTile;
        tile->SetImage(nullptr, &panel);
        tile->m_imageWidth = source->GetWidth();
        tile->m_imageHeight = source->GetHeight();
        tile->m_roi = RECT { 0, 0, tile->m_imageWidth, tile->m_imageHeight };
        tile->m_viewWidth = view;
        tile->m_viewHeight = view;
        tile->SetSource(source);
        return tile;
    }

    bool m_ownScheduler = false;
};

} // namespace

TEST_F(CTileRasterTest, MinifiedTileGetsACopyFilledInTheBackground)
{
    auto source = MakeRamp16(512, 512);
    ASSERT_TRUE(source);
    CImagePanel panel(3);
    CImageTile* tile = ShowIn(panel, source.get(), 128);
    tile->UpdateDisplaySize(TRUE);
    ASSERT_TRUE(WaitFor([&] { return tile->m_renderCompletions.load() == 1; }));
    CTileRaster* raster = tile->m_pRaster.load();
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->GetWidth(), 128);
    EXPECT_EQ(raster->GetHeight(), 128);
    EXPECT_DOUBLE_EQ(raster->GetZoomX(), 0.25);
    ASSERT_NE(raster->GetBuffer(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return tile->m_jobsInFlight.load() == 0; }));
    // The copy holds averages of the ramp, not the zeros it was made with.
    const auto* samples = reinterpret_cast<const std::uint16_t*>(raster->GetBuffer());
    EXPECT_NE(samples[127 * 128 + 127], 0);

    // The same display again reuses the copy.
    tile->StartRender(FALSE);
    EXPECT_EQ(tile->m_pRaster.load(), raster);
    tile->StartRender(TRUE);
    EXPECT_NE(tile->m_pRaster.load(), raster);
}

TEST_F(CTileRasterTest, WhichDisplaysGetACopy)
{
    struct Case {
        const char* name;
        int panelKind;
        int view;
        bool raster;
        bool buffer;
    };
    const Case cases[] = {
        { "minified", 3, 128, true, true },
        { "zoom 0.996: drawn from the source", 3, 510, true, false },
        { "enlarged", 3, 1024, true, false },
        { "one pixel wide", 3, 1, false, false },
    };
    auto source = MakeRamp16(512, 512);
    for (const Case& c : cases) {
        CImagePanel panel(c.panelKind);
        CImageTile* tile = ShowIn(panel, source.get(), c.view);
        tile->UpdateDisplaySize(TRUE);
        EXPECT_EQ(tile->m_pRaster.load() != nullptr, c.raster) << c.name;
        if (!c.buffer) {
            EXPECT_EQ(tile->m_jobsInFlight.load(), 0) << c.name;
        }
        // The copy's buffer comes with its job.
        EXPECT_TRUE(WaitFor([&] { return tile->m_jobsInFlight.load() == 0; })) << c.name;
        if (c.raster) {
            EXPECT_EQ(tile->m_pRaster.load()->GetBuffer() != nullptr, c.buffer) << c.name;
        }
    }
    // Only the panels' tiles refer to the source now; they are gone.
    EXPECT_EQ(source->GetRefCount(), 1);
}

TEST_F(CTileRasterTest, ThumbnailRendersAtOnceWhenAViewShowsIt)
{
    // Thumbnails render on the interface thread: those out of sight wait for a view, or a
    // thumbnail panel's resize would render every image of its series.
    auto source = MakeRamp16(400, 400);
    CImagePanel panel(1);
    std::vector<CImageTile*> tiles;
    for (int i = 0; i < 3; ++i) {
        tiles.push_back(ShowIn(panel, source.get(), 100));
        tiles.back()->UpdateDisplaySize(TRUE);
        EXPECT_EQ(tiles.back()->m_pRaster.load(), nullptr) << i;
    }
    QWidget parent;
    parent.resize(100, 100);
    panel.CreateTileViews(&parent);
    panel.LayoutTileViews(100, 100);
    CImageTile* shown = tiles[0];
    EXPECT_EQ(shown->m_renderCompletions.load(), 1);
    EXPECT_EQ(shown->m_jobsInFlight.load(), 0);
    EXPECT_EQ(shown->m_pPendingJob.load(), nullptr);
    ASSERT_NE(shown->m_pRaster.load(), nullptr);
    EXPECT_NE(shown->m_pRaster.load()->GetBuffer(), nullptr);
    EXPECT_EQ(tiles[1]->m_pRaster.load(), nullptr);
    EXPECT_EQ(tiles[2]->m_pRaster.load(), nullptr);

    // A tile scrolled into the view renders then; one that left it keeps its copy.
    panel.SetCurrentIndex(2);
    ASSERT_NE(tiles[2]->m_pRaster.load(), nullptr);
    EXPECT_EQ(tiles[2]->m_renderCompletions.load(), 1);
    EXPECT_EQ(tiles[1]->m_pRaster.load(), nullptr);
    EXPECT_NE(shown->m_pRaster.load(), nullptr);

    // A new size out of sight drops the copy made for the old one.
    panel.LayoutTileViews(80, 80);
    EXPECT_EQ(shown->m_pRaster.load(), nullptr);
    ASSERT_NE(tiles[2]->m_pRaster.load(), nullptr);
    EXPECT_EQ(tiles[2]->m_pRaster.load()->GetWidth(), 80);
}

TEST_F(CTileRasterTest, AJobWhoseCopyWasReplacedDoesNotRepaint)
{
    auto gated = MakeRamp16<CGatedImage>(512, 512, new CGatedImage);
    CImagePanel panel(3);
    CImageTile* tile = ShowIn(panel, gated.get(), 128);
    tile->UpdateDisplaySize(TRUE);
    ASSERT_TRUE(WaitFor([&] { return gated->m_entered.load(); }));
    tile->SetViewSize(100, 100); // a new copy while the first job runs
    CTileRaster* second = tile->m_pRaster.load();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetWidth(), 100);
    gated->Open();
    ASSERT_TRUE(WaitFor([&] { return tile->m_jobsInFlight.load() == 0; }));
    EXPECT_EQ(tile->m_renderCompletions.load(), 1);
    EXPECT_EQ(tile->m_pPendingJob.load(), nullptr);
}

TEST_F(CTileRasterTest, ACopyWhoseJobNeverRanIsNotDrawnFrom)
{
    // One worker, held by the first tile's job, so that the second tile's job is cancelled
    // while it waits.
    struct COneWorker {
        std::unique_ptr<CJobScheduler> saved = std::move(InstalledViewerStub().procScheduler);
        COneWorker()
        {
            InstalledViewerStub().procScheduler.reset(new CJobScheduler("OneWorker", 1, 1, 410));
        }
        // Also when an assertion leaves the test early: later tests get the fixture's own.
        ~COneWorker() { InstalledViewerStub().procScheduler = std::move(saved); }
    } oneWorker;
    auto gated = MakeRamp16<CGatedImage>(512, 512, new CGatedImage);
    auto plain = MakeRamp16(512, 512);
    CImagePanel panel(3);
    CImageTile* rendered = ShowIn(panel, gated.get(), 128);
    rendered->UpdateDisplaySize(TRUE);
    ASSERT_TRUE(WaitFor([&] { return gated->m_entered.load(); }));
    CImageTile* cancelled = ShowIn(panel, plain.get(), 128);
    cancelled->UpdateDisplaySize(TRUE);
    ASSERT_NE(cancelled->m_pPendingJob.load(), nullptr);
    InstalledViewerStub().procScheduler->CancelJob(cancelled->m_pPendingJob.load());
    gated->Open();
    ASSERT_TRUE(WaitFor([&] {
        return rendered->m_jobsInFlight.load() == 0 && cancelled->m_jobsInFlight.load() == 0;
    }));
    ASSERT_NE(cancelled->m_pRaster.load(), nullptr);
    EXPECT_EQ(cancelled->m_pPendingJob.load(), nullptr);

    // Both show the same ramp: the second one from its source, not from a blank copy.
    auto paint = [](CImageTile* tile) {
        // A window over the ramp's samples (the tiles have no study image to take one from).
        tile->m_pWindowLut
            = ViewerObjects().AcquireSharedBuffer(1, 0, 4096, 2048, FALSE, 12, 0, 8, 8);
        QImage picture(128, 128, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        EXPECT_TRUE(tile->Paint(&painter, RECT { 0, 0, 128, 128 }));
        painter.end();
        return picture;
    };
    const QImage a = paint(rendered);
    const QImage b = paint(cancelled);
    ASSERT_NE(qGray(a.pixel(120, 120)), 0);
    EXPECT_NEAR(qGray(b.pixel(120, 120)), qGray(a.pixel(120, 120)), 2);
    EXPECT_NEAR(qGray(b.pixel(64, 64)), qGray(a.pixel(64, 64)), 2);
}

// A pixel object made for a frame still to come holds zeros and counts 0 of 0 bytes; what a
// tile draws from it then must not stand for the frame once it is decoded in place.
TEST_F(CTileRasterTest, APictureDrawnBeforeAnyPixelsArrivedIsNotKept)
{
    auto source = MakeRamp16(64, 64);
    ASSERT_TRUE(source);
    std::vector<std::uint16_t> ramp(64 * 64);
    {
        CScopedDataLock hold(source.get());
        auto* samples = reinterpret_cast<std::uint16_t*>(source->GetData());
        std::copy(samples, samples + ramp.size(), ramp.begin());
        std::fill(samples, samples + ramp.size(), 0);
    }
    CImagePanel panel(3);
    CImageTile* tile = ShowIn(panel, source.get(), 64);
    tile->UpdateDisplaySize(FALSE);
    tile->m_pWindowLut = ViewerObjects().AcquireSharedBuffer(1, 0, 4096, 2048, FALSE, 12, 0, 8, 8);
    auto paint = [&] {
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        EXPECT_TRUE(tile->Paint(&painter, RECT { 0, 0, 64, 64 }));
        painter.end();
        return picture;
    };
    EXPECT_EQ(qGray(paint().pixel(63, 63)), 0);

    // The decoder writes the frame and counts its bytes; nothing else tells the tile.
    {
        CScopedDataLock hold(source.get());
        std::copy(ramp.begin(), ramp.end(), reinterpret_cast<std::uint16_t*>(source->GetData()));
    }
    source->m_progress2 = source->GetBufferSize();
    source->m_progress1 = source->GetBufferSize();
    const QImage decoded = paint();
    EXPECT_GT(qGray(decoded.pixel(63, 63)), 0);
    // Whole now: the picture is kept and shown again as it is.
    EXPECT_EQ(paint(), decoded);
}

TEST_F(CTileRasterTest, DestroyingTilesWhileTheirJobsRun)
{
    auto gated = MakeRamp16<CGatedImage>(512, 512, new CGatedImage);
    auto plain = MakeRamp16(512, 512);
    {
        CImagePanel panel(3);
        CImageTile* caught = ShowIn(panel, gated.get(), 128);
        caught->UpdateDisplaySize(TRUE);
        for (int i = 0; i < 16; ++i)
            ShowIn(panel, plain.get(), 60 + 4 * i)->UpdateDisplaySize(TRUE);
        ASSERT_TRUE(WaitFor([&] { return gated->m_entered.load(); }));
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gated->Open();
        });
        delete caught; // waits until its running job is gone
        EXPECT_EQ(gated->GetRefCount(), 1);
        opener.join();
    } // the panel deletes the others, queued or running
    EXPECT_EQ(plain->GetRefCount(), 1);
}

TEST_F(CTileRasterTest, OutputCopyCarriesTheWindowTable)
{
    auto source = MakeRamp16(64, 64); // 12-bit ramp
    ASSERT_TRUE(source);
    CImagePanel panel(8);
    CImageTile* tile = ShowIn(panel, source.get(), 64);
    tile->UpdateDisplaySize(FALSE);
    tile->m_windowWidth = 400; // samples 0 .. 1260 here
    tile->m_windowCentre = 600;
    struct Case {
        int bits, view, size, bytes;
    };
    for (const Case c : { Case { 8, 64, 64, 1 }, Case { 16, 64, 64, 2 }, Case { 8, 32, 32, 1 } }) {
        tile->SetViewSize(c.view, c.view);
        tile->UpdateDisplaySize(FALSE);
        CTileRaster* raster = CTileRaster::CreateForOutput(tile, 1, 1, c.bits, FALSE);
        ASSERT_NE(raster, nullptr) << c.bits;
        ASSERT_NE(raster->GetWindowLut(), nullptr) << c.bits;
        EXPECT_EQ(raster->GetSampleType(), c.bits == 8 ? 1 : 2);
        EXPECT_EQ(raster->GetWidth(), c.size);
        EXPECT_EQ(raster->GetBytesPerPixel(), c.bytes);
        ASSERT_TRUE(raster->FillFromSource());
        const int top = c.bits == 8 ? 255 : 65535;
        auto value = [&](int x, int y) {
            const BYTE* p = raster->GetBuffer() + (size_t(y) * raster->GetWidth() + x) * c.bytes;
            return c.bytes == 1 ? int(*p) : int(*reinterpret_cast<const WORD*>(p));
        };
        // Below the window is black, above it white, and the values climb with the samples.
        const int scale = 64 / c.size;
        int below = 0, above = 0;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x) {
                const int sample = ((x * scale) * 7 + (y * scale) * 13) % 4096;
                if (scale == 1 && sample < 390) {
                    EXPECT_EQ(value(x, y), 0) << x << "," << y;
                    ++below;
                }
                if (scale == 1 && sample > 810) {
                    EXPECT_EQ(value(x, y), top) << x << "," << y;
                    ++above;
                }
            }
        if (scale == 1) {
            EXPECT_GT(below, 0);
            EXPECT_GT(above, 0);
        }
        EXPECT_LE(value(10, 10), value(11, 10)); // 7 per column along a row, no wrap there
        raster->Release();
    }
}

TEST_F(CTileRasterTest, OutputCopyWithoutPixelsIsRefused)
{
    CImagePanel panel(8);
    auto* tile = new CImageTile;
    tile->SetImage(nullptr, &panel);
    EXPECT_EQ(CTileRaster::CreateForOutput(tile, 1, 1, 8, FALSE), nullptr);
}

TEST_F(CTileRasterTest, OutputCopyOfTheClipShowsOnlyTheClip)
{
    auto source = MakeRamp16(64, 64);
    ASSERT_TRUE(source);
    CImagePanel panel(8);
    CImageTile* tile = ShowIn(panel, source.get(), 64);
    tile->UpdateDisplaySize(FALSE);
    tile->m_windowWidth = 1200;
    tile->m_windowCentre = 600;
    CTileRaster* whole = CTileRaster::CreateForOutput(tile, 1, 1, 8, FALSE);
    ASSERT_NE(whole, nullptr);
    ASSERT_TRUE(whole->FillFromSource());
    tile->m_clip = RECT { 16, 8, 48, 40 };
    CTileRaster* clipped = CTileRaster::CreateForOutput(tile, 1, 1, 8, TRUE);
    ASSERT_NE(clipped, nullptr);
    ASSERT_EQ(clipped->GetWidth(), 32);
    ASSERT_EQ(clipped->GetHeight(), 32);
    ASSERT_TRUE(clipped->FillFromSource());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(clipped->GetBuffer()[y * 32 + x], whole->GetBuffer()[(y + 8) * 64 + x + 16])
                << x << "," << y;
    whole->Release();
    clipped->Release();
}

// A render waiting in the scheduler takes the priority the image gives its tile; a tile with
// no render waiting stores the priority without waiting for "BackDIB", which a render job of
// another tile may hold meanwhile (a step through a stack sets the priority of every tile).
TEST_F(CTileRasterTest, DownloadPriorityReachesAWaitingRenderAndWaitsForNoLockWithoutOne)
{
    // One worker, caught in a render, so that the next tile's render waits.
    std::unique_ptr<CJobScheduler> scheduler(new CJobScheduler("ProcScheduler", 1, 1, 410));
    std::swap(scheduler, InstalledViewerStub().procScheduler);
    auto gated = MakeRamp16<CGatedImage>(512, 512, new CGatedImage);
    auto plain = MakeRamp16(512, 512);
    {
        CImagePanel panel(3);
        ShowIn(panel, gated.get(), 128)->UpdateDisplaySize(TRUE);
        ASSERT_TRUE(WaitFor([&] { return gated->m_entered.load(); }));
        CImageTile* waiting = ShowIn(panel, plain.get(), 128);
        waiting->UpdateDisplaySize(TRUE);
        CScheduledJob* job = waiting->m_pPendingJob.load();
        ASSERT_NE(job, nullptr);
        waiting->SetDownloadPriority(42);
        EXPECT_EQ(job->GetPriority(), 42);
        EXPECT_EQ(waiting->GetDownloadPriority(), 42);

        CImageTile* enlarged = ShowIn(panel, plain.get(), 1024);
        enlarged->UpdateDisplaySize(TRUE);
        ASSERT_EQ(enlarged->m_pPendingJob.load(), nullptr);
        std::atomic<bool> held { false };
        std::atomic<bool> stored { false };
        bool gaveUp = false;
        std::thread holder([&] {
            CSingleLock hold(ViewerObjects().BackDibMutex());
            hold.Lock();
            held = true;
            for (int i = 0; i < 500 && !stored.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gaveUp = !stored.load();
        });
        ASSERT_TRUE(WaitFor([&] { return held.load(); }));
        enlarged->SetDownloadPriority(8);
        stored = true;
        holder.join();
        EXPECT_FALSE(gaveUp) << "the priority waited for the lock";
        EXPECT_EQ(enlarged->GetDownloadPriority(), 8);
        gated->Open();
    }
    std::swap(scheduler, InstalledViewerStub().procScheduler);
    WaitFor([&] { return scheduler->GetJobCount() == 0; });
}

// The render of a tile on screen goes before the renders of tiles out of sight, whatever the
// priorities the images gave them; a tile that leaves its view puts its render back among them.
TEST_F(CTileRasterTest, ARenderOnScreenGoesBeforeTheRendersOutOfSight)
{
    std::unique_ptr<CJobScheduler> scheduler(new CJobScheduler("ProcScheduler", 1, 1, 410));
    scheduler->SetPriorityThresholds(10, 200, 300, 500, 600, 700, 410, 1000);
    std::swap(scheduler, InstalledViewerStub().procScheduler);
    auto gated = MakeRamp16<CGatedImage>(512, 512, new CGatedImage);
    auto plain = MakeRamp16(512, 512);
    {
        CImagePanel panel(3);
        ShowIn(panel, gated.get(), 128)->UpdateDisplaySize(TRUE);
        ASSERT_TRUE(WaitFor([&] { return gated->m_entered.load(); }));
        CTileView view;
        view.SetPanel(&panel);
        view.resize(128, 128);
        view.m_laidOut = TRUE;

        // Out of sight, waiting behind the caught render, above the shown tile's priority.
        std::vector<CImageTile*> hidden;
        for (int i = 0; i < 3; ++i) {
            hidden.push_back(ShowIn(panel, plain.get(), 128));
            hidden.back()->UpdateDisplaySize(TRUE);
            hidden.back()->SetDownloadPriority(8);
        }
        CImageTile* shown = ShowIn(panel, plain.get(), 128);
        shown->UpdateDisplaySize(TRUE);
        CScheduledJob* job = shown->m_pPendingJob.load();
        ASSERT_NE(job, nullptr);
        EXPECT_FALSE(job->IsUrgent());

        view.SetTile(shown, FALSE);
        job = shown->m_pPendingJob.load();
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(job->IsUrgent());
        EXPECT_EQ(job->GetPriority(), 5);
        view.SetTile(nullptr, FALSE);
        EXPECT_FALSE(job->IsUrgent());
        view.SetTile(shown, FALSE);
        EXPECT_TRUE(job->IsUrgent());

        // When the hidden tiles' renders finish, the shown tile's has finished already.
        std::atomic<int> hiddenDone { 0 };
        std::atomic<int> shownDoneFirst { 0 };
        for (CImageTile* tile : hidden)
            tile->SetRenderDoneHook([&] {
                ++hiddenDone;
                if (shown->m_renderCompletions.load() > 0)
                    ++shownDoneFirst;
            });
        gated->Open();
        ASSERT_TRUE(WaitFor([&] { return hiddenDone.load() == 3; }));
        EXPECT_EQ(shownDoneFirst.load(), 3);
        EXPECT_EQ(shown->m_renderCompletions.load(), 1);
        view.SetTile(nullptr, FALSE);
    }
    std::swap(scheduler, InstalledViewerStub().procScheduler);
    WaitFor([&] { return scheduler->GetJobCount() == 0; });
}

// While the panel plays a cine its frames are gone before their renders land: a frame shown
// then keeps its place among the others; once the cine stops, a tile shown goes first again.
TEST_F(CTileRasterTest, AFrameOfAPlayingCineWaitsWithTheOthers)
{
    std::unique_ptr<CJobScheduler> scheduler(new CJobScheduler("ProcScheduler", 1, 1, 410));
    std::swap(scheduler, InstalledViewerStub().procScheduler);
    auto gated = MakeRamp16<CGatedImage>(512, 512, new CGatedImage);
    auto plain = MakeRamp16(512, 512);
    {
        CImagePanel panel(3);
        ShowIn(panel, gated.get(), 128)->UpdateDisplaySize(TRUE);
        ASSERT_TRUE(WaitFor([&] { return gated->m_entered.load(); }));
        CTileView view;
        view.SetPanel(&panel);
        view.resize(128, 128);
        view.m_laidOut = TRUE;
        CImageTile* frame = ShowIn(panel, plain.get(), 128);
        frame->UpdateDisplaySize(TRUE);
        CScheduledJob* job = frame->m_pPendingJob.load();
        ASSERT_NE(job, nullptr);

        panel.StartCine();
        view.SetTile(frame, FALSE);
        EXPECT_FALSE(job->IsUrgent());
        view.SetTile(nullptr, FALSE);
        panel.StopCine();
        view.SetTile(frame, FALSE);
        EXPECT_TRUE(job->IsUrgent());
        view.SetTile(nullptr, FALSE);
        gated->Open();
    }
    std::swap(scheduler, InstalledViewerStub().procScheduler);
    WaitFor([&] { return scheduler->GetJobCount() == 0; });
}

// The interface thread that hands a render to the scheduler while a worker holds the
// scheduler's lock serves no message in that wait: a handler there could close the tile (a
// layout applied as a study arrives does), whose destructor would then wait for a job that only
// the hand-over below it on the stack can give the scheduler. The closing message runs after.
TEST_F(CTileRasterTest, AMessageThatClosesTheTileWaitsUntilItsRenderIsHandedOver)
{
    constexpr UINT kCloseMessage = WM_APP + 0x31;
    auto source = MakeRamp16(512, 512);
    auto panel = std::make_unique<CImagePanel>(3);
    CImageTile* tile = ShowIn(*panel, source.get(), 128);
    std::atomic<bool> closed { false };
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT {
        panel.reset();
        closed = true;
        return 0;
    });

    // A worker holds the scheduler's lock (as one taking its next job does) until the closing
    // message has run, or for two seconds: long enough for the render to wait for it.
    std::atomic<bool> held { false };
    std::thread worker([&] {
        CSingleLock lock(InstalledViewerStub().procScheduler->GetLock());
        lock.Lock();
        held = true;
        for (int i = 0; i < 400 && !closed.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    ASSERT_TRUE(receiver.Post(kCloseMessage));

    // Should the tile's destructor wait forever, the test fails and ends the program.
    std::promise<void> finished;
    std::thread watchdog([future = finished.get_future()]() mutable {
        if (future.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            ADD_FAILURE() << "the closed tile waits for a render job that is never handed over";
            std::fflush(nullptr);
            std::_Exit(1);
        }
    });
    tile->UpdateDisplaySize(TRUE);
    EXPECT_FALSE(closed.load());
    worker.join();
    EXPECT_GT(CPrivateMessages::Pump(), 0);
    EXPECT_TRUE(closed.load());
    finished.set_value();
    watchdog.join();
    EXPECT_EQ(source->GetRefCount(), 1);
}

// Likewise the tile's own lock: a worker holds it for a moment (a render job handing its copy
// over), and the interface thread that waits for it inside one of the tile's operations serves
// no message there, or a handler could close the tile under the operation.
TEST_F(CTileRasterTest, NoMessageRunsWhileATileWaitsForItsLock)
{
    constexpr UINT kMessage = WM_APP + 0x32;
    struct SOperation {
        const char* name;
        std::function<void(CImageTile*)> run;
    };
    const SOperation operations[] = {
        { "paint",
            [](CImageTile* tile) {
                QImage picture(128, 128, QImage::Format_RGB32);
                QPainter painter(&picture);
                tile->Paint(&painter, RECT { 0, 0, 128, 128 });
            } },
        { "render", [](CImageTile* tile) { tile->StartRender(TRUE); } },
        { "the render-done hook set", [](CImageTile* tile) { tile->SetRenderDoneHook(nullptr); } },
        { "the copy let go", [](CImageTile* tile) { tile->ReleaseRaster(); } },
    };
    auto source = MakeRamp16(512, 512);
    CImagePanel panel(3);
    CImageTile* tile = ShowIn(panel, source.get(), 128);
    tile->UpdateDisplaySize(TRUE);
    ASSERT_TRUE(WaitFor([&] { return tile->m_jobsInFlight.load() == 0; }));
    std::atomic<bool> served { false };
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT {
        served = true;
        return 0;
    });
    for (const SOperation& operation : operations) {
        SCOPED_TRACE(operation.name);
        served = false;
        std::atomic<bool> held { false };
        // Held until the message has run, or for half a second: the operation waits meanwhile.
        std::thread worker([&] {
            CSingleLock lock(ViewerObjects().BackDibMutex());
            lock.Lock();
            held = true;
            for (int i = 0; i < 100 && !served.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        ASSERT_TRUE(WaitFor([&] { return held.load(); }));
        ASSERT_TRUE(receiver.Post(kMessage));
        operation.run(tile);
        EXPECT_FALSE(served.load());
        worker.join();
        CPrivateMessages::Pump();
        EXPECT_TRUE(served.load());
        ASSERT_TRUE(WaitFor([&] { return tile->m_jobsInFlight.load() == 0; }));
    }
}
