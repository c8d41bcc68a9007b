// Free-hand regions: drawing, simplifying, the area, vertex drags with pulled neighbours, the
// tag point and the end of a drag.
#include "annotations/FreehandAnnotation.h"
#include "annotations/AnnotationList.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Draws a region through the creation protocol: press at the first point, drag through the
// others (display = image at scale 1), release.
CFreehandAnnotation* Draw(
    CAnnotationList& list, const std::vector<POINT>& path, CImageTile* tile, int* result = nullptr)
{
    // The path needs at least one point, since its first one is read without a check.
    auto* region = static_cast<CFreehandAnnotation*>(
        list.CreateAnnotation(kFreehandAnnotation, path[0].x, path[0].y, 0xFF, 200, 200, 0));
    region->HitTest(path[0].x, path[0].y, nullptr, TRUE, TRUE);
    RECT repaint {};
    // The loop starts at 1 because the press has already placed the first vertex.
    for (std::size_t i = 1; i < path.size(); ++i)
        region->Drag(path[i].x, path[i].y, nullptr, kGrabWhole, repaint);
    // EndDrag must run before the region is checked: it simplifies the outline and brings the
    // bounds up to date, and its result tells whether the region is kept, empty or off the image.
    const int r = region->EndDrag(tile);
    if (result)
        *result = r;
    return region;
}

// m_points can be longer than the outline, so m_pointCount decides how many entries are vertices.
std::vector<POINT> Vertices(const CFreehandAnnotation* region)
{
    return std::vector<POINT>(
        region->m_points.begin(), region->m_points.begin() + region->m_pointCount);
}

// A 200 x 200 tile against which EndDrag decides whether a region still touches the image.
struct ImageRectTile {
    ImageRectTile()
    {
        tile.m_imageWidth = 200;
        tile.m_imageHeight = 200;
    }
    CImageTile tile;
};

} // namespace

TEST(FreehandAnnotation, ASquareCountsItsInsideLessItsOutline)
{
    // The corners span 20 to 30, which is 11 x 11 = 121 pixels. Taking off the 40 on the outline
    // leaves 9 x 9 = 81.
    CAnnotationList list;
    ImageRectTile image;
    int result = -1;
    CFreehandAnnotation* region
        = Draw(list, { { 20, 20 }, { 30, 20 }, { 30, 30 }, { 20, 30 } }, &image.tile, &result);
    EXPECT_EQ(region->m_text, "81.0 pix");
    EXPECT_EQ(result, kKeepAnnotation);
    // The spacing is set before the second region is drawn, so that its measurement is made in
    // millimetres.
    list.m_pixelSpacingX = list.m_pixelSpacingY = 0.8;
    CFreehandAnnotation* measured
        = Draw(list, { { 20, 20 }, { 30, 20 }, { 30, 30 }, { 20, 30 } }, &image.tile);
    EXPECT_EQ(measured->m_text, "51.8 mm2"); // 81 x 0.64
}

TEST(FreehandAnnotation, FewerThanThreeVerticesAreEmpty)
{
    CAnnotationList list;
    ImageRectTile image;
    int result = -1;
    // Two vertices enclose nothing, so the value is 0 and the release reports the region as empty.
    CFreehandAnnotation* region = Draw(list, { { 20, 20 }, { 40, 40 } }, &image.tile, &result);
    EXPECT_EQ(region->m_value, 0);
    EXPECT_EQ(result, kEmptyAnnotation);
}

TEST(FreehandAnnotation, OnePixelMovesAddNoVertex)
{
    CAnnotationList list;
    auto* region = static_cast<CFreehandAnnotation*>(
        list.CreateAnnotation(kFreehandAnnotation, 50, 50, 0xFF, 200, 200, 0));
    region->HitTest(50, 50, nullptr, TRUE, TRUE);
    RECT repaint {};
    // One pixel in both directions is too close to (50, 50): no vertex is added and the repaint
    // area has no width.
    region->Drag(51, 51, nullptr, kGrabWhole, repaint);
    EXPECT_EQ(region->m_pointCount, 1);
    EXPECT_EQ(repaint.right - repaint.left, 0);
    // The distance counts from the last vertex, not from the last pointer position. From (51, 51)
    // this is a single pixel, but from (50, 50) it is two, so a vertex is added. The next move, to
    // (53, 50), is again only one pixel away from it.
    region->Drag(52, 51, nullptr, kGrabWhole, repaint);
    EXPECT_EQ(region->m_pointCount, 2);
    region->Drag(53, 50, nullptr, kGrabWhole, repaint);
    EXPECT_EQ(region->m_pointCount, 2);
}

TEST(FreehandAnnotation, PastTheLimitTheLastVertexIsReplaced)
{
    CAnnotationList list;
    auto* region = static_cast<CFreehandAnnotation*>(
        list.CreateAnnotation(kFreehandAnnotation, 0, 0, 0xFF, 2000, 2000, 0));
    region->HitTest(0, 0, nullptr, TRUE, TRUE);
    RECT repaint {};
    // The press and 504 drags offer 505 points, each 3 pixels further in x so that none is skipped
    // as too near. Drags up to 499 fill the indexes up to 499; those from 500 to 504 overwrite the
    // last one, which ends at 3 x 504, while index 498 keeps 3 x 498.
    for (int i = 1; i < 505; ++i)
        region->Drag(3 * i, (i % 2) * 5, nullptr, kGrabWhole, repaint);
    EXPECT_EQ(region->m_pointCount, CFreehandAnnotation::kMaxVertices);
    EXPECT_EQ(region->m_points[499].x, 3 * 504);
    EXPECT_EQ(region->m_points[498].x, 3 * 498);
}

TEST(FreehandAnnotation, SimplifyDropsNearAndStraightVertices)
{
    struct Case {
        const char* name;
        std::vector<POINT> in, out;
    };
    // The outline is treated as closed, so the last vertex is also compared with the first. Vertex
    // 0 survives in each case: of (0, 0) and (1, 1) it is the later one that goes. A vertex in
    // line with its neighbours goes only if it lies between them, which is why the spike at (10,
    // 0) stays.
    const Case cases[] = {
        { "on a straight line", { { 0, 0 }, { 5, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } },
            { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } } },
        { "near its predecessor", { { 0, 0 }, { 1, 1 }, { 10, 0 }, { 10, 10 }, { 0, 10 } },
            { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } } },
        // The first of two near vertices goes.
        { "near its successor", { { 0, 0 }, { 10, 0 }, { 11, 1 }, { 10, 10 }, { 0, 10 } },
            { { 0, 0 }, { 11, 1 }, { 10, 10 }, { 0, 10 } } },
        { "last near the first", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 1, 1 } },
            { { 0, 0 }, { 10, 0 }, { 10, 10 } } },
        { "kept", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } },
            { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } } },
        { "a spike back along the line stays", { { 0, 0 }, { 10, 0 }, { 5, 0 }, { 5, 10 } },
            { { 0, 0 }, { 10, 0 }, { 5, 0 }, { 5, 10 } } },
        { "stops at two", { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 } }, { { 0, 0 }, { 3, 0 } } },
    };
    for (const Case& c : cases) {
        CFreehandAnnotation region;
        region.m_points = c.in;
        // The count has to be set along with the points, because it is what bounds the outline.
        region.m_pointCount = int(c.in.size());
        region.Simplify();
        const std::vector<POINT> got = Vertices(&region);
        // This has to stop the test on a mismatch, since the loop below indexes both lists by the
        // same position.
        ASSERT_EQ(got.size(), c.out.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.out[i].x) << c.name << " " << i;
            EXPECT_EQ(got[i].y, c.out[i].y) << c.name << " " << i;
        }
    }
}

TEST(FreehandAnnotation, TheTagSitsOutsideTheFirstVertex)
{
    struct Case {
        POINT first;
        POINT tag;
    };
    // The other vertices span 0..20 in both axes (centre 10, 10).
    for (const Case& c : { Case { { 0, 0 }, { -20, -20 } }, Case { { 20, 10 }, { 40, 10 } },
             Case { { 10, 20 }, { -10, 0 } }, Case { { 0, 20 }, { -20, 40 } } }) {
        CFreehandAnnotation region;
        region.m_points = { c.first, { 20, 0 }, { 20, 20 }, { 0, 20 }, { 0, 0 } };
        region.m_pointCount = 5;
        // PlaceTag takes the middle from m_bounds, which is set by hand here. Right and bottom are
        // exclusive, so vertices up to 20 give 21, and the middle is 21 / 2 = 10. The vertex (0,
        // 0) lies up and left of it, so the tag goes 20 further that way on both axes; (20, 10) is
        // level with it and moves in x alone.
        region.m_bounds = RECT { 0, 0, 21, 21 };
        region.PlaceTag();
        EXPECT_EQ(region.m_anchor.x, c.tag.x) << c.first.x << "," << c.first.y;
        EXPECT_EQ(region.m_anchor.y, c.tag.y) << c.first.x << "," << c.first.y;
    }
}

TEST(FreehandAnnotation, PulledNeighboursFollowByShares)
{
    // 20 vertices on a circle-ish outline; vertex 10 pulled by (40, -8).
    CFreehandAnnotation region;
    // Clearing first makes the pushed vertices start at index 0, whatever a new region already
    // holds.
    region.m_points.clear();
    // Vertex 10 opens the second row at (200, 150). Vertex 9 is 100 pixels above it and vertex 11
    // only 10 pixels beside it, yet both get the same share: the pull goes by steps along the
    // outline, not by distance.
    for (int i = 0; i < 20; ++i)
        region.m_points.push_back(POINT { 100 + 10 * i, i < 10 ? 50 : 150 });
    region.m_pointCount = 20;
    // The saved points are the baseline against which the moves are measured below.
    region.SaveState();
    region.DragVertex(10, POINT { 40, -8 }, TRUE);
    struct Case {
        int index;
        POINT moved;
    };
    // m = 20 / 5 = 4: shares 3/4, 2/4, 1/4 on each side, integer division.
    const Case cases[] = { { 10, { 40, -8 } }, { 9, { 30, -6 } }, { 11, { 30, -6 } },
        { 8, { 20, -4 } }, { 12, { 20, -4 } }, { 7, { 10, -2 } }, { 13, { 10, -2 } },
        { 6, { 0, 0 } }, { 14, { 0, 0 } }, { 0, { 0, 0 } } };
    for (const Case& c : cases) {
        EXPECT_EQ(region.m_points[c.index].x - region.m_savedPoints[c.index].x, c.moved.x)
            << c.index;
        EXPECT_EQ(region.m_points[c.index].y - region.m_savedPoints[c.index].y, c.moved.y)
            << c.index;
    }
    // Without the pull only the vertex moves.
    region.RestoreState();
    // The restored outline is saved again, so this drag starts from the same points as the first
    // one.
    region.SaveState();
    region.DragVertex(10, POINT { 40, -8 }, FALSE);
    EXPECT_EQ(region.m_points[9].x, region.m_savedPoints[9].x);
    EXPECT_EQ(region.m_points[10].x, region.m_savedPoints[10].x + 40);
}

TEST(FreehandAnnotation, NeighboursCountAroundTheOutline)
{
    CFreehandAnnotation region;
    region.m_points.clear();
    // Heights alternate between 30 and 0, so vertex 0 ends at (0 + 10, 30 + 10) = (10, 40).
    for (int i = 0; i < 8; ++i)
        region.m_points.push_back(POINT { 10 * i, i % 2 ? 0 : 30 });
    region.m_pointCount = 8;
    region.SaveState();
    // Eight vertices pull one neighbour on each side by half; vertex 0's are 7 and 1.
    region.DragVertex(0, POINT { 10, 10 }, TRUE);
    // The index wraps from 0 back to 7. Half of the move of 10 is 5. That is the share for m = 2,
    // although 8 / 5 is 1 in integer division.
    EXPECT_EQ(region.m_points[7].y - region.m_savedPoints[7].y, 5);
    EXPECT_EQ(region.m_points[1].y - region.m_savedPoints[1].y, 5);
    EXPECT_EQ(region.m_points[2].y, region.m_savedPoints[2].y);
    // Vertex 0 carries the tag with it: from (10, 40) away from the middle (5, 20) of the
    // bounds as they were then, straight down.
    EXPECT_EQ(region.m_anchor.x, 10);
    EXPECT_EQ(region.m_anchor.y, 60);
}

TEST(FreehandAnnotation, EdgesOfferInsertionUntilTheLimit)
{
    CAnnotationList list;
    ImageRectTile image;
    CFreehandAnnotation* region
        = Draw(list, { { 20, 20 }, { 120, 20 }, { 120, 80 }, { 20, 120 } }, &image.tile);
    // Labels are hidden so that they cannot take a press meant for a vertex or an edge.
    region->m_showIndex = region->m_showValue = FALSE;
    struct Case {
        POINT at;
        int mode, vertex;
    };
    // A press on an edge reports the index of the vertex at its end, the place where a new one
    // would go. HitTest itself inserts nothing: the later edges still report 2 and 3 after the
    // first has been pressed. Presses on a vertex give mode 26 and its own index.
    for (const Case& c : { Case { { 70, 21 }, 27, 1 }, Case { { 121, 50 }, 28, 2 },
             Case { { 70, 100 }, 30, 3 }, Case { { 120, 80 }, 26, 2 }, Case { { 21, 19 }, 26, 0 },
             Case { { 70, 60 }, kGrabNone, -1 } }) {
        EXPECT_EQ(region->HitTest(c.at.x, c.at.y, nullptr, TRUE, FALSE), c.mode)
            << c.at.x << "," << c.at.y;
        if (c.mode != kGrabNone) {
            EXPECT_EQ(region->m_currentVertex, c.vertex) << c.at.x << "," << c.at.y;
            // The returned mode tells vertex and edges apart, while m_mode is the same for both.
            EXPECT_EQ(region->m_mode, kGrabFreehandVertex);
        }
    }
    // The tag point moves the whole region.
    EXPECT_EQ(
        region->HitTest(region->m_anchor.x, region->m_anchor.y, nullptr, FALSE, FALSE), kGrabWhole);
    // With 500 vertices an edge press moves the whole region.
    region->m_points.resize(600);
    // The added vertices lie on the closing edge at x = 20, between y = 120 and y = 71. The top
    // edge is left as it was, so the press at (70, 21) that offered an insertion before now
    // differs only in the vertex count.
    for (int i = 4; i < 500; ++i)
        region->m_points[i] = POINT { 20, 120 - (i - 3) / 10 };
    region->m_pointCount = 500;
    EXPECT_EQ(region->HitTest(70, 21, nullptr, FALSE, FALSE), kGrabWhole);
}

TEST(FreehandAnnotation, DraggingAVertexOutwardGrowsTheBounds)
{
    CAnnotationList list;
    ImageRectTile image;
    CFreehandAnnotation* region
        = Draw(list, { { 20, 20 }, { 60, 20 }, { 60, 60 }, { 20, 60 } }, &image.tile);
    region->BeginDrag(kGrabFreehandVertex);
    // Vertex and origin are set by hand in place of a HitTest on the corner at (60, 60).
    region->m_currentVertex = 2;
    region->m_dragOrigin = POINT { 60, 60 };
    RECT repaint {};
    // The vertex moves by (20, 30) to (80, 90), and the exclusive bounds follow to 81 and 91.
    // During a drag the bounds grow but do not shrink; EndDrag computes them afresh, and then the
    // vertex at (60, 20) gives 61.
    region->Drag(80, 90, nullptr, kGrabFreehandVertex, repaint);
    EXPECT_EQ(region->m_bounds.right, 81);
    EXPECT_EQ(region->m_bounds.bottom, 91);
    region->Drag(40, 40, nullptr, kGrabFreehandVertex, repaint);
    EXPECT_EQ(region->m_bounds.right, 81); // until the next simplification
    region->EndDrag(&image.tile);
    EXPECT_EQ(region->m_bounds.right, 61);
}

TEST(FreehandAnnotation, OffTheImageWhenThePolygonMissesIt)
{
    CAnnotationList list;
    ImageRectTile image;
    int result = -1;
    // This square starts at x = 220, beyond the 200 columns of the image. The next one starts at
    // 180 and overlaps it, which is enough to be kept.
    Draw(list, { { 220, 20 }, { 260, 20 }, { 260, 60 }, { 220, 60 } }, &image.tile, &result);
    EXPECT_EQ(result, kOutOfImage);
    Draw(list, { { 180, 20 }, { 260, 20 }, { 260, 60 }, { 180, 60 } }, &image.tile, &result);
    EXPECT_EQ(result, kKeepAnnotation);
}
