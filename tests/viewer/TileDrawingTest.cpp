#include "data/DibSurface.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <string>

TEST(CImageTileDrawing, SelectionFrameDashesFollowTheViewCoordinate)
{
    CDibSurface surface;
    surface.SetBackground(0x00404040);
    ASSERT_TRUE(surface.Prepare(TRUE, 0, RECT { -5, 0, 25, 10 }));
    CImageTile tile;
    tile.DrawSelectionRect(&surface, RECT { -5, 2, 25, 8 });
    // Top edge, view x from -5 to 24: white where x mod 10 lies in 0..4 (negatives too); the
    // corner also lies on the left edge, white there at y = 2.
    std::string top;
    for (int x = -5; x < 25; ++x) {
        const BYTE v = *surface.GetPixelAddress(x + 5, 2);
        top += v == 255 ? 'w' : (v == 0 ? 'b' : '.');
    }
    EXPECT_EQ(top, "wbbbbwwwwwbbbbbwwwwwbbbbbwwwww");
    // The left edge runs down y = 2..7 along the y coordinate; inside stays untouched.
    std::string left;
    for (int y = 2; y < 8; ++y)
        left += *surface.GetPixelAddress(0, y) == 255 ? 'w' : 'b';
    EXPECT_EQ(left, "wwwbbb");
    EXPECT_NE(*surface.GetPixelAddress(10, 5), 0);
    EXPECT_NE(*surface.GetPixelAddress(10, 5), 255);
    // Outside the frame's rows nothing is drawn.
    EXPECT_NE(*surface.GetPixelAddress(10, 0), 0);
}

TEST(CImageTileDrawing, MarkerRepaintsOnlyWhenItChanges)
{
    CImagePanel panel(3);
    auto* tile = new CImageTile;
    tile->SetImage(nullptr, &panel);
    tile->m_imageWidth = 100;
    tile->m_imageHeight = 100;
    tile->m_roi = RECT { 0, 0, 100, 100 };
    tile->m_viewWidth = 100;
    tile->m_viewHeight = 100;
    tile->UpdateDisplaySize(FALSE);
    int view = 0;
    tile->SetOwnerView(&view);

    tile->SetMarker(50, 50, 1);
    EXPECT_EQ(tile->m_repaints, 1);
    EXPECT_EQ(tile->m_lastInvalidRect.left, 50 - 8 - 1);
    EXPECT_EQ(tile->m_lastInvalidRect.bottom, 50 + 8 + 1);
    tile->SetMarker(50, 50, 1);
    EXPECT_EQ(tile->m_repaints, 1);
    tile->SetMarker(20, 50, 1); // the old place is repainted with the new
    EXPECT_EQ(tile->m_repaints, 2);
    EXPECT_EQ(tile->m_lastInvalidRect.left, 20 - 8 - 1);
    EXPECT_EQ(tile->m_lastInvalidRect.right, 50 + 8 + 1);
    tile->EraseMarker();
    EXPECT_EQ(tile->m_repaints, 3);
    EXPECT_FALSE(tile->m_markerShown);
    tile->EraseMarker();
    EXPECT_EQ(tile->m_repaints, 3);
    tile->SetOwnerView(nullptr);
}
