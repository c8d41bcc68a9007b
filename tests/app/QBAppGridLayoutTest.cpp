// Grid layouts of the monitors' pages by kind, monitor letters and orientation, the chain of
// cells across monitors, and the fixed step tables.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "viewer/GridPage.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <set>

namespace
{

class CQBAppGridLayoutTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        g_app.CloseAllStudies();
        g_app.m_testScreens.clear();
        g_app.m_debugLayout.clear();
        g_app.m_currentModality = 0;
        g_app.m_modalityTables = CModalitySettings();
        g_app.m_thumbSize = 64;
    }
    // Landscape screens side by side.
    static BOOL Start(int screens)
    {
        g_app.m_testScreens.clear();
        for (int i = 0; i < screens; ++i)
            g_app.m_testScreens.push_back({ RECT { 1280 * i, 0, 1280 * (i + 1), 1024 },
                RECT { 1280 * i, 0, 1280 * (i + 1), 984 } });
        return g_app.CreateMainFrames(TRUE);
    }
    static CGridPage* Page(int monitor)
    {
        CQBMainFrm* frame = g_app.GetMainFrame(monitor);
        return frame && frame->GetClient() ? frame->GetClient()->GetPage() : nullptr;
    }
    // Columns and rows of a regular grid page, by the cells' distinct left and top edges.
    static std::pair<int, int> Shape(CGridPage* page)
    {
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
    for (const Case& c : cases) {
        g_app.m_debugLayout = c.orientation;
        g_app.ApplyGridLayout(c.kind, 0);
        CGridPage* page = Page(0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetCells().size(), static_cast<std::size_t>(c.columns * c.rows))
            << c.kind << c.orientation;
        EXPECT_EQ(Shape(page), std::make_pair(c.columns, c.rows)) << c.kind << c.orientation;
    }
    // Kind 11 on one monitor is kept as kind 1.
    EXPECT_EQ(g_app.m_gridKind, 1);
}

TEST_F(CQBAppGridLayoutTest, CustomKindTakesTheModalitysCounts)
{
    ASSERT_TRUE(Start(1));
    const int ct = CQBApp::ModalityIndex("CT");
    g_app.m_currentModality = ct;
    g_app.m_modalityTables.gridMode[ct] = 5; // the modality has a kind of its own
    g_app.SetGridLayoutSetting(3, 2);
    int columns = 0;
    int rows = 0;
    g_app.GetGridLayoutSetting(&columns, &rows);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 2);
    g_app.ApplyGridLayout(10, 0);
    EXPECT_EQ(Shape(Page(0)), std::make_pair(3, 2));
    // The modality keeps its own kind; kind 0 then leaves the page alone.
    EXPECT_EQ(g_app.m_modalityTables.gridMode[ct], 10);
    g_app.ApplyGridLayout(0, 0);
    EXPECT_EQ(g_app.m_gridKind, 0);
    EXPECT_EQ(Page(0)->GetCells().size(), 6u);
}

TEST_F(CQBAppGridLayoutTest, TileAcrossMonitorsChainsTheMarkedMonitorsCells)
{
    ASSERT_TRUE(Start(3));
    g_app.ApplyGridLayout(2, 15);
    g_app.SetMonitorMark(1, 0);
    g_app.ApplyGridLayout(11, 15);
    CPageCell* first = Page(0)->GetCells().front();
    CPageCell* third = Page(2)->GetCells().front();
    ASSERT_EQ(Page(0)->GetCells().size(), 1u);
    ASSERT_EQ(Page(2)->GetCells().size(), 1u);
    // The unmarked middle monitor keeps its two cells, out of the chain.
    ASSERT_EQ(Page(1)->GetCells().size(), 2u);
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
    const std::string saved = g_app.m_usedMonitors;
    for (const Case& c : cases) {
        g_app.m_usedMonitors = c.text;
        EXPECT_EQ(g_app.GetUsedMonitorLetter(c.position), c.letter) << c.text << c.position;
    }
    g_app.m_usedMonitors = saved;
}

TEST_F(CQBAppGridLayoutTest, ThumbnailSizesStepThroughTheirList)
{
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
    g_app.m_thumbnailRefresh = FALSE;
    for (const Case& c : cases) {
        g_app.m_thumbSize = c.current;
        EXPECT_EQ(g_app.StepThumbnailSize(c.code), c.result) << c.current << " " << c.code;
    }
    g_app.m_thumbnailRefresh = TRUE;
    const int normalized[][2]
        = { { 10, 16 }, { 24, 32 }, { 50, 48 }, { 87, 80 }, { 88, 96 }, { 111, 96 }, { 500, 128 } };
    for (const auto& n : normalized)
        EXPECT_EQ(CQBApp::NormalizeThumbnailSize(n[0]), n[1]) << n[0];
}

TEST_F(CQBAppGridLayoutTest, OrientationsCombine)
{
    // Each operation applied as often as its order returns the state; a flip undoes itself.
    for (int state = 0; state < 8; ++state) {
        EXPECT_EQ(CQBApp::CombineOrientation(state, 0), state);
        for (int flip : { 1, 2 })
            EXPECT_EQ(
                CQBApp::CombineOrientation(CQBApp::CombineOrientation(state, flip), flip), state);
        int turned = state;
        for (int i = 0; i < 4; ++i)
            turned = CQBApp::CombineOrientation(turned, 3);
        EXPECT_EQ(turned, state);
        EXPECT_EQ(CQBApp::CombineOrientation(CQBApp::CombineOrientation(state, 3), 4), state);
    }
    EXPECT_EQ(CQBApp::CombineOrientation(0, 1), 4);
    EXPECT_EQ(CQBApp::CombineOrientation(5, 2), 1);
    EXPECT_EQ(CQBApp::CombineOrientation(9, 1), 9);
}

TEST_F(CQBAppGridLayoutTest, ZoomLimitsWhenSwitchedOn)
{
    EXPECT_FALSE(g_app.SetZoomLimits(TRUE));
    EXPECT_DOUBLE_EQ(g_app.LimitZoomFactor(0.1), 0.125);
    EXPECT_DOUBLE_EQ(g_app.LimitZoomFactor(9.0), 8.0);
    EXPECT_DOUBLE_EQ(g_app.LimitZoomFactor(2.0), 2.0);
    EXPECT_TRUE(g_app.SetZoomLimits(FALSE));
    EXPECT_DOUBLE_EQ(g_app.LimitZoomFactor(0.1), 0.1);
}
