// A tile's region of interest and rubber band, and its display saved, taken over and compared
// as a view state.
#include "WideTestImages.h"
#include "support/DecimalCommaLocale.h"

#include "annotations/Annotation.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "support/StubViewerHost.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Puts real tiles through regions, rubber bands and view states and checks the fields and text
// they end with. Each test takes its images from the fixture and builds its own panels, so several
// tiles can show one image while region, zoom and window stay with the tile. A view state is made
// either by formatting a tile to text and parsing it, or by capturing a tile directly;
// ApplyViewState then puts it on a second tile and MatchesViewState compares. The installed viewer
// stub is shared by the whole program, so tests that alter it first put a Keep on the setting.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right)
        + " " + std::to_string(r.bottom);
}

// Keeps an application setting for the length of a test.
template <class T> struct Keep {
    // The saved value is read here, so a Keep has to be built before the test changes the setting.
    explicit Keep(T& value)
        : m_value(value)
        , m_saved(value)
    {
    }
    // An ASSERT that fails returns from the test early; restoring in the destructor covers that
    // way out too, so the next test doesn't inherit the setting.
    ~Keep() { m_value = m_saved; }
    // A reference to the setting itself, which therefore has to outlive the Keep.
    T& m_value;
    T m_saved;
};

// A study with one series of 400 x 200 images.
class CTileDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GoogleTest builds a new fixture for each test, so the study and its images start afresh
        // each time.
        m_images = tiletest::AttachWideImages(m_study, "display", "1.2.19", "d");
    }

    // A tile of the first image in a panel of the kind, in a view of the size.
    static CImageTile* TileIn(CImagePanel& panel, CDcvImage* image, int width, int height)
    {
        panel.SetTileSize(width, height);
        CImageTile* tile = panel.AddImage(image);
        // A null tile is passed on to the caller, which can then fail with an ASSERT instead of
        // crashing here.
        if (tile)
            tile->SetViewSize(width, height);
        return tile;
    }

    CDcvStudy m_study;
    // Plain pointers that the fixture never deletes; tests use the first two and also loop over
    // them all.
    std::vector<CDcvImage*> m_images;
};

} // namespace

// SetRoi is given raw corners and must leave a region of at least one pixel inside the image,
// without changing the zoom. The same call sets different flags by panel kind and zoom mode, which
// the second half covers.
TEST_F(CTileDisplayTest, RegionStaysInsideTheImageAndCropsAtTheCurrentScale)
{
    struct Case {
        RECT asked;
        RECT region;
    };
    // On the 400 pixel wide image, 405 to 409 lies wholly outside: the left edge is held at 399,
    // the last column, and the right edge at 400, leaving one column. For 50 to 40 the left edge
    // stays and the right becomes 51.
    const Case cases[] = {
        { { 10, 10, 10, 30 }, { 10, 10, 11, 30 } }, // narrower than a pixel
        { { 50, 60, 40, 50 }, { 50, 60, 51, 61 } }, // ends before it starts
        { { -5, -5, 1000, 1000 }, { 0, 0, 400, 200 } },
        { { 405, 3, 409, 8 }, { 399, 3, 400, 8 } }, // beyond the right edge
        { { 100, 50, 300, 150 }, { 100, 50, 300, 150 } },
    };
    for (const Case& c : cases) {
        CImagePanel panel(3);
        CImageTile* tile = TileIn(panel, m_images[0], 400, 400);
        ASSERT_NE(tile, nullptr);
        // Read before SetRoi, because the crop must keep whatever zoom the tile had when it was
        // added.
        const double zoom = tile->m_zoomX;
        tile->SetRoi(int(c.asked.left), int(c.asked.top), int(c.asked.right), int(c.asked.bottom));
        EXPECT_TRUE(SameRect(tile->m_roi, c.region))
            << Text(c.asked) << " gave " << Text(tile->m_roi);
        EXPECT_TRUE(tile->m_roiSet);
        EXPECT_TRUE(tile->m_clipActive);
        EXPECT_EQ(tile->m_zoomMode, 1);
        EXPECT_DOUBLE_EQ(tile->m_zoomX, zoom) << Text(c.asked);
    }
    // A thumbnail keeps showing the whole image; a true-shape zoom stays true-shape.
    CImagePanel thumbnails(1);
    CImageTile* thumbnail = TileIn(thumbnails, m_images[0], 100, 100);
    thumbnail->SetRoi(10, 10, 50, 50);
    EXPECT_TRUE(thumbnail->m_roiSet);
    EXPECT_FALSE(thumbnail->m_clipActive);
    CImagePanel view(3);
    CImageTile* trueShape = TileIn(view, m_images[0], 400, 400);
    // The mode is set directly on the field. SetRoi then turns 2 into 3, where the ordinary tiles
    // above end with 1.
    trueShape->m_zoomMode = 2;
    trueShape->SetRoi(10, 10, 50, 50);
    EXPECT_EQ(trueShape->m_zoomMode, 3);

    trueShape->ClearRoi(TRUE);
    EXPECT_FALSE(trueShape->m_roiSet);
    EXPECT_FALSE(trueShape->m_clipActive);
    // A cleared region is the full image rectangle, not an empty one, so m_roiSet is what tells
    // whether a region was chosen.
    EXPECT_TRUE(SameRect(trueShape->m_roi, RECT { 0, 0, 400, 200 }));
}

// Records the rectangles the tile invalidates and compares them with the displayed clip rectangle
// before and after each new region.
TEST_F(CTileDisplayTest, ANewRegionRepaintsOnlyWhatChanged)
{
    Keep<BOOL> letters(InstalledViewerStub().showOrientation); // no cube: the stub shows none
    CImagePanel panel(3);
    CImageTile* tile = TileIn(panel, m_images[0], 400, 400);
    tile->SetRoi(100, 50, 300, 150);
    std::vector<RECT> repainted;
    // Installed after the first SetRoi, so the repaint of that setup isn't recorded.
    tile->m_invalidateHook = [&](const RECT& r) { repainted.push_back(r); };

    struct Case {
        const char* name;
        BOOL letters;
        RECT region;
        bool whole;
    };
    // The order matters, as each case starts from the region the one before it left. The last one
    // only moves the left and top edges of 310, 160, 390, 190 outwards, so the regions overlap and
    // the whole repaint comes with the letters being shown.
    const Case cases[] = {
        { "the left edge moves in", FALSE, { 150, 50, 300, 150 }, false },
        { "the region grows to the left again", FALSE, { 100, 50, 300, 150 }, false },
        { "a region elsewhere", FALSE, { 310, 160, 390, 190 }, true },
        { "orientation letters shown", TRUE, { 300, 150, 390, 190 }, true },
    };
    for (const Case& c : cases) {
        InstalledViewerStub().showOrientation = c.letters;
        // The clip rectangle is in view coordinates and follows the region, so the old one has to
        // be read before SetRoi.
        const RECT before = tile->GetDisplayedClipRect();
        repainted.clear();
        tile->SetRoi(
            int(c.region.left), int(c.region.top), int(c.region.right), int(c.region.bottom));
        const RECT after = tile->GetDisplayedClipRect();
        if (c.whole) {
            ASSERT_EQ(repainted.size(), 1u) << c.name;
            // The whole view is 400 x 400, taller than the 200 rows of the image, so the area
            // outside the image is repainted too.
            EXPECT_TRUE(SameRect(repainted[0], RECT { 0, 0, 400, 400 })) << c.name;
            continue;
        }
        // One strip between the old and the new left edge.
        const RECT strip { std::min(before.left, after.left), before.top,
            std::max(before.left, after.left), before.bottom };
        ASSERT_EQ(repainted.size(), 1u) << c.name;
        EXPECT_TRUE(SameRect(repainted[0], strip)) << c.name << ": " << Text(repainted[0]);
    }
    // The hook refers to the local vector, which is destroyed before the panel, so it is removed
    // while both still exist.
    tile->m_invalidateHook = nullptr;
}

// The band is dragged on the first tile only, and the result is checked on all tiles of the panel.
// Cursor mode 5 crops; mode 0 draws the same band but leaves the regions unset.
TEST_F(CTileDisplayTest, ACropBandGrowsToItsLeastSizeAndCropsEveryTile)
{
    Keep<int> mode(InstalledViewerStub().cursorMode);
    for (int cursorMode : { 5, 0 }) {
        InstalledViewerStub().cursorMode = cursorMode;
        // A new panel for each mode, so regions set under mode 5 can't show up under mode 0.
        CImagePanel panel(3);
        panel.SetTileSize(400, 400);
        for (CDcvImage* image : m_images)
            panel.AddImage(image)->SetViewSize(400, 400);
        CImageTile* tile = panel.GetTiles()[0];
        tile->BandStart(POINT { 100, 150 });
        EXPECT_TRUE(tile->m_bandActive);
        tile->BandMove(POINT { 105, 152 });
        const RECT band = tile->BandEnd();
        EXPECT_FALSE(tile->m_bandActive);
        // The drag covers only 5 x 2 pixels. Each side grows to 20 from the starting corner: 100 +
        // 20 = 120 and 150 + 20 = 170.
        EXPECT_TRUE(SameRect(band, RECT { 100, 150, 120, 170 })) << Text(band);
        for (CImageTile* each : panel.GetTiles()) {
            EXPECT_EQ(each->m_roiSet, cursorMode == 5 ? TRUE : FALSE) << cursorMode;
            if (cursorMode == 5) {
                // Each tile converts the band with its own mapping, so the expected region is
                // worked out per tile.
                EXPECT_TRUE(SameRect(each->m_roi, each->ViewRectToImage(band, TRUE)))
                    << Text(each->m_roi);
            }
        }
    }
}

// Takes a state through text from a 600 x 400 view to one of half that size, then shows that
// single changes to a matching tile are noticed.
TEST_F(CTileDisplayTest, AStateTakenOverInASmallerViewMatchesAndKeepsTheCentre)
{
    // Numbers in the state text keep a full stop whatever the locale.
    auto comma = std::make_unique<DecimalCommaLocale>();
    // Worked out while the locale object still exists; it tells in failure messages whether the
    // decimal comma was really in force.
    const char* locale = comma->Active() ? " (decimal-comma locale)" : " (C locale only)";

    CImagePanel panel(3);
    CImageTile* tile = TileIn(panel, m_images[0], 600, 400);
    int changed = 0;
    tile->SetOrientation(1, &changed, TRUE);
    tile->SetZoom(1, 2, 2, &changed, TRUE, TRUE);
    tile->PanBy(30, -20, &changed, FALSE);
    tile->SetLight(400, 40, 0, 0, &changed, TRUE);
    tile->SetRoi(50, 20, 300, 180);
    // The zoom and pan are saved before the text is formatted; the centre change further down does
    // the same after its pan.
    tile->SaveZoomState();
    ASSERT_NE(tile->CreateAnnotation(kRulerAnnotation, 60, 40), nullptr);
    ASSERT_NE(tile->CreateAnnotation(kAngleAnnotation, 120, 90), nullptr);
    const std::string text = tile->FormatViewState();

    CImageViewState state(m_images[0]);
    const BOOL parsed = state.Parse(text.c_str());
    CImagePanel other(3);
    CImageTile* copy = TileIn(other, m_images[0], 300, 200);
    copy->ApplyViewState(&state, &changed);
    // The locale has to last through formatting, parsing and applying, since each may handle
    // numbers; the checks then run under the usual one.
    comma.reset();
    ASSERT_TRUE(parsed) << text;

    EXPECT_TRUE(tile->MatchesViewState(&state)) << locale;
    EXPECT_TRUE(copy->MatchesViewState(&state)) << locale;
    EXPECT_TRUE(copy->MatchesTile(tile)) << locale;
    EXPECT_EQ(copy->GetCenterPoint().x, tile->GetCenterPoint().x) << locale;
    EXPECT_EQ(copy->GetCenterPoint().y, tile->GetCenterPoint().y) << locale;
    EXPECT_EQ(copy->GetAnnotationList().FormatAll(TRUE), tile->GetAnnotationList().FormatAll(TRUE));
    EXPECT_TRUE(SameRect(copy->m_roi, tile->m_roi));

    // Each part of the display counts: one change and the state no longer matches.
    struct Change {
        const char* name;
        void (*apply)(CImageTile*);
    };
    // The changes are small: width 401 against 400, right edge 301 against 300. The lambdas
    // capture nothing, which lets them be stored as plain function pointers.
    const Change changes[] = {
        { "window",
            [](CImageTile* t) {
                int c = 0;
                t->SetWindow(401, &c, FALSE);
            } },
        { "greyscale",
            [](CImageTile* t) {
                int c = 0;
                t->SetGreyscale(1, &c, FALSE);
            } },
        { "region", [](CImageTile* t) { t->SetRoi(50, 20, 301, 180); } },
        { "annotation", [](CImageTile* t) { t->GetAnnotationList().ToggleShowIndexAt(0); } },
        { "centre",
            [](CImageTile* t) {
                int c = 0;
                t->PanBy(4, 0, &c, FALSE);
                t->SaveZoomState();
            } },
        { "zoom",
            [](CImageTile* t) {
                int c = 0;
                t->SetZoom(1, 3, 3, &c, TRUE, TRUE);
            } },
    };
    for (const Change& c : changes) {
        CImagePanel again(3);
        CImageTile* fresh = TileIn(again, m_images[0], 300, 200);
        fresh->ApplyViewState(&state, &changed);
        // A new tile has to match first, so that the mismatch below can only come from the one
        // change and not from an earlier one.
        ASSERT_TRUE(fresh->MatchesViewState(&state)) << c.name;
        c.apply(fresh);
        EXPECT_FALSE(fresh->MatchesViewState(&state)) << c.name;
    }
}

// With stretch mode 0 the kept zoom and offset are left out of the comparison, while orientation
// and image still count.
TEST_F(CTileDisplayTest, FittedTilesMatchWhateverZoomTheStateKept)
{
    CImagePanel panel(3);
    CImageTile* tile = TileIn(panel, m_images[0], 400, 400);
    CImageViewState state(m_images[0]);
    ASSERT_TRUE(state.CaptureFrom(tile));
    ASSERT_EQ(state.m_stretchMode, 0);
    // The changes add up: the state still matches with zoom 3.5 and an offset 17 off, and fails
    // once the orientation differs as well.
    state.m_zoomX = state.m_zoomY = 3.5;
    state.m_offsetX += 17;
    EXPECT_TRUE(tile->MatchesViewState(&state));
    state.m_orientation = 2;
    EXPECT_FALSE(tile->MatchesViewState(&state));
    // Another image never matches.
    CImageViewState other(m_images[1]);
    other.CaptureFrom(panel.AddImage(m_images[1]));
    EXPECT_FALSE(tile->MatchesViewState(&other));
}

// A state can carry a preset name beside a window that was changed since. Applying it keeps the
// window and drops the name unless the width and centre are those of the preset.
TEST_F(CTileDisplayTest, APresetNameGoesWhenItNoLongerMatchesTheWindow)
{
    CImagePanel panel(3);
    CImageTile* tile = TileIn(panel, m_images[0], 400, 400);
    int width = 0, centre = 0;
    ASSERT_TRUE(tile->GetPresetWindow("Initial", &width, &centre));
    struct Case {
        int window;
        std::string name;
    };
    // Only the width varies: the preset's own width keeps "Initial", 10 more gives an empty name.
    for (const Case& c : { Case { width, "Initial" }, Case { width + 10, "" } }) {
        CImageViewState state(m_images[0]);
        ASSERT_TRUE(state.CaptureFrom(tile));
        state.m_presetName = "Initial";
        state.m_windowWidth = c.window;
        state.m_windowCentre = centre;
        CImagePanel other(3);
        CImageTile* copy = TileIn(other, m_images[0], 400, 400);
        copy->ApplyViewState(&state, nullptr);
        EXPECT_EQ(copy->m_windowWidth, c.window);
        EXPECT_EQ(copy->GetLightSettingName(), c.name) << c.window;
    }
}

// A display width of 0 leaves nothing to take a centre ratio from, so the text has to carry one
// half for both axes.
TEST_F(CTileDisplayTest, StateTextOfATileWithoutDisplayHasTheCentreAtHalf)
{
    CImagePanel panel(3);
    CImageTile* tile = TileIn(panel, m_images[0], 400, 400);
    tile->m_displayWidth = 0;
    CImageViewState state(m_images[0]);
    ASSERT_TRUE(state.Parse(tile->FormatViewState().c_str()));
    EXPECT_DOUBLE_EQ(state.m_midrateX, 0.5);
    EXPECT_DOUBLE_EQ(state.m_midrateY, 0.5);

    // A print tile takes the view size of the state as where it was printed from.
    CImagePanel print(8);
    CImageTile* printed = TileIn(print, m_images[0], 200, 200);
    CImageViewState from(m_images[0]);
    ASSERT_TRUE(from.CaptureFrom(tile));
    printed->ApplyViewState(&from, nullptr);
    EXPECT_TRUE(printed->m_printSetup);
    // The printed tile's own view is 200 x 200; the 400 comes from the captured tile's view, which
    // stays valid although its display width is 0.
    EXPECT_EQ(printed->m_sourceViewWidth, 400);
    EXPECT_EQ(printed->m_sourceViewHeight, 400);
}
