// The window/level change of a right drag, worked out from the drag's start.
#include "viewer/TileView.h"

#include <gtest/gtest.h>

namespace
{

TEST(CTileViewInput, WindowLevelShiftIsTakenIn64BitsAndTruncatedTowardZero)
{
    struct Case {
        int range, low, high, dx, dy;
        int window, level;
    };
    const Case cases[] = {
        // A whole reference width gives a quarter of the range.
        { 512, 0, 256, 800, 0, 128, 0 },
        { 512, 0, 256, -800, 600, -128, 64 },
        // Small moves truncate toward zero on both sides.
        { 511, 0, 255, 1, 1, 0, 0 },
        { 511, 0, 255, -7, -10, -1, -1 },
        // 16-bit images with Shift (x4): R x dx passes 2^31.
        { 131070, -32768, 32767, 4 * 20000, 4 * 15000, 3276750, 1638375 },
        { 131070, -32768, 32767, -4 * 20000, -4 * 15000, -3276750, -1638375 },
    };
    for (const Case& c : cases) {
        int window = 99;
        int level = 99;
        CTileView::ComputeWindowLevelShift(
            c.range, c.low, c.high, c.dx, c.dy, 800, 600, &window, &level);
        EXPECT_EQ(window, c.window) << c.range << " " << c.dx;
        EXPECT_EQ(level, c.level) << c.range << " " << c.dy;
    }
}

} // namespace
