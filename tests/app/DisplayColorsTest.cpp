// The display colours of two main frames and their cards: the frame background with its
// following of the system's workspace colour, and the colours the settings apply to the pages
// of both page sets and to the cards.
#include "app/QBApp.h"
#include "app/QBWnd.h"
#include "frames/InfoPanel.h"
#include "frames/MonitorCard.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "report/ReportPanel.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <array>

namespace
{

class CDisplayColorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedColors.assign(g_app.m_colors, g_app.m_colors + CQBApp::kColorCount);
        m_savedWorkspace = g_app.m_workspaceColor;
        m_savedDefault = g_app.m_frameBgrDefault;
        g_app.m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } },
            { RECT { 1024, 0, 2048, 768 }, RECT { 1024, 0, 2048, 728 } } };
        ASSERT_TRUE(g_app.CreateMainFrames(FALSE));
        ASSERT_NE(g_app.GetMainFrame(1), nullptr);
    }
    void TearDown() override
    {
        g_app.CloseAllStudies();
        g_app.m_testScreens.clear();
        std::copy(m_savedColors.begin(), m_savedColors.end(), g_app.m_colors);
        g_app.SetPanelBackground(m_savedColors[CQBApp::kPanelBgrCol]);
        g_app.m_workspaceColor = m_savedWorkspace;
        g_app.m_frameBgrDefault = m_savedDefault;
    }
    static std::vector<COLORREF> FrameBackgrounds()
    {
        std::vector<COLORREF> colours;
        for (int monitor = 0; monitor < 2; ++monitor)
            colours.push_back(g_app.GetMainFrame(monitor)->GetClient()->GetBackground());
        return colours;
    }
    // The first page of the frames' set and of the monitor card's set.
    static std::vector<CGridPage*> Pages()
    {
        std::vector<CGridPage*> pages;
        CGridPageSet* shown = g_app.m_pDisplayPageSet;
        for (CGridPageSet* set : { shown, shown ? shown->GetMirrorSet() : nullptr })
            for (int i = 0; set && i < 2; ++i)
                if (CGridPage* page = set->GetPage(i))
                    pages.push_back(page);
        return pages;
    }

    std::vector<DWORD> m_savedColors;
    DWORD m_savedWorkspace = 0;
    BOOL m_savedDefault = FALSE;
};

} // namespace

TEST_F(CDisplayColorsTest, TheFrameBackgroundRepaintsEveryMainFrame)
{
    g_app.m_workspaceColor = 0x808080;
    g_app.SetFrameBackground(0x123456);
    EXPECT_EQ(FrameBackgrounds(), (std::vector<COLORREF> { 0x123456, 0x123456 }));
    EXPECT_FALSE(g_app.m_frameBgrDefault);
    EXPECT_EQ(g_app.GetMainFrame(1)->GetClient()->palette().color(QPalette::Window),
        QColor(0x56, 0x34, 0x12));

    // A system colour change moves only a background that follows the system.
    g_app.OnSystemColorChange(0x202020);
    EXPECT_EQ(g_app.m_workspaceColor, 0x202020u);
    EXPECT_EQ(FrameBackgrounds(), (std::vector<COLORREF> { 0x123456, 0x123456 }));

    g_app.SetFrameBackground(0x202020);
    EXPECT_TRUE(g_app.m_frameBgrDefault);
    g_app.OnSystemColorChange(0x405060);
    EXPECT_EQ(FrameBackgrounds(), (std::vector<COLORREF> { 0x405060, 0x405060 }));
    EXPECT_TRUE(g_app.m_frameBgrDefault);
}

TEST_F(CDisplayColorsTest, ASystemPaletteChangeReachesTheFramesThroughTheStandbyWindow)
{
    CQBWnd standby;
    const QPalette saved = QApplication::palette();
    g_app.OnSystemColorChange(0x303030);
    g_app.SetFrameBackground(0x303030);
    ASSERT_TRUE(g_app.m_frameBgrDefault);
    QPalette changed = saved;
    changed.setColor(QPalette::Dark, QColor(0x11, 0x22, 0x33));
    QApplication::setPalette(changed);
    QApplication::processEvents();
    const std::vector<COLORREF> seen = FrameBackgrounds();
    QApplication::setPalette(saved);
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<COLORREF> { 0x332211, 0x332211 }));
}

TEST_F(CDisplayColorsTest, AppliedColoursReachThePagesAndTheCardsTheyTouch)
{
    // Both frames' pages and at least one miniature page of the monitor card.
    ASSERT_GE(Pages().size(), 3u);
    enum Card { kMonitor, kStudies, kThumbs, kInfo, kReport, kTranscribe, kDictate, kCards };
    auto cards = [] {
        return std::array<CCardPanel*, kCards> { g_app.m_pMonitorPanel, g_app.m_pStudyPanels[0],
            g_app.m_pStudyPanels[1], g_app.m_pInfoPanel, g_app.m_pReportPanel,
            g_app.m_pTranscribePanel, g_app.m_pDictatePanel };
    };
    for (CCardPanel* card : cards())
        ASSERT_NE(card, nullptr);
    struct Case {
        const char* name;
        int index;
        std::vector<int> refreshed;
    };
    const Case cases[] = {
        { "panel background", CQBApp::kPanelBgrCol, { kMonitor, kStudies, kThumbs } },
        { "split line", CQBApp::kSplitLineCol, {} },
        { "image selection", CQBApp::kImageSelCol, {} },
        { "multi selection", CQBApp::kMultiSelCol, {} },
        { "image view", CQBApp::kImageViewCol, {} },
        { "group", CQBApp::kGroup0Col + 2, {} },
        { "info overlay", CQBApp::kInfoOvlyCol, {} },
        { "info background", CQBApp::kInfoBackCol, { kInfo } },
        { "info text", CQBApp::kInfoTextCol, {} },
        { "report background", CQBApp::kReportBackCol, { kReport, kTranscribe, kDictate } },
        { "report text", CQBApp::kReportTextCol, {} },
    };
    DWORD colour = 0x010203;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD v[CQBApp::kColorCount];
        std::copy(g_app.m_colors, g_app.m_colors + CQBApp::kColorCount, v);
        colour += 0x020406;
        v[c.index] = colour;
        std::array<int, kCards> before {};
        for (int i = 0; i < kCards; ++i)
            before[i] = cards()[i]->GetRefreshCount();
        const DWORD groups[4] = { v[CQBApp::kGroup0Col], v[CQBApp::kGroup0Col + 1],
            v[CQBApp::kGroup0Col + 2], v[CQBApp::kGroup0Col + 3] };
        g_app.ApplyColors(v[CQBApp::kPanelBgrCol], v[CQBApp::kSplitLineCol],
            v[CQBApp::kImageSelCol], v[CQBApp::kMultiSelCol], v[CQBApp::kImageViewCol], groups,
            v[CQBApp::kInfoOvlyCol], v[CQBApp::kInfoBackCol], v[CQBApp::kInfoTextCol],
            v[CQBApp::kReportBackCol], v[CQBApp::kReportTextCol]);
        EXPECT_EQ(g_app.m_colors[c.index], colour);
        for (CGridPage* page : Pages()) {
            EXPECT_EQ(page->GetSplitLineColor(), v[CQBApp::kSplitLineCol]);
            EXPECT_EQ(page->GetActiveColor(), v[CQBApp::kImageSelCol]);
            EXPECT_EQ(page->GetSelectedColor(), v[CQBApp::kMultiSelCol]);
            EXPECT_EQ(page->GetBackgroundColor(), v[CQBApp::kPanelBgrCol]);
        }
        for (int i = 0; i < kCards; ++i) {
            const bool expected
                = std::find(c.refreshed.begin(), c.refreshed.end(), i) != c.refreshed.end();
            EXPECT_EQ(cards()[i]->GetRefreshCount() > before[i], expected) << "card " << i;
        }
    }
}
