// The sample study in the running program, worked with the mouse and the keyboard through the X
// server (XTest), as a reader works it: the tools are picked from the menu by their keys, the
// figures are drawn with press, drag and release on the image, and what they leave is looked
// for in the screen grab.
#include "InputThroughServerTestShared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace input_through_server_test;

// ---- Drawing tools ----

struct DrawCase {
    const char* name;
    const char* key; // of the tool in Settings > Tools
    double fromX, fromY, toX, toY; // shares of the disk's box
    bool alongDrag;
    double viaX = -1, viaY = -1; // a turn of the way between them, when given // the figure runs
                                 // along the drag (lines); else it fills its box
};

class CDrawingToolCases : public CInputThroughServerTest,
                          public ::testing::WithParamInterface<DrawCase>
{
};

TEST_P(CDrawingToolCases, LeaveTheirFigureOnTheImage)
{
    const DrawCase& c = GetParam();
    std::vector<QPoint> way { DiskPoint(c.fromX, c.fromY) };
    if (c.viaX >= 0)
        way.push_back(DiskPoint(c.viaX, c.viaY));
    way.push_back(DiskPoint(c.toX, c.toY));
    QRect around;
    std::vector<QPoint> onScreen;
    for (const QPoint& p : way) {
        around = around.united(QRect(p - QPoint(15, 15), QSize(31, 31)));
        onScreen.push_back(OnScreen(p));
    }
    const int before = CountColoured(Shot(), around);
    PickTool(c.key);
    ASSERT_TRUE(m_input.DragPath(onScreen));
    // A slowed program may rest between the drag's events: a still screen, or a figure begun,
    // is not yet the end.
    auto followsDrag = [&](const QImage& shot) {
        for (size_t i = 1; c.alongDrag && i < way.size(); ++i) {
            if (ShareAlong(shot, way[i - 1], way[i]) <= 0.8)
                return false;
        }
        return true;
    };
    QImage after;
    WaitUntil(
        [&] {
            after = Shot();
            return CountColoured(after, around) > before + 40 && followsDrag(after);
        },
        10);
    ASSERT_FALSE(after.isNull());
    EXPECT_GT(CountColoured(after, around), before + 40) << "no figure drawn";
    if (c.alongDrag) {
        for (size_t i = 1; i < way.size(); ++i)
            EXPECT_GT(ShareAlong(after, way[i - 1], way[i]), 0.8)
                << "the figure does not follow the drag, part " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, CDrawingToolCases,
    ::testing::Values(DrawCase { "Ruler", "d", 0.3, 0.5, 0.7, 0.55, true },
        DrawCase { "Angle", "a", 0.4, 0.45, 0.3, 0.75, true },
        DrawCase { "CobbAngle", "c", 0.5, 0.3, 0.5, 0.7, false },
        DrawCase { "Oval", "r", 0.3, 0.3, 0.6, 0.55, false },
        DrawCase { "FreehandRegion", "f", 0.3, 0.3, 0.45, 0.6, true, 0.6, 0.35 },
        DrawCase { "Pointer", "p", 0.5, 0.5, 0.6, 0.6, false }),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// A 10 mm ruler on the sample (0.8 mm pixels) reads 10 mm within a pixel's spacing, in its
// label as the screen shows it.
TEST_F(CInputThroughServerTest, RulerOfTenMillimetresReadsTenMillimetres)
{
    const int length = int(std::lround(10.0 / kSampleSpacing * m_zoom));
    const QPoint from = DiskPoint(0.35, 0.62);
    const QPoint to = from + QPoint(length, 0);
    PickTool("d");
    const QImage before = Shot();
    ASSERT_TRUE(m_input.Drag(OnScreen(from), OnScreen(to)));
    const QImage shot = ChangedShot(before);
    ASSERT_FALSE(shot.isNull());
    // The value sits 10 image pixels below the middle of a line drawn to the right.
    const QPoint label = (from + to) / 2 + QPoint(0, int(10 * m_zoom));
    const QRect area(label - QPoint(70, 22), QSize(140, 44));
    double best = 0;
    const double read = ReadRulerLabel(shot, area, 8.0, 12.0, &best);
    EXPECT_GT(best, 0.5) << "no readable label below the ruler";
    EXPECT_NEAR(read, 10.0, kSampleSpacing + 0.05);
}

// ---- Viewing ----

// A right drag across the image changes its window and level: the disk's grey changes on screen.
TEST_F(CInputThroughServerTest, RightDragWindowingChangesTheGreyOnScreen)
{
    const QRect core(DiskPoint(0.15, 0.55), DiskPoint(0.35, 0.7));
    const double before = MeanGrey(m_first, core);
    ASSERT_TRUE(m_input.Drag(
        OnScreen(DiskPoint(0.5, 0.5)), OnScreen(DiskPoint(0.5, 0.5)) + QPoint(0, 160), 3, 16));
    const QImage shot = Shot();
    KeepShot(shot, "windowing");
    EXPECT_GT(std::abs(MeanGrey(shot, core) - before), 20) << "before " << before;
    // Series 2, in a panel of its own, keeps its window.
    const QRect other = core.translated(shot.width() / 2, 0);
    EXPECT_NEAR(MeanGrey(shot, other), MeanGrey(m_first, other), 2);
}

// Ctrl+M, the magnifier mode: a click zooms one step about the clicked point, which moves to
// the middle of the view; three such clicks make the disk clearly larger. Then, in the explicit
// zoom, a left drag pans the image by the drag.
TEST_F(CInputThroughServerTest, ClicksInTheMagnifierModeZoomAndADragThenPans)
{
    const QRect cell = Cell();
    const QPoint insert = UpperInsert(m_first);
    ASSERT_FALSE(insert.isNull());
    const QRect plain = InsertAt(m_first, cell, insert);
    ASSERT_FALSE(plain.isEmpty());
    QPoint at = insert;
    QImage zoomed = m_first;
    QPoint middle;
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(m_screen.Focus(m_frame));
        ASSERT_TRUE(m_input.Key("ctrl+m"));
        Pause(300);
        ASSERT_TRUE(m_input.Click(OnScreen(at)));
        // A busy machine draws the zoom late: the next click goes where this one's shows.
        zoomed = ChangedShot(zoomed);
        // The clicked point moved to the middle of the view, within its frame lines.
        middle = FramedCell(zoomed, at).center();
        at = middle;
    }
    KeepShot(zoomed, "zoomed");
    const QRect grown = InsertAt(zoomed, cell, middle);
    ASSERT_FALSE(grown.isEmpty()) << "the clicked insert is not in the middle";
    EXPECT_LE((grown.center() - middle).manhattanLength(), cell.height() / 8);
    EXPECT_GT(grown.width(), plain.width()) << plain.width() << " to " << grown.width();
    const QRect disk = DiskBox(zoomed, cell);
    EXPECT_GT(disk.width(), 1.1 * m_disk.width()) << m_disk.width() << " to " << disk.width();

    // The mode went back to normal with the click: the left drag now pans.
    const QPoint move(-70, 30);
    const QPoint from = OnScreen(middle + QPoint(100, 60));
    ASSERT_TRUE(m_input.Drag(from, from + move, 1, 12));
    const QImage panned = ChangedShot(zoomed);
    KeepShot(panned, "panned");
    const QRect moved = InsertAt(panned, cell, grown.center() + move);
    ASSERT_FALSE(moved.isEmpty()) << "the insert did not follow the drag";
    EXPECT_LE((moved.center() - (grown.center() + move)).manhattanLength(), 4);
    EXPECT_EQ(moved.size(), grown.size());
}

// In the magnifier mode (Ctrl+M) a right drag draws a zoom rectangle, centred on the press (as
// the settings have it at first); when the button comes up what lay inside it fills the view: a
// rectangle half the view's size about the upper insert brings the insert to the middle of the
// view at twice its size.
TEST_F(CInputThroughServerTest, ARightDragInTheMagnifierModeZoomsToItsRectangle)
{
    const QRect cell = Cell();
    const QPoint insert = UpperInsert(m_first);
    ASSERT_FALSE(insert.isNull());
    const QRect plain = InsertAt(m_first, cell, insert);
    ASSERT_FALSE(plain.isEmpty());
    // The view: within the frame lines a click gives the cell, found from the black left of
    // the disk and above it, where nothing white lies between the point and the lines.
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    const QRect view = FramedCell(Shot(), m_disk.topLeft() - QPoint(20, 5));
    ASSERT_GT(view.height(), m_disk.height());
    ASSERT_TRUE(view.contains(insert))
        << view.x() << "," << view.y() << " " << view.width() << "x" << view.height();
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("ctrl+m"));
    Pause(300);
    const QPoint quarter(view.width() / 4, view.height() / 4);
    ASSERT_TRUE(m_input.Drag(OnScreen(insert), OnScreen(insert + quarter), 3, 16));
    const QPoint middle = view.center();
    QImage zoomed;
    QRect grown;
    WaitUntil(
        [&] {
            zoomed = Shot();
            grown = InsertAt(zoomed, cell, middle);
            return !grown.isEmpty() && grown.width() > 1.5 * plain.width();
        },
        10);
    KeepShot(zoomed, "zoom-rectangle");
    ASSERT_FALSE(grown.isEmpty()) << "no insert in the middle of the view";
    EXPECT_LE((grown.center() - middle).manhattanLength(), view.height() / 10);
    EXPECT_NEAR(double(grown.width()) / plain.width(), 2.0, 0.25)
        << plain.width() << " to " << grown.width();
}

// Alt+M shows the magic glass; dragged over the bright insert it shows the insert enlarged.
TEST_F(CInputThroughServerTest, TheMagicGlassShowsTheImageUnderItEnlarged)
{
    const QPoint insert = UpperInsert(m_first);
    ASSERT_FALSE(insert.isNull());
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("alt+m"));
    const QRect screen = m_screen.Geometry(m_frame);
    const QPoint middle = screen.center();
    const std::uint32_t glass = WaitForWindowOver(m_screen, middle, { m_frame });
    ASSERT_NE(glass, 0u)
        << "no glass over the middle of the screen";
    const QRect shown = m_screen.Geometry(glass);
    ASSERT_TRUE(m_input.Drag(shown.center(), OnScreen(insert), 1, 20));
    Pause(500);
    const QRect placed = m_screen.Geometry(glass);
    EXPECT_LE((placed.center() - OnScreen(insert)).manhattanLength(), 4)
        << "the glass did not follow";
    const QImage through = Shot();
    KeepShot(through, "magic-glass");
    // The insert's bright disk, twice as wide, covers about four times the pixels.
    const QRect inFrame = placed.translated(-m_origin);
    const int plain = CountBright(m_first, inFrame);
    const int enlarged = CountBright(through, inFrame);
    EXPECT_GT(enlarged, 2.5 * plain) << "plain " << plain << ", through the glass " << enlarged;
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("alt+m"));
}

// The strip of the study card shows each series' image in its thumbnail.
TEST_F(CInputThroughServerTest, TheThumbnailsShowTheirSeries)
{
    // The strip: left of the image cells, below the study header.
    const QRect strip(0, 0, m_disk.left() / 2, m_first.height() / 3);
    // Neutral greys: the header's caption colour is no part of a thumbnail.
    const std::vector<QRect> disks = Blobs(
        m_first, strip,
        [](QRgb pixel) {
            // Neither the thumbnail frames' lighter grey.
            return InDisk(qGray(pixel)) && qGray(pixel) < 150
                && std::abs(qRed(pixel) - qBlue(pixel)) < 12;
        },
        400);
    ASSERT_EQ(disks.size(), size_t(kSampleSeries));
    for (int series = 1; series <= kSampleSeries; ++series) {
        const QRect box = disks[size_t(series - 1)];
        EXPECT_NEAR(box.width(), box.height(), 3) << series;
        const QImage slice = RenderSlice(BuildRoot() / "sample_study"
            / ("s" + std::to_string(series) + "_" + std::to_string(kSampleSlices) + ".dcm"));
        EXPECT_GT(ShareDrawn(m_first, box.adjusted(-3, -3, 3, 3), slice), 0.8) << series;
    }
}

} // namespace
