// The application's cursor table: the pictures drawn for its entries, the cursor of an
// annotation handle or a tool, and the drag direction cursor that follows Ctrl.

#include "app/AppFrames.h"
#include "app/AppModes.h"
#include "app/AppResources.h"
#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <vector>

namespace
{

// Loads the cursor table before each test and puts the shared state back afterwards. The tests
// write straight into the objects behind AppModes() and AppFrames(), so a value left there would
// reach the next test.
class CCursorTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppResources().LoadCursors();
        // A fatal failure in SetUp skips the test body, so the tests can index entries up to 48
        // without a check of their own.
        ASSERT_EQ(AppResources().m_cursors.size(), 49u);
    }
    void TearDown() override
    {
        AppModes().m_pendingCursor = 0;
        AppModes().m_toolMode = 0;
        AppFrames().m_keyState = 0;
        AppModes().m_directionCursor = 0;
    }
};

} // namespace

TEST_F(CCursorTableTest, EveryPictureIsItsOwnAndPointersPointWithTheirTip)
{
    // The select tool, the two drag cursors and the two direction cursors are pointers.
    const std::vector<int> pointers = { 20, 41, 42, 44, 45 };
    // Entries 0 and 1 are left out of both loops. Each later picture is compared with those before
    // it from entry 2 on, so a failure names the pair: i by the trace, j by the message.
    for (int i = 2; i < 49; ++i) {
        SCOPED_TRACE(i);
        const QCursor& cursor = AppResources().m_cursors[std::size_t(i)];
        const bool pointer = std::find(pointers.begin(), pointers.end(), i) != pointers.end();
        // A pointer acts at its tip near the top left corner, the other cursors at the centre of
        // their 32 by 32 picture.
        EXPECT_EQ(cursor.hotSpot(), pointer ? QPoint(1, 1) : QPoint(16, 16));
        const QImage picture = cursor.pixmap().toImage();
        // Stops here on a wrong size, because the pixel read below needs the hot spot to lie
        // inside the image.
        ASSERT_EQ(picture.size(), QSize(32, 32));
        // The hot spot is on the drawing, not on a transparent pixel.
        EXPECT_GT(qAlpha(picture.pixel(cursor.hotSpot())), 0);
        for (int j = 2; j < i; ++j)
            EXPECT_NE(picture, AppResources().m_cursors[std::size_t(j)].pixmap().toImage()) << j;
    }
}

TEST_F(CCursorTableTest, TheDirectionOfAResizeCursorFollowsItsHandle)
{
    // Pixels of the arrow's two heads: horizontal, vertical and the two diagonals.
    struct Case {
        int index;
        QPoint inside[2];
        QPoint outside;
    };
    const Case cases[] = {
        { 34, { { 4, 16 }, { 28, 16 } }, { 16, 4 } },
        { 35, { { 16, 4 }, { 16, 28 } }, { 4, 16 } },
        { 36, { { 7, 7 }, { 25, 25 } }, { 7, 25 } },
        { 37, { { 7, 25 }, { 25, 7 } }, { 7, 7 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const QImage picture = AppResources().m_cursors[std::size_t(c.index)].pixmap().toImage();
        for (QPoint p : c.inside)
            EXPECT_GT(qAlpha(picture.pixel(p)), 0) << p.x() << "," << p.y();
        // The outside point lies on a head of another arrow: (16, 4) is clear in entry 34 but
        // drawn in entry 35. Two swapped pictures would therefore fail.
        EXPECT_EQ(qAlpha(picture.pixel(c.outside)), 0);
    }
}

TEST_F(CCursorTableTest, AHandleUnderTheMouseChoosesItsCursorElseTheTool)
{
    // Handle number and the table entry it shows.
    const std::pair<int, int> handles[]
        = { { 1, 32 }, { 2, 33 }, { 8, 33 }, { 9, 36 }, { 10, 35 }, { 11, 37 }, { 12, 34 },
              { 13, 34 }, { 14, 37 }, { 15, 35 }, { 16, 36 }, { 17, 36 }, { 18, 35 }, { 19, 37 },
              { 20, 34 }, { 21, 34 }, { 22, 37 }, { 23, 35 }, { 24, 36 }, { 25, 33 }, { 26, 33 },
              { 27, 35 }, { 28, 34 }, { 29, 37 }, { 30, 36 }, { 31, 33 }, { 38, 33 } };
    // Tool 2 stands for entry 21, which no handle in the table expects, so a handle that was
    // ignored would show up.
    AppModes().m_toolMode = 2;
    for (auto [handle, index] : handles) {
        AppModes().SetPendingCursor(handle);
        EXPECT_EQ(AppModes().GetModeCursor(), AppModes().GetCursorAt(index)) << handle;
    }
    AppModes().SetPendingCursor(0);
    // Tools 0 to 12 map to entries 19 to 31, just below the first handle cursor at 32.
    for (int tool = 0; tool <= 12; ++tool) {
        AppModes().m_toolMode = tool;
        EXPECT_EQ(AppModes().GetModeCursor(), AppModes().GetCursorAt(19 + tool)) << tool;
    }
    // The table ends at entry 48, so 49 and -1 are the nearest indexes outside it and must give
    // null.
    EXPECT_EQ(AppModes().GetCursorAt(49), nullptr);
    EXPECT_EQ(AppModes().GetCursorAt(-1), nullptr);
}

TEST_F(CCursorTableTest, CtrlTurnsTheMoveCursorIntoTheCopyCursorWhileItIsHeld)
{
    EXPECT_EQ(AppModes().GetDirectionCursor(), nullptr);
    // The field holds a table index; the character ',' has the code 44, the move cursor.
    AppModes().m_directionCursor = ',';
    struct Step {
        int keys;
        int index;
    };
    const Step steps[] = { { 0, 44 }, { CAppFrames::kKeyCtrl, 45 },
        { CAppFrames::kKeyCtrl | CAppFrames::kKeyLeft, 45 }, { CAppFrames::kKeyShift, 44 },
        { 0, 44 } };
    // The field is not reset between steps, so each step starts from the entry the last one left,
    // and releasing Ctrl has to bring 45 back to 44.
    for (const Step& s : steps) {
        AppFrames().m_keyState = s.keys;
        EXPECT_EQ(AppModes().GetDirectionCursor(), AppModes().GetCursorAt(s.index)) << s.keys;
        EXPECT_EQ(AppModes().m_directionCursor, s.index);
    }
}
