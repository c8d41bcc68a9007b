// The spine labeling tool in the running program, worked through the X server (XTest): its
// window, the names each click gives, the kind its lists choose and the copies on other series.
#include "InputThroughServerTestShared.h"

#include <gtest/gtest.h>

namespace
{

using namespace input_through_server_test;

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
    // Its right edge on the frame's, its bottom 23 pixels above the frame's: the frame as the
    // desktop shows it, with a window manager's decorations.
    const QRect placed = m_screen.Geometry(tool);
    const QRect outer = m_screen.Geometry(m_screen.TopLevelOf(m_frame));
    // (A window manager may shift the tool by its border to keep that on the screen.)
    EXPECT_NEAR(placed.right(), outer.right(), 2);
    EXPECT_EQ(placed.bottom(), outer.bottom() - 23);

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

} // namespace
