// Grid layouts of the monitors' pages by kind, monitor letters and orientation, the chain of
// cells across monitors, and the fixed step tables.
#include "app/AppLayouts.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppMonitors.h"
#include "app/AppSettings.h"
#include "app/AppViews.h"
#include "app/ModalitySettings.h"
#include "app/MonitorInfo.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "viewer/GridPage.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <set>

namespace
{

// Each test drives the application-wide objects directly, so what it sets outlives it. TearDown
// puts back the layout and modality settings these tests change most; a test that changes anything
// else must restore it itself, as the monitor letters test does.
class CQBAppGridLayoutTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppSettings().m_debugLayout.clear();
        AppModality().m_currentModality = 0;
        AppModality().m_modalityTables = CModalitySettings();
        AppModality().m_thumbSize = 64;
    }
    // Landscape screens side by side.
    static BOOL Start(int screens)
    {
        AppMainFrames().m_testScreens.clear();
        // Screen i begins where screen i - 1 ends: for i = 1 both rectangles run from x = 1280 to
        // 2560. The second rectangle is 40 pixels shorter (984 against 1024).
        for (int i = 0; i < screens; ++i)
            AppMainFrames().m_testScreens.push_back({ RECT { 1280 * i, 0, 1280 * (i + 1), 1024 },
                RECT { 1280 * i, 0, 1280 * (i + 1), 984 } });
        return AppMainFrames().CreateMainFrames(TRUE);
    }
    static CGridPage* Page(int monitor)
    {
        CQBMainFrm* frame = AppMainFrames().GetMainFrame(monitor);
        // Null when the monitor has no frame or the frame has no client. Most callers use the
        // result unchecked, which is why they assert Start first.
        return frame && frame->GetClient() ? frame->GetClient()->GetPage() : nullptr;
    }
    // Columns and rows of a regular grid page, by the cells' distinct left and top edges.
    static std::pair<int, int> Shape(CGridPage* page)
    {
        // A set keeps each edge once, so twelve cells in 4 columns and 3 rows give 4 lefts and 3
        // tops. This holds only while the cells of a column share their left edge and those of a
        // row their top edge.
        std::set<LONG> lefts;
        std::set<LONG> tops;
        for (CPageCell* cell : page->GetCells()) {
            lefts.insert(cell->GetWindowRect().left);
            tops.insert(cell->GetWindowRect().top);
        }
        return { static_cast<int>(lefts.size()), static_cast<int>(tops.size()) };
    }
};

} // namespace

TEST_F(CQBAppGridLayoutTest, KindsGiveTheirColumnsAndRowsByOrientation)
{
    ASSERT_TRUE(Start(1));
    struct Case {
        int kind;
        const char* orientation;
        int columns;
        int rows;
    } const cases[] = {
        { 1, "", 1, 1 }, { 2, "", 2, 1 }, { 2, "P", 1, 2 }, { 5, "p", 2, 2 }, { 6, "P", 2, 3 },
        { 8, "", 4, 3 }, { 8, "P", 3, 4 }, { 8, "l", 4, 3 }, { 9, "P", 4, 4 },
        { 11, "", 1, 1 }, // a single monitor: one cell
    };
    // The cases run in order on the same page, and the check after the loop reads the kind left by
    // the last one. Keep the kind 11 case at the end when adding others.
    for (const Case& c : cases) {
        AppSettings().m_debugLayout = c.orientation;
        AppViews().ApplyGridLayout(c.kind, 0);
        CGridPage* page = Page(0);
        ASSERT_NE(page, nullptr);
        // Shape alone would not notice a missing cell: a 2 by 2 page with three cells still has
        // two lefts and two tops. The count closes that gap.
        EXPECT_EQ(page->GetCells().size(), static_cast<std::size_t>(c.columns * c.rows))
            << c.kind << c.orientation;
        EXPECT_EQ(Shape(page), std::make_pair(c.columns, c.rows)) << c.kind << c.orientation;
    }
    // Kind 11 on one monitor is kept as kind 1.
    EXPECT_EQ(AppViews().m_gridKind, 1);
}

// The grid the dialog stored is the grid shown the first time, whether or not the modality had
// a kind of its own before.
TEST_F(CQBAppGridLayoutTest, CustomKindTakesTheCountsTheDialogStored)
{
    ASSERT_TRUE(Start(1));
    const int ct = CAppModality::ModalityIndex("CT");
    for (const int ownKind : { 0, 5 }) {
        // Applying kind 10 writes it into the modality's table, so the tables start afresh each
        // turn; otherwise the second turn would not begin from its own kind alone.
        AppModality().m_modalityTables = CModalitySettings();
        AppModality().m_currentModality = ct;
        AppModality().m_modalityTables.gridMode[ct] = ownKind;
        AppLayouts().SetGridLayoutSetting(3, 2);
        AppViews().ApplyGridLayout(10, 0);
        EXPECT_EQ(Shape(Page(0)), std::make_pair(3, 2)) << ownKind;
        EXPECT_EQ(AppModality().m_modalityTables.gridMode[ct], 10) << ownKind;
    }
}

TEST_F(CQBAppGridLayoutTest, CustomKindTakesTheModalitysCounts)
{
    ASSERT_TRUE(Start(1));
    const int ct = CAppModality::ModalityIndex("CT");
    AppModality().m_currentModality = ct;
    AppModality().m_modalityTables.gridMode[ct] = 5; // the modality has a kind of its own
    AppLayouts().SetGridLayoutSetting(3, 2);
    int columns = 0;
    int rows = 0;
    // Reading the counts back before the layout tells a fault in storing them from one in applying
    // them.
    AppLayouts().GetGridLayoutSetting(&columns, &rows);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 2);
    AppViews().ApplyGridLayout(10, 0);
    EXPECT_EQ(Shape(Page(0)), std::make_pair(3, 2));
    // The modality keeps its own kind; kind 0 then leaves the page alone.
    EXPECT_EQ(AppModality().m_modalityTables.gridMode[ct], 10);
    // Kind 0 is recorded as the current kind, yet the page keeps the 3 * 2 = 6 cells of the layout
    // before it.
    AppViews().ApplyGridLayout(0, 0);
    EXPECT_EQ(AppViews().m_gridKind, 0);
    EXPECT_EQ(Page(0)->GetCells().size(), 6u);
}

TEST_F(CQBAppGridLayoutTest, TileAcrossMonitorsChainsTheMarkedMonitorsCells)
{
    ASSERT_TRUE(Start(3));
    // Two cells on each monitor first, so that the middle one's count shows later whether kind 11
    // passed it by.
    AppViews().ApplyGridLayout(2, 15);
    AppMonitors().SetMonitorMark(1, 0);
    AppViews().ApplyGridLayout(11, 15);
    CPageCell* first = Page(0)->GetCells().front();
    CPageCell* third = Page(2)->GetCells().front();
    ASSERT_EQ(Page(0)->GetCells().size(), 1u);
    ASSERT_EQ(Page(2)->GetCells().size(), 1u);
    // The unmarked middle monitor keeps its two cells, out of the chain.
    ASSERT_EQ(Page(1)->GetCells().size(), 2u);
    // The chain steps over the middle monitor, from the first straight to the third, and ends
    // there instead of closing into a ring.
    EXPECT_EQ(first->GetLinkNext(), third);
    EXPECT_EQ(third->GetLinkPrev(), first);
    EXPECT_EQ(third->GetLinkNext(), nullptr);
    for (CPageCell* cell : Page(1)->GetCells()) {
        EXPECT_EQ(cell->GetLinkPrev(), nullptr);
        EXPECT_EQ(cell->GetLinkNext(), nullptr);
    }
}

TEST_F(CQBAppGridLayoutTest, UsedMonitorLetters)
{
    // Lower case reads as upper case, and a position before or past the text gives a blank. From
    // position 2 on, these cases expect D whatever letter stands there: X in "MSX", and the S at
    // position 8, the last of nine letters.
    struct Case {
        const char* text;
        int position;
        char letter;
    } const cases[] = {
        { "MSD", 0, 'M' },
        { "mSD", 0, 'M' },
        { "MsD", 1, 'S' },
        { "MSD", 2, 'D' },
        { "MSX", 2, 'D' },
        { "MS", 2, ' ' },
        { "MS", -1, ' ' },
        { "MSSSSSSSS", 8, 'D' },
    };
    // The fixture does not reset these letters. The loop uses EXPECT, not ASSERT, so a failed case
    // still reaches the line that restores them.
    const std::string saved = AppMonitors().m_usedMonitors;
    for (const Case& c : cases) {
        AppMonitors().m_usedMonitors = c.text;
        EXPECT_EQ(AppLayouts().GetUsedMonitorLetter(c.position), c.letter) << c.text << c.position;
    }
    AppMonitors().m_usedMonitors = saved;
}

TEST_F(CQBAppGridLayoutTest, ThumbnailSizesStepThroughTheirList)
{
    // Codes 304 and 305 step up, 306 and 307 step down; the codes on either side give 0, as does a
    // step past either end of the list. A size not in the list goes to its neighbour in that
    // direction: 40 goes up to 48 or down to 32.
    struct Case {
        int current;
        int code;
        int result;
    } const cases[] = {
        { 64, 304, 80 },
        { 64, 305, 80 },
        { 64, 306, 48 },
        { 64, 307, 48 },
        { 128, 304, 0 },
        { 16, 306, 0 },
        { 40, 306, 32 },
        { 40, 304, 48 },
        { 64, 303, 0 },
        { 64, 308, 0 },
    };
    AppLayouts().m_thumbnailRefresh = FALSE;
    for (const Case& c : cases) {
        // Set anew for each case, so that no case depends on the step before it.
        AppModality().m_thumbSize = c.current;
        EXPECT_EQ(AppLayouts().StepThumbnailSize(c.code), c.result) << c.current << " " << c.code;
    }
    AppLayouts().m_thumbnailRefresh = TRUE;
    // The nearest listed size wins, and a tie goes to the larger: 88 lies midway between 80 and 96
    // and gives 96, while 87 gives 80. Between 96 and 128 the middle is 112, so 111 still gives
    // 96. Values beyond the ends take the end size.
    const int normalized[][2]
        = { { 10, 16 }, { 24, 32 }, { 50, 48 }, { 87, 80 }, { 88, 96 }, { 111, 96 }, { 500, 128 } };
    for (const auto& n : normalized)
        EXPECT_EQ(CAppLayouts::NormalizeThumbnailSize(n[0]), n[1]) << n[0];
}

TEST_F(CQBAppGridLayoutTest, OrientationsCombine)
{
    // Each operation applied as often as its order returns the state; a flip undoes itself.
    for (int state = 0; state < 8; ++state) {
        EXPECT_EQ(CAppLayouts::CombineOrientation(state, 0), state);
        for (int flip : { 1, 2 })
            EXPECT_EQ(
                CAppLayouts::CombineOrientation(CAppLayouts::CombineOrientation(state, flip), flip),
                state);
        int turned = state;
        for (int i = 0; i < 4; ++i)
            turned = CAppLayouts::CombineOrientation(turned, 3);
        EXPECT_EQ(turned, state);
        // Operation 4 undoes operation 3, so it equals three more turns by 3.
        EXPECT_EQ(
            CAppLayouts::CombineOrientation(CAppLayouts::CombineOrientation(state, 3), 4), state);
    }
    // The loop's rules would also hold if every operation did nothing; these fixed results rule
    // that out. State 9 lies outside 0 to 7 and comes back unchanged.
    EXPECT_EQ(CAppLayouts::CombineOrientation(0, 1), 4);
    EXPECT_EQ(CAppLayouts::CombineOrientation(5, 2), 1);
    EXPECT_EQ(CAppLayouts::CombineOrientation(9, 1), 9);
}

TEST_F(CQBAppGridLayoutTest, ZoomLimitsWhenSwitchedOn)
{
    // SetZoomLimits returns the setting it replaces: off at first, on at the second call. While
    // on, factors are held between 0.125 and 8; once off, 0.1 passes through. The test thus leaves
    // the limits off, as it found them.
    EXPECT_FALSE(AppLayouts().SetZoomLimits(TRUE));
    EXPECT_DOUBLE_EQ(AppLayouts().LimitZoomFactor(0.1), 0.125);
    EXPECT_DOUBLE_EQ(AppLayouts().LimitZoomFactor(9.0), 8.0);
    EXPECT_DOUBLE_EQ(AppLayouts().LimitZoomFactor(2.0), 2.0);
    EXPECT_TRUE(AppLayouts().SetZoomLimits(FALSE));
    EXPECT_DOUBLE_EQ(AppLayouts().LimitZoomFactor(0.1), 0.1);
}
