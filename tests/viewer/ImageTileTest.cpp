/*
 * Checks how tiles place, turn, zoom and window their images, and when a change of the image
 * reaches them. The free functions for orientation codes, zoom texts and zoom steps come first,
 * then CImageTile, which is given its sizes by BareTile and lays itself out in UpdateDisplaySize
 * before it is zoomed, turned or panned. The window/level tests use a WindowedImage added to a
 * panel, and the tests of new pixels add a real pixel buffer. Setters report through a changed
 * flag that they raise but do not clear, so a test zeroes it before the call it checks.
 */
#include "../data/DcvTestRecords.h"
#include "TileTestImages.h"

#include "data/DcvImage.h"
#include "data/StudyHost.h"
#include "support/StubStudyHost.h"
#include "support/StubViewerHost.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/OverlayText.h"
#include "viewer/TileGeometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A tile in a panel of the given kind whose image size and view are set by hand, so that the
// geometry runs without pixels.
CImageTile* BareTile(CImagePanel& panel, int width, int height, int viewWidth, int viewHeight)
{
    auto* tile = new CImageTile; // the panel deletes it
    tile->SetImage(nullptr, &panel);
    tile->m_imageWidth = width;
    tile->m_imageHeight = height;
    // The region covers the whole image, so a fit shows all of it. Tests of a smaller region call
    // SetRoi afterwards.
    tile->m_roi = RECT { 0, 0, width, height };
    tile->m_viewWidth = viewWidth;
    tile->m_viewHeight = viewHeight;
    return tile;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// Codes 0 to 3 are quarter turns clockwise, and codes 4 to 7 mirror left to right first and then
// turn by 0 to 3 quarters. For code 1 the point is (5 - 1, 3) = (4, 3); for code 5 the mirror
// gives (7, 1) and the turn (5 - 1, 7) = (4, 7).
TEST(TileGeometryOrientation, PointsLandWhereTheCodesSay)
{
    // Pixel (3, 1) of a 10 x 5 image.
    const POINT expected[8]
        = { { 3, 1 }, { 4, 3 }, { 7, 4 }, { 1, 7 }, { 7, 1 }, { 4, 7 }, { 3, 4 }, { 1, 3 } };
    for (int code = 0; code < 8; ++code) {
        const POINT p = OrientPoint(code, 3, 1, 10, 5);
        EXPECT_EQ(p.x, expected[code].x) << code;
        EXPECT_EQ(p.y, expected[code].y) << code;
        // The size passed back is that of the unturned image, for odd codes too.
        const POINT back = UnorientPoint(code, p.x, p.y, 10, 5);
        EXPECT_EQ(back.x, 3) << code;
        EXPECT_EQ(back.y, 1) << code;
    }
}

TEST(TileGeometryOrientation, UnorientUndoesOrientAtEveryCornerOfEveryPixel)
{
    // One wide and one tall size, since a mix-up of width and height would not show on a square.
    for (const POINT size : { POINT { 4, 3 }, POINT { 3, 4 } }) {
        for (int code = 0; code < 8; ++code) {
            // The loops include the far edge: coordinates name pixel corners, so a mirrored x is
            // width - x and runs from 0 to width inclusive.
            for (int y = 0; y <= size.y; ++y) {
                for (int x = 0; x <= size.x; ++x) {
                    const POINT p = OrientPoint(code, x, y, size.x, size.y);
                    const POINT back = UnorientPoint(code, p.x, p.y, size.x, size.y);
                    EXPECT_TRUE(back.x == x && back.y == y)
                        << "code " << code << " at " << x << "," << y << " of " << size.x << " x "
                        << size.y;
                }
            }
        }
    }
}

TEST(TileGeometryOrientation, CombinedCodesMatchTheOperationAppliedAfterTheCode)
{
    const int w = 10;
    const int h = 5;
    for (int code = 0; code < 8; ++code) {
        // An odd code swaps the sides, so a later operation must mirror within 5 x 10 and not 10 x
        // 5.
        const bool odd = IsOddOrientation(code);
        const int ow = odd ? h : w; // oriented size
        const int oh = odd ? w : h;
        const POINT p = OrientPoint(code, 3, 1, w, h);
        struct Case {
            TileOrientationOp op;
            POINT after;
        };
        // Each expected point is worked out from the point already turned. For code 1 it is (4, 3)
        // in a 5 x 10 image: FlipX gives (1, 3), which is where code 7 puts the pixel, and
        // RotateRight gives (10 - 3, 4) = (7, 4), the place for code 2.
        const Case cases[] = {
            { TileOrientationOp::FlipX, POINT { ow - p.x, p.y } },
            { TileOrientationOp::FlipY, POINT { p.x, oh - p.y } },
            { TileOrientationOp::RotateRight, POINT { oh - p.y, p.x } },
            { TileOrientationOp::RotateLeft, POINT { p.y, ow - p.x } },
        };
        for (const Case& c : cases) {
            const int combined = CombineTileOrientation(code, c.op);
            const POINT q = OrientPoint(combined, 3, 1, w, h);
            EXPECT_EQ(q.x, c.after.x) << code << " op " << int(c.op);
            EXPECT_EQ(q.y, c.after.y) << code << " op " << int(c.op);
        }
    }
    EXPECT_EQ(CombineTileOrientation(1, TileOrientationOp::FlipX), 7);
    // Three quarter turns and one more make a full turn, so the code wraps to 0.
    EXPECT_EQ(CombineTileOrientation(3, TileOrientationOp::RotateRight), 0);
}

TEST(TileGeometryZoomText, Ratios)
{
    // A factor below 1 is shown inverted, 1 / 0.78125 = 1.28. Decimals appear only when the number
    // is not whole, and a factor of zero or less has no text.
    const std::pair<double, const char*> cases[]
        = { { 2.5, "2.50 : 1" }, { 2, "2 : 1" }, { 1, "1 : 1" }, { 0.5, "1 : 2" },
              { 0.25, "1 : 4" }, { 0.78125, "1 : 1.28" }, { 0, "" }, { -2, "" } };
    for (const auto& [zoom, text] : cases)
        EXPECT_EQ(FormatZoomText(zoom), text) << zoom;
}

TEST(TileGeometryZoomSteps, FineAndCoarseStepsTakeAFactorNearAStepAsThatStep)
{
    struct Case {
        double zoom;
        int code;
        double expected;
    };
    // The steps are 1/8 to 1/2 by whole divisors and 1 to 8 by whole factors. Codes 304 and 306 go
    // one step up and down, 305 and 307 go to the next power of two, and other codes change
    // nothing. 0.24 is taken as 1/4, so one step up is 1/3. At the ends the factor stays as it is:
    // 0.13 is not moved to 1/8.
    const Case cases[] = {
        { 0.25, 304, 1.0 / 3 },
        { 0.25, 305, 0.5 },
        { 0.3333, 306, 0.25 },
        { 0.12, 306, 0.12 },
        // Near a step counts as on it.
        { 0.24, 304, 1.0 / 3 },
        { 0.12, 304, 1.0 / 7 },
        { 0.13, 306, 0.13 },
        { 0.13, 307, 0.13 },
        { 0.26, 306, 0.2 },
        { 0.51, 307, 0.25 },
        { 0.49, 304, 1 },
        // Whole factors.
        { 1, 304, 2 },
        { 2.5, 304, 3 },
        { 3, 304, 4 },
        { 4, 304, 5 },
        { 7.5, 304, 8 },
        { 8, 304, 8 },
        { 8, 305, 8 },
        { 3, 305, 4 },
        { 0.1, 305, 0.125 },
        { 9, 306, 8 },
        { 7.5, 306, 7 },
        { 5, 306, 4 },
        { 3, 306, 2 },
        { 2, 306, 1 },
        { 1, 307, 0.5 },
        { 6, 307, 4 },
        { 0.2, 306, 1.0 / 6 },
        { 0.16, 306, 1.0 / 7 },
        { 0.18, 306, 1.0 / 6 },
        { 1.5, 303, 1.5 },
        { 1.5, 308, 1.5 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(StepZoomFactor(c.zoom, c.code), c.expected) << c.zoom << " " << c.code;
}

TEST(CImageTileGeometry, DisplaySizesOffsetsAndZoomTexts)
{
    struct Case {
        const char* name;
        int panelKind;
        int mode;
        double zoom; // explicit modes
        int orientation;
        RECT roi; // empty: none
        int displayWidth, displayHeight, offsetX, offsetY;
        const char* zoomText;
    };
    // A 512 x 256 image in a 400 x 400 view.
    const Case cases[] = {
        { "fit", 3, 0, 0, 0, {}, 400, 200, 0, 100, "1 : 1.28" },
        { "fit turned", 3, 0, 0, 1, {}, 200, 400, 100, 0, "1 : 1.28" },
        { "fit mirrored turned", 3, 0, 0, 7, {}, 200, 400, 100, 0, "1 : 1.28" },
        { "fit half turn", 3, 0, 0, 2, {}, 400, 200, 0, 100, "1 : 1.28" },
        { "region fills the view", 3, 0, 0, 0, { 100, 50, 300, 250 }, 1024, 512, -200, -100,
            "2 : 1" },
        { "region turned", 3, 0, 0, 1, { 100, 50, 300, 250 }, 512, 1024, -12, -200, "2 : 1" },
        { "region mirrored", 3, 0, 0, 4, { 100, 50, 300, 250 }, 1024, 512, -424, -100, "2 : 1" },
        { "thumbnail ignores the region", 1, 0, 0, 0, { 100, 50, 300, 250 }, 400, 200, 0, 100, "" },
        { "explicit 2", 3, 1, 2, 0, {}, 1024, 512, -312, -56, "2 : 1" },
        { "explicit 2 turned", 3, 1, 2, 1, {}, 512, 1024, -56, -312, "2 : 1" },
        { "explicit half", 3, 1, 0.5, 0, {}, 256, 128, 72, 136, "1 : 2" },
    };
    for (const Case& c : cases) {
        CImagePanel panel(c.panelKind);
        CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
        // An empty region in the table leaves the full one from BareTile in place.
        if (c.roi.right > c.roi.left)
            tile->SetRoi(c.roi, FALSE);
        // The fitted layout has to exist first, since the turn and the zoom below start from its
        // size and offsets.
        tile->UpdateDisplaySize(FALSE);
        if (c.orientation) {
            int changed = 0;
            tile->SetOrientation(c.orientation, &changed, TRUE);
        }
        if (c.mode == 1) {
            int changed = 0;
            EXPECT_TRUE(tile->SetZoom(1, c.zoom, c.zoom, &changed, FALSE, TRUE)) << c.name;
            EXPECT_EQ(changed, 1) << c.name;
        }
        EXPECT_EQ(tile->m_displayWidth, c.displayWidth) << c.name;
        EXPECT_EQ(tile->m_displayHeight, c.displayHeight) << c.name;
        EXPECT_EQ(tile->m_offsetX, c.offsetX) << c.name;
        EXPECT_EQ(tile->m_offsetY, c.offsetY) << c.name;
        EXPECT_EQ(tile->GetZoomText(), c.zoomText) << c.name;
    }
}

TEST(CImageTileGeometry, FitZoomOfAWideImage)
{
    CImagePanel panel(3);
    CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
    tile->UpdateDisplaySize(FALSE);
    EXPECT_DOUBLE_EQ(tile->m_zoomX, 0.78125);
    EXPECT_DOUBLE_EQ(tile->m_zoomY, 0.78125);
    EXPECT_EQ(tile->m_zoomMode, 0);
}

TEST(CImageTileGeometry, TrueShapeFitOnAMonitorWithOblongPixels)
{
    CImagePanel panel(3);
    panel.SetMonitorCalibration(TileMonitorCalibration { TRUE, 0.5, 0.25 });
    CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
    tile->m_zoomMode = 2;
    tile->UpdateDisplaySize(FALSE);
    // Twice as many screen pixels per millimetre down as across: the image is drawn square.
    EXPECT_EQ(tile->m_displayWidth, 400);
    EXPECT_EQ(tile->m_displayHeight, 400);
    EXPECT_DOUBLE_EQ(tile->m_zoomX, 0.78125);
    // The across factor is scaled by the ratio of the two pixel sizes, 0.78125 * 0.5 / 0.25 =
    // 1.5625, and 256 * 1.5625 fills the 400 rows.
    EXPECT_DOUBLE_EQ(tile->m_zoomY, 1.5625);
    EXPECT_EQ(tile->m_zoomMode, 2);
}

TEST(CImageTileGeometry, DegenerateViewsNeverGiveZeroSizes)
{
    CImagePanel panel(3);
    CImageTile* tile = BareTile(panel, 512, 256, 0, 0);
    tile->UpdateDisplaySize(FALSE);
    EXPECT_GE(tile->m_displayWidth, 1);
    EXPECT_GE(tile->m_displayHeight, 1);
    // At a view width of 1 the image, twice as wide as high, would be half a pixel high. Both
    // sides are held at 1 or more, so later divisions by them are possible.
    tile->SetViewSize(1, 300);
    EXPECT_EQ(tile->m_displayWidth, 1);
    EXPECT_GE(tile->m_displayHeight, 1);
}

TEST(CImageTileGeometry, NearlyIntegralZoomSnapsAtTheNextRelayout)
{
    // A factor 0.005 from a whole number snaps to it, and one 0.02 away is kept as asked.
    const std::pair<double, double> cases[]
        = { { 1.995, 2 }, { 2.005, 2 }, { 1.98, 1.98 }, { 0.995, 1 }, { 0.98, 0.98 } };
    for (const auto& [asked, kept] : cases) {
        CImagePanel panel(3);
        CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
        tile->UpdateDisplaySize(FALSE);
        tile->SetZoom(1, asked, asked, nullptr, FALSE, FALSE);
        tile->Relayout(tile->m_orientation, 0.78125, 0.78125);
        // Both the stored factor and the one in use are read, as the snap must reach the two of
        // them.
        EXPECT_DOUBLE_EQ(tile->m_storedZoomX, kept) << asked;
        EXPECT_DOUBLE_EQ(tile->m_zoomY, kept) << asked;
    }
}

TEST(CImageTileGeometry, ZoomKeepsTheImagePointAtTheViewCentre)
{
    CImagePanel panel(3);
    CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
    tile->UpdateDisplaySize(FALSE);
    tile->SetZoom(1, 2, 2, nullptr, FALSE, TRUE);
    int changed = 0;
    // The pan moves the view off the middle of the image. Without it a zoom that simply centred
    // the image again would pass unnoticed.
    tile->PanBy(100, 40, &changed, FALSE);
    EXPECT_EQ(changed, 1);
    const POINT before = tile->GetCenterPoint();
    tile->SetZoom(1, 3, 3, nullptr, FALSE, TRUE);
    const POINT after = tile->GetCenterPoint();
    // Offsets are whole pixels, so the centre may move by one image pixel through rounding.
    EXPECT_NEAR(after.x, before.x, 1);
    EXPECT_NEAR(after.y, before.y, 1);
    changed = 0;
    // A turn moves the image about the same centre, so it is still compared with the point from
    // before the zoom.
    tile->RotateRight(&changed, TRUE);
    EXPECT_EQ(tile->m_orientation, 1);
    const POINT turned = tile->GetCenterPoint();
    EXPECT_NEAR(turned.x, before.x, 1);
    EXPECT_NEAR(turned.y, before.y, 1);
}

TEST(CImageTileGeometry, PanStopsWithTheImageEdgeAtTheViewCentre)
{
    CImagePanel panel(3);
    CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
    tile->UpdateDisplaySize(FALSE);
    tile->SetZoom(1, 2, 2, nullptr, FALSE, TRUE);
    int changed = 0;
    // The view centre is at 200 and the image is 1024 x 512 at zoom 2. The offset may thus run
    // from 200 - 1024 = -824 to 200 across and from 200 - 512 = -312 to 200 down.
    tile->SetOffset(1000, 1000, &changed, FALSE);
    EXPECT_EQ(tile->m_offsetX, 200);
    EXPECT_EQ(tile->m_offsetY, 200);
    tile->SetOffset(-5000, -5000, &changed, FALSE);
    EXPECT_EQ(tile->m_offsetX, 200 - 1024);
    EXPECT_EQ(tile->m_offsetY, 200 - 512);
    // The shared offset takes the limited value and not the -5000 that was asked for.
    EXPECT_EQ(tile->m_sharedOffsetX, tile->m_offsetX);
    changed = 0;
    // The tile already stands at the limit, so the same request moves nothing and must not raise
    // the flag.
    tile->SetOffset(-5000, -5000, &changed, FALSE);
    EXPECT_EQ(changed, 0);

    // Thumbnails are never panned.
    CImagePanel thumbs(1);
    CImageTile* thumb = BareTile(thumbs, 512, 256, 400, 400);
    thumb->UpdateDisplaySize(FALSE);
    thumb->PanBy(30, 30, &changed, FALSE);
    // The offsets are still those of the fit: no margin across and 100 rows above the 200 row
    // image.
    EXPECT_EQ(thumb->m_offsetX, 0);
    EXPECT_EQ(thumb->m_offsetY, 100);
}

TEST(CImageTileGeometry, ImageAndViewPointsRoundTripInEveryOrientation)
{
    // Whole factors of 1 or more give each image pixel at least one view pixel. Below 1 several
    // image points would share a view pixel and could not all come back.
    for (double zoom : { 1.0, 2.0, 3.0 }) {
        for (int code = 0; code < 8; ++code) {
            CImagePanel panel(3);
            CImageTile* tile = BareTile(panel, 37, 21, 300, 200);
            tile->UpdateDisplaySize(FALSE);
            tile->SetZoom(1, zoom, zoom, nullptr, FALSE, TRUE);
            int changed = 0;
            tile->SetOrientation(code, &changed, TRUE);
            // An uneven pan, so that the mapping is not tried with a centred image alone.
            tile->PanBy(-7, 5, &changed, FALSE);
            // The last pixel (36, 20) and the far corner (37, 21) are both included, since the
            // corner is a valid point of the image.
            for (POINT p :
                { POINT { 0, 0 }, POINT { 36, 20 }, POINT { 37, 21 }, POINT { 5, 17 } }) {
                const POINT v = tile->ImageToView(p);
                const POINT back = tile->ViewToImage(v, FALSE);
                EXPECT_EQ(back.x, p.x) << "zoom " << zoom << " code " << code;
                EXPECT_EQ(back.y, p.y) << "zoom " << zoom << " code " << code;
            }
            // Far outside the view, clamped to the image with its far edges included.
            const POINT clamped = tile->ViewToImage(POINT { -10000, 10000 }, TRUE);
            // Which image corner lies at the lower left of the view depends on the code, so either
            // edge is accepted for each axis.
            EXPECT_TRUE(clamped.x == 0 || clamped.x == 37) << code;
            EXPECT_TRUE(clamped.y == 0 || clamped.y == 21) << code;
        }
    }
}

TEST(CImageTileGeometry, ImageOriginMovesWithTheOrientation)
{
    CImagePanel panel(3);
    CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
    tile->UpdateDisplaySize(FALSE);
    tile->SetZoom(1, 1, 1, nullptr, FALSE, TRUE);
    int changed = 0;
    tile->SetOrientation(1, &changed, TRUE); // a quarter clockwise: the top-left goes top-right
    const POINT v = tile->ImageToView(POINT { 0, 0 });
    // At zoom 1 the turned image is 256 wide, so the original top-left corner lies at its right
    // edge, 256 past the offset, with no distance down.
    EXPECT_EQ(v.x, tile->m_offsetX + 256);
    EXPECT_EQ(v.y, tile->m_offsetY);
}

TEST(CImageTileGeometry, ClippedRectangles)
{
    struct Case {
        int orientation;
        RECT roi;
        int x, y, w, h;
        RECT expected;
    };
    // The region is scaled to the given size: 1024 / 512 = 2 turns (100, 50, 300, 250) into (200,
    // 100, 600, 500). The size is that of the turned image, 256 x 512 for code 1, where the region
    // runs from 256 - 250 = 6 to 256 - 50 = 206 across. In the last row one pixel at 100 / 512
    // would vanish and is kept 1 x 1.
    const Case cases[] = {
        { 0, {}, 10, 20, 512, 256, { 10, 20, 522, 276 } },
        { 0, { 100, 50, 300, 250 }, 0, 0, 512, 256, { 100, 50, 300, 250 } },
        { 0, { 100, 50, 300, 250 }, 0, 0, 1024, 512, { 200, 100, 600, 500 } },
        { 1, { 100, 50, 300, 250 }, 0, 0, 256, 512, { 6, 100, 206, 300 } },
        { 4, { 100, 50, 300, 250 }, 0, 0, 512, 256, { 212, 50, 412, 250 } },
        { 0, { 0, 0, 1, 1 }, 0, 0, 100, 50, { 0, 0, 1, 1 } }, // never empty
    };
    for (const Case& c : cases) {
        CImagePanel panel(3);
        CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
        if (c.roi.right > c.roi.left)
            tile->SetRoi(c.roi, FALSE);
        tile->UpdateDisplaySize(FALSE);
        // The code is set directly, without a new layout: the rectangle comes from the arguments
        // and the region, not from the tile's display size.
        tile->m_orientation = c.orientation;
        EXPECT_TRUE(SameRect(tile->GetClippedRect(c.x, c.y, c.w, c.h), c.expected))
            << c.orientation << " " << c.w;
    }
}

TEST(CImageTileGeometry, ExplicitZoomKeepsTheCentreWhenTheViewResizes)
{
    CImagePanel panel(3);
    CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
    tile->UpdateDisplaySize(FALSE);
    tile->SetZoom(1, 2, 2, nullptr, FALSE, TRUE);
    const POINT before = tile->GetCenterPoint();
    tile->SetViewSize(600, 300);
    EXPECT_EQ(tile->m_displayWidth, 1024);
    const POINT after = tile->GetCenterPoint();
    // The comparison is exact, unlike after a change of zoom, because the scale stays the same and
    // only the offsets follow the view.
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);

    // A fitted tile refits instead.
    CImageTile* fitted = BareTile(panel, 512, 256, 400, 400);
    fitted->UpdateDisplaySize(FALSE);
    fitted->SetViewSize(800, 200);
    // The height now limits the fit: 200 / 256 = 0.78125 gives 400 x 200 again, centred with (800
    // - 400) / 2 = 200 at the left.
    EXPECT_EQ(fitted->m_displayWidth, 400);
    EXPECT_EQ(fitted->m_displayHeight, 200);
    EXPECT_EQ(fitted->m_offsetX, 200);
}

TEST(CImageTileGeometry, PrintZoom)
{
    CImagePanel print(8);
    CImageTile* tile = BareTile(print, 512, 256, 400, 400);
    tile->m_sourceViewWidth = 400;
    tile->m_sourceViewHeight = 300;
    // The factor is the print width plus height over the source width plus height. The source is
    // 400 + 300 = 700, and before SetPrintSize the print size adds up to 200.
    EXPECT_DOUBLE_EQ(tile->GetPrintZoom(), 200.0 / 700.0);
    tile->m_sourceKind = 1; // captured in a thumbnail: the image size counts, turned
    tile->m_orientation = 1;
    print.SetPrintSize(300, 100);
    // (300 + 100) / (256 + 512). The source view of 400 x 300 is not used for this source kind.
    EXPECT_DOUBLE_EQ(tile->GetPrintZoom(), 400.0 / 768.0);
    tile->m_sourceKind = 3;
    tile->m_sourceViewWidth = 0;
    // Without a source width there is nothing to divide by, and the factor falls back to 1.
    EXPECT_DOUBLE_EQ(tile->GetPrintZoom(), 1.0);

    CImagePanel view(3);
    CImageTile* plain = BareTile(view, 512, 256, 400, 400);
    plain->m_sourceViewWidth = 400;
    plain->m_sourceViewHeight = 300;
    // The source size is set here as well, so the 1 comes from the panel kind: only the print
    // panel scales.
    EXPECT_DOUBLE_EQ(plain->GetPrintZoom(), 1.0);
}

TEST(CImageTileGeometry, ResetViewReturnsToTheFittedUnturnedImage)
{
    CImagePanel panel(3);
    CImageTile* tile = BareTile(panel, 512, 256, 400, 400);
    tile->UpdateDisplaySize(FALSE);
    tile->SetZoom(1, 3, 3, nullptr, FALSE, TRUE);
    int changed = 0;
    // The flip gives the reset an orientation to undo besides the zoom, and the flag is zeroed
    // after it so that the reset must raise it itself.
    tile->FlipY(&changed, TRUE);
    changed = 0;
    tile->ResetView(&changed, TRUE);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tile->m_orientation, 0);
    EXPECT_EQ(tile->m_zoomMode, 0);
}

// ---- Window/level, on an image model without pixels ----

using dcvtest::WindowedImage;

TEST(CImageTileWindowLevel, StoredWindowPresets)
{
    CDcvImageRef image = WindowedImage({ { 400, 40 }, { 1500, 600 } });
    ASSERT_EQ(image->GetWindowCount(), 2);
    // The presets of the image's modality (CT), on a row of its own.
    auto& modalities = dynamic_cast<CStubStudyHost&>(StudyHost()).modalitySlots;
    // Gives CT a row of its own, so that a lookup in row 0 would find the other "Lung" with width
    // 1000 and fail the test.
    modalities["CT"] = 3;
    auto& presets = InstalledViewerStub().lightPresets;
    presets[3] = { { "Bone", 4000, 500, FALSE }, { "Lung", 2000, -500, FALSE } };
    presets[0] = { { "Lung", 1000, 0, FALSE } }; // the "Default" row's, not the image's
    CImagePanel panel(3);
    CImageTile* tile = panel.AddImage(image.Get());
    ASSERT_NE(tile, nullptr);
    const auto& first = image->GetWindowPair(0);
    const auto& second = image->GetWindowPair(1);
    // A new tile starts with the image's first stored window.
    EXPECT_EQ(tile->m_windowWidth, first.width);
    EXPECT_EQ(tile->m_windowCentre, first.centre);

    struct Case {
        const char* name;
        BOOL found;
        int width, centre;
    };
    const int middle = (image->GetValueMin() + image->GetValueMax() + 1) / 2;
    // "Initial" with a number picks a stored window counted from 0. A number past the last one
    // gives the full range, the widest window around the middle value, while a suffix that is no
    // number finds nothing. Preset names must match in case here, so "lung" is not found.
    const Case cases[] = {
        { "Initial", TRUE, first.width, first.centre },
        { "Initial 1", TRUE, second.width, second.centre },
        { "Initial 9", TRUE, image->GetBarMaxWidth(), middle },
        { "Initial x", FALSE, 0, 0 },
        // The presets of the image's modality (CT), by name.
        { "Lung", TRUE, 2000, -500 },
        { "Bone", TRUE, 4000, 500 },
        { "lung", FALSE, 0, 0 },
        { "Nothing of that name", FALSE, 0, 0 },
    };
    for (const Case& c : cases) {
        int width = 0;
        int centre = 0;
        EXPECT_EQ(tile->GetPresetWindow(c.name, &width, &centre), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(width, c.width) << c.name;
            EXPECT_EQ(centre, c.centre) << c.name;
        }
    }
    // Naming a preset does not apply it. MatchesPreset compares the tile's window with that of the
    // name, so it turns true only once the values are set.
    tile->m_lightSettingName = "Initial 1";
    EXPECT_FALSE(tile->MatchesPreset());
    tile->UseWindowLevel(second.width, second.centre, nullptr, TRUE);
    EXPECT_TRUE(tile->MatchesPreset());
    tile->m_lightSettingName = "Lung";
    EXPECT_FALSE(tile->MatchesPreset());
    tile->UseWindowLevel(2000, -500, nullptr, TRUE);
    EXPECT_TRUE(tile->MatchesPreset());
    // The stubs are shared with other tests, so the presets and the modality row are removed
    // again.
    presets.clear();
    modalities.erase("CT");
}

// The window goes in without notice, the level with the caller's: changed collects both, and
// only a notified call refreshes the tile (which takes a table for the new values).
TEST(CImageTileWindowLevel, UseWindowLevelNotifiesOnlyWhenAsked)
{
    CDcvImageRef image = WindowedImage({ { 400, 40 } });
    CImagePanel panel(3);
    CImageTile* tile = panel.AddImage(image.Get());
    ASSERT_NE(tile, nullptr);
    struct Case {
        int width, centre, changedIn;
        BOOL notify;
        int changedOut;
    };
    // The rows run in order on one tile, each starting from the window the row before left. The
    // second is unchanged only because the first set the same values.
    const Case cases[] = {
        { 500, 40, 0, FALSE, 1 },
        { 500, 40, 0, FALSE, 0 }, // the same values again
        { 500, 40, 1, FALSE, 1 }, // an earlier change is kept
        { 500, 60, 0, TRUE, 1 },
    };
    for (const Case& c : cases) {
        int changed = c.changedIn;
        tile->UseWindowLevel(c.width, c.centre, &changed, c.notify);
        EXPECT_EQ(changed, c.changedOut) << c.width << " " << c.centre;
        EXPECT_EQ(tile->m_windowWidth, c.width);
        EXPECT_EQ(tile->m_windowCentre, c.centre);
    }
}

// The image's values change units: every tile showing it takes the new values and redraws,
// not only the tiles that are their panel's current one.
TEST(CImageTileWindowLevel, UnitChangeRedrawsEveryTileOfTheImage)
{
    dcvtest::EnsureLocks();
    CImageRecord r = dcvtest::Slice("1.2.3.1", "1", 1);
    r.bitsStored = 12;
    // A stored value is the shown value plus 1024 under this intercept, which makes the shift of
    // the level easy to tell.
    r.rescaleIntercept = -1024;
    r.windowWidthCount = r.windowCenterCount = 1;
    r.windowWidths[0] = 400;
    r.windowCenters[0] = 40;
    CDcvImageRef image(new CDcvImage, false);
    image->SetNumbers(nullptr, 1, nullptr, 1, 0, 1);
    image->LoadFromRecord(nullptr, "id", 0, 0, &r, FALSE);
    CDcvImageRef other = WindowedImage({ { 400, 40 } });
    auto source = tiletest::MakeRamp16(32, 32);
    ASSERT_TRUE(source);

    CImagePanel alone(3);
    CImagePanel shared(3);
    // The second place is filled after the other image has gone into the shared panel, so that
    // this tile is not the current one there.
    std::vector<CImageTile*> tiles { alone.AddImage(image.Get()), nullptr };
    shared.AddImage(other.Get());
    tiles[1] = shared.AddImage(image.Get());
    ASSERT_EQ(shared.GetCurrentTile()->GetImage(), other.Get()); // not the current one
    std::vector<int> before;
    for (CImageTile* tile : tiles) {
        ASSERT_NE(tile, nullptr);
        // The tile needs pixels and an active view here, so that the change has something to
        // redraw.
        tile->SetSource(source.get());
        tile->SetViewActive(TRUE);
        before.push_back(tile->m_repaints);
    }
    const int width = tiles[1]->m_windowWidth;
    const int centre = tiles[1]->m_windowCentre;
    // Only the image is told. That the tiles follow shows that it passes the change on to all of
    // its tiles.
    image->SetStoredValueMode(TRUE);
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        // The intercept shifts values and does not stretch them, so the width stays as it was
        // while the level moves by 1024.
        EXPECT_EQ(tiles[i]->m_windowWidth, width);
        EXPECT_EQ(tiles[i]->m_windowCentre, centre + 1024); // stored values
        EXPECT_GT(tiles[i]->m_repaints, before[i]);
        ASSERT_NE(tiles[i]->m_pWindowLut, nullptr);
    }
    for (CImageTile* tile : tiles)
        tile->SetSource(nullptr);
}

TEST(CImageTileWindowLevel, InitialLightIndex)
{
    // "Initial" alone, or with a suffix that is no number, counts as index 0. Names that do not
    // start with it, compared with case, give -1.
    const std::pair<const char*, int> cases[] = { { "Initial", 0 }, { "Initial 2", 2 },
        { "Initial 12", 12 }, { "Initial CT", 0 }, { "Lung", -1 }, { "", -1 }, { "initial", -1 } };
    CImageTile tile;
    for (const auto& [name, index] : cases) {
        tile.m_lightSettingName = name;
        EXPECT_EQ(tile.GetInitialLightIndex(), index) << name;
    }
}

TEST(CImageTileWindowLevel, DragStopsAtTheImageLimits)
{
    CDcvImageRef image = WindowedImage({ { 400, 40 } });
    CImagePanel panel(3);
    CImageTile* tile = panel.AddImage(image.Get());
    ASSERT_NE(tile, nullptr);
    tile->m_dragWindow = 100;
    tile->m_dragLevel = 50;
    int changed = 0;
    // The width is held between 0 and the bar's maximum, the level between the image's lowest and
    // highest value. This call passes the low end of one and the high end of the other, and the
    // next call the opposite ends.
    tile->DragWindowLevel(-500, 1000000, &changed, FALSE);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tile->m_windowWidth, 0);
    EXPECT_EQ(tile->m_windowCentre, image->GetValueMax());
    tile->DragWindowLevel(1000000, -1000000, &changed, FALSE);
    EXPECT_EQ(tile->m_windowWidth, image->GetBarMaxWidth());
    EXPECT_EQ(tile->m_windowCentre, image->GetValueMin());
}

TEST(CImageTileWindowLevel, ChangedFlagCollectsAcrossSetters)
{
    CDcvImageRef image = WindowedImage({ { 400, 40 } });
    CImagePanel panel(3);
    CImageTile* tile = panel.AddImage(image.Get());
    ASSERT_NE(tile, nullptr);
    int changed = 0;
    // The tile's own values are given back to it, so nothing changes. The next call differs in the
    // inversion alone, and that is enough to raise the flag.
    tile->SetLight(tile->m_windowWidth, tile->m_windowCentre, tile->m_invert, 0, &changed, FALSE);
    EXPECT_EQ(changed, 0);
    tile->SetLight(tile->m_windowWidth, tile->m_windowCentre, !tile->m_invert, 0, &changed, FALSE);
    EXPECT_EQ(changed, 1);
    // Moves the window away so that the reset has something to restore. A null flag pointer is
    // accepted.
    tile->UseWindowLevel(10, 20, nullptr, TRUE);
    changed = 0;
    tile->ResetWindowLevel(&changed, FALSE);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tile->m_windowWidth, image->GetWindowPair(0).width);
    EXPECT_EQ(tile->GetLightSettingName(), "Initial");
}

TEST(CImageTileChanges, WhichChangeFlagsReachWhichTiles)
{
    struct Case {
        const char* name;
        int panelKind; // 0: no panel
        UINT flags;
        bool reacts;
    };
    // Each panel kind answers to its own repaint bit, such as 0x10 for image views and 0x04 for
    // report figures. New pixels (0x100) and new thumbnail pixels (0x200) are kept apart in the
    // same way. Panel kind 12 and a tile without a panel take whatever bit comes.
    const Case cases[] = {
        { "thumbnail, new pixels alone", 1, 0x100, false },
        { "thumbnail, new thumbnail pixels", 1, 0x200, true },
        { "image view, new pixels", 3, 0x100, true },
        { "image view, new thumbnail pixels", 3, 0x200, false },
        { "image view, its repaint bit", 3, 0x10, true },
        { "image view, the thumbnails' bit", 3, 0x01, false },
        { "report figure, its bit", 5, 0x04, true },
        { "print, the image views' bit", 8, 0x10, false },
        { "inserted images, any bit", 12, 0x01, true },
        { "no panel, any bit", 0, 0x02, true },
    };
    for (const Case& c : cases) {
        CImagePanel panel(c.panelKind);
        CImageTile own;
        // A tile on the stack serves the case without a panel. In the other cases the tile is
        // allocated, because its panel deletes it.
        CImageTile* tile = &own;
        if (c.panelKind) {
            tile = new CImageTile;
            tile->SetImage(nullptr, &panel);
        }
        tile->m_imageWidth = 512;
        tile->m_imageHeight = 256;
        tile->m_roi = RECT { 0, 0, 512, 256 };
        tile->m_viewWidth = tile->m_viewHeight = 400;
        tile->UpdateDisplaySize(FALSE);
        // The field is written directly, so no layout runs yet and the display stays 400 wide. If
        // the notice is taken, the refit brings it to 200, and otherwise the 400 remains.
        tile->m_viewWidth = 200; // a reacting tile refits to it
        tile->OnImageChanged(c.flags);
        EXPECT_EQ(tile->m_displayWidth == 200, c.reacts) << c.name;
    }
}

TEST(COverlayTextFormat, NumbersAreCutToTwoDecimals)
{
    struct Case {
        double value;
        const char* text;
    };
    // Digits past the second are dropped and not rounded, so 2.999 gives "2.99". A whole number
    // has no decimals.
    for (const Case c : { Case { 2.0, "2" }, Case { 1.5, "1.50" }, Case { 2.999, "2.99" },
             Case { 0.125, "0.12" }, Case { 10, "10" } })
        EXPECT_EQ(FormatOverlayNumber(c.value), c.text) << c.value;
    EXPECT_EQ(FormatOverlayZoom(2, 2), "2 : 1");
    EXPECT_EQ(FormatOverlayZoom(0.25, 0.25), "1 : 4");
    // Factors that differ between the axes are both written, across first. Equal ones are written
    // once.
    EXPECT_EQ(FormatOverlayZoom(2, 0.5), "2 : 1 / 1 : 2");
    EXPECT_EQ(FormatOverlayZoom(0, 0), "");
}

// A tile made while none of its image's pixels were whole draws nothing. When the thumbnail
// becomes whole the image tells its tiles of new pixels, and a tile that takes them is painted
// again, also when its view is not the active one: for a frame that never comes no other
// notice repaints the cell.
TEST(CImageTileSource, ATileThatTakesWholePixelsIsPaintedAgain)
{
    dcvtest::EnsureLocks();
    for (const int kind : { kPanelImageView, kPanelThumbnail }) {
        SCOPED_TRACE(kind);
        auto thumb = tiletest::MakeRamp16(32, 32);
        ASSERT_TRUE(thumb);
        CDcvImageRef image = WindowedImage({ { 400, 40 } });
        image->SetThumbnailImage(thumb.get());
        CImagePanel panel(kind);
        CImageTile* tile = panel.AddImage(image.Get());
        ASSERT_NE(tile, nullptr);
        // With an active view the repaint could come from elsewhere, so the test makes sure that
        // the view is not active.
        ASSERT_FALSE(tile->IsViewActive());
        // The thumbnail is set on the image, but it is not whole yet and the tile must not take
        // it.
        EXPECT_EQ(tile->GetSource(), nullptr);
        const int before = tile->m_repaints;
        // The pixels count as whole once both progress counts reach the buffer size. Setting them
        // tells nobody, so the tile learns of it only through the notice below.
        thumb->m_progress2 = thumb->GetBufferSize();
        thumb->m_progress1 = thumb->GetBufferSize();
        // 0x300 joins the bits for new pixels and new thumbnail pixels, so that the image view and
        // the thumbnail both react.
        tile->OnImageChanged(0x300);
        EXPECT_EQ(tile->GetSource(), thumb.get());
        EXPECT_GT(tile->m_repaints, before) << "the tile was not painted again";
        // The same pixels again: nothing new to show.
        const int after = tile->m_repaints;
        // The tile already has this source, so a second notice must not cost another repaint.
        tile->OnImageChanged(0x300);
        EXPECT_EQ(tile->m_repaints, after);
        tile->SetSource(nullptr);
    }
}
