/*
 * Runs tables of hand-computed cases through the rectangle, segment, polygon, offset and monitor
 * helpers and compares the results. Rectangles are half-open throughout: left and top belong to
 * them, right and bottom do not, and a rectangle without width touches nothing. Most tests are
 * pure calls, but the monitor search can also take its rectangles from a replaceable source shared
 * by all callers. The last test swaps that source and must put it back before it compares with the
 * real screens.
 */
#include "base/Geometry.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

namespace
{

TEST(GeometrySegment, Cases)
{
    // With right and bottom excluded, the points inside run from 0 to 19 on both axes.
    const RECT r { 0, 0, 20, 20 };
    struct Case {
        POINT a, b;
        bool touches;
        const char* why;
    };
    // The near misses turn on one pixel. The segment from (-5, 15) to (5, 25) follows y = x + 20
    // and meets x = 0 at y = 20, just outside, while the one from (-5, 10) follows y = x + 15 and
    // enters at (0, 15). The long segment spans 200000 on each axis, so a product of two such
    // lengths would not fit in 32 bits.
    const Case cases[] = {
        { { -10, 5 }, { 50, 5 }, true, "horizontal through" },
        { { 5, -10 }, { 5, 50 }, true, "vertical through" },
        { { 5, 5 }, { 100, 100 }, true, "one end inside" },
        { { -5, 25 }, { 25, -5 }, true, "diagonal through the middle" },
        { { -5, 10 }, { 5, 20 }, true, "diagonal across the left edge" },
        { { -5, 15 }, { 5, 25 }, false, "diagonal below the bottom-left corner" },
        { { -2, 1 }, { 1, -2 }, false, "diagonal just outside the top-left corner" },
        { { 18, 22 }, { 22, 18 }, false, "diagonal just outside the bottom-right corner" },
        { { 20, 0 }, { 20, 19 }, false, "along the excluded right edge" },
        { { 0, 20 }, { 19, 20 }, false, "along the excluded bottom edge" },
        { { 19, 30 }, { 19, -30 }, true, "the last column" },
        { { -30, -30 }, { -10, -10 }, false, "far off" },
        { { -100000, -99990 }, { 100000, 100010 }, true,
            "long segment through, large coordinates" },
        { { 30, 5 }, { 40, 5 }, false, "to the right" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentIntersectsRect(r, c.a, c.b), c.touches ? TRUE : FALSE) << c.why;
        // The answer must not depend on which end is given first.
        EXPECT_EQ(SegmentIntersectsRect(r, c.b, c.a), c.touches ? TRUE : FALSE)
            << c.why << " (reversed)";
    }
    // A rectangle given upside down is normalised; an empty one touches nothing.
    EXPECT_TRUE(SegmentIntersectsRect(RECT { 20, 20, 0, 0 }, POINT { -10, 5 }, POINT { 50, 5 }));
    EXPECT_FALSE(SegmentIntersectsRect(RECT { 0, 0, 0, 20 }, POINT { -10, 5 }, POINT { 50, 5 }));
}

TEST(GeometryPointNear, Cases)
{
    const RECT r { 10, 10, 20, 20 };
    struct Case {
        POINT p;
        int dx, dy;
        bool near;
    };
    // With tx and ty the distances to the nearest inside column and row, a point is near when
    // tx*tx*dy*dy + ty*ty*dx*dx <= dx*dx*dy*dy. Beyond right or bottom the distance counts from
    // the last inside pixel, here 19, so x = 22 gives tx = 3. For (15, 4) with margins 1 and 5, ty
    // is 6 and 36 > 25, so it is out.
    const Case cases[] = {
        { { 7, 7 }, 5, 5, true }, // 9*25 + 9*25 <= 625
        { { 7, 7 }, 4, 4, false }, // 9*16 + 9*16 > 256
        { { 15, 15 }, 0, 0, true }, // inside with no margin
        { { 20, 15 }, 0, 0, false }, // x = right is outside
        { { 20, 15 }, 1, 1, true }, // ... but 1 away
        { { 21, 15 }, 1, 1, false }, { { 15, 5 }, 1, 5, true }, // straight above, within dy
        { { 15, 4 }, 1, 5, false },
        { { 24, 24 }, 5, 5, false }, // corner: outside the quarter ellipse
        { { 22, 22 }, 5, 5, true }, // tx = ty = 3: 9*25*2 = 450 <= 625
        { { 23, 23 }, 5, 5, false }, // tx = ty = 4: 16*25*2 = 800 > 625
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointNearRect(r, c.p, c.dx, c.dy), c.near ? TRUE : FALSE)
            << c.p.x << "," << c.p.y << " margin " << c.dx << "," << c.dy;
    }
    EXPECT_FALSE(PointNearRect(RECT { 10, 10, 10, 20 }, POINT { 10, 15 }, 5, 5))
        << "empty rectangle";
}

TEST(GeometryPolygon, Cases)
{
    // The slanted edge is the line x + y = 100.
    const POINT triangle[] = { { 0, 0 }, { 100, 0 }, { 0, 100 } };
    struct Case {
        RECT r;
        bool touches;
        const char* why;
    };
    // A small rectangle wholly inside meets no edge, and one covering the triangle has no corner
    // in it, so neither edge crossings nor corner tests alone would pass this table. Across the
    // slanted edge, the corner (48, 48) sums to 96 and (51, 51) to 102, on opposite sides of 100.
    const Case cases[] = {
        { { 10, 10, 14, 14 }, true, "wholly inside" },
        { { 98, -2, 102, 2 }, true, "around a vertex" },
        { { 48, 48, 52, 52 }, true, "across the slanted edge" },
        { { 70, 70, 74, 74 }, false, "beyond the slanted edge" },
        { { -10, -10, -5, -5 }, false, "outside" },
        { { -10, -10, 200, 200 }, true, "covering it all" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestPolygon(c.r, triangle, 3), c.touches ? TRUE : FALSE) << c.why;

    // One point: only that point is tested.
    const POINT one[] = { { 5, 5 }, { 500, 500 } };
    EXPECT_TRUE(HitTestPolygon(RECT { 0, 0, 10, 10 }, one, 1));
    EXPECT_FALSE(HitTestPolygon(RECT { 6, 6, 10, 10 }, one, 1));
    // A null array or a count of zero is answered with FALSE.
    EXPECT_FALSE(HitTestPolygon(RECT { 0, 0, 10, 10 }, nullptr, 3));
    EXPECT_FALSE(HitTestPolygon(RECT { 0, 0, 10, 10 }, triangle, 0));
    EXPECT_FALSE(HitTestPolygon(RECT { 5, 5, 5, 9 }, triangle, 3)) << "empty rectangle";
}

TEST(GeometryTransform, AllCodes)
{
    struct Case {
        int code;
        POINT expected;
    };
    // Codes 1 to 3 turn the offset in quarter steps: (x, y) becomes (y, -x), (-x, -y) and (-y, x).
    // Codes 4 to 7 are the results of 0 to 3 with x negated, so 5 gives (-y, -x) = (-3, -2). Codes
    // outside 0 to 7, here 8 and -1, leave the offset as it is.
    const Case cases[] = { { 0, { 2, 3 } }, { 1, { 3, -2 } }, { 2, { -2, -3 } }, { 3, { -3, 2 } },
        { 4, { -2, 3 } }, { 5, { -3, -2 } }, { 6, { 2, -3 } }, { 7, { 3, 2 } }, { 8, { 2, 3 } },
        { -1, { 2, 3 } } };
    for (const Case& c : cases) {
        const POINT p = TransformOffset(2, 3, c.code);
        EXPECT_EQ(p.x, c.expected.x) << c.code;
        EXPECT_EQ(p.y, c.expected.y) << c.code;
    }
}

TEST(GeometryMonitor, FindMonitorOfRect)
{
    const std::vector<RECT> monitors
        = { { 0, 0, 1920, 1080 }, { 1920, 0, 3840, 1080 }, { 0, 1080, 1920, 2160 } };
    struct Case {
        RECT r;
        int expected;
        const char* why;
    };
    // The largest overlap wins: columns 1900 to 2100 lie 20 on monitor 0 and 180 on monitor 1.
    // Without overlap the columns decide: the centre (2050, -450) is above monitor 1 but within
    // its columns. Sharing only the rows is not enough, as the centre (5050, 50) shows.
    const Case cases[] = {
        { { 1820, 100, 2020, 200 }, 0, "half on 0, half on 1: the earlier wins" },
        { { 1900, 100, 2100, 200 }, 1, "mostly on 1" },
        { { 2000, -500, 2100, -400 }, 1, "overlaps none, centre within monitor 1" },
        { { 5000, 0, 5100, 100 }, -1, "nowhere" },
        { { 100, 1000, 200, 1200 }, 2, "mostly on the lower monitor" },
        { { -300, -300, -100, -100 }, -1, "left of everything" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindMonitorOfRect(c.r, monitors), c.expected) << c.why;
    EXPECT_EQ(FindMonitorOfRect(RECT { 0, 0, 10, 10 }, {}), -1);
}

TEST(GeometryMonitor, InjectedMonitorsAndScreens)
{
    // From here on, calls without a monitor list use these two rectangles, the first with negative
    // coordinates.
    SetMonitorRectSource([] {
        return std::vector<RECT> { { -1280, 0, 0, 1024 }, { 0, 0, 1600, 1200 } };
    });
    EXPECT_EQ(FindMonitorOfRect(RECT { -200, 10, -100, 20 }), 0);
    EXPECT_EQ(FindMonitorOfRect(RECT { 100, 10, 200, 20 }), 1);
    // An empty source ends the replacement. Left in place, it would also answer the calls of later
    // tests.
    SetMonitorRectSource({});
    // Back to the window system's screens.
    const std::vector<RECT> screens = MonitorRects();
    ASSERT_EQ(screens.size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
    // With no screens there is no front screen to compare with.
    if (!screens.empty()) {
        const QRect g = QGuiApplication::screens().front()->geometry();
        EXPECT_EQ(screens[0].right - screens[0].left, g.width());
        EXPECT_EQ(FindMonitorOfRect(RECT { g.left(), g.top(), g.left() + 10, g.top() + 10 }), 0);
    }
}

} // namespace
