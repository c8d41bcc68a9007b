// The sample study in the running program, worked with the mouse and the keyboard through the X
// server (XTest), as a reader works it: the tools are picked from the menu by their keys, the
// figures are drawn with press, drag and release on the image, and what they leave is looked
// for in the screen grab.
#include "SampleProgram.h"
#include "XTestInput.h"

#include "annotations/DrawingRoutines.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{

using namespace x11test;

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The share of the points along the segment that have a coloured pixel within 2 pixels.
double ShareAlong(const QImage& shot, QPoint from, QPoint to)
{
    const int steps
        = std::max(8, int(std::hypot(double(to.x() - from.x()), double(to.y() - from.y()))) / 3);
    int near = 0;
    for (int i = 0; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        near += CountColoured(shot, QRect(at - QPoint(2, 2), QSize(5, 5))) > 0;
    }
    return double(near) / (steps + 1);
}

// The inserts of the phantom's disk that the soft-tissue window shows nearly white.
bool IsBright(QRgb pixel)
{
    return qGray(pixel) > 190;
}

int CountBright(const QImage& shot, const QRect& area)
{
    return CountWhere(shot, area, IsBright);
}

// The topmost coloured pixel of the frame's column between two rows, -1 when none.
int TopColoured(const QImage& shot, int x, int fromY, int toY)
{
    for (int y = std::max(fromY, 0); y <= toY && y < shot.height(); ++y)
        if (Coloured(shot.pixel(x, y)))
            return y;
    return -1;
}

class CInputThroughServerTest : public CSampleOnScreenTest
{
protected:
    void SetUp() override
    {
        CSampleOnScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        KeepShot(m_first, "sample-study");
        const QImage slice = RenderSlice(BuildRoot() / "sample_study" / "s1_12.dcm");
        const QRect sliceDisk = DiskBox(slice, slice.rect());
        ASSERT_FALSE(sliceDisk.isEmpty());
        m_zoom = double(m_disk.width()) / sliceDisk.width();
    }

    // Settings > Tools > the tool's key, as the menu offers it.
    void PickTool(const char* key)
    {
        ASSERT_TRUE(m_screen.Focus(m_frame));
        ASSERT_TRUE(m_input.Key("alt+s"));
        Pause(300);
        ASSERT_TRUE(m_input.Key("t"));
        Pause(300);
        ASSERT_TRUE(m_input.Key(key));
        Pause(300);
    }

    // A free-hand region drawn with the tool as a ring of 20 points (one move each), from the
    // bottom round: its first vertex lies at the bottom. `top` gets the row of the ring's top
    // in the frame. Call under ASSERT_NO_FATAL_FAILURE.
    void DrawRing(QPoint centre, int radius, int* top)
    {
        const double pi = std::acos(-1.0);
        std::vector<QPoint> ring;
        for (int i = 0; i < 20; ++i) {
            const double a = pi / 2 + i * 2 * pi / 20;
            ring.push_back(OnScreen(centre
                + QPoint(int(std::lround(radius * std::cos(a))),
                    int(std::lround(radius * std::sin(a))))));
        }
        PickTool("f");
        ASSERT_TRUE(m_input.DragPath(ring, 1, 1));
        QImage drawn;
        ASSERT_TRUE(WaitUntil(
            [&] {
                drawn = Shot();
                *top = TopColoured(
                    drawn, centre.x(), centre.y() - radius - 8, centre.y() - radius + 8);
                return *top >= 0;
            },
            10))
            << "no region drawn";
        KeepShot(drawn, "freehand-ring");
    }

    // The cell of series 1 in the left half of the frame, above the middle, right of the strip.
    QRect Cell() const
    {
        const int left = m_disk.left() - m_disk.width() / 3;
        // Below the menu bar: down to the first black pixel above the disk.
        int top = 0;
        while (top < m_disk.top() && qGray(m_first.pixel(m_disk.center().x(), top)) > 10)
            ++top;
        return QRect(left, top, m_first.width() / 2 - left, m_first.height() / 2 - top);
    }

    // The frame lines the active panel draws around its cell, found from a point inside.
    static QRect FramedCell(const QImage& shot, QPoint inside)
    {
        auto white = [&](int x, int y) { return qGray(shot.pixel(x, y)) > 240; };
        int left = inside.x(), right = inside.x(), top = inside.y(), bottom = inside.y();
        while (left > 0 && !white(left, inside.y()))
            --left;
        while (right + 1 < shot.width() && !white(right, inside.y()))
            ++right;
        while (top > 0 && !white(inside.x(), top))
            --top;
        while (bottom + 1 < shot.height() && !white(inside.x(), bottom))
            ++bottom;
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }

    // The box of the bright insert that covers the point, empty when none does.
    static QRect InsertAt(const QImage& shot, const QRect& area, QPoint point)
    {
        for (const QRect& box : Blobs(shot, area, IsBright, 20))
            if (box.contains(point))
                return box;
        return {};
    }

    // The centre of the bright insert in the upper part of series 1's disk.
    QPoint UpperInsert(const QImage& shot) const
    {
        const QRect upper(DiskPoint(0.3, 0.05), DiskPoint(0.7, 0.4));
        const std::vector<QRect> found = Blobs(shot, upper, IsBright, 20);
        return found.empty() ? QPoint() : found.front().center();
    }

    double m_zoom = 1; // screen pixels per image pixel
};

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
    ASSERT_TRUE(m_input.Drag(OnScreen(from), OnScreen(to)));
    const QImage shot = Shot();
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
    QImage zoomed;
    QPoint middle;
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(m_screen.Focus(m_frame));
        ASSERT_TRUE(m_input.Key("ctrl+m"));
        Pause(300);
        ASSERT_TRUE(m_input.Click(OnScreen(at)));
        zoomed = Shot();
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
    const QImage panned = Shot();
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

// ---- Annotations ----

// The text tool: a click opens the text dialog, the text is typed and taken with Return, and
// the image shows it where the click was.
TEST_F(CInputThroughServerTest, ATextTypedThroughTheKeyboardIsDrawnWhereTheClickWas)
{
    const QPoint at = DiskPoint(0.3, 0.6);
    PickTool("t");
    ASSERT_TRUE(m_input.Click(OnScreen(at)));
    Pause(1200);
    ASSERT_TRUE(m_input.Type("Cyst 4"));
    ASSERT_TRUE(m_input.Key("Return"));
    const QImage shot = Shot();
    KeepShot(shot, "text");
    const QRect area(at - QPoint(20, 20), QSize(120, 50));
    EXPECT_GT(TextMatch(shot, area, QStringLiteral("Cyst 4"), 700), 0.5);
    EXPECT_LT(TextMatch(shot, area, QStringLiteral("Cyst 7"), 700),
        TextMatch(shot, area, QStringLiteral("Cyst 4"), 700));
}

// A pointer drawn with Ctrl held asks for its caption when the mouse is let go, even when a
// hand lets go of Ctrl right after the button: what counts is Ctrl at the release. The caption
// typed into the dialog is drawn below the pointer's tail (an empty one would leave only the
// small index box there).
TEST_F(CInputThroughServerTest, APointerDrawnWithCtrlHeldAsksForItsCaption)
{
    const QPoint tip = DiskPoint(0.45, 0.45);
    PickTool("p");
    // The caption dialog opens over the frame: a light grey box on the dark images.
    const QRect frame = m_screen.Geometry(m_frame);
    auto light = [&] {
        return CountWhere(m_screen.Grab(frame), QRect(QPoint(), frame.size()),
            [](QRgb p) { return qGray(p) > 220 && qGray(p) < 250; });
    };
    const int before = light();
    ASSERT_TRUE(m_input.Drag(OnScreen(tip), OnScreen(DiskPoint(0.6, 0.6)), 1, 12, { "ctrl" }));
    ASSERT_TRUE(WaitUntil([&] { return light() > before + 5000; }, 10)) << "no caption dialog";
    // As for the text tool's dialog: the time it takes to take the keyboard.
    Pause(1200);
    ASSERT_TRUE(m_input.Type("Look here at the grain"));
    ASSERT_TRUE(m_input.Key("Return"));
    // The width of what is drawn in colour in the band of the caption, below the arrow: the
    // caption stands centred below the tail, the index box alone is a few pixels wide.
    const QRect band(m_disk.left(), tip.y() + 45, m_disk.width(), 30);
    auto width = [&](const QImage& shot) {
        int left = band.right(), right = band.left();
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (Coloured(shot.pixel(x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left;
    };
    QImage shot;
    WaitUntil([&] { return width(shot = Shot()) > 100; }, 10);
    KeepShot(shot, "pointer-caption");
    EXPECT_GT(width(shot), 100) << "no caption below the tail";
}

// A ruler drawn, then taken by its line with the select tool (the ruler tool gives way to it)
// and moved; "Delete selected" of its menu (a right click on it) removes it. Del then asks to
// take the image itself out of its cell, and Yes does.
TEST_F(CInputThroughServerTest, AnAnnotationIsSelectedMovedAndDeletedAndDelTakesTheImageOut)
{
    const QPoint from = DiskPoint(0.25, 0.55);
    const QPoint to = DiskPoint(0.75, 0.55);
    QRect around = QRect(from, to).adjusted(-15, -15, 15, 90);
    const int bare = CountColoured(m_first, around);
    PickTool("d");
    ASSERT_TRUE(m_input.Drag(OnScreen(from), OnScreen(to)));
    const QImage drawn = Shot();
    ASSERT_GT(ShareAlong(drawn, from, to), 0.8) << "no ruler";

    const QPoint move(0, 60);
    const QPoint grip = from + (to - from) / 3;
    ASSERT_TRUE(m_input.Drag(OnScreen(grip), OnScreen(grip + move)));
    const QImage moved = Shot();
    KeepShot(moved, "moved");
    EXPECT_GT(ShareAlong(moved, from + move, to + move), 0.8) << "not at its new place";
    EXPECT_LT(ShareAlong(moved, from, to), 0.3) << "still at its old place";

    ASSERT_TRUE(m_input.Click(OnScreen(grip + move), 3));
    Pause(600);
    ASSERT_TRUE(m_input.Key("s"));
    const QImage deleted = Shot();
    KeepShot(deleted, "deleted");
    EXPECT_LT(ShareAlong(deleted, from + move, to + move), 0.2);
    EXPECT_LT(CountColoured(deleted, around), bare + 20);

    ASSERT_TRUE(m_input.Key("Delete"));
    Pause(800);
    ASSERT_TRUE(m_input.Key("Return"));
    const QImage out = Shot();
    KeepShot(out, "image-out");
    EXPECT_TRUE(DiskBox(out, Cell()).isEmpty()) << "the image is still in its cell";
    EXPECT_FALSE(DiskBox(out, Cell().translated(out.width() / 2, 0)).isEmpty());
}

// ---- Windows ----

// A left drag in a fit zoom scrolls through the slices. When another program's window takes the
// focus the drag ends where it is: further moves with the button still held
// scroll no further.
TEST_F(CInputThroughServerTest, AScrollDragEndsWhenTheProgramLosesTheFocus)
{
    const QRect cell = Cell();
    const QPoint start = OnScreen(DiskPoint(0.5, 0.3));
    ASSERT_TRUE(m_input.MoveTo(start));
    Pause(200);
    ASSERT_TRUE(m_input.Press(1));
    ASSERT_TRUE(m_input.Glide(start, start + QPoint(0, 70), 10));
    ASSERT_TRUE(WaitUntil([&] { return Shot().copy(cell) != m_first.copy(cell); }, 10))
        << "the drag did not scroll";
    ASSERT_TRUE(m_screen.FocusAnotherWindow());
    Pause(500);
    const QImage lost = Shot();
    ASSERT_TRUE(m_input.Glide(start + QPoint(0, 70), start + QPoint(0, 250), 12));
    const QImage after = Shot();
    ASSERT_TRUE(m_input.Release(1));
    KeepShot(after, "scroll-after-focus-out");
    EXPECT_TRUE(after.copy(cell) == lost.copy(cell)) << "the drag went on without the focus";
    // The program goes on as before: a new drag scrolls again.
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Drag(start, start + QPoint(0, -60), 1, 10));
    EXPECT_FALSE(Shot().copy(cell) == after.copy(cell)) << "no new scroll";
}

// The study header's copy, shown while the pointer rests on the header, stays while the
// pointer stays over it, and goes when the pointer leaves.
TEST_F(CInputThroughServerTest, TheStudyHeadersCopyStaysWhileThePointerIsOverIt)
{
    // The header: the caption-blue box in the strip above the thumbnails.
    const QRect strip(0, 0, m_disk.left() / 2, m_first.height() / 4);
    const std::vector<QRect> headers = Blobs(
        m_first, strip, [](QRgb p) { return qBlue(p) > 150 && qBlue(p) - qRed(p) > 80; }, 300);
    ASSERT_EQ(headers.size(), 1u);
    const QRect header = headers.front();
    const QPoint outside = OnScreen(DiskPoint(0.5, 1.2));
    ASSERT_TRUE(m_input.MoveTo(outside));
    Pause(300);
    const QPoint over = OnScreen(header.center());
    ASSERT_TRUE(m_input.Glide(outside, over, 15));
    std::vector<std::uint32_t> copies;
    ASSERT_TRUE(WaitUntil(
        [&] {
            copies = m_screen.PopupsAt(over);
            return !copies.empty();
        },
        5))
        << "no copy over the header";
    // Resting, then moving a little over it: the copy stays.
    Pause(1500);
    EXPECT_EQ(m_screen.PopupsAt(over), copies) << "the copy went away under the pointer";
    ASSERT_TRUE(m_input.Glide(over, over + QPoint(6, 3), 4));
    Pause(500);
    EXPECT_EQ(m_screen.PopupsAt(over), copies);
    // It shows the header's text on the tool tip colours: not the caption blue.
    const QRect copyArea = m_screen.Geometry(copies.front());
    const QImage copy = m_screen.Grab(copyArea);
    KeepShot(copy, "header-copy");
    int blue = 0;
    for (int y = 0; y < copy.height(); ++y)
        for (int x = 0; x < copy.width(); ++x)
            blue += qBlue(copy.pixel(x, y)) > 150
                && qBlue(copy.pixel(x, y)) - qRed(copy.pixel(x, y)) > 80;
    EXPECT_LT(blue, copy.width() * copy.height() / 10);
    // Off the copy, it goes.
    ASSERT_TRUE(m_input.Glide(over, outside, 15));
    EXPECT_TRUE(WaitUntil([&] { return m_screen.PopupsAt(over).empty(); }, 5))
        << "the copy stayed after the pointer left";
}

// Resting the pointer on an image pops up its series' tool tip.
TEST_F(CInputThroughServerTest, RestingOnAnImagePopsUpItsSeriesToolTip)
{
    const QPoint over = OnScreen(DiskPoint(0.5, 0.5));
    ASSERT_TRUE(m_input.Glide(OnScreen(DiskPoint(0.4, 0.4)), over, 6));
    std::vector<std::uint32_t> tips;
    ASSERT_TRUE(WaitUntil(
        [&] {
            tips = m_screen.Popups();
            return !tips.empty();
        },
        6))
        << "no tool tip";
    const QRect tip = m_screen.Geometry(tips.front());
    EXPECT_LT((tip.topLeft() - over).manhattanLength(), 80) << "not by the pointer";
    const QImage shown = m_screen.Grab(tip);
    KeepShot(shown, "tool-tip");
    // Light ground with dark text on it.
    int light = 0;
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            light += qGray(shown.pixel(x, y)) > 200;
            dark += qGray(shown.pixel(x, y)) < 80;
        }
    EXPECT_GT(light, shown.width() * shown.height() / 2);
    EXPECT_GT(dark, 20);
    // Moving off the images takes it away.
    ASSERT_TRUE(
        m_input.Glide(over, OnScreen(QPoint(m_disk.center().x(), m_first.height() - 5)), 10));
    EXPECT_TRUE(WaitUntil([&] { return m_screen.Popups().empty(); }, 6));
}

// F5 shows the active image's panel over the whole screen, F5 again brings the grid back.
TEST_F(CInputThroughServerTest, FullScreenOnAndOff)
{
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.5))));
    Pause(300);
    ASSERT_TRUE(m_input.Key("F5"));
    const QRect screen(0, 0, 1920, 1080);
    QImage full;
    QRect disk;
    ASSERT_TRUE(WaitUntil(
        [&] {
            full = m_screen.Grab(screen);
            disk = DiskBox(full, screen);
            return !full.isNull() && disk.width() > 1.4 * m_disk.width();
        },
        10))
        << "no larger disk on the screen";
    KeepShot(full, "full-screen");
    const QImage slice = RenderSlice(BuildRoot() / "sample_study" / "s1_12.dcm");
    EXPECT_GT(ShareDrawn(full, screen, slice), 0.9) << "not series 1";
    ASSERT_TRUE(m_input.Key("F5"));
    QImage back;
    EXPECT_TRUE(WaitUntil(
        [&] {
            back = m_screen.Grab(m_screen.Geometry(m_frame));
            return !back.isNull()
                && DiskBox(back, QRect(0, 0, back.width() / 2, back.height())) == m_disk;
        },
        10))
        << "the grid did not come back";
    KeepShot(back, "full-screen-off");
}

// A free-hand region drawn as a ring of 20 points, then its top dragged upwards with Shift held:
// the neighbouring vertices follow by shares of the move, so the outline rises in a broad tent
// and not in a spike. The hand lets go of Shift just before the button, as a quick hand does
// while the program is still taking the drag's moves: what counts is Shift with each move.
TEST_F(CInputThroughServerTest, ShiftDraggingAFreehandVertexPullsItsNeighboursAlong)
{
    const QPoint centre = DiskPoint(0.5, 0.6);
    const int radius = 80;
    int top = -1;
    ASSERT_NO_FATAL_FAILURE(DrawRing(centre, radius, &top));

    // Shift down, the press on the top of the outline, the moves, Shift up and the release, in
    // one go.
    const int lift = 60;
    const QPoint grab(centre.x(), top + 1);
    ASSERT_TRUE(m_input.MoveTo(OnScreen(grab)));
    Pause(200);
    ASSERT_TRUE(m_input.KeyDown("shift"));
    ASSERT_TRUE(m_input.Press(1));
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(m_input.MoveTo(OnScreen(grab - QPoint(0, lift * i / 12))));
    ASSERT_TRUE(m_input.KeyUp("shift"));
    ASSERT_TRUE(m_input.Release(1));

    // Beside the top, where the ring crosses the columns 37 pixels either side, the outline
    // stands well above the ring: the first and second neighbours went up by 3/4 and 1/2 of the
    // lift. A lone vertex would leave the ring there as it was.
    const int side = 37;
    const int ring37 = centre.y() - int(std::sqrt(double(radius * radius - side * side)));
    QImage pulled;
    int left = -1, right = -1;
    WaitUntil(
        [&] {
            pulled = Shot();
            left = TopColoured(pulled, centre.x() - side, centre.y() - radius - lift, centre.y());
            right = TopColoured(pulled, centre.x() + side, centre.y() - radius - lift, centre.y());
            return left >= 0 && right >= 0 && left < ring37 - 20 && right < ring37 - 20;
        },
        10);
    KeepShot(pulled, "freehand-pulled");
    // The dragged vertex itself went up the whole way.
    EXPECT_GE(TopColoured(pulled, centre.x(), top - lift - 8, top - lift + 8), 0)
        << "the top did not follow the drag";
    EXPECT_LT(left, ring37 - 20) << "ring at " << ring37;
    EXPECT_LT(right, ring37 - 20) << "ring at " << ring37;
}

// A press on an edge of a free-hand region, between two of its vertices, puts a new vertex there
// and drags it: the outline goes out to the mouse in a spike, while the vertices beside it stay.
// The tag beside the first vertex (up and left of it, the first vertex lying straight below the
// middle) takes the whole region along.
TEST_F(CInputThroughServerTest, AFreehandEdgeTakesANewVertexAndTheTagMovesTheRegion)
{
    const QPoint centre = DiskPoint(0.5, 0.6);
    const int radius = 80;
    int top = -1;
    ASSERT_NO_FATAL_FAILURE(DrawRing(centre, radius, &top));
    const QImage ring = Shot();
    // The right side: vertices at (80, 0) and (76, 25) from the middle; the edge between them
    // crosses the row 12 below the middle near x = 78.
    const int row = centre.y() + 12;
    int edge = -1;
    for (int x = centre.x() + radius + 6; x >= centre.x() + radius - 8 && edge < 0; --x)
        if (Coloured(ring.pixel(x, row)))
            edge = x;
    ASSERT_GE(edge, 0) << "no edge on the right";
    const int reach = 60;
    ASSERT_TRUE(m_input.Drag(OnScreen(QPoint(edge, row)), OnScreen(QPoint(edge + reach, row))));
    auto rightmost = [](const QImage& shot, int y, int from, int to) {
        int found = -1;
        for (int x = from; x <= to; ++x)
            if (Coloured(shot.pixel(x, y)))
                found = x;
        return found;
    };
    QImage spiked;
    WaitUntil(
        [&] {
            spiked = Shot();
            return rightmost(spiked, row, edge, edge + reach + 10) >= edge + reach - 6;
        },
        10);
    KeepShot(spiked, "freehand-edge");
    EXPECT_GE(rightmost(spiked, row, edge, edge + reach + 10), edge + reach - 6)
        << "the new vertex did not follow the mouse";
    // Twelve above the middle, between the vertices at (80, 0) and (76, -25), the ring is as it
    // was: the spike runs between the new vertex and its two neighbours only.
    EXPECT_LE(rightmost(spiked, centre.y() - 12, centre.x() + 40, centre.x() + radius + reach),
        centre.x() + radius + 3);

    // The tag: 20 image pixels from the first vertex, below it or, when the vertex lies just
    // below the middle of the region's bounds, left of and above it; its handle is a 5 x 5
    // square, found where the most of such a square's outline is drawn.
    const QPoint first = centre + QPoint(0, radius);
    const int step = int(std::lround(20 * m_zoom));
    QPoint tag;
    int best = 0;
    for (const QPoint guess : { first + QPoint(0, step), first - QPoint(step, step) })
        for (int y = guess.y() - 8; y <= guess.y() + 8; ++y)
            for (int x = guess.x() - 8; x <= guess.x() + 8; ++x) {
                int drawn = 0;
                for (int k = -2; k <= 2; ++k)
                    drawn += Coloured(spiked.pixel(x + k, y - 2)) + Coloured(spiked.pixel(x + k, y + 2))
                        + (k > -2 && k < 2
                                ? Coloured(spiked.pixel(x - 2, y + k)) + Coloured(spiked.pixel(x + 2, y + k))
                                : 0);
                if (drawn > best) {
                    best = drawn;
                    tag = QPoint(x, y);
                }
            }
    ASSERT_GE(best, 12) << "no tag handle beside the first vertex";
    const int shift = 100;
    ASSERT_TRUE(m_input.Drag(OnScreen(tag), OnScreen(tag - QPoint(shift, 0))));
    QImage moved;
    WaitUntil(
        [&] {
            moved = Shot();
            return TopColoured(moved, centre.x() - shift, top - 8, top + 8) >= 0;
        },
        10);
    KeepShot(moved, "freehand-moved");
    EXPECT_GE(TopColoured(moved, centre.x() - shift, top - 8, top + 8), 0)
        << "the ring's top did not move left";
    EXPECT_LT(TopColoured(moved, centre.x(), top - 8, top + 8), 0) << "the ring's top stayed";
}

// Settings > Calibration > Image runs the calibration wizard; its "Add or change calibration
// rulers" opens the calibration tool window over the frame. There "Evaluate" (Alt+E) runs the
// wizard again: "Add or change calibration rulers" leaves the tool window open, "Finish" ends
// it and the frame is on top again.
TEST_F(CInputThroughServerTest, TheCalibrationWizardOpensTheToolWindowAndFinishEndsIt)
{
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    const QPoint middle = m_screen.Geometry(m_frame).center();
    // The program's windows, also inside a window manager's frames.
    auto topAt = [&](QPoint at) { return m_screen.TopClientAt(at); };
    // The wizard's buttons stand in one row along its bottom: "Add or change calibration
    // rulers", "Clear", "Finish", "Cancel".
    auto wizardButton = [&](std::uint32_t wizard, double across) {
        const QRect r = m_screen.Geometry(wizard);
        return QPoint(r.left() + int(across * r.width()), r.bottom() - 17);
    };
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("alt+s"));
    Pause(300);
    ASSERT_TRUE(m_input.Key("c"));
    Pause(300);
    ASSERT_TRUE(m_input.Key("i"));
    std::uint32_t wizard = WaitForWindowOver(m_screen, middle, { m_frame });
    ASSERT_NE(wizard, 0u) << "no wizard";
    Pause(500);
    ASSERT_TRUE(m_input.Click(wizardButton(wizard, 0.2)));
    const std::uint32_t tool = WaitForWindowOver(m_screen, middle, { wizard, m_frame });
    ASSERT_NE(tool, 0u) << "no tool window";
    EXPECT_EQ(m_screen.Geometry(tool), m_screen.Geometry(m_frame)) << "not over the frame";

    for (const double button : { 0.2, 0.69 }) {
        SCOPED_TRACE(button < 0.5 ? "add rulers" : "finish");
        ASSERT_TRUE(m_screen.Focus(tool));
        ASSERT_TRUE(m_input.Key("alt+e"));
        wizard = WaitForWindowOver(m_screen, middle, { tool, m_frame });
        ASSERT_NE(wizard, 0u) << "no wizard from Evaluate";
        Pause(500);
        ASSERT_TRUE(m_input.Click(wizardButton(wizard, button)));
        if (button < 0.5) {
            ASSERT_TRUE(WaitUntil([&] { return topAt(middle) == tool; }, 10))
                << "the tool window went";
            Pause(500);
            EXPECT_EQ(topAt(middle), tool);
        } else {
            EXPECT_TRUE(WaitUntil([&] { return topAt(middle) == m_frame; }, 10))
                << "the tool window stayed";
        }
    }
    KeepShot(Shot(), "calibration-finished");
}

// The spine labeling tool from the menu: its window comes up at the frame's bottom right; each
// click names a label with the next name of its list (C1, then C2), beside the clicked point;
// Escape in the window ends the tool, and a click then labels nothing.
TEST_F(CInputThroughServerTest, EachClickOfTheSpineToolNamesTheNextVertebraAndEscapeEndsIt)
{
    const QRect frame = m_screen.Geometry(m_frame);
    PickTool("l");
    const QPoint corner = frame.bottomRight() - QPoint(40, 60);
    const std::uint32_t tool = WaitForWindowOver(m_screen, corner, { m_frame });
    ASSERT_NE(tool, 0u)
        << "no tool window at the frame's bottom right";
    // Its right edge on the frame's, its bottom 23 pixels above the frame's.
    const QRect placed = m_screen.Geometry(tool);
    EXPECT_EQ(placed.right(), frame.right());
    EXPECT_EQ(placed.bottom(), frame.bottom() - 23);

    const QPoint first = DiskPoint(0.35, 0.35);
    const QPoint second = DiskPoint(0.35, 0.65);
    ASSERT_TRUE(m_input.Click(OnScreen(first)));
    Pause(300);
    ASSERT_TRUE(m_input.Click(OnScreen(second)));
    // A vertebra's name stands right of its point, centred on it.
    auto nameArea = [](QPoint at) { return QRect(at + QPoint(-4, -16), QSize(60, 32)); };
    QImage shot;
    WaitUntil(
        [&] {
            shot = Shot();
            return TextMatch(shot, nameArea(first), QStringLiteral("C1"), 700) > 0.5
                && TextMatch(shot, nameArea(second), QStringLiteral("C2"), 700) > 0.5;
        },
        10);
    KeepShot(shot, "spine-labels");
    const double c1 = TextMatch(shot, nameArea(first), QStringLiteral("C1"), 700);
    const double c2 = TextMatch(shot, nameArea(second), QStringLiteral("C2"), 700);
    EXPECT_GT(c1, 0.5);
    EXPECT_GT(c2, 0.5);
    EXPECT_LT(TextMatch(shot, nameArea(second), QStringLiteral("C3"), 700), c2);
    EXPECT_LT(TextMatch(shot, nameArea(first), QStringLiteral("C2"), 700), c1);

    ASSERT_TRUE(m_screen.Focus(tool));
    ASSERT_TRUE(m_input.Key("Escape"));
    EXPECT_TRUE(WaitUntil(
        [&] { return m_screen.TopClientAt(corner) != tool; },
        10))
        << "the tool window stayed";
    const QPoint third = DiskPoint(0.65, 0.5);
    const QRect around(third - QPoint(10, 20), QSize(80, 40));
    const int bare = CountColoured(Shot(), around);
    ASSERT_TRUE(m_input.Click(OnScreen(third)));
    Pause(800);
    const QImage after = Shot();
    KeepShot(after, "spine-tool-ended");
    EXPECT_LE(CountColoured(after, around), bare + 5) << "a label was placed after Escape";
}

// A spine label placed on series 1 shows a copy on series 2, whose slice lies in the same place
// (one study, one space). Its point dragged on series 1 moves there alone (the name stays, a line
// joins the two), and the copy on series 2 goes to the new place with its name beside it.
TEST_F(CInputThroughServerTest, ASpineLabelMovedOnOneSeriesMovesItsCopyOnTheOther)
{
    PickTool("l");
    const QPoint at = DiskPoint(0.35, 0.35);
    ASSERT_TRUE(m_input.Click(OnScreen(at)));
    const int half = m_first.width() / 2;
    const QRect disk2 = DiskBox(m_first, QRect(half, 0, m_first.width() - half, m_first.height()));
    ASSERT_FALSE(disk2.isEmpty());
    // The same image point on series 2: both are shown at the same size and height in cells
    // side by side (the darker disk of series 2 gives its box's left edge, not its top).
    auto onSeries2 = [&](QPoint p) { return p + QPoint(disk2.left() - m_disk.left(), 0); };
    auto nameArea = [](QPoint p) { return QRect(p + QPoint(-4, -16), QSize(60, 32)); };
    auto shows = [&](const QImage& shot, QPoint p) {
        return TextMatch(shot, nameArea(p), QStringLiteral("C1"), 700);
    };
    QImage shot;
    WaitUntil([&] { return shows(shot = Shot(), onSeries2(at)) > 0.5; }, 10);
    KeepShot(shot, "spine-copy");
    ASSERT_GT(shows(shot, at), 0.5) << "no label on series 1";
    ASSERT_GT(shows(shot, onSeries2(at)), 0.5) << "no copy on series 2";

    const QPoint to = at + QPoint(30, 70);
    // A press on the spot of the click that placed the label, within the double-click time,
    // is a double click, not the start of a drag: a hand that means to drag waits that long.
    Pause(600);
    ASSERT_TRUE(m_input.Drag(OnScreen(at), OnScreen(to)));
    WaitUntil([&] { return shows(shot = Shot(), onSeries2(to)) > 0.5; }, 10);
    KeepShot(shot, "spine-copy-moved");
    EXPECT_GT(shows(shot, onSeries2(to)), 0.5) << "the copy did not follow on series 2";
    EXPECT_LT(shows(shot, onSeries2(at)), 0.3) << "the copy stayed where it was";
    EXPECT_GT(shows(shot, at), 0.5) << "the name on series 1 moved with the point";
    EXPECT_GT(CountColoured(shot, QRect(to - QPoint(3, 3), QSize(7, 7))), 0)
        << "no point where the drag ended";
}

// In the spine tool window a list that takes the focus chooses the kind of the next label: after
// a click into the disk interspace list (its popup closed again by a click beside it, nothing
// chosen) a click on the image labels a disk interspace, C2 - C3, and not a vertebra.
TEST_F(CInputThroughServerTest, TheSpineToolsListThatTakesTheFocusChoosesTheKind)
{
    const QRect frame = m_screen.Geometry(m_frame);
    PickTool("l");
    const QPoint corner = frame.bottomRight() - QPoint(40, 60);
    const std::uint32_t tool = WaitForWindowOver(m_screen, corner, { m_frame });
    ASSERT_NE(tool, 0u)
        << "no tool window at the frame's bottom right";
    // The window's rows: "Label vertebrae", its list, "Label disk interspace", its list, then
    // the two checks and "Reset"; each list has its "Next:" caption on its left.
    const QRect window = m_screen.Geometry(tool);
    const int row = window.top() + int(0.507 * window.height());
    ASSERT_TRUE(m_input.Click(QPoint(window.left() + int(0.68 * window.width()), row)));
    Pause(600);
    ASSERT_TRUE(m_input.Click(QPoint(window.left() + int(0.06 * window.width()), row)));
    Pause(600);
    const QPoint at = DiskPoint(0.6, 0.35);
    ASSERT_TRUE(m_input.Click(OnScreen(at)));
    const QRect diskName(at - QPoint(90, 16), QSize(90, 32));
    QImage shot;
    WaitUntil(
        [&] { return TextMatch(shot = Shot(), diskName, QStringLiteral("C2 - C3"), 700) > 0.5; },
        10);
    KeepShot(shot, "spine-list-focus");
    EXPECT_GT(TextMatch(shot, diskName, QStringLiteral("C2 - C3"), 700), 0.5)
        << "not a disk interspace";
    EXPECT_LT(TextMatch(shot, QRect(at + QPoint(-4, -16), QSize(60, 32)), QStringLiteral("C1"), 700),
        0.5)
        << "a vertebra";
}

// Ctrl+click in the spine tool turns its direction upwards; Alt held over a click labels a disk
// interspace, the first (C2 - C3), which upwards is the end of the disks: with Alt still held
// when the button comes up the tool stays, even when a quick hand lets go of Alt right after the
// button, and the next plain click labels a vertebra.
TEST_F(CInputThroughServerTest, TheLastDiskLabelWithAltHeldKeepsTheSpineTool)
{
    const QRect frame = m_screen.Geometry(m_frame);
    PickTool("l");
    const QPoint corner = frame.bottomRight() - QPoint(40, 60);
    const std::uint32_t tool = WaitForWindowOver(m_screen, corner, { m_frame });
    ASSERT_NE(tool, 0u)
        << "no tool window at the frame's bottom right";
    const QPoint empty = DiskPoint(0.7, 0.7);
    const QRect bare(empty - QPoint(30, 20), QSize(100, 40));
    ASSERT_TRUE(m_input.MoveTo(OnScreen(empty)));
    Pause(100);
    ASSERT_TRUE(m_input.KeyDown("ctrl"));
    Pause(100);
    ASSERT_TRUE(m_input.Click(OnScreen(empty)));
    Pause(100);
    ASSERT_TRUE(m_input.KeyUp("ctrl"));
    Pause(500);
    EXPECT_LE(CountColoured(Shot(), bare), 5) << "Ctrl+click placed a label";

    // Alt down, the click, Alt up, in one go.
    const QPoint disk = DiskPoint(0.6, 0.35);
    ASSERT_TRUE(m_input.MoveTo(OnScreen(disk)));
    Pause(200);
    ASSERT_TRUE(m_input.KeyDown("alt"));
    ASSERT_TRUE(m_input.Press(1));
    ASSERT_TRUE(m_input.Release(1));
    ASSERT_TRUE(m_input.KeyUp("alt"));
    // A disk's name stands left of its point.
    const QRect diskName(disk - QPoint(90, 16), QSize(90, 32));
    QImage shot;
    WaitUntil(
        [&] { return TextMatch(shot = Shot(), diskName, QStringLiteral("C2 - C3"), 700) > 0.5; },
        10);
    KeepShot(shot, "spine-last-disk");
    EXPECT_GT(TextMatch(shot, diskName, QStringLiteral("C2 - C3"), 700), 0.5);
    Pause(800);
    EXPECT_EQ(m_screen.TopClientAt(corner), tool) << "the tool window went";

    const QPoint next = DiskPoint(0.35, 0.65);
    ASSERT_TRUE(m_input.Click(OnScreen(next)));
    const QRect name(next + QPoint(-4, -16), QSize(60, 32));
    WaitUntil([&] { return TextMatch(shot = Shot(), name, QStringLiteral("C1"), 700) > 0.5; }, 10);
    KeepShot(shot, "spine-after-last-disk");
    EXPECT_GT(TextMatch(shot, name, QStringLiteral("C1"), 700), 0.5) << "the tool ended";
}

// A text's menu (a right click on the text) offers "Edit text ...": the dialog starts with the
// text, and what is typed in its place is shown instead. A text edited to nothing is taken off
// the image.
TEST_F(CInputThroughServerTest, ATextEditedFromItsMenuShowsTheNewTextAndAnEmptyTextGoes)
{
    const QPoint at = DiskPoint(0.3, 0.6);
    const QRect area(at - QPoint(20, 20), QSize(120, 50));
    const int bare = CountColoured(m_first, area);
    PickTool("t");
    ASSERT_TRUE(m_input.Click(OnScreen(at)));
    Pause(1200);
    ASSERT_TRUE(m_input.Type("Cyst 4"));
    ASSERT_TRUE(m_input.Key("Return"));
    QImage shot;
    ASSERT_TRUE(WaitUntil(
        [&] { return TextMatch(shot = Shot(), area, QStringLiteral("Cyst 4"), 700) > 0.5; }, 10))
        << "no text";
    auto editTo = [&](const char* text) {
        ASSERT_TRUE(m_input.Click(OnScreen(at + QPoint(12, 6)), 3));
        Pause(600);
        ASSERT_TRUE(m_input.Key("e"));
        Pause(1200);
        ASSERT_TRUE(m_input.Key("ctrl+a"));
        if (*text)
            ASSERT_TRUE(m_input.Type(text));
        else
            ASSERT_TRUE(m_input.Key("Delete"));
        ASSERT_TRUE(m_input.Key("Return"));
    };
    ASSERT_NO_FATAL_FAILURE(editTo("Mass 7"));
    WaitUntil(
        [&] { return TextMatch(shot = Shot(), area, QStringLiteral("Mass 7"), 700) > 0.5; }, 10);
    KeepShot(shot, "text-edited");
    const double edited = TextMatch(shot, area, QStringLiteral("Mass 7"), 700);
    EXPECT_GT(edited, 0.5);
    EXPECT_LT(TextMatch(shot, area, QStringLiteral("Cyst 4"), 700), edited);

    ASSERT_NO_FATAL_FAILURE(editTo(""));
    EXPECT_TRUE(WaitUntil([&] { return CountColoured(shot = Shot(), area) <= bare + 5; }, 10))
        << "the emptied text stayed";
    KeepShot(shot, "text-emptied");
}

// A series taken by its handle (the icon at the top left of its image) and dropped on the
// other cell is shown there.
TEST_F(CInputThroughServerTest, ASeriesDraggedByItsHandleToTheOtherCellShowsThere)
{
    // The handle: the green icon at the top left of series 1's cell.
    const QRect upperLeft(0, Cell().top(), m_first.width() / 2, m_first.height() / 2);
    QPoint handle;
    for (const QRect& icon : Blobs(
             m_first, upperLeft,
             [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 80 && qBlue(p) < 80; }, 20))
        if (icon.width() <= 20 && std::abs(icon.width() - icon.height()) <= 2)
            handle = icon.center();
    ASSERT_FALSE(handle.isNull()) << "no handle";
    const QPoint target = m_disk.center() + QPoint(m_first.width() / 2, 0);
    ASSERT_TRUE(m_input.MoveTo(OnScreen(handle) + QPoint(8, 8)));
    ASSERT_TRUE(m_input.Glide(OnScreen(handle) + QPoint(8, 8), OnScreen(handle), 4));
    Pause(300);
    ASSERT_TRUE(m_input.Drag(OnScreen(handle), OnScreen(target), 1, 25));
    const QImage series1 = RenderSlice(BuildRoot() / "sample_study" / "s1_12.dcm");
    // The cell shows the series once the drop was handled and the cell painted.
    QImage shot;
    double drawn = 0;
    WaitUntil(
        [&] {
            shot = Shot();
            drawn = ShareDrawn(
                shot, QRect(shot.width() / 2, 0, shot.width() / 2, shot.height()), series1);
            return drawn > 0.9;
        },
        10);
    KeepShot(shot, "series-moved");
    EXPECT_GT(drawn, 0.9) << "series 1 is not in the right cell";
}

} // namespace
