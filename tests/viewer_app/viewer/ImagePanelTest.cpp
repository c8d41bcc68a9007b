/*
 * Exercises an image panel: the split of its area into slots, the moves of the current index by
 * wheel, keys and scroll drag, and the upkeep of its tiles. The layout and input tests mostly use
 * bare tiles without images, while the tile tests open a small study and create panels on its
 * images. Tiles, views and the current index depend on each other, so many tests change one and
 * then check the other two. Some settings are static or belong to the application and outlive a
 * panel; tests that change such a switch, tool or active panel put it back before they end.
 */
#include "../../viewer/PanelTestStudy.h"

#include "annotations/Annotation.h"
#include "annotations/AnnotationList.h"
#include "app/AppActive.h"
#include "app/AppLocks.h"
#include "app/AppModes.h"
#include "app/AppResources.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <memory>

using paneltest::CPanelTestStudy;

namespace
{

// Fills a panel with tiles that have no image, enough for tests of layout and index. The returned
// pointers are for comparison and do not own the tiles; one goes stale as soon as its tile is
// deleted.
std::vector<CImageTile*> AddBareTiles(CImagePanel& panel, int count)
{
    std::vector<CImageTile*> tiles;
    for (int i = 0; i < count; ++i) {
        auto* tile = new CImageTile; // the panel deletes it
        // Hands the tile to the panel, which from here on counts it among its tiles; the image
        // stays null.
        tile->SetImage(nullptr, &panel);
        // With no image to take a size from, the size and the region are set by hand to one
        // consistent 64 x 64 square.
        tile->m_imageWidth = 64;
        tile->m_imageHeight = 64;
        tile->m_roi = RECT { 0, 0, 64, 64 };
        tiles.push_back(tile);
    }
    return tiles;
}

} // namespace

// The slot size is the space left after the gaps, divided and rounded down. For 3 columns in 302
// pixels that is (302 - 2 * 2) / 3 = 99, with one pixel over. The slots start at 0, 101 and 203,
// so the last one ends at 302 and the spare pixel widens the second gap to 3.
TEST(CImagePanelLayout, SlotsHaveTwoPixelGapsAndTouchTheEdges)
{
    struct Case {
        int columns, rows, slot, width, height;
        RECT expected;
    };
    // Slots are numbered row by row. Slot 4 of 3 x 2 is the middle one of the second row: in 100 x
    // 50 a slot measures (100 - 4) / 3 = 32 by (50 - 2) / 2 = 24, so it starts at 32 + 2 = 34 and
    // 24 + 2 = 26 and ends at 66 and 50.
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
        // Neither tiles nor a host widget are needed: the rectangle follows from the layout and
        // the size passed in.
        CImagePanel panel(3);
        panel.SetTileLayout(c.columns, c.rows, 0);
        const RECT r = panel.GetSlotRect(c.slot, c.width, c.height);
        EXPECT_EQ(r.left, c.expected.left) << c.columns << "x" << c.rows << " " << c.slot;
        EXPECT_EQ(r.top, c.expected.top) << c.columns << "x" << c.rows << " " << c.slot;
        EXPECT_EQ(r.right, c.expected.right) << c.columns << "x" << c.rows << " " << c.slot;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.columns << "x" << c.rows << " " << c.slot;
    }
}

// View n shows the tile at the current index plus n, and a view beyond the last tile shows none.
// The test moves the index by scrolling and by setting it, then shrinks the layout while the views
// exist.
TEST(CImagePanelLayout, ViewsShowConsecutiveTilesFromTheCurrentOne)
{
    // Declared before the panel, so it is destroyed after it and the panel never has to do without
    // its host.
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
    // The second of two slots in 200 pixels: (200 - 2) / 2 = 99 wide, starting at 99 + 2 = 101.
    EXPECT_EQ(panel.GetTileViews()[1]->geometry(), QRect(101, 0, 99, 100));
    EXPECT_EQ(tiles[2]->m_viewWidth, 99); // every tile is sized for a slot

    // The step is cut to what is left: from 0 by 5 among three tiles ends at 2. Scroll answers
    // whether the index moved, so the next call, made at the last tile, is FALSE.
    EXPECT_TRUE(panel.Scroll(5));
    EXPECT_EQ(panel.GetCurrentIndex(), 2);
    EXPECT_EQ(panel.GetTileViews()[0]->GetTile(), tiles[2]);
    EXPECT_EQ(panel.GetTileViews()[1]->GetTile(), nullptr); // past the end
    EXPECT_FALSE(panel.Scroll(1));
    // A negative index is raised to 0 instead of being refused.
    panel.SetCurrentIndex(-4);
    EXPECT_EQ(panel.GetCurrentIndex(), 0);

    // Changing the layout with views in place must adapt their number at once: one view is left
    // and takes the whole host, with no gap.
    panel.SetTileLayout(1, 1, 0);
    ASSERT_EQ(panel.GetTileViews().size(), 1u);
    EXPECT_EQ(panel.GetTileViews()[0]->geometry(), QRect(0, 0, 200, 100));
}

// With one tile the first is also the last, so a step has nowhere to go and the index stays 0.
TEST(CImagePanelLayout, ASingleTileDoesNotScroll)
{
    CImagePanel panel(3);
    AddBareTiles(panel, 1);
    EXPECT_FALSE(panel.Scroll(1));
    EXPECT_EQ(panel.GetCurrentIndex(), 0);
}

// The current tile itself is removed here. The index 2 would point past the two tiles that remain,
// so it must fall back to 1.
TEST(CImagePanelLayout, RemovingTheLastTilesKeepsTheIndexInRange)
{
    CImagePanel panel(3);
    auto tiles = AddBareTiles(panel, 3);
    panel.SetCurrentIndex(2);
    // Deleting a tile directly is a supported way to take it out of its panel; the panel has to
    // notice and correct its index.
    delete tiles[2];
    EXPECT_EQ(panel.GetCurrentIndex(), 1);
    EXPECT_EQ(panel.GetCurrentTile(), tiles[1]);
}

// One notch is 120 units, and a negative delta moves forward. Starting at 2, -240 makes two steps
// to 4, or one step to 3 with s_wheelSingleSteps; -1200 would reach 12 and stops at 5, the last of
// six.
TEST(CImagePanelInput, WheelStepsByNotches)
{
    struct Case {
        int delta;
        BOOL singleSteps;
        int expected;
    };
    const Case cases[] = {
        { -240, FALSE, 4 }, { -240, TRUE, 3 }, { 120, FALSE, 1 },
        { -100, FALSE, 2 }, // less than a notch: no step
        { -1200, FALSE, 5 }, // clamped to the last image
    };
    for (const Case& c : cases) {
        CImagePanel panel(3);
        AddBareTiles(panel, 6);
        panel.SetCurrentIndex(2);
        // Static, hence shared by all panels; it is set again for each case and cleared after the
        // loop so that later tests find the usual stepping.
        CImagePanel::s_wheelSingleSteps = c.singleSteps;
        // TRUE even for -100, which moves nothing: a panel with several images takes the wheel
        // whether or not a step results.
        EXPECT_TRUE(panel.OnWheel(c.delta)) << c.delta;
        EXPECT_EQ(panel.GetCurrentIndex(), c.expected) << c.delta << " " << c.singleSteps;
    }
    CImagePanel::s_wheelSingleSteps = FALSE;
    CImagePanel single(3);
    AddBareTiles(single, 1);
    EXPECT_FALSE(single.OnWheel(-120)); // a single image leaves the wheel to others
}

// The wheel has one target at a time. From tool 4, -240 gives two notches and tool 6 while the
// image index stays 2; with tool 12 the same wheel moves the images and leaves the tool alone.
TEST(CImagePanelInput, WithAToolAndToolSteppingTheWheelStepsTheToolNotTheImages)
{
    CImagePanel panel(3);
    AddBareTiles(panel, 6);
    panel.SetCurrentIndex(2);
    // This switch and the tool mode belong to the application, not to the panel, so both are put
    // back at the end of the test.
    AppViewer().m_wheelSteppingTools = TRUE;
    AppModes().m_toolMode = 4;
    EXPECT_TRUE(panel.OnWheel(-240));
    EXPECT_EQ(AppModes().m_toolMode, 6);
    EXPECT_EQ(panel.GetCurrentIndex(), 2);
    AppModes().m_toolMode = 12; // the calibration ruler leaves the wheel to the images
    EXPECT_TRUE(panel.OnWheel(-120));
    EXPECT_EQ(AppModes().m_toolMode, 12);
    EXPECT_EQ(panel.GetCurrentIndex(), 3);
    AppModes().m_toolMode = 0;
    AppViewer().m_wheelSteppingTools = FALSE;
}

// The moves come from the layout: Left and Right go by one image, Up and Down by the number of
// columns, Page Up and Page Down by columns times rows. In 2 x 2, Down leads from 3 to 3 + 2 = 5
// and Page Up from 5 to 5 - 4 = 1.
TEST(CImagePanelInput, NavigationKeysMoveByViewsRowsAndPages)
{
    struct Case {
        int key, start, expected;
    };
    // A 2 x 2 panel of 6 images.
    const Case cases[] = {
        { 34, 1, 5 }, // Page Down: + 4, clamped
        { 33, 5, 1 }, // Page Up
        { 35, 0, 5 }, // End
        { 36, 4, 0 }, // Home
        { 37, 3, 2 }, // Left
        { 38, 3, 1 }, // Up: one row of two
        { 39, 3, 4 }, // Right
        { 40, 3, 5 }, // Down
    };
    for (const Case& c : cases) {
        CImagePanel panel(3);
        AddBareTiles(panel, 6);
        // No views are created, so the keys must take their step from the layout and not from
        // views on the screen.
        panel.SetTileLayout(2, 2, 0);
        panel.SetCurrentIndex(c.start);
        EXPECT_TRUE(panel.OnNavigationKey(c.key)) << c.key;
        EXPECT_EQ(panel.GetCurrentIndex(), c.expected) << c.key;
    }
    CImagePanel panel(3);
    AddBareTiles(panel, 6);
    EXPECT_FALSE(panel.OnNavigationKey(65)); // not a navigation key
    // While a mouse button is held, a key that would otherwise work is refused as well. The flag
    // is static and has to be cleared again for the tests that follow.
    CImagePanel::s_mouseButtonHeld = TRUE;
    EXPECT_FALSE(panel.OnNavigationKey(34));
    CImagePanel::s_mouseButtonHeld = FALSE;
    // Covers both refusals above: neither the unknown key nor the one pressed with the button held
    // has moved the index.
    EXPECT_EQ(panel.GetCurrentIndex(), 0);
}

// The second argument counts from 0 and the name from 1, so index 41 becomes 42. The width is the
// number of digits in the count: 100 has three, which gives 042, so the names sort in the order of
// the images.
TEST(CImagePanelInput, JpegNamesArePaddedToTheDigitsOfTheCount)
{
    EXPECT_EQ(CImagePanel::JpegFileName("C:\\x\\a", 9, 10), "C:\\x\\a_10.jpg");
    EXPECT_EQ(CImagePanel::JpegFileName("C:\\x\\a", 2, 10), "C:\\x\\a_03.jpg");
    EXPECT_EQ(CImagePanel::JpegFileName("/x/head", 2, 12), "/x/head_03.jpg");
    EXPECT_EQ(CImagePanel::JpegFileName("b", 0, 1), "b_1.jpg");
    EXPECT_EQ(CImagePanel::JpegFileName("b", 41, 100), "b_042.jpg");
}

// A drag is measured from the point where it began, in steps that shrink as the series grows: 40
// pixels per image for 9 images, 4 for 200. It has three phases, ScrollByMouse, ScrollDragTo and
// EndScrollDrag, and the middle one has an effect only between the other two.
TEST(CImagePanelInput, ScrollDragMovesOneImagePerStepOfPixels)
{
    EXPECT_EQ(CImagePanel::ScrollPixelsPerImage(9), 40);
    EXPECT_EQ(CImagePanel::ScrollPixelsPerImage(200), 4);
    CImagePanel panel(3);
    AddBareTiles(panel, 9);
    ASSERT_TRUE(panel.ScrollByMouse(POINT { 0, 100 }, FALSE));
    // A running drag counts as cine activity, so whoever asks for this finds the panel occupied.
    EXPECT_TRUE(panel.IsCineBusy());
    EXPECT_FALSE(panel.ScrollByMouse(POINT { 0, 300 }, FALSE)) << "one scroll at a time";
    // 185 lies 85 pixels below the start at 100; two whole steps of 40 fit in, so the index goes
    // from 0 to 2.
    panel.ScrollDragTo(185);
    EXPECT_EQ(panel.GetCurrentIndex(), 2);
    // Now 80 pixels above the start. That would be two images before the first one, so the index
    // stops at 0.
    panel.ScrollDragTo(20);
    EXPECT_EQ(panel.GetCurrentIndex(), 0);
    panel.EndScrollDrag();
    EXPECT_FALSE(panel.IsScrollDragging());
    panel.ScrollDragTo(400); // over: nothing moves
    EXPECT_EQ(panel.GetCurrentIndex(), 0);

    // One image toward the target per move.
    ASSERT_TRUE(panel.ScrollByMouse(POINT { 0, 100 }, TRUE));
    // 900 pixels ask for far more than the 8 images ahead, yet with TRUE each move brings just
    // one; a second call with the same position goes one further.
    panel.ScrollDragTo(1000);
    EXPECT_EQ(panel.GetCurrentIndex(), 1);
    panel.ScrollDragTo(1000);
    EXPECT_EQ(panel.GetCurrentIndex(), 2);
    // The drag is ended explicitly, so the panel is not destroyed in the middle of one.
    panel.EndScrollDrag();
}

// The cursor index belongs to the application. The drag sets it at the start and must give it back
// at the end, or the scroll cursor would stay after the mouse is released.
TEST(CImagePanelInput, AScrollDragShowsTheScrollCursorUntilItEnds)
{
    AppResources().LoadCursors();
    CImagePanel panel(3);
    AddBareTiles(panel, 9);
    ASSERT_TRUE(panel.ScrollByMouse(POINT { 0, 100 }, FALSE));
    // Makes sure that the picture exists; otherwise two null pointers would compare equal below.
    ASSERT_NE(AppResources().GetResourceCursor(835), nullptr);
    EXPECT_EQ(
        AppModes().GetCursorAt(AppModes().m_cursorIndex), AppResources().GetResourceCursor(835));
    panel.EndScrollDrag();
    EXPECT_EQ(AppModes().m_cursorIndex, 0);
}

// During a drag the key handler takes keys without acting on them, except for Escape (27), which
// ends the drag. Without a drag it takes none, so that keys reach their usual handlers.
TEST(CImagePanelInput, WhileScrollingEscapeEndsWhereItIsAndOtherKeysAreTaken)
{
    CImagePanel panel(3);
    AddBareTiles(panel, 9);
    EXPECT_FALSE(panel.OnScrollDragKey(27)) << "no scroll, no key taken";
    ASSERT_TRUE(panel.ScrollByMouse(POINT { 0, 0 }, FALSE));
    // 125 pixels from the start at 0 hold three whole steps of 40, so image 3 becomes current.
    panel.ScrollDragTo(125);
    ASSERT_EQ(panel.GetCurrentIndex(), 3);
    EXPECT_TRUE(panel.OnScrollDragKey(34)); // Page Down: taken, nothing moves
    EXPECT_TRUE(panel.IsScrollDragging());
    EXPECT_EQ(panel.GetCurrentIndex(), 3);
    EXPECT_TRUE(panel.OnScrollDragKey(27));
    EXPECT_FALSE(panel.IsScrollDragging());
    // Escape does not go back to image 0, where the drag began; the position reached is kept.
    EXPECT_EQ(panel.GetCurrentIndex(), 3);
    // Shows that the drag is really over: 400 pixels would otherwise move on to the last image.
    panel.ScrollDragTo(400);
    EXPECT_EQ(panel.GetCurrentIndex(), 3);
}

// ToggleSingleTile works in pairs: the first call makes the clicked tile the current one in a 1 x
// 1 layout, the second restores both the former layout and the former index. The index returns to
// 1 although tile 4 was shown in between.
TEST(CImagePanelInput, DoubleClickShowsOneTileAndBack)
{
    QWidget host;
    host.resize(200, 200);
    CImagePanel panel(3);
    const auto tiles = AddBareTiles(panel, 6);
    panel.SetTileLayout(2, 2, 0);
    panel.CreateTileViews(&host);
    panel.SetCurrentIndex(1);
    // With the index at 1 the four views show tiles 1 to 4, so the last view holds tile 4 and not
    // tile 3.
    CTileView* fourth = panel.GetTileViews()[3];
    ASSERT_EQ(fourth->GetTile(), tiles[4]);
    EXPECT_TRUE(panel.ToggleSingleTile(fourth));
    EXPECT_EQ(panel.GetColumns() * panel.GetRows(), 1);
    EXPECT_EQ(panel.GetCurrentTile(), tiles[4]);
    EXPECT_EQ(panel.GetTileViews()[0]->GetTile(), tiles[4]);
    // The view is fetched from the panel again, because the switch to one tile has changed the set
    // of views and fourth may no longer be one of them.
    EXPECT_TRUE(panel.ToggleSingleTile(panel.GetTileViews()[0]));
    EXPECT_EQ(panel.GetColumns(), 2);
    EXPECT_EQ(panel.GetRows(), 2);
    EXPECT_EQ(panel.GetCurrentIndex(), 1);
    // A 1 x 1 panel that was not switched stays as it is.
    CImagePanel one(3);
    AddBareTiles(one, 2);
    // Nothing has been remembered for this panel, so there is no layout to go back to and the call
    // answers FALSE.
    one.CreateTileViews(&host);
    EXPECT_FALSE(one.ToggleSingleTile(one.GetTileViews()[0]));
}

// The answer says whether the key was taken, not whether an image was removed: 46 is Delete, and
// 45, Insert, is passed on.
TEST(CImagePanelInput, OnlyTheDeleteKeyRemovesTheSelectedImage)
{
    // Without an active panel the removal finds nothing to remove; the key is still taken.
    CImagePanel panel(3);
    EXPECT_FALSE(panel.HandleDeleteKey(45));
    EXPECT_TRUE(panel.HandleDeleteKey(46));
}

// The distance is the number of steps from the nearest shown image: 0 inside the shown range,
// otherwise counted from its nearer end. With 3 to 6 shown, image 0 is 3 - 0 = 3 away and image 9
// is 9 - 6 = 3.
TEST(CImagePanelTiles, DistanceCountsFromTheShownViews)
{
    QWidget host;
    host.resize(200, 200);
    // Opened before the panel is created and thus destroyed after it, so the study is still there
    // while the panel and its tiles go away.
    CPanelTestStudy open("study", { 10 });
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(nullptr, &host, open.Images(0), 3, 0));
    ASSERT_NE(panel, nullptr);
    panel->SetTileMode(2, 2, 0, TRUE, FALSE); // shows images 3 .. 6
    const auto images = open.Images(0);
    struct Case {
        int image, distance;
    };
    for (const Case c :
        { Case { 3, 0 }, Case { 6, 0 }, Case { 0, 3 }, Case { 9, 3 }, Case { 7, 1 } })
        EXPECT_EQ(panel->GetImageDistance(images[c.image]), c.distance) << c.image;
    // An image without a tile in the panel has no distance. The answer is -1, which cannot be
    // confused with 0 for a shown image.
    CPanelTestStudy other("other", { 1 });
    EXPECT_EQ(panel->GetImageDistance(other.Images(0)[0]), -1);
}

// The place of each image among the tiles is kept between questions: after every change of
// the tiles it is where the tiles put it.
TEST(CImagePanelTiles, ImagePlacesFollowEveryChangeOfTheTiles)
{
    AppLocks().CreateLocks();
    QWidget host;
    host.resize(200, 200);
    CPanelTestStudy open("study", { 10 });
    const auto images = open.Images(0);
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(nullptr, &host, images, 0, 0));
    ASSERT_NE(panel, nullptr);
    // Compares the panel's answer for every image of the study with a plain search through the
    // tiles. Images without a tile must give -1, so a place kept after its tile has gone is
    // noticed too.
    auto expectPlacesOfTheTiles = [&](const char* after) {
        SCOPED_TRACE(after);
        const std::vector<CImageTile*>& tiles = panel->GetTiles();
        for (CDcvImage* image : images) {
            const auto at = std::find_if(tiles.begin(), tiles.end(),
                [image](const CImageTile* tile) { return tile->GetImage() == image; });
            EXPECT_EQ(panel->IndexOfImage(image), at == tiles.end() ? -1 : int(at - tiles.begin()));
        }
    };
    expectPlacesOfTheTiles("opening");
    panel->ReorderTiles({ images[9], images[8], images[7], images[6], images[5], images[4],
        images[3], images[2], images[1], images[0] });
    expectPlacesOfTheTiles("reversing");
    panel->RemoveImages({ images[3] }); // to the front
    expectPlacesOfTheTiles("moving one to the front");
    // SetImages answers by how many the number of tiles has changed: from ten to three is -7. The
    // next call goes from three to four and gives 1.
    EXPECT_EQ(panel->SetImages({ images[2], images[4], images[6] }), -7);
    expectPlacesOfTheTiles("keeping three");
    EXPECT_EQ(panel->SetImages({ images[1], images[4], images[6], images[2] }), 1);
    expectPlacesOfTheTiles("adding one");
    // The second tile shows image 4. With it gone, image 4 must give -1 and images 6 and 2 must
    // each move up by one place.
    delete panel->GetTiles()[1];
    expectPlacesOfTheTiles("deleting a tile");
}

// Highlighting a thumbnail frames the part of its image that the active panel has in view. The
// frame depends on the active panel, the zoom and offset of its tile and the size of the
// thumbnail, so these are set up in turn before each check.
TEST(CImagePanelTiles, ThumbnailsFrameThePartTheActiveViewShows)
{
    QWidget host;
    host.resize(200, 200);
    CPanelTestStudy open("study", { 2 });
    const auto images = open.Images(0);
    std::unique_ptr<CImagePanel> view(
        CImagePanel::CreateWithViewStates(nullptr, &host, { images[0] }, 0, 0));
    std::unique_ptr<CImagePanel> thumbs(new CImagePanel(1));
    CImageTile* thumb = thumbs->AddImage(images[0]);
    ASSERT_TRUE(view && thumb);
    view->MoveToRect(RECT { 0, 0, 200, 200 });
    thumb->SetViewSize(40, 40);
    thumb->UpdateDisplaySize(FALSE);

    // Nothing to frame while no view is active.
    thumb->SetHighlight(1);
    // A right edge of 0 stands for no frame here; the test reads it again after the highlight is
    // taken away.
    EXPECT_EQ(thumb->m_navigationFrame.right, 0);

    AppActive().SetActivePanel(view.get());
    CImageTile* shown = view->GetCurrentTile();
    int changed = 0;
    // Fitting 4 image pixels into 200 takes a zoom of 50, so 100 is twice that and the view holds
    // 2 of the 4. Centred, these are pixels 1 to 3, and at 40 / 4 = 10 thumbnail pixels each the
    // frame runs from 10 to 30.
    shown->SetZoom(1, 2.0 * 200 / 4, 2.0 * 200 / 4, &changed, TRUE, TRUE); // twice the fit
    shown->CenterImage(&changed, FALSE);
    // Asked again because the frame is worked out when the highlight is set; the call above was
    // made while no panel was active.
    thumb->SetHighlight(1);
    const RECT r = thumb->m_navigationFrame;
    // The middle half of the image, in the thumbnail's 40 x 40 view.
    EXPECT_NEAR(r.left, 10, 1);
    EXPECT_NEAR(r.right, 30, 1);
    EXPECT_NEAR(r.top, 10, 1);
    EXPECT_NEAR(r.bottom, 30, 1);
    thumb->SetHighlight(0);
    EXPECT_EQ(thumb->m_navigationFrame.right, 0);
    // The active panel is application-wide, so it is released before view is destroyed at the end
    // of the test.
    AppActive().SetActivePanel(nullptr);
}

// SetImages matches tiles by image: an image that stays keeps its tile object with all settings,
// and just the difference is removed or created. AddImagesFrom goes further and brings the
// display, the annotations and the region of the other panel's tile along.
TEST(CImagePanelTiles, SetImagesKeepsTheTilesOfImagesThatStay)
{
    QWidget host;
    CPanelTestStudy open("study", { 5 });
    const auto images = open.Images(0);
    std::unique_ptr<CImagePanel> panel(CImagePanel::CreateWithViewStates(
        nullptr, &host, { images[0], images[1], images[2] }, 1, 0));
    ASSERT_NE(panel, nullptr);
    CImageTile* kept = panel->GetTiles()[1];
    // Marks the tile, so that a new one made for the same image could be told from it.
    kept->SetLightSettingName("kept");
    // 1 stays (now last), 0 and 2 go, 3 and 4 come.
    EXPECT_EQ(panel->SetImages({ images[3], images[4], images[1] }), 0);
    ASSERT_EQ(panel->GetTiles().size(), 3u);
    EXPECT_EQ(panel->GetTiles()[2], kept);
    EXPECT_EQ(kept->GetLightSettingName(), "kept");
    EXPECT_EQ(panel->GetTiles()[0]->GetImage(), images[3]);
    // Image 1 was current at place 1 and is current at place 2 now: the index follows the image,
    // not the number.
    EXPECT_EQ(panel->GetCurrentIndex(), 2); // the current image is still current
    EXPECT_EQ(panel->SetImages({ images[1] }), -2);

    // Another panel's images come with their display.
    std::unique_ptr<CImagePanel> other(
        CImagePanel::CreateWithViewStates(nullptr, &host, { images[1], images[4] }, 0, 0));
    other->GetTiles()[1]->SetLightSettingName("from other");
    other->UseLightWindowLevel(900, 90, TRUE, FALSE, FALSE);
    CImageTile* source = other->GetTiles()[1];
    ASSERT_NE(source->DoCreateAnnotation(kRulerAnnotation, 4, 5, FALSE), nullptr);
    source->SetRoi(2, 3, 12, 14);
    // The other panel has images 1 and 4, but image 1 already has a tile here, so one is added and
    // not two.
    EXPECT_EQ(panel->AddImagesFrom(other.get()), 1);
    ASSERT_EQ(panel->GetTiles().size(), 2u);
    CImageTile* added = panel->GetTiles()[1];
    EXPECT_EQ(added->GetImage(), images[4]);
    EXPECT_EQ(added->m_windowWidth, 900);
    EXPECT_EQ(
        added->GetAnnotationList().FormatAll(FALSE), source->GetAnnotationList().FormatAll(FALSE));
    EXPECT_TRUE(added->m_roiSet);
    EXPECT_TRUE(added->MatchesTile(source));

    // A panel in a cine link group keeps its tiles.
    CLinkGroup* group = CLinkGroupList::Instance().NewGroup(panel.get());
    ASSERT_NE(group, nullptr);
    // The list asks for a different image, yet the call answers 0 and both tiles remain as long as
    // the panel is in the group.
    EXPECT_EQ(panel->SetImages({ images[0] }), 0);
    EXPECT_EQ(panel->GetTiles().size(), 2u);
    // The panel leaves the group before the groups are deleted, so it keeps no pointer to a
    // deleted one. The list is a single instance shared by the tests, hence the clearing.
    panel->SetCineLinkGroup(nullptr);
    CLinkGroupList::Instance().DeleteAll();
}

// The listed tiles are taken out one at a time and put at the end, in the order of the list. For {
// 1, 3, 1 } the tiles go from 0 1 2 3 4 to 0 2 3 4 1, then 0 2 4 1 3 and finally 0 2 4 3 1. An
// empty list changes nothing.
TEST(CImagePanelTiles, ReorderMovesTheListedTilesToTheEndAndKeepsTheCurrentImage)
{
    QWidget host;
    CPanelTestStudy open("study", { 5 });
    const auto images = open.Images(0);
    struct Case {
        std::vector<int> listed; // indexes of images to move, in order
        std::vector<int> order; // image indexes of the tiles afterwards
        int current; // the image current before and after
    };
    const Case cases[] = {
        { { 1, 3 }, { 0, 2, 4, 1, 3 }, 3 },
        { { 3, 1 }, { 0, 2, 4, 3, 1 }, 0 },
        { { 4, 3, 2, 1, 0 }, { 4, 3, 2, 1, 0 }, 2 },
        { {}, { 0, 1, 2, 3, 4 }, 4 },
        // An image listed twice moves twice: it ends where its last listing puts it.
        { { 1, 3, 1 }, { 0, 2, 4, 3, 1 }, 1 },
        { { 0, 4, 0, 4 }, { 1, 2, 3, 0, 4 }, 2 },
    };
    for (const Case& c : cases) {
        std::unique_ptr<CImagePanel> panel(
            CImagePanel::CreateWithViewStates(nullptr, &host, images, c.current, 0));
        ASSERT_NE(panel, nullptr);
        // Confirms the starting point, so that the check after the reordering proves something.
        ASSERT_EQ(panel->GetCurrentImage(), images[size_t(c.current)]);
        std::vector<CDcvImage*> listed;
        for (int i : c.listed)
            listed.push_back(images[size_t(i)]);
        panel->ReorderTiles(listed);
        std::vector<int> order;
        for (CImageTile* tile : panel->GetTiles())
            order.push_back(
                int(std::find(images.begin(), images.end(), tile->GetImage()) - images.begin()));
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(panel->GetCurrentImage(), images[size_t(c.current)]);
        // The index had to move with its image; the first view must already show that tile,
        // without another call to refresh it.
        EXPECT_EQ(panel->GetTileViews().front()->GetTile(), panel->GetCurrentTile());
    }
}

// An image filed out of order is appended to its panel, and its tile moves back to its place
// in the series when the tiles around that place follow the series (images without a tile
// passed over); otherwise nothing moves.
// Positions asked for before and after stay right, and the current image stays current.
TEST(CImagePanelTiles, AnAppendedTileMovesBackToItsPlaceOnlyWhereTheTilesFollowTheSeries)
{
    // In the row "between" the append gives 0 1 2 4 3; the series has 3 before 4, so the tile
    // moves one place forward and the answer is true. An image that is last in the series is
    // already in place after the append, so the answer is false although the order is right.
    QWidget host;
    CPanelTestStudy open("study", { 6 });
    const auto images = open.Images(0);
    struct Case {
        const char* name;
        std::vector<int> tiles; // image indexes of the tiles before the append
        int appended;
        std::vector<int> listed; // the series, in its order
        bool placed;
        std::vector<int> order; // afterwards
    };
    const std::vector<int> series = { 0, 1, 2, 3, 4 };
    const Case cases[] = {
        { "between", { 0, 1, 2, 4 }, 3, series, true, { 0, 1, 2, 3, 4 } },
        { "two back", { 0, 1, 3, 4 }, 2, series, true, { 0, 1, 2, 3, 4 } },
        { "first", { 1, 2, 3, 4 }, 0, series, true, { 0, 1, 2, 3, 4 } },
        { "tiles at the end out of order", { 0, 1, 4, 2 }, 3, series, false, { 0, 1, 4, 2, 3 } },
        { "tile before the place out of order", { 0, 2, 1, 4 }, 3, series, false,
            { 0, 2, 1, 4, 3 } },
        { "a tile of an image not listed", { 0, 1, 5, 4 }, 3, series, false, { 0, 1, 5, 4, 3 } },
        { "image not listed", { 0, 1, 2, 3 }, 5, series, false, { 0, 1, 2, 3, 5 } },
        { "image listed last", { 0, 1, 2, 3 }, 4, series, false, { 0, 1, 2, 3, 4 } },
        // Images filed whose pixels are still coming have no tile yet: passed over.
        { "between, past images without tiles", { 0, 2, 4 }, 3, { 0, 1, 2, 3, 4, 5 }, true,
            { 0, 2, 3, 4 } },
        { "first, past an image without a tile", { 2, 3 }, 0, { 0, 1, 2, 3 }, true,
            { 0, 2, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CDcvImage*> tiled;
        for (int i : c.tiles)
            tiled.push_back(images[size_t(i)]);
        // The current tile is the last one, so a tile moved in before it shifts it by one: in
        // "between", image 4 goes from index 3 to 4. An index left unchanged would make another
        // image current.
        const int current = c.tiles.back(); // scrolled to the end, where the tile comes in
        std::unique_ptr<CImagePanel> panel(CImagePanel::CreateWithViewStates(
            nullptr, &host, tiled, int(c.tiles.size()) - 1, 0));
        ASSERT_NE(panel, nullptr);
        // Asking for every image before the append makes an outdated position show up in the
        // checks below.
        for (CDcvImage* image : images)
            panel->IndexOfImage(image); // the table holds every tile
        panel->AddImage(images[size_t(c.appended)]);
        std::vector<CDcvImage*> listed;
        for (int i : c.listed)
            listed.push_back(images[size_t(i)]);
        EXPECT_EQ(panel->PlaceAppendedTile(listed), c.placed);
        std::vector<int> order;
        const std::vector<CImageTile*>& tiles = panel->GetTiles();
        for (CImageTile* tile : tiles)
            order.push_back(
                int(std::find(images.begin(), images.end(), tile->GetImage()) - images.begin()));
        EXPECT_EQ(order, c.order);
        // Runs over all images of the study, including those without a tile, which must give -1
        // both before and after the move.
        for (CDcvImage* image : images) {
            auto it = std::find_if(tiles.begin(), tiles.end(),
                [image](const CImageTile* tile) { return tile->GetImage() == image; });
            EXPECT_EQ(panel->IndexOfImage(image), it == tiles.end() ? -1 : int(it - tiles.begin()));
        }
        EXPECT_EQ(panel->GetCurrentImage(), images[size_t(current)]);
        EXPECT_EQ(panel->GetTileViews().front()->GetTile(), panel->GetCurrentTile());
    }
}

// A long series looks its positions up in a table: after every change of the tiles each image
// is found where a walk over the tiles finds its first tile.
TEST(CImagePanelTiles, PositionsInALongSeriesFollowEveryChangeOfTheTiles)
{
    QWidget host;
    CPanelTestStudy open("study", { 40 });
    const auto images = open.Images(0);
    ASSERT_EQ(images.size(), 40u);
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(nullptr, &host, images, 0, 0));
    ASSERT_NE(panel, nullptr);
    // Takes the plain walk as the truth and compares two answers with it: the position, and
    // whether the image is shown at all. BOOL is compared with FALSE first to get a real bool.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const std::vector<CImageTile*>& tiles = panel->GetTiles();
        for (CDcvImage* image : images) {
            auto it = std::find_if(tiles.begin(), tiles.end(),
                [image](const CImageTile* tile) { return tile->GetImage() == image; });
            const int walked = it == tiles.end() ? -1 : int(it - tiles.begin());
            EXPECT_EQ(panel->IndexOfImage(image), walked);
            EXPECT_EQ(panel->ShowsImage(image) != FALSE, walked >= 0);
        }
    };
    check("made");
    panel->ReorderTiles(std::vector<CDcvImage*>(images.rbegin(), images.rend()));
    check("reversed");
    // After the reversal place 7 holds image 39 - 7 = 32. It must now give -1, and the images
    // behind it each move up by one.
    delete panel->GetTiles()[7]; // a tile leaves its panel as it goes
    check("a tile deleted");
    // The new tile goes to the end, while image 3 still has its earlier one at place 35. The
    // position must remain that of the first tile and not become that of the newest.
    panel->AddImage(images[3]);
    check("a second tile of an image");
    panel->RemoveImages({ images[20], images[5] });
    check("images moved to the front");
    // Images 0 to 9 lose their tiles and must give -1, while image 32, deleted above, gets a tile
    // again.
    panel->SetImages(std::vector<CDcvImage*>(images.begin() + 10, images.end()));
    check("a part of the series");
}

// Tiles leave a panel one by one from either end as its document closes, and arrive at its end
// as a series is filed, with positions asked between every two changes; an image with two
// tiles is found at the first of them.
TEST(CImagePanelTiles, PositionsFollowTilesComingAndGoingOneByOne)
{
    // Changes at both ends alternate with questions about positions. The first tile leaving shifts
    // all other positions by one, the last one leaving shifts none, and an image with two tiles
    // must survive the loss of either.
    QWidget host;
    CPanelTestStudy open("study", { 8 });
    const auto images = open.Images(0);
    ASSERT_EQ(images.size(), 8u);
    std::unique_ptr<CImagePanel> panel(CImagePanel::CreateWithViewStates(
        nullptr, &host, std::vector<CDcvImage*>(images.begin(), images.begin() + 4), 0, 0));
    ASSERT_NE(panel, nullptr);
    auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        const std::vector<CImageTile*>& tiles = panel->GetTiles();
        for (CDcvImage* image : images) {
            auto it = std::find_if(tiles.begin(), tiles.end(),
                [image](const CImageTile* tile) { return tile->GetImage() == image; });
            EXPECT_EQ(panel->IndexOfImage(image), it == tiles.end() ? -1 : int(it - tiles.begin()));
        }
    };
    auto add = [&](int image) {
        panel->AddImage(images[size_t(image)]);
        check("adding " + std::to_string(image));
    };
    // The tile list is read from the panel for each deletion, because a deleted tile removes
    // itself from that list.
    auto dropFront = [&]() {
        delete panel->GetTiles().front();
        check("deleting the first tile");
    };
    auto dropBack = [&]() {
        delete panel->GetTiles().back();
        check("deleting the last tile");
    };
    check("made");
    for (int image : { 4, 5, 0, 6, 5 }) // 0 1 2 3 4 5 0 6 5
        add(image);
    dropFront(); // image 0 is found at its second tile
    dropBack(); // image 5 keeps its first tile
    dropBack(); // 1 2 3 4 5 0
    add(7);
    dropFront();
    dropFront();
    dropBack(); // 3 4 5 0
    add(1);
    // The tiles are 3 4 5 0 1 here. Deleting the third removes image 5 and moves images 0 and 1
    // forward by one.
    delete panel->GetTiles()[2];
    check("deleting a tile in the middle");
    // Ends because each deletion shortens the panel's own list. The last round asks for positions
    // in an empty panel, where every image must give -1.
    while (!panel->GetTiles().empty())
        dropFront();
    // Image 2 now has two tiles at 0 and 1. When the first goes, the second becomes its position
    // 0; when that goes as well, the answer is -1 again.
    add(2);
    add(2);
    dropFront();
    dropBack();
}

// A tile has a rectangle only while a view shows it: three views in 302 pixels hold tiles 0 to 2,
// so tile 3 has none, and neither has a null tile. The second half checks for four kinds whether
// dragging needs a modifier key.
TEST(CImagePanelTiles, TileRectsAndDragModifiersFollowTheLayoutAndKind)
{
    QWidget host;
    host.resize(302, 100);
    CPanelTestStudy open("study", { 4 });
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(nullptr, &host, open.Images(0), 0, 0));
    ASSERT_NE(panel, nullptr);
    panel->SetTileMode(3, 1, 0, TRUE, FALSE);
    panel->LayoutTileViews(302, 100);
    RECT r {};
    ASSERT_TRUE(panel->GetTileRect(panel->GetTiles()[1], &r));
    EXPECT_EQ(r.left, 101);
    EXPECT_EQ(r.right, 200);
    EXPECT_FALSE(panel->GetTileRect(panel->GetTiles()[3], &r)); // past the shown views
    EXPECT_FALSE(panel->GetTileRect(nullptr, &r));

    const struct {
        int kind;
        BOOL needs;
    } kinds[] = { { 1, FALSE }, { 2, TRUE }, { 3, TRUE }, { 12, FALSE } };
    for (const auto& k : kinds) {
        panel->SetKind(k.kind);
        EXPECT_EQ(panel->NeedsModifierToDrag(), k.needs) << k.kind;
    }
    panel->SetKind(3);
}

// A panel enters the application's list when it is created and leaves it when it is destroyed;
// adding it a second time must not list it twice.
TEST(CImagePanelTiles, ApplicationListsEveryImagePanelOnce)
{
    QWidget host;
    CPanelTestStudy open("study", { 2 });
    auto listed = [](const CImagePanel* p) {
        return std::count(
            AppViews().GetImagePanels().begin(), AppViews().GetImagePanels().end(), p);
    };
    CImagePanel* raw = nullptr;
    {
        std::unique_ptr<CImagePanel> panel(
            CImagePanel::CreateWithViewStates(nullptr, &host, open.Images(0), 0, 0));
        raw = panel.get();
        EXPECT_EQ(listed(raw), 1);
        AppViews().AddImagePanel(raw);
        EXPECT_EQ(listed(raw), 1);
    }
    // The panel is gone by now. The pointer serves as a value to search for and is not followed.
    EXPECT_EQ(listed(raw), 0);
}

// The kind follows from where the panel sits: within a card it is the card's kind, 12 here, and
// with a grid page as owner it is 3. The change to an image view also stores the zoom mode and
// offset of each tile, which the test reads from the first one.
TEST(CImagePanelTiles, CardsGiveTheirKindAndImageViewsKeepTheTilesGeometry)
{
    CPanelTestStudy open("study", { 2 });
    CCardPanel card(12, ' ');
    // A child on the stack has to be declared after its parent: it is then destroyed first and
    // takes itself off the parent, which would otherwise delete it.
    QWidget inside(&card);
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(nullptr, &inside, open.Images(0), 0, 0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetCardPanel(), &card);
    EXPECT_EQ(panel->GetMainFrame(), nullptr);
    EXPECT_EQ(panel->UpdateKind(), 12);

    // Into a grid page: an image view, whose tiles keep their zoom and position.
    CGridPage page;
    ASSERT_TRUE(page.Create(400, 300, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0));
    panel->SetOwner(&page);
    EXPECT_EQ(panel->UpdateKind(), 3);
    CImageTile* tile = panel->GetTiles()[0];
    EXPECT_TRUE(tile->m_geometryKept);
    EXPECT_EQ(tile->m_keptZoomMode, tile->m_zoomMode);
    EXPECT_EQ(tile->m_keptOffsetX, tile->m_offsetX);

    // A tile leaving its print placement takes its stored zooms and shared offsets again.
    int changed = 0;
    tile->SetZoom(1, 3.0, 3.0, &changed, FALSE, TRUE);
    tile->m_printSetup = TRUE;
    // Moved 40 away from the shared offset, so that the reset has something to undo.
    tile->m_offsetX = tile->m_sharedOffsetX + 40;
    panel->ResetTileLayouts();
    EXPECT_FALSE(tile->m_printSetup);
    EXPECT_EQ(tile->m_zoomMode, 1);
    EXPECT_DOUBLE_EQ(tile->m_storedZoomX, 3.0);
    EXPECT_EQ(tile->m_offsetX, tile->m_sharedOffsetX);
    // The page was declared after the panel and is destroyed before it, so the panel must let go
    // of its owner here.
    panel->SetOwner(nullptr);
}

// SaveFullScreenLayout stores the layout, and EndFullScreen applies it and forgets it. A second
// EndFullScreen therefore finds nothing and must leave the 2 x 1 layout alone instead of applying
// 1 x 1 again.
TEST(CImagePanelTiles, LeavingFullScreenBringsTheEarlierTileLayoutBack)
{
    QWidget host;
    host.resize(200, 200);
    CPanelTestStudy open("study", { 4 });
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(nullptr, &host, open.Images(0), 0, 0));
    ASSERT_NE(panel, nullptr);
    // A tile command shown full screen remembers the layout it replaced.
    panel->SaveFullScreenLayout(1, 1, 0);
    panel->SetTileMode(2, 2, 0, TRUE, FALSE);
    ASSERT_EQ(panel->GetTileViews().size(), 4u);
    panel->EndFullScreen();
    EXPECT_EQ(panel->GetColumns(), 1);
    EXPECT_EQ(panel->GetRows(), 1);
    EXPECT_EQ(panel->GetTileViews().size(), 1u);
    EXPECT_FALSE(panel->HasFullScreenLayout());
    // Without one remembered, the layout stays.
    panel->SetTileMode(2, 1, 0, TRUE, FALSE);
    panel->EndFullScreen();
    EXPECT_EQ(panel->GetColumns(), 2);
}
