// The free-hand region's mask: the filled inside less the one-pixel outline, counted by hand.
#include "annotations/PolygonMask.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PolygonMask, CountsTheInsideLessTheOutline)
{
    struct Case {
        const char* name;
        std::vector<POINT> points;
        long long inside;
    };
    const Case cases[] = {
        // Corners 10 apart: 9 x 9 pixels strictly inside.
        { "square", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } }, 81 },
        { "square drawn the other way", { { 0, 0 }, { 0, 10 }, { 10, 10 }, { 10, 0 } }, 81 },
        { "rectangle", { { 0, 0 }, { 5, 0 }, { 5, 3 }, { 0, 3 } }, 8 },
        // x, y >= 1 and x + y <= 8: 7 + 6 + ... + 1.
        { "triangle", { { 0, 0 }, { 10, 0 }, { 0, 10 } }, 28 },
        // An L: the 10 x 10 square less its top-right 5 x 5 quarter.
        { "concave", { { 0, 0 }, { 5, 0 }, { 5, 5 }, { 10, 5 }, { 10, 10 }, { 0, 10 } }, 56 },
        { "flat", { { 0, 0 }, { 10, 0 }, { 5, 0 } }, 0 },
        { "two points", { { 0, 0 }, { 10, 10 } }, 0 },
    };
    for (const Case& c : cases) {
        CPolygonMask mask(11, 11);
        mask.FillPolygon(c.points.data(), int(c.points.size()));
        mask.ClearOutline(c.points.data(), int(c.points.size()));
        EXPECT_EQ(mask.CountSetBits(), c.inside) << c.name;
    }
}

TEST(PolygonMask, RowsArePaddedAndPartsOutsideAreCut)
{
    CPolygonMask mask(11, 5);
    EXPECT_EQ(mask.GetWidth(), 32);
    // A square reaching past every side fills the whole mask but its outline lies outside.
    const POINT big[] = { { -10, -10 }, { 100, -10 }, { 100, 100 }, { -10, 100 } };
    mask.FillPolygon(big, 4);
    mask.ClearOutline(big, 4);
    EXPECT_EQ(mask.CountSetBits(), 32 * 5);
    EXPECT_TRUE(mask.IsSet(31, 4));
    EXPECT_FALSE(mask.IsSet(32, 4));
}

TEST(PolygonMask, CrossingEdgesFillAlternately)
{
    // A square with a square hole traced as one outline: the hole stays empty.
    const POINT ring[] = { { 0, 0 }, { 20, 0 }, { 20, 20 }, { 0, 20 }, { 0, 0 }, { 5, 5 },
        { 5, 15 }, { 15, 15 }, { 15, 5 }, { 5, 5 } };
    CPolygonMask mask(21, 21);
    mask.FillPolygon(ring, 10);
    EXPECT_TRUE(mask.IsSet(2, 10));
    EXPECT_FALSE(mask.IsSet(10, 10));
    EXPECT_TRUE(mask.IsSet(17, 10));
}
