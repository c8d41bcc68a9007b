// The running program's windows worked through the X server (XTest): the focus going to another
// program, tool tips and copies that the pointer shows, full screen, the calibration wizard and
// its tool window, and a series dragged to another cell.
#include "InputThroughServerTestShared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace input_through_server_test;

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
