/*
 * Lays out the views of an image panel and moves its current index, using tiles without images so
 * that no study is needed. SetTileLayout gives the grid that GetSlotRect divides, and the views
 * then show consecutive tiles starting at the current index, which scrolling and tile removal must
 * keep in range.
 */
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace
{

// Attaching a tile with a null image still adds it to the panel. The size and region are set by
// hand because no image supplies them.
std::vector<CImageTile*> AddBareTiles(CImagePanel& panel, int count)
{
    std::vector<CImageTile*> tiles;
    for (int i = 0; i < count; ++i) {
        auto* tile = new CImageTile; // the panel deletes it
        tile->SetImage(nullptr, &panel);
        tile->m_imageWidth = 64;
        tile->m_imageHeight = 64;
        tile->m_roi = RECT { 0, 0, 64, 64 };
        tiles.push_back(tile);
    }
    return tiles;
}

} // namespace

TEST(CImagePanelLayout, SlotsHaveTwoPixelGapsAndTouchTheEdges)
{
    struct Case {
        int columns, rows, slot, width, height;
        RECT expected;
    };
    // Slot width is the space left after the 2 pixel gaps, divided and rounded down: for 3 columns
    // in 302, (302 - 4) / 3 = 99. The last slot ends at the edge, so it starts at 302 - 99 = 203
    // and the spare pixel widens a gap.
    const Case cases[] = {
        { 1, 1, 0, 300, 200, { 0, 0, 300, 200 } }, // one view: no gap
        { 3, 1, 0, 302, 200, { 0, 0, 99, 200 } }, { 3, 1, 1, 302, 200, { 101, 0, 200, 200 } },
        { 3, 1, 2, 302, 200, { 203, 0, 302, 200 } },
        { 2, 1, 1, 301, 200, { 152, 0, 301, 200 } }, // the odd pixel goes into the middle gap
        { 3, 2, 4, 100, 50, { 34, 26, 66, 50 } }, { 1, 2, 1, 80, 40, { 0, 21, 80, 40 } },
        { 3, 2, 6, 100, 50, { 0, 0, 0, 0 } }, // past the last slot
        { 0, 0, 0, 80, 40, { 0, 0, 80, 40 } }, // a layout below 1 x 1 is 1 x 1
        { 4, 1, 3, 5, 10, { 5, 0, 5, 10 } }, // too narrow: empty views, never negative
    };
    for (const Case& c : cases) {
        CImagePanel panel(3);
        panel.SetTileLayout(c.columns, c.rows, 0);
        const RECT r = panel.GetSlotRect(c.slot, c.width, c.height);
        EXPECT_EQ(r.left, c.expected.left) << c.columns << "x" << c.rows << " " << c.slot;
        EXPECT_EQ(r.top, c.expected.top) << c.columns << "x" << c.rows << " " << c.slot;
        EXPECT_EQ(r.right, c.expected.right) << c.columns << "x" << c.rows << " " << c.slot;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.columns << "x" << c.rows << " " << c.slot;
    }
}

TEST(CImagePanelLayout, ViewsShowConsecutiveTilesFromTheCurrentOne)
{
    QWidget host;
    host.resize(200, 100);
    CImagePanel panel(3);
    EXPECT_EQ(panel.GetTypeName(), "image");
    const auto tiles = AddBareTiles(panel, 3);
    panel.SetTileLayout(2, 1, 0);
    panel.CreateTileViews(&host);
    ASSERT_EQ(panel.GetTileViews().size(), 2u);
    EXPECT_EQ(panel.GetTileViews()[0]->GetTile(), tiles[0]);
    EXPECT_EQ(panel.GetTileViews()[1]->GetTile(), tiles[1]);
    // (200 - 2) / 2 = 99 pixels for each view, so the second starts at 101.
    EXPECT_EQ(panel.GetTileViews()[1]->geometry(), QRect(101, 0, 99, 100));
    EXPECT_EQ(tiles[2]->m_viewWidth, 99); // every tile is sized for a slot

    // Five steps from index 0 stop at the last of three tiles. The result tells whether the index
    // moved, so a further step gives false.
    EXPECT_TRUE(panel.Scroll(5));
    EXPECT_EQ(panel.GetCurrentIndex(), 2);
    EXPECT_EQ(panel.GetTileViews()[0]->GetTile(), tiles[2]);
    EXPECT_EQ(panel.GetTileViews()[1]->GetTile(), nullptr); // past the end
    EXPECT_FALSE(panel.Scroll(1));
    panel.SetCurrentIndex(-4);
    EXPECT_EQ(panel.GetCurrentIndex(), 0);

    panel.SetTileLayout(1, 1, 0);
    ASSERT_EQ(panel.GetTileViews().size(), 1u);
    EXPECT_EQ(panel.GetTileViews()[0]->geometry(), QRect(0, 0, 200, 100));
}

TEST(CImagePanelLayout, ASingleTileDoesNotScroll)
{
    CImagePanel panel(3);
    AddBareTiles(panel, 1);
    EXPECT_FALSE(panel.Scroll(1));
    EXPECT_EQ(panel.GetCurrentIndex(), 0);
}

TEST(CImagePanelLayout, RemovingTheLastTilesKeepsTheIndexInRange)
{
    CImagePanel panel(3);
    auto tiles = AddBareTiles(panel, 3);
    panel.SetCurrentIndex(2);
    // Deleting a tile takes it out of its panel, and index 2 must fall back to 1.
    delete tiles[2];
    EXPECT_EQ(panel.GetCurrentIndex(), 1);
    EXPECT_EQ(panel.GetCurrentTile(), tiles[1]);
}
