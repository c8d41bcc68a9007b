// Annotations in the running program, drawn, taken, moved, edited and deleted with the mouse
// and the keyboard through the X server (XTest), and looked for in the screen grab.
#include "InputThroughServerTestShared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using namespace input_through_server_test;

// The text tool: a click opens the text dialog, the text is typed and taken with Return, and
// the image shows it where the click was.
TEST_F(CInputThroughServerTest, ATextTypedThroughTheKeyboardIsDrawnWhereTheClickWas)
{
    const QPoint at = DiskPoint(0.3, 0.6);
    PickTool("t");
    const QImage before = Shot();
    ASSERT_TRUE(m_input.Click(OnScreen(at)));
    ASSERT_TRUE(WaitForDialogFocus()) << "no text dialog";
    ASSERT_TRUE(m_input.Type("Cyst 4"));
    ASSERT_TRUE(m_input.Key("Return"));
    const QImage shot = ChangedShot(before);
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
    // As for the text tool's dialog: typing waits until it has the keyboard.
    ASSERT_TRUE(WaitForDialogFocus()) << "the caption dialog did not take the keyboard";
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
    const QImage before = Shot();
    ASSERT_TRUE(m_input.Drag(OnScreen(from), OnScreen(to)));
    const QImage drawn = ChangedShot(before);
    ASSERT_GT(ShareAlong(drawn, from, to), 0.8) << "no ruler";

    const QPoint move(0, 60);
    const QPoint grip = from + (to - from) / 3;
    ASSERT_TRUE(m_input.Drag(OnScreen(grip), OnScreen(grip + move)));
    const QImage moved = ChangedShot(drawn);
    KeepShot(moved, "moved");
    EXPECT_GT(ShareAlong(moved, from + move, to + move), 0.8) << "not at its new place";
    EXPECT_LT(ShareAlong(moved, from, to), 0.3) << "still at its old place";

    ASSERT_TRUE(m_input.Click(OnScreen(grip + move), 3));
    ASSERT_TRUE(WaitUntil([&] { return !m_screen.Popups().empty(); }, 30)) << "no menu";
    ASSERT_TRUE(m_input.Key("s"));
    const QImage deleted = ChangedShot(moved);
    KeepShot(deleted, "deleted");
    EXPECT_LT(ShareAlong(deleted, from + move, to + move), 0.2);
    EXPECT_LT(CountColoured(deleted, around), bare + 20);

    ASSERT_TRUE(m_input.Key("Delete"));
    ASSERT_TRUE(WaitForDialogFocus()) << "no question";
    ASSERT_TRUE(m_input.Key("Return"));
    const QImage out = ChangedShot(deleted);
    KeepShot(out, "image-out");
    EXPECT_TRUE(DiskBox(out, Cell()).isEmpty()) << "the image is still in its cell";
    EXPECT_FALSE(DiskBox(out, Cell().translated(out.width() / 2, 0)).isEmpty());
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
    ASSERT_TRUE(WaitForDialogFocus()) << "no text dialog";
    ASSERT_TRUE(m_input.Type("Cyst 4"));
    ASSERT_TRUE(m_input.Key("Return"));
    QImage shot;
    ASSERT_TRUE(WaitUntil(
        [&] { return TextMatch(shot = Shot(), area, QStringLiteral("Cyst 4"), 700) > 0.5; }, 10))
        << "no text";
    auto editTo = [&](const char* text) {
        ASSERT_TRUE(m_input.Click(OnScreen(at + QPoint(12, 6)), 3));
        ASSERT_TRUE(WaitUntil([&] { return !m_screen.Popups().empty(); }, 30)) << "no menu";
        ASSERT_TRUE(m_input.Key("e"));
        ASSERT_TRUE(WaitForDialogFocus()) << "no text dialog";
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

} // namespace
