#include "../data/DcvTestRecords.h"
#include "TileTestImages.h"

#include "data/DibSurface.h"
#include "data/WindowLut.h"
#include "platform/Mutex.h"
#include "platform/PrivateMessages.h"
#include "support/StubViewerHost.h"
#include "support/TestHosts.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <thread>
#include <vector>

using tiletest::MakeRamp16;

namespace
{

bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right
            || a[i].bottom != b[i].bottom)
            return false;
    return true;
}

} // namespace

TEST(CTileViewRepaint, RegionsPaintedRectangleByRectangleOrAsOne)
{
    const RECT a { 0, 0, 10, 10 };
    const RECT b { 90, 90, 100, 100 };
    const RECT wide { 0, 0, 100, 60 };
    const RECT lower { 0, 60, 100, 100 };
    struct Case {
        const char* name;
        std::vector<RECT> region;
        std::vector<RECT> painted;
    };
    std::vector<RECT> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back(RECT { i * 20, 0, i * 20 + 2, 2 });
    const Case cases[] = {
        { "empty", {}, {} },
        { "one rectangle", { a }, { a } },
        { "two far apart", { a, b }, { a, b } },
        { "two covering most of their box", { wide, lower }, { RECT { 0, 0, 100, 100 } } },
        { "eight rectangles", eight, { RECT { 0, 0, 142, 2 } } },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameRects(CTileView::ChooseRepaintRects(c.region), c.painted)) << c.name;
}

TEST(CTileViewTiles, ShowingTheSameTileAgainChangesNothing)
{
    CImagePanel panel(3);
    auto* tile = new CImageTile;
    tile->SetImage(nullptr, &panel);
    CTileView view;
    view.SetPanel(&panel);
    EXPECT_EQ(view.GetPanelKind(), 3);
    EXPECT_EQ(view.SetTile(tile, TRUE), 1);
    EXPECT_EQ(view.SetTile(tile, TRUE), 0);
    EXPECT_EQ(tile->GetOwnerView(), &view);
    EXPECT_EQ(view.SetTile(nullptr, FALSE), 1);
    EXPECT_EQ(tile->GetOwnerView(), nullptr);
    EXPECT_EQ(view.GetZoomMode(), 0);
    EXPECT_DOUBLE_EQ(view.GetZoomX(), 1.0);
    EXPECT_EQ(view.GetImageRect().right, 0);
}

TEST(CTileViewTiles, ADeletedTileLeavesItsView)
{
    auto* panel = new CImagePanel(3);
    auto* tile = new CImageTile;
    tile->SetImage(nullptr, panel);
    CTileView view;
    view.SetTile(tile, FALSE);
    delete panel; // deletes the tile
    EXPECT_EQ(view.GetTile(), nullptr);
}

TEST(CTileViewPaint, DrawsTheImageAndFillsTheRest)
{
    EnsureTestLocks();
    auto source = MakeRamp16(64, 32);
    CImagePanel panel(3);
    auto* tile = new CImageTile;
    tile->SetImage(nullptr, &panel);
    tile->m_imageWidth = 64;
    tile->m_imageHeight = 32;
    tile->m_roi = RECT { 0, 0, 64, 32 };
    tile->SetSource(source.get());
    CWindowLut lut(0, 1, 4096, 2048, FALSE, 16, 0, 8, 8);
    ASSERT_NE(lut.Build(), nullptr);
    tile->m_pWindowLut = &lut;

    const DWORD background = 0x00102030;
    CDibSurface::SetPanelBackground(background);
    CTileView view;
    view.SetPanel(&panel);
    view.resize(128, 128);
    view.m_laidOut = TRUE;
    view.SetTile(tile, TRUE);
    EXPECT_EQ(view.GetDisplaySize().cx, 128);
    EXPECT_EQ(view.GetDisplaySize().cy, 64);
    const QImage shot = view.grab().toImage();
    EXPECT_GT(view.m_paintedRects, 0);
    // Above the image: the panel background.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(0x30, 0x20, 0x10));
    // Inside: the ramp through the window, darker at the origin than further along.
    const int atOrigin = qGray(shot.pixel(0, 32));
    const int further = qGray(shot.pixel(100, 60));
    EXPECT_LT(atOrigin, further);
    tile->m_pWindowLut = nullptr;
    view.SetTile(nullptr, FALSE);
}

// A tile's paint waits for "BackDIB" while a render job holds it. A layout posted before it
// deletes the panel with its views and tiles: it runs once the paint is over, not inside the
// wait (where the view and its tile went on painting in freed memory).
TEST(CTileViewPaint, ALayoutPostedDuringThePaintsLockWaitRunsAfterThePaint)
{
    EnsureTestLocks();
    constexpr UINT kLayoutMessage = WM_APP + 0x321;
    QWidget host;
    host.resize(64, 64);
    auto* panel = new CImagePanel(3);
    auto* tile = new CImageTile; // the panel deletes it
    tile->SetImage(nullptr, panel);
    panel->CreateTileViews(&host);
    panel->LayoutTileViews(64, 64);
    ASSERT_EQ(panel->GetTileViews().size(), 1u);
    CTileView* view = panel->GetTileViews()[0];
    view->m_laidOut = TRUE;
    ASSERT_EQ(view->GetTile(), tile);

    std::atomic<bool> painting { false };
    bool deletedWhilePainting = false;
    CMessageReceiver layout([&](CPrivateMessage&) -> LRESULT {
        deletedWhilePainting = painting.load();
        delete panel;
        panel = nullptr;
        return 0;
    });
    ASSERT_TRUE(layout.Post(kLayoutMessage));
    std::atomic<bool> held { false };
    std::atomic<bool> released { false };
    std::thread job([&] {
        CSingleLock hold(ViewerObjects().BackDibMutex());
        hold.Lock();
        held = true;
        while (!painting.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the paint waits
        released = true;
    });
    while (!held.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    painting = true;
    view->grab();
    const bool waited = released.load();
    painting = false;
    EXPECT_TRUE(waited) << "the paint did not wait for the lock";
    EXPECT_FALSE(deletedWhilePainting);
    EXPECT_NE(panel, nullptr);
    CPrivateMessages::Pump(0, 0);
    job.join();
    EXPECT_EQ(panel, nullptr);
    delete panel;
}

TEST(CTileViewPrinting, PagesCoverTheDisplayedImage)
{
    struct Case {
        int width, height, printableWidth, printableHeight, columns, rows;
    };
    const Case cases[] = {
        { 1000, 500, 1000, 500, 1, 1 }, { 1001, 500, 1000, 500, 2, 1 },
        { 2500, 1200, 1000, 500, 3, 3 }, { 0, 0, 1000, 500, 1, 1 },
        { 800, 800, 0, 0, 1, 1 }, // a printer without a size prints one page
    };
    for (const Case& c : cases) {
        int columns = 0;
        int rows = 0;
        CTileView::ComputePrintPages(
            c.width, c.height, c.printableWidth, c.printableHeight, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.width << "x" << c.height;
        EXPECT_EQ(rows, c.rows) << c.width << "x" << c.height;
    }
    // Page 5 of three columns is the second of the second row.
    const POINT origin = CTileView::PrintPageOrigin(5, 3, 1000, 500);
    EXPECT_EQ(origin.x, -1000);
    EXPECT_EQ(origin.y, -500);
    EXPECT_EQ(CTileView::PrintPageOrigin(1, 3, 1000, 500).x, 0);
}

TEST(CTileViewToolTip, NamesTheSeriesUnlessATool)
{
    EnsureTestLocks();
    CDcvStudy study;
    study.Attach(nullptr, "k");
    CImageRecord named = dcvtest::Slice("1.2.7.1", "4", 1);
    named.seriesDescription = "Axial 5mm";
    CImageRecord bare = dcvtest::Slice("1.2.7.2", "9", 1);
    CDcvImage* a = dcvtest::File(study, named);
    CDcvImage* b = dcvtest::File(study, bare);
    ASSERT_TRUE(a && b);
    InstalledViewerStub().toolTips = TRUE; // as the settings have it by default
    CImagePanel panel(3);
    CImageTile* first = panel.AddImage(a);
    CImageTile* second = panel.AddImage(b);
    CTileView view;
    view.SetPanel(&panel);
    EXPECT_EQ(view.GetToolTipText(), "");
    view.SetTile(first, FALSE);
    EXPECT_EQ(view.GetToolTipText(), "Axial 5mm");
    EXPECT_TRUE(view.IsToolTipActive());
    EXPECT_EQ(view.toolTip().toStdString(), "Axial 5mm");
    view.SetTile(second, FALSE);
    EXPECT_EQ(view.GetToolTipText(), "Series 9");

    InstalledViewerStub().toolMode = 3; // an annotation tool takes the mouse
    view.SendModeToChild(TRUE);
    EXPECT_FALSE(view.IsToolTipActive());
    EXPECT_TRUE(view.toolTip().isEmpty());
    InstalledViewerStub().toolMode = 0;
    view.SendModeToChild(TRUE);
    EXPECT_TRUE(view.IsToolTipActive());
    view.ClearTile(FALSE);
    EXPECT_FALSE(view.IsToolTipActive());
    InstalledViewerStub().toolTips = FALSE;
}

TEST(CTileViewIcons, StatusStripCountsTheIconsShown)
{
    CImagePanel panel(3);
    auto* tile = new CImageTile; // the panel deletes it
    tile->SetImage(nullptr, &panel);
    CTileView view;
    view.SetPanel(&panel);
    view.SetTile(tile, FALSE);
    EXPECT_EQ(view.InvalidateStatusIcons(FALSE, FALSE), 0); // no link id: no strip
    panel.SetSpatialLinkId(2);
    EXPECT_EQ(view.InvalidateStatusIcons(FALSE, FALSE), 0); // not the current view's tile yet
    ASSERT_EQ(panel.GetTiles().size(), 1u);
    // The view shows the current tile only once it is one of the panel's views.
    panel.CreateTileViews(nullptr);
    CTileView* own = panel.GetTileViews().empty() ? nullptr : panel.GetTileViews()[0];
    ASSERT_NE(own, nullptr);
    own->SetTile(tile, FALSE);
    EXPECT_EQ(own->InvalidateStatusIcons(FALSE, FALSE), 1); // current view
    tile->m_markerShown = TRUE;
    EXPECT_EQ(own->InvalidateStatusIcons(TRUE, TRUE), 4);
    panel.SetCommandMark(0, FALSE); // a zoom command running: no overlays
    EXPECT_EQ(own->InvalidateStatusIcons(TRUE, TRUE), 0);
    view.SetTile(nullptr, FALSE);
}

// Stepping through a stack shows one tile after another in the same view: a tile that leaves
// the view hands its surfaces to the next one, so the steps take no fresh memory however many
// images go by, and a tile shown again paints the same picture.
TEST(CTileViewPaint, StepsThroughAStackTakeNoFreshSurfaces)
{
    EnsureTestLocks();
    constexpr int kSide = 320; // a view-sized surface worth keeping
    constexpr int kImages = 24;
    std::vector<tiletest::ImagePtr<CMonoImage16>> sources;
    CWindowLut lut(0, 1, 4096, 2048, FALSE, 16, 0, 8, 8);
    ASSERT_NE(lut.Build(), nullptr);
    QWidget host;
    host.resize(kSide, kSide);
    CImagePanel panel(3);
    for (int i = 0; i < kImages; ++i) {
        sources.push_back(MakeRamp16(kSide, kSide));
        auto* tile = new CImageTile; // the panel deletes it
        tile->SetImage(nullptr, &panel);
        tile->m_imageWidth = tile->m_imageHeight = kSide;
        tile->m_roi = RECT { 0, 0, kSide, kSide };
        tile->SetSource(sources.back().get());
        tile->m_pWindowLut = &lut;
    }
    panel.CreateTileViews(&host);
    panel.LayoutTileViews(kSide, kSide);
    ASSERT_EQ(panel.GetTileViews().size(), 1u);
    CTileView* view = panel.GetTileViews()[0];
    view->m_laidOut = TRUE;
    const QImage first = view->grab().toImage();
    panel.ShowFrame(1, FALSE, FALSE, FALSE);
    view->grab();
    const long long allocations = CDibSurface::GetBitsAllocations();
    for (int i = 2; i < kImages; ++i) {
        panel.ShowFrame(i, FALSE, FALSE, FALSE);
        ASSERT_EQ(view->GetTile(), panel.GetTiles()[size_t(i)]);
        view->grab();
    }
    EXPECT_EQ(CDibSurface::GetBitsAllocations(), allocations);
    panel.ShowFrame(0, FALSE, FALSE, FALSE);
    EXPECT_EQ(view->grab().toImage(), first);
    for (CImageTile* tile : panel.GetTiles())
        tile->m_pWindowLut = nullptr;
}

// A view that grows (its page got a larger size) paints in the surfaces that tiles of a closed
// panel left, as a new tile does, instead of taking fresh memory while the spares stay unused;
// its picture is the one the closed panel showed at that size.
TEST(CTileViewPaint, AViewThatGrowsPaintsInTheSurfacesOfTilesThatWent)
{
    EnsureTestLocks();
    constexpr int kSmall = 320; // view-sized surfaces worth keeping
    constexpr int kLarge = 640;
    auto source = MakeRamp16(kSmall, kSmall);
    CWindowLut lut(0, 1, 4096, 2048, FALSE, 16, 0, 8, 8);
    ASSERT_NE(lut.Build(), nullptr);
    struct SShownPanel {
        QWidget host;
        CImagePanel panel { 3 };
        SShownPanel(CMonoImage16* image, CWindowLut* lut)
        {
            auto* tile = new CImageTile; // the panel deletes it
            tile->SetImage(nullptr, &panel);
            tile->m_imageWidth = tile->m_imageHeight = kSmall;
            tile->m_roi = RECT { 0, 0, kSmall, kSmall };
            tile->SetSource(image);
            tile->m_pWindowLut = lut;
            panel.CreateTileViews(&host);
        }
        ~SShownPanel()
        {
            for (CImageTile* tile : panel.GetTiles())
                tile->m_pWindowLut = nullptr;
        }
        CTileView* Show(int side)
        {
            host.resize(side, side);
            panel.LayoutTileViews(side, side);
            CTileView* view = panel.GetTileViews().at(0);
            view->m_laidOut = TRUE;
            return view;
        }
    };

    SShownPanel growing(source.get(), &lut);
    CTileView* view = growing.Show(kSmall);
    view->grab();
    QImage large;
    {
        SShownPanel closed(source.get(), &lut);
        large = closed.Show(kLarge)->grab().toImage();
    }
    view = growing.Show(kLarge);
    const long long allocations = CDibSurface::GetBitsAllocations();
    EXPECT_EQ(view->grab().toImage(), large);
    EXPECT_EQ(CDibSurface::GetBitsAllocations(), allocations);
}
