// The sample study's stacks in the running program, stepped, played, tiled, resized, windowed,
// linked and saved with the mouse and the keyboard through the X server (XTest); which slice the
// screen (or a saved file) shows is found by the grain of each slice's water noise.
#include "SampleProgram.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <set>
#include <thread>

namespace
{

using namespace x11test;

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Where a slice's pixels lie on the screen: the screen point of the slice's pixel centre (x, y)
// is origin + scale * (x + 0.5, y + 0.5).
struct CSlicePlacement {
    QPointF origin;
    double scale = 0;
};

// The pixels of the slice's water whose neighbours are water too (no insert, no edge): there
// only the grain of the noise varies.
std::vector<QPoint> CalmWater(const QImage& slice)
{
    const QRect box = DiskBox(slice, slice.rect());
    std::vector<QPoint> calm;
    if (box.isEmpty())
        return calm;
    const int water = qGray(slice.pixel(box.center().x(), box.top() + box.height() / 3));
    auto isWater = [&](int x, int y) { return std::abs(qGray(slice.pixel(x, y)) - water) <= 12; };
    for (int y = box.top() + 2; y < box.bottom() - 1; y += 2)
        for (int x = box.left() + 2; x < box.right() - 1; x += 2) {
            bool still = true;
            for (int j = -2; j <= 2 && still; ++j)
                for (int i = -2; i <= 2 && still; ++i)
                    still = isWater(x + i, y + j);
            if (still)
                calm.emplace_back(x, y);
        }
    return calm;
}

// How well the grain of the screen's greys follows the slice's at the calm water pixels: their
// correlation (near 1 for the slice shown once its place is found, near 0 for another slice's
// grain).
double GrainMatch(const QImage& screen, const CSlicePlacement& at, const QImage& slice,
    const std::vector<QPoint>& calm)
{
    double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (const QPoint& p : calm) {
        const QPoint on = (at.origin + QPointF(p.x() + 0.5, p.y() + 0.5) * at.scale).toPoint();
        if (!screen.rect().contains(on))
            continue;
        const double a = qGray(slice.pixel(p));
        const double b = qGray(screen.pixel(on));
        n += 1;
        sa += a;
        sb += b;
        saa += a * a;
        sbb += b * b;
        sab += a * b;
    }
    if (n < 100)
        return 0.0;
    const double cov = sab / n - (sa / n) * (sb / n);
    const double va = saa / n - (sa / n) * (sa / n);
    const double vb = sbb / n - (sb / n) * (sb / n);
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

double GrainMatch(const QImage& screen, const CSlicePlacement& at, const QImage& slice)
{
    return GrainMatch(screen, at, slice, CalmWater(slice));
}

// The placement of a slice the screen shows in the area: the disk is round and its pixels
// square, so the widths of the two disk boxes give the scale; the screen's box may be cut at
// the top or bottom by what is drawn over the image, so the place is searched near it. The
// boxes give the scale only to a pixel in the disk's width, which at the disk's far side is a
// pixel of place: near the best place found, the scale and the place are tried finer.
CSlicePlacement FindPlacement(const QImage& screen, const QRect& area, const QImage& slice)
{
    const QRect box = DiskBox(slice, slice.rect());
    const QRect shown = DiskBox(screen, area);
    CSlicePlacement best;
    if (box.isEmpty() || shown.isEmpty())
        return best;
    const std::vector<QPoint> calm = CalmWater(slice);
    const double scale = double(shown.width()) / box.width();
    const QPointF guess(shown.left() - box.left() * scale,
        shown.center().y() - (box.top() + box.height() / 2.0) * scale);
    double bestMatch = -1;
    auto tryPlace = [&](const CSlicePlacement& tried) {
        const double match = GrainMatch(screen, tried, slice, calm);
        if (match > bestMatch) {
            bestMatch = match;
            best = tried;
        }
    };
    for (int dy = -40; dy <= 40; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            tryPlace({ guess + QPointF(dx, dy), scale });
    // Another scale about the disk's centre, which stays where it was found.
    const CSlicePlacement coarse = best;
    const QPointF centre = QRectF(box).center();
    for (int step = -6; step <= 6; ++step) {
        const double tried = coarse.scale * (1 + step * 0.0025);
        const QPointF origin = coarse.origin + centre * (coarse.scale - tried);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                tryPlace({ origin + QPointF(dx, dy) * 0.5, tried });
    }
    return best;
}

class CStackThroughServerTest : public CSampleOnScreenTest
{
protected:
    // A series' slices and where the screen shows them, from its first slice (the series are
    // sorted head first: a panel opens at its highest slice); series 1 lies in the left half of
    // the frame, series 2 in the right. Call under ASSERT_NO_FATAL_FAILURE.
    void FindSlices(int series = 1)
    {
        std::vector<QImage>& slices = m_slices[size_t(series - 1)];
        for (int n = 1; n <= kSampleSlices; ++n) {
            slices.push_back(RenderSlice(BuildRoot() / "sample_study"
                / ("s" + std::to_string(series) + "_" + std::to_string(n) + ".dcm")));
            ASSERT_FALSE(slices.back().isNull());
        }
        const int half = m_first.width() / 2;
        const QRect area = series == 1 ? QRect(0, 0, half, m_first.height())
                                       : QRect(half, 0, m_first.width() - half, m_first.height());
        m_placed[size_t(series - 1)] = FindPlacement(m_first, area, slices.back());
        ASSERT_GT(m_placed[size_t(series - 1)].scale, 0);
        ASSERT_EQ(ShownSlice(m_first, series), kSampleSlices);
    }

    // The slice of the series whose grain the screen shows clearly, 0 when none does.
    int ShownSlice(const QImage& shot, int series = 1) const
    {
        const std::vector<QImage>& slices = m_slices[size_t(series - 1)];
        int best = 0;
        double bestMatch = 0.3;
        for (int n = 1; n <= int(slices.size()); ++n) {
            const double match
                = GrainMatch(shot, m_placed[size_t(series - 1)], slices[size_t(n - 1)]);
            if (match > bestMatch) {
                best = n;
                bestMatch = match;
            }
        }
        return best;
    }

    // Series 2's disk in the frame: its cell is the right half.
    QRect Disk2() const
    {
        const int half = m_first.width() / 2;
        return DiskBox(m_first, QRect(half, 0, m_first.width() - half, m_first.height()));
    }

    // Waits until the screen shows the two slices given, one of each series, and checks them.
    void ExpectSlices(const char* what, int first, int second)
    {
        SCOPED_TRACE(what);
        int shown1 = 0, shown2 = 0;
        WaitUntil(
            [&] {
                const QImage shot = Shot();
                shown1 = ShownSlice(shot, 1);
                shown2 = ShownSlice(shot, 2);
                return shown1 == first && shown2 == second;
            },
            10);
        EXPECT_EQ(shown1, first);
        EXPECT_EQ(shown2, second);
    }

    // A menu command by the keys of its path ("alt+s", "i", "4"), a pause after each as a
    // hand gives the menus time to open. Call under ASSERT_NO_FATAL_FAILURE.
    void MenuCommand(std::initializer_list<const char*> keys)
    {
        ASSERT_TRUE(m_screen.Focus(m_frame));
        for (const char* key : keys) {
            ASSERT_TRUE(m_input.Key(key)) << key;
            Pause(300);
        }
    }

    // A command of the Image menu's Cine popup, by its key.
    void CineCommand(const char* key) { MenuCommand({ "alt+i", "c", key }); }

    std::vector<QImage> m_slices[kSampleSeries]; // each series', from its first file
    CSlicePlacement m_placed[kSampleSeries];
};

} // namespace

// The wheel and the navigation keys step through the slices of the clicked panel (one image
// per notch and per key in its one tile), and stop at the ends of the series; which slice the
// screen shows is found by matching each slice's own noise.
TEST_F(CStackThroughServerTest, TheWheelAndTheNavigationKeysStepThroughTheSlices)
{
    ASSERT_NO_FATAL_FAILURE(FindSlices());
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    // Each step: what the hand does, and the slice it leads to.
    const struct {
        const char* what;
        std::function<bool()> act;
        int slice;
    } steps[] = {
        { "wheel toward the user", [&] { return m_input.Press(5) && m_input.Release(5); }, 11 },
        { "Page Down", [&] { return m_input.Key("Page_Down"); }, 10 },
        { "Down", [&] { return m_input.Key("Down"); }, 9 },
        { "wheel away", [&] { return m_input.Press(4) && m_input.Release(4); }, 10 },
        { "Left", [&] { return m_input.Key("Left"); }, 11 },
        { "End", [&] { return m_input.Key("End"); }, 1 },
        { "Right at the last", [&] { return m_input.Key("Right"); }, 1 },
        { "Home", [&] { return m_input.Key("Home"); }, 12 },
        { "Page Up at the first", [&] { return m_input.Key("Page_Up"); }, 12 },
    };
    int before = kSampleSlices;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act());
        // A step that must not move is given the time a move would take to show.
        if (step.slice == before)
            Pause(600);
        before = step.slice;
        // A busy machine draws late: wait for the slice asked for.
        int shown = 0;
        WaitUntil([&] { return (shown = ShownSlice(Shot())) == step.slice; }, 10);
        EXPECT_EQ(shown, step.slice);
    }
    KeepShot(Shot(), "navigation");
}

// The magic glass over series 2 while series 1 is the active panel: Page Down, with the glass
// taking the keys after it was dragged there, steps series 2, the panel under the glass, and
// not the active one; a wheel notch over the glass steps it once more. When the frame takes the
// focus back the glass goes.
TEST_F(CStackThroughServerTest, KeysAndTheWheelOverTheMagicGlassStepThePanelUnderIt)
{
    ASSERT_NO_FATAL_FAILURE(FindSlices(1));
    ASSERT_NO_FATAL_FAILURE(FindSlices(2));
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("alt+m"));
    const QPoint middle = m_screen.Geometry(m_frame).center();
    const std::uint32_t glass = WaitForWindowOver(m_screen, middle, { m_frame });
    ASSERT_NE(glass, 0u)
        << "no glass over the middle of the screen";
    const QRect disk2 = Disk2();
    ASSERT_FALSE(disk2.isEmpty());
    const QPoint over2 = OnScreen(disk2.center());
    ASSERT_TRUE(m_input.Drag(m_screen.Geometry(glass).center(), over2, 1, 20));
    ASSERT_TRUE(WaitUntil(
        [&] { return (m_screen.Geometry(glass).center() - over2).manhattanLength() <= 4; }, 10))
        << "the glass did not follow";
    Pause(300);
    ASSERT_TRUE(m_input.Key("Page_Down"));
    Pause(600);
    ASSERT_TRUE(m_input.Press(5) && m_input.Release(5));
    Pause(600);

    ASSERT_TRUE(m_screen.Focus(m_frame));
    EXPECT_TRUE(WaitUntil(
        [&] { return m_screen.TopClientAt(over2) != glass; },
        10))
        << "the glass stayed when the frame took the focus";
    // Out of the way for the grab, whatever happened.
    if (m_screen.TopClientAt(over2) == glass)
        ASSERT_TRUE(m_input.Key("alt+m"));
    // The active panel stays, the panel under the glass went two slices down.
    ExpectSlices("after the glass", kSampleSlices, kSampleSlices - 2);
}

// Image > Cine > Link on series 1 (at slice 10) makes a link group; the same command on series 2
// (at slice 12) adds it. The two series are of one study without a frame of reference of their
// own, so they lie in one space: series 2 goes to the slice nearest to series 1's, and from then
// on they are matched by position. The wheel steps the active panel and its group; Page Up on
// series 2 steps both back; Link again on series 2 takes it out, and series 1 then steps alone.
TEST_F(CStackThroughServerTest, TwoLinkedSeriesStepTogetherByPosition)
{
    ASSERT_NO_FATAL_FAILURE(FindSlices(1));
    ASSERT_NO_FATAL_FAILURE(FindSlices(2));
    const QPoint series1 = OnScreen(DiskPoint(0.5, 0.6));
    const QRect disk2 = Disk2();
    ASSERT_FALSE(disk2.isEmpty());
    const QPoint series2 = OnScreen(disk2.center() + QPoint(0, disk2.height() / 10));
    auto click = [&](QPoint at) {
        ASSERT_TRUE(m_input.Click(at));
        Pause(300);
    };
    auto wheelTowardTheUser = [&] {
        ASSERT_TRUE(m_input.Press(5) && m_input.Release(5));
        Pause(200);
    };

    ASSERT_NO_FATAL_FAILURE(click(series1));
    ASSERT_NO_FATAL_FAILURE(wheelTowardTheUser());
    ASSERT_NO_FATAL_FAILURE(wheelTowardTheUser());
    ExpectSlices("series 1 two slices down", 10, 12);
    ASSERT_NO_FATAL_FAILURE(CineCommand("l"));
    ASSERT_NO_FATAL_FAILURE(click(series2));
    ASSERT_NO_FATAL_FAILURE(CineCommand("l"));
    ExpectSlices("series 2 linked", 10, 10);

    ASSERT_NO_FATAL_FAILURE(click(series1));
    ASSERT_NO_FATAL_FAILURE(wheelTowardTheUser());
    ExpectSlices("a notch on series 1", 9, 9);
    ASSERT_NO_FATAL_FAILURE(click(series2));
    ASSERT_TRUE(m_input.Key("Page_Up"));
    ExpectSlices("Page Up on series 2", 10, 10);

    ASSERT_NO_FATAL_FAILURE(CineCommand("l"));
    ASSERT_NO_FATAL_FAILURE(click(series1));
    ASSERT_NO_FATAL_FAILURE(wheelTowardTheUser());
    ExpectSlices("series 2 out of the group", 9, 10);
    KeepShot(Shot(), "link-group");
}

// Play cine from the Image menu runs the clicked panel through its slices by itself; Stop cine
// leaves it on one slice.
TEST_F(CStackThroughServerTest, PlayCineRunsThroughTheSlicesAndStopCineHoldsOne)
{
    ASSERT_NO_FATAL_FAILURE(FindSlices());
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    ASSERT_NO_FATAL_FAILURE(CineCommand("p"));
    std::set<int> seen;
    WaitUntil(
        [&] {
            // The screen is never still while the film runs: a plain grab.
            seen.insert(ShownSlice(m_screen.Grab(m_screen.Geometry(m_frame))));
            return seen.size() >= 5;
        },
        15);
    seen.erase(0);
    EXPECT_GE(seen.size(), 4u) << "the film did not run";
    ASSERT_NO_FATAL_FAILURE(CineCommand("s"));
    // The film stops: the slice on screen stays.
    const int held = ShownSlice(Shot());
    EXPECT_NE(held, 0);
    Pause(1000);
    EXPECT_EQ(ShownSlice(Shot()), held);
}

// Settings > Tile layout > 4 tiles shows four slices in the clicked panel; a double click on
// one of them shows that slice alone, and a second double click brings the four back.
TEST_F(CStackThroughServerTest, ADoubleClickShowsOneTileAloneAndASecondBringsTheTilesBack)
{
    ASSERT_NO_FATAL_FAILURE(FindSlices());
    // The upper left cell holds series 1.
    const QRect cell(0, 0, m_first.width() / 2, m_first.height() / 2);
    // The disks of the cell: each a blob of disk greys larger than any insert.
    auto disks = [&](const QImage& shot) {
        const int least = m_disk.width() * m_disk.height() / 20;
        return Blobs(
            shot, cell, [](QRgb p) { return InDisk(qGray(p)); }, least);
    };
    ASSERT_EQ(disks(m_first).size(), 1u);
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    ASSERT_NO_FATAL_FAILURE(MenuCommand({ "alt+s", "i", "4" })); // Settings > Tile layout
    // The tiles are drawn at once and again when their minified copies are made, which a busy
    // machine may take longer for than a steady grab waits: the four are taken once a second
    // later shows the same.
    QImage four;
    WaitUntil([&] { return disks(four = Shot()).size() == 4; }, 10);
    for (int wait = 0; wait < 10; ++wait) {
        Pause(1000);
        const QImage later = Shot();
        if (later == four)
            break;
        four = later;
    }
    const std::vector<QRect> tiles = disks(four);
    ASSERT_EQ(tiles.size(), 4u) << "no four tiles";
    KeepShot(four, "four-tiles");
    // Row by row from the panel's first slice (12): the lower left tile shows slice 10.
    const QRect lowerLeft = *std::max_element(tiles.begin(), tiles.end(),
        [](const QRect& a, const QRect& b) { return a.top() - a.left() < b.top() - b.left(); });
    ASSERT_TRUE(m_input.DoubleClick(OnScreen(lowerLeft.center())));
    QImage alone;
    WaitUntil([&] { return disks(alone = Shot()).size() == 1 && ShownSlice(alone) == 10; }, 10);
    EXPECT_EQ(disks(alone).size(), 1u);
    EXPECT_EQ(ShownSlice(alone), 10);
    ASSERT_TRUE(m_input.DoubleClick(OnScreen(DiskPoint(0.5, 0.6))));
    QImage back;
    WaitUntil(
        [&] { return disks(back = Shot()).size() == 4 && back.copy(cell) == four.copy(cell); },
        10);
    EXPECT_EQ(disks(back).size(), 4u);
    EXPECT_TRUE(back.copy(cell) == four.copy(cell)) << "the four tiles came back otherwise";
}

// The line between the upper cells, taken with the mouse in the gap between them and dragged to
// the right, widens the left cell and narrows the right one: each image stays centred in its
// cell, so both move right by half the drag.
TEST_F(CStackThroughServerTest, DraggingTheLineBetweenTwoCellsMovesTheirImages)
{
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    const QImage framed = Shot();
    // The active cell's frame lines lie inside its edges; the line runs in the gap beyond them.
    const int row = DiskPoint(0.5, 0.6).y();
    int frameRight = m_disk.right();
    while (frameRight + 1 < framed.width() && qGray(framed.pixel(frameRight, row)) <= 240)
        ++frameRight;
    ASSERT_LT(frameRight, framed.width() * 3 / 4) << "no frame around the left cell";
    const int half = framed.width() / 2;
    const QRect right = DiskBox(framed, QRect(half, 0, framed.width() - half, framed.height()));
    ASSERT_FALSE(right.isEmpty());
    const QPoint grab(frameRight + 3, row);
    const int drag = 200;
    ASSERT_TRUE(m_input.Drag(OnScreen(grab), OnScreen(grab + QPoint(drag, 0)), 1, 16));
    QImage moved;
    auto leftMoved = [&] {
        const QRect disk = DiskBox(moved, QRect(0, 0, half + drag / 2, moved.height()));
        return std::abs(disk.center().x() - (m_disk.center().x() + drag / 2)) <= 4;
    };
    WaitUntil([&] { return (moved = Shot(), leftMoved()); }, 10);
    KeepShot(moved, "line-dragged");
    const QRect left = DiskBox(moved, QRect(0, 0, half + drag / 2, moved.height()));
    EXPECT_NEAR(left.center().x(), m_disk.center().x() + drag / 2, 4);
    EXPECT_NEAR(left.width(), m_disk.width(), 2) << "the left image changed its size";
    const QRect narrowed = DiskBox(moved,
        QRect(half + drag / 2 + 10, 0, moved.width() - half - drag / 2 - 10, moved.height()));
    EXPECT_NEAR(narrowed.center().x(), right.center().x() + drag / 2, 4);
    EXPECT_NEAR(narrowed.width(), right.width(), 2) << "the right image changed its size";
}

// View > Window/Level shows the window/level bar; a width typed into its first edit and taken
// with Return narrows the clicked image's window: the grain of the water shows in stronger
// contrast on screen.
TEST_F(CStackThroughServerTest, AWindowTypedIntoTheWindowLevelBarShowsOnTheImage)
{
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    const QImage before = Shot();
    ASSERT_NO_FATAL_FAILURE(MenuCommand({ "alt+v", "w" }));
    QImage withBar;
    // The bar takes rows of its own: the rows that changed above the image and below the menu.
    auto barRows = [&](const QImage& shot) {
        std::pair<int, int> rows(-1, -1);
        for (int y = 0; y < shot.height() / 2; ++y) {
            bool changed = false;
            for (int x = shot.width() / 3; x < shot.width() && !changed; x += 7)
                changed = shot.pixel(x, y) != before.pixel(x, y) && qGray(shot.pixel(x, y)) > 150;
            if (changed && rows.first < 0)
                rows.first = y;
            if (!changed && rows.first >= 0) {
                rows.second = y - 1;
                break;
            }
        }
        return rows;
    };
    WaitUntil([&] { return barRows(withBar = Shot()).second - barRows(withBar).first > 12; }, 10);
    const auto [top, bottom] = barRows(withBar);
    ASSERT_GT(bottom - top, 12) << "no bar appeared";
    KeepShot(withBar, "window-level-bar");
    // The first edit: the first white run of the bar's middle row at least 30 pixels long.
    const int middle = (top + bottom) / 2;
    int edit = -1;
    for (int x = 0, run = 0; x < withBar.width() && edit < 0; ++x) {
        run = qGray(withBar.pixel(x, middle)) >= 250 ? run + 1 : 0;
        if (run == 30)
            edit = x - 15;
    }
    ASSERT_GE(edit, 0) << "no edit in the bar";
    ASSERT_TRUE(m_input.DoubleClick(OnScreen(QPoint(edit, middle))));
    Pause(200);
    ASSERT_TRUE(m_input.Key("ctrl+a"));
    ASSERT_TRUE(m_input.Type("100"));
    ASSERT_TRUE(m_input.Key("Return"));
    // The spread of the water's greys, between the inserts of the left disk, grows with the
    // narrower window (400 to 100). The bar took rows, so the disks may sit lower and smaller:
    // series 2's disk, whose window stays, shows where the left one went.
    const int half = before.width() / 2;
    const QRect rightBefore
        = DiskBox(before, QRect(half, 0, before.width() - half, before.height()));
    ASSERT_FALSE(rightBefore.isEmpty());
    auto spread = [&](const QImage& shot, const QRect& disk) {
        const QRect water(disk.left() + disk.width() * 30 / 100,
            disk.top() + disk.height() * 32 / 100, disk.width() * 12 / 100,
            disk.height() * 8 / 100);
        double n = 0, sum = 0, squares = 0;
        for (int y = water.top(); y <= water.bottom(); ++y)
            for (int x = water.left(); x <= water.right(); ++x) {
                const double g = qGray(shot.pixel(x, y));
                n += 1;
                sum += g;
                squares += g * g;
            }
        return n > 0 ? std::sqrt(squares / n - (sum / n) * (sum / n)) : 0.0;
    };
    auto leftDisk = [&](const QImage& shot) {
        const QRect right = DiskBox(shot, QRect(half, 0, shot.width() - half, shot.height()));
        return right.translated(m_disk.left() - rightBefore.left(), 0);
    };
    const double plain = spread(before, m_disk);
    QImage narrowed;
    double after = 0;
    WaitUntil(
        [&] {
            narrowed = Shot();
            after = spread(narrowed, leftDisk(narrowed));
            return after > 2.5 * plain;
        },
        10);
    KeepShot(narrowed, "window-typed");
    EXPECT_GT(after, 2.5 * plain) << "the grain's spread went from " << plain << " to " << after;
}

// Settings > Cursor > Cine link, then a drag from series 1's image to series 2's links their
// films: the wheel on series 1 steps series 2 along, and the mode goes back to normal.
TEST_F(CStackThroughServerTest, ADragInTheCineLinkModeMakesTheOtherSeriesFollow)
{
    ASSERT_NO_FATAL_FAILURE(FindSlices(1));
    ASSERT_NO_FATAL_FAILURE(FindSlices(2));
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    ASSERT_NO_FATAL_FAILURE(MenuCommand({ "alt+s", "u", "l" })); // Settings > Cursor
    const QPoint other = DiskPoint(0.5, 0.6) + QPoint(m_first.width() / 2, 0);
    ASSERT_TRUE(m_input.Drag(OnScreen(DiskPoint(0.5, 0.6)), OnScreen(other), 1, 12));
    Pause(300);
    const QImage linked = Shot();
    EXPECT_EQ(ShownSlice(linked, 1), kSampleSlices) << "the drag scrolled";
    EXPECT_EQ(ShownSlice(linked, 2), kSampleSlices);
    // Two notches on series 1: both show their third slice from the top.
    ASSERT_TRUE(m_input.MoveTo(OnScreen(DiskPoint(0.5, 0.6))));
    for (int notch = 0; notch < 2; ++notch)
        ASSERT_TRUE(m_input.Press(5) && m_input.Release(5));
    int first = 0, second = 0;
    WaitUntil(
        [&] {
            const QImage shot = Shot();
            first = ShownSlice(shot, 1);
            second = ShownSlice(shot, 2);
            return first == 10 && second == 10;
        },
        10);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, 10) << "series 2 did not follow";
}

// Image > Save image (Ctrl+Shift+I) after stepping to slice 11, the series' second image: the
// file typed into the save dialog is written as NAME_02.jpg (the image's number, padded to the
// digits of the series' twelve), holding the image as shown, square and with slice 11's grain.
TEST_F(CStackThroughServerTest, SaveImageWritesTheShownSliceAsAJpeg)
{
    ASSERT_NO_FATAL_FAILURE(FindSlices());
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    ASSERT_TRUE(m_input.Press(5) && m_input.Release(5));
    ASSERT_TRUE(WaitUntil([&] { return ShownSlice(Shot()) == 11; }, 10));
    const fs::path base = m_folder / "saved" / "slice";
    fs::create_directories(base.parent_path());
    ASSERT_TRUE(m_screen.Focus(m_frame));
    // The save dialog opens over the frame: one more window at its middle.
    const QPoint middle = m_screen.Geometry(m_frame).center();
    const size_t windows = m_screen.WindowsAt(middle).size();
    ASSERT_TRUE(m_input.Key("ctrl+shift+i"));
    ASSERT_TRUE(WaitUntil([&] { return m_screen.WindowsAt(middle).size() > windows; }, 10))
        << "no save dialog";
    Pause(300);
    ASSERT_TRUE(m_input.Type(base.string() + ".jpg"));
    ASSERT_TRUE(m_input.Key("Return"));
    const fs::path written = base.string() + "_02.jpg";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(written) && fs::file_size(written) > 0; }, 15))
        << "nothing at " << written;
    Pause(500);
    QImage saved(QString::fromStdString(written.string()));
    ASSERT_FALSE(saved.isNull());
    EXPECT_NEAR(saved.width(), saved.height(), 2) << "not the square image";
    const CSlicePlacement placed = FindPlacement(saved, saved.rect(), m_slices[0][10]);
    EXPECT_GT(GrainMatch(saved, placed, m_slices[0][10]), 0.3) << "not slice 11";
    EXPECT_LT(GrainMatch(saved, placed, m_slices[0][11]), 0.3) << "slice 12's grain";
}

// Settings > Cells > Split selected cell right gives the clicked cell's left part to a new empty
// cell and keeps the image in the right part; Join selected cell left takes the empty part back
// and the image shows as before.
TEST_F(CStackThroughServerTest, SplittingTheSelectedCellAndJoiningItAgain)
{
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    const int half = m_first.width() / 2;
    const QRect left(0, 0, half, m_first.height() / 2);
    // The Cells popup opens on its first enabled item (Join right); the items of a direction share
    // its letter, so "r" moves on to Split right, and Return takes it.
    ASSERT_NO_FATAL_FAILURE(MenuCommand({ "alt+s", "e", "r", "Return" }));
    QImage split;
    WaitUntil(
        [&] {
            const QRect disk = DiskBox(split = Shot(), left);
            return !disk.isEmpty() && disk.width() < m_disk.width() * 9 / 10;
        },
        10);
    KeepShot(split, "cell-split");
    const QRect smaller = DiskBox(split, left);
    ASSERT_FALSE(smaller.isEmpty());
    EXPECT_LT(smaller.width(), m_disk.width() * 9 / 10) << "the image kept its size";
    EXPECT_GT(smaller.center().x(), m_disk.center().x()) << "the image is not in the right part";
    // Now Join left is the first enabled item.
    ASSERT_NO_FATAL_FAILURE(MenuCommand({ "alt+s", "e", "Return" }));
    QImage joined;
    const QRect before = DiskBox(m_first, left);
    WaitUntil([&] { return DiskBox(joined = Shot(), left) == before; }, 10);
    EXPECT_EQ(DiskBox(joined, left), before) << "the cell did not come back";
}

// Image > Rotate right (Ctrl+R) turns the clicked image a quarter clockwise on screen: the bright
// insert at the bottom of the disk goes to its left and one comes to its right; Rotate left
// (Ctrl+L) gives the first picture back.
TEST_F(CStackThroughServerTest, RotatingTheImageTurnsItOnScreenAndBack)
{
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    const QImage before = Shot();
    // Whether a bright insert (nearly white in the soft-tissue window) lies in the part of the
    // disk's box given by its shares.
    auto brightIn = [&](const QImage& shot, double x0, double y0, double x1, double y1) {
        const QRect part(DiskPoint(x0, y0), DiskPoint(x1, y1));
        return !Blobs(
            shot, part, [](QRgb p) { return qGray(p) > 190; }, 20)
                    .empty();
    };
    ASSERT_TRUE(brightIn(before, 0.35, 0.75, 0.65, 0.95)) << "no insert at the bottom";
    ASSERT_FALSE(brightIn(before, 0.75, 0.35, 0.95, 0.65)) << "a bright insert at the right";
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("ctrl+r"));
    QImage turned;
    WaitUntil([&] { return brightIn(turned = Shot(), 0.75, 0.35, 0.95, 0.65); }, 10);
    KeepShot(turned, "rotated");
    EXPECT_TRUE(brightIn(turned, 0.75, 0.35, 0.95, 0.65)) << "no insert came to the right";
    EXPECT_FALSE(brightIn(turned, 0.35, 0.75, 0.65, 0.95)) << "the bottom insert stayed";
    ASSERT_TRUE(m_input.Key("ctrl+l"));
    QImage back;
    WaitUntil([&] { return (back = Shot()).copy(m_disk) == before.copy(m_disk); }, 10);
    EXPECT_TRUE(back.copy(m_disk) == before.copy(m_disk)) << "the first picture did not come back";
}

// Settings > Cursor > ROI with W/L: a left drag over series 1 leaves the region's white
// outline there. A middle click on series 2 makes its view the frame's active one, and the
// region of series 1's view, no longer the active view, goes from the screen.
TEST_F(CStackThroughServerTest, ARegionWithWindowLevelGoesWhenAnotherViewBecomesActive)
{
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    ASSERT_NO_FATAL_FAILURE(MenuCommand({ "alt+s", "u", "w" })); // Settings > Cursor
    const QPoint from = DiskPoint(0.3, 0.3), to = DiskPoint(0.6, 0.6);
    // The outline's top edge: the best of the rows about the drag's start, in white pixels.
    auto outline = [&](const QImage& shot) {
        int best = 0;
        for (int y = from.y() - 2; y <= from.y() + 2; ++y)
            best = std::max(best,
                CountWhere(shot, QRect(QPoint(from.x() + 4, y), QPoint(to.x() - 4, y)),
                    [](QRgb p) { return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250; }));
        return best;
    };
    const int width = to.x() - from.x() - 7;
    ASSERT_LT(outline(m_first), width / 4) << "white along the edge before any region";
    ASSERT_TRUE(m_input.Drag(OnScreen(from), OnScreen(to), 1, 12));
    QImage withRegion;
    WaitUntil([&] { return outline(withRegion = Shot()) > width * 8 / 10; }, 10);
    KeepShot(withRegion, "wl-region");
    ASSERT_GT(outline(withRegion), width * 8 / 10) << "no region outline after the drag";
    ASSERT_NO_FATAL_FAILURE(MenuCommand({ "alt+s", "u", "n" })); // back to Normal
    Pause(300);
    EXPECT_GT(outline(Shot()), width * 8 / 10) << "the region went with the mode";
    const QPoint other = DiskPoint(0.5, 0.6) + QPoint(m_first.width() / 2, 0);
    ASSERT_TRUE(m_input.Click(OnScreen(other), 2));
    QImage after;
    WaitUntil([&] { return outline(after = Shot()) < width / 4; }, 10);
    KeepShot(after, "wl-region-after");
    EXPECT_LT(outline(after), width / 4) << "the region stayed in the view that is no longer active";
}

// Ctrl+Shift+C copies the clicked image as it is shown: the picture on the clipboard is the
// visible image (square, as the slice is, not the oblong cell), top row first, at the screen's
// scale and window, with the orientation letters drawn over it.
TEST_F(CStackThroughServerTest, CopyImageToClipboardTakesThePictureAsShown)
{
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    const qint64 before = clipboard->image().cacheKey();
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("ctrl+shift+c"));
    QImage copied;
    WaitUntil(
        [&] {
            copied = clipboard->image();
            return !copied.isNull() && copied.cacheKey() != before;
        },
        10);
    ASSERT_FALSE(copied.isNull()) << "nothing came to the clipboard";
    copied = copied.convertToFormat(QImage::Format_RGB32);
    KeepShot(copied, "copied");
    EXPECT_LE(std::abs(copied.width() - copied.height()), 1)
        << copied.width() << " x " << copied.height();
    // The white inserts, the large one left of the middle and the small one below it, in the
    // copy and on the screen (inside the disk's columns, away from the cell's white frame).
    auto inserts = [](const QImage& shot, const QRect& area) {
        std::vector<QRect> found;
        for (const QRect& blob : Blobs(
                 shot, area, [](QRgb p) { return qGray(p) > 245 && !Coloured(p); }, 20))
            if (blob.width() < 100 && blob.height() < 100)
                found.push_back(blob);
        std::sort(found.begin(), found.end(),
            [](const QRect& a, const QRect& b) { return a.width() > b.width(); });
        return found;
    };
    const std::vector<QRect> inCopy = inserts(copied, copied.rect());
    const std::vector<QRect> onScreen = inserts(m_first,
        QRect(m_disk.left() + 5, m_disk.top() - 60, m_disk.width() - 10, m_disk.height() + 120));
    ASSERT_EQ(inCopy.size(), 2u);
    ASSERT_EQ(onScreen.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_LE(std::abs(inCopy[i].width() - onScreen[i].width()), 2) << "insert " << i;
        EXPECT_LE(std::abs(inCopy[i].height() - onScreen[i].height()), 2) << "insert " << i;
    }
    const QPoint copyStep = inCopy[1].center() - inCopy[0].center();
    const QPoint screenStep = onScreen[1].center() - onScreen[0].center();
    EXPECT_GT(copyStep.y(), 0) << "the small insert is not below the large one";
    EXPECT_LE((copyStep - screenStep).manhattanLength(), 3);
    // The window: the water right of the large insert is as grey in the copy as on screen.
    const QPoint shift = onScreen[0].center() - inCopy[0].center();
    const QRect water(inCopy[0].right() + 10, inCopy[0].top(), 30, 30);
    EXPECT_NEAR(MeanGrey(copied, water), MeanGrey(m_first, water.translated(shift)), 3.0);
    // The letter above the image ("A") is drawn into the copy.
    EXPECT_GT(CountColoured(copied, QRect(copied.width() / 2 - 15, 0, 30, 25)), 5)
        << "no orientation letter in the copy";
}

// F10 shows the image info in the image's corners; while the panel's film runs the corners stay
// empty, and the texts come back when it stops.
TEST_F(CStackThroughServerTest, TheCornerTextsGiveWayToARunningFilm)
{
    const QRect cells = FindAreas(m_first).cells;
    ASSERT_FALSE(cells.isEmpty());
    // The upper left corner of series 1's cell (the patient's name and number), below the
    // status icons and left of the disk.
    const QRect corner(cells.left() + 4, cells.top() + 20, m_disk.left() - cells.left() - 24, 60);
    ASSERT_GT(corner.width(), 60);
    auto text = [&](const QImage& shot) {
        return CountWhere(shot, corner, [](QRgb p) { return qGray(p) > 80; });
    };
    ASSERT_LT(text(m_first), 5) << "something in the corner before the image info is shown";
    ASSERT_TRUE(m_input.Click(OnScreen(DiskPoint(0.5, 0.6))));
    Pause(300);
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("F10"));
    QImage shown;
    WaitUntil([&] { return text(shown = Shot()) > 30; }, 10);
    KeepShot(shown, "corner-texts");
    ASSERT_GT(text(shown), 30) << "no corner text after F10";
    ASSERT_NO_FATAL_FAILURE(CineCommand("p"));
    // The screen is never still while the film runs: plain grabs.
    int running = -1;
    WaitUntil([&] { return (running = text(m_screen.Grab(m_screen.Geometry(m_frame)))) < 5; }, 10);
    EXPECT_LT(running, 5) << "the corner texts stayed while the film ran";
    ASSERT_NO_FATAL_FAILURE(CineCommand("s"));
    QImage stopped;
    WaitUntil([&] { return text(stopped = Shot()) > 30; }, 10);
    EXPECT_GT(text(stopped), 30) << "the corner texts did not come back after the film";
}

// Image > Cine > Link on both series puts them in one link group: beside the current-view icon
// in each cell's corner stands the group's icon; the series taken out of the group loses it.
TEST_F(CStackThroughServerTest, ALinkedPanelShowsItsGroupsIconBesideTheCurrentViewIcon)
{
    const QRect cells = FindAreas(m_first).cells;
    ASSERT_FALSE(cells.isEmpty());
    // The current-view icons: the green squares in the corners of the two cells.
    const QRect top(cells.left(), cells.top(), cells.width(), 40);
    const std::vector<QRect> icons = Blobs(
        m_first, top, [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 80 && qBlue(p) < 80; },
        40);
    ASSERT_EQ(icons.size(), 2u);
    // What is drawn in the next slot of the icon row (a small icon's width, 16 pixels, on).
    auto besideIcon = [&](const QImage& shot, size_t cell) {
        const QRect slot = icons[cell].translated(16, 0).adjusted(1, 1, -1, -1);
        return CountWhere(shot, slot, [](QRgb p) { return qGray(p) > 40; });
    };
    ASSERT_LT(besideIcon(m_first, 0), 3);
    ASSERT_LT(besideIcon(m_first, 1), 3);
    const QPoint series1 = OnScreen(DiskPoint(0.5, 0.6));
    const QPoint series2 = series1 + QPoint(m_first.width() / 2, 0);
    auto linkAt = [&](QPoint at) {
        ASSERT_TRUE(m_input.Click(at));
        Pause(300);
        ASSERT_NO_FATAL_FAILURE(CineCommand("l"));
    };
    ASSERT_NO_FATAL_FAILURE(linkAt(series1));
    ASSERT_NO_FATAL_FAILURE(linkAt(series2));
    QImage linked;
    WaitUntil(
        [&] {
            linked = Shot();
            return besideIcon(linked, 0) > 50 && besideIcon(linked, 1) > 50;
        },
        10);
    KeepShot(linked, "link-icons");
    EXPECT_GT(besideIcon(linked, 0), 50) << "no group icon in series 1's corner";
    EXPECT_GT(besideIcon(linked, 1), 50) << "no group icon in series 2's corner";
    ASSERT_NO_FATAL_FAILURE(CineCommand("l")); // series 2 leaves the group
    QImage apart;
    WaitUntil([&] { return besideIcon(apart = Shot(), 1) < 3; }, 10);
    EXPECT_LT(besideIcon(apart, 1), 3) << "series 2 kept the group's icon";
}
