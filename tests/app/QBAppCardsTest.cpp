// The cards made with the main frames, their keep-on-top states, the report modes and the
// program's windows under a screen point.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "frames/CachePanel.h"
#include "frames/CardFrame.h"
#include "frames/CardWindows.h"
#include "frames/InfoPanel.h"
#include "frames/MonitorCard.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "platform/WindowRegistry.h"
#include "print/PrintPanel.h"
#include "report/ReportPanel.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageView.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

namespace
{

class CQBAppCardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_app.DeleteProfileSection("PanelFrames");
        g_app.m_cardActivationOrder.clear();
        g_app.m_focusKind = 0;
    }
    void TearDown() override
    {
        g_app.CloseAllStudies();
        g_app.m_testScreens.clear();
        g_app.m_dictationMode = FALSE;
        g_app.m_transcriptionMode = FALSE;
        g_app.m_focusKind = 0;
        g_app.DeleteProfileSection("PanelFrames");
    }
    static BOOL Start(BOOL hidden)
    {
        g_app.m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
        return g_app.CreateMainFrames(hidden);
    }
    static std::vector<CCardPanel*> SevenCards()
    {
        return { g_app.m_pMonitorPanel, g_app.m_pInfoPanel, g_app.m_pCachePanel,
            g_app.m_pReportPanel, g_app.m_pTranscribePanel, g_app.m_pDictatePanel,
            g_app.m_pPrintPanel };
    }
};

QPoint Centre(const QWidget* view, const RECT& r)
{
    return view->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

} // namespace

TEST_F(CQBAppCardsTest, SevenCardsStartWithTheirKeepOnTopStates)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> stored;
        // layout manager, info, cache, report, transcription, dictation, print
        std::vector<BOOL> onTop;
    };
    const Case cases[] = {
        { "no section", {}, { 0, 0, 0, 0, 0, 1, 1 } },
        { "stored states",
            { { "InfoPanelOnTop", 1 }, { "PrintPanelOnTop", 0 }, { "LayoutManagerOnTop", 1 },
                { "CachePanelOnTop", 1 } },
            { 1, 1, 1, 0, 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_app.DeleteProfileSection("PanelFrames");
        for (const auto& [name, value] : c.stored)
            g_app.WriteProfileInt("PanelFrames", name, value);
        ASSERT_TRUE(Start(TRUE));
        const std::vector<CCardPanel*> cards = SevenCards();
        for (std::size_t i = 0; i < cards.size(); ++i) {
            ASSERT_NE(cards[i], nullptr) << i;
            ASSERT_NE(cards[i]->GetFrame(), nullptr) << i;
            EXPECT_EQ(g_app.IsCardOnTop(cards[i]), c.onTop[i]) << i;
            EXPECT_FALSE(g_app.IsCardFrameVisible(cards[i])) << i;
        }
        EXPECT_NE(g_app.m_pStudyPanels[0], nullptr);
        EXPECT_NE(g_app.m_pMagnifier.get(), nullptr);
        g_app.CloseAllStudies();
        for (CCardPanel* card : SevenCards())
            EXPECT_EQ(card, nullptr);
        EXPECT_EQ(g_app.m_pStudyPanels[0], nullptr);
    }
}

TEST_F(CQBAppCardsTest, SavedStatesAreThoseOfTheCardsThatExist)
{
    ASSERT_TRUE(Start(TRUE));
    g_app.SetCardOnTop(g_app.m_pReportPanel, TRUE, FALSE);
    g_app.SetCardOnTop(g_app.m_pPrintPanel, FALSE, FALSE);
    g_app.m_dictToolBarMonitor = 1;
    g_app.SaveCardOnTopFlags();
    EXPECT_EQ(g_app.GetProfileInt("PanelFrames", "ReportPanelOnTop", -1), 1);
    EXPECT_EQ(g_app.GetProfileInt("PanelFrames", "PrintPanelOnTop", -1), 0);
    EXPECT_EQ(g_app.GetProfileInt("PanelFrames", "InfoPanelOnTop", -1), 0);
    EXPECT_EQ(g_app.GetProfileInt("PanelFrames", "DictToolBarMonitor", -5), 1);
    // No explorer or archive card was opened, and the dictation card is not saved.
    EXPECT_EQ(g_app.GetProfileInt("PanelFrames", "ExplorerPanelOnTop", -1), -1);
    EXPECT_EQ(g_app.GetProfileInt("PanelFrames", "ArchivePanelOnTop", -1), -1);
    EXPECT_EQ(g_app.GetProfileInt("PanelFrames", "CollabDialogOnTop", -1), -1);
}

TEST_F(CQBAppCardsTest, ShownCardsTakeTheFocusAndHiddenOnesGiveItBack)
{
    ASSERT_TRUE(Start(FALSE));
    g_app.ActivateMainFrame(g_app.m_pMasterFrame);
    ASSERT_EQ(g_app.m_cardActivationOrder, "0");
    g_app.ShowCard(g_app.m_pInfoPanel, TRUE);
    Settle();
    EXPECT_TRUE(g_app.IsCardShown(g_app.m_pInfoPanel));
    EXPECT_EQ(g_app.m_focusKind, 2);
    EXPECT_EQ(g_app.m_cardActivationOrder.substr(0, 2), "I0");
    g_app.ToggleCard(g_app.m_pReportPanel);
    Settle();
    EXPECT_EQ(g_app.m_cardActivationOrder.front(), 'R');
    EXPECT_EQ(g_app.m_focusKind, 6);

    // Hiding the report card brings the info card forward again.
    g_app.ToggleCard(g_app.m_pReportPanel);
    Settle();
    EXPECT_FALSE(g_app.IsCardFrameVisible(g_app.m_pReportPanel));
    EXPECT_FALSE(g_app.IsCardShown(g_app.m_pReportPanel));
    EXPECT_EQ(g_app.m_cardActivationOrder.front(), 'I');
    EXPECT_EQ(QApplication::activeWindow(), g_app.m_pInfoPanel->GetFrame());

    g_app.HideAllCards();
    Settle();
    EXPECT_FALSE(g_app.IsCardFrameVisible(g_app.m_pInfoPanel));
    EXPECT_EQ(g_app.m_cardActivationOrder.front(), '0');
}

TEST_F(CQBAppCardsTest, DictationModeSavesThePositionsOnce)
{
    ASSERT_TRUE(Start(FALSE));
    const int saves = g_app.m_windowPositionSaves;
    ASSERT_TRUE(g_app.EnterDictationMode());
    Settle();
    EXPECT_TRUE(g_app.m_dictationMode);
    EXPECT_EQ(g_app.m_windowPositionSaves, saves + 1);
    EXPECT_EQ(g_app.m_focusKind, 8);
    EXPECT_EQ(g_app.m_cardActivationOrder, "D");
    EXPECT_FALSE(g_app.m_pMasterFrame->isVisible());
    EXPECT_TRUE(g_app.IsCardFrameVisible(g_app.m_pDictatePanel));
    ASSERT_TRUE(g_app.EnterDictationMode());
    EXPECT_EQ(g_app.m_windowPositionSaves, saves + 1);

    // Another card taking the focus hides the dictation card.
    g_app.SetCurrentCardPanel(2, FALSE);
    EXPECT_FALSE(g_app.IsCardFrameVisible(g_app.m_pDictatePanel));
}

TEST_F(CQBAppCardsTest, NoReportModeWithoutItsCard)
{
    EXPECT_FALSE(g_app.EnterTranscriptionMode());
    EXPECT_FALSE(g_app.EnterDictationMode());
    EXPECT_FALSE(g_app.m_transcriptionMode);
    EXPECT_FALSE(g_app.m_dictationMode);
}

TEST_F(CQBAppCardsTest, WindowAtPointIsThePanelUnderItInAMainFrame)
{
    ASSERT_TRUE(Start(FALSE));
    CQBMasterFrm* master = g_app.m_pMasterFrame;
    master->ShowNormalAt(RECT { 0, 0, 600, 400 });
    CGridPage* page = master->GetClient()->GetPage();
    ASSERT_TRUE(page->SetGrid(2, 1));
    auto* left = new CQBPanel(0xFF);
    auto* right = new CQBPanel(0xFF00);
    master->GetClient()->PlacePanelInCell(left, page->GetCells()[0]);
    master->GetClient()->PlacePanelInCell(right, page->GetCells()[1]);
    CGridPageView* view = master->GetClient()->GetPageView();
    Settle();
    const QPoint l = Centre(view, left->GetRect());
    const QPoint r = Centre(view, right->GetRect());
    EXPECT_EQ(g_app.FindWindowAtPoint(POINT { l.x(), l.y() }), left);
    EXPECT_EQ(g_app.FindWindowAtPoint(POINT { r.x(), r.y() }), right);
    // Off every window of the program.
    EXPECT_EQ(g_app.FindWindowAtPoint(POINT { 900, 700 }), nullptr);

    // A window that is not the program's covers the left panel; a card shown elsewhere later
    // is the topmost program window.
    QWidget coverWindow;
    QWidget* cover = &coverWindow;
    cover->setGeometry(l.x() - 20, l.y() - 20, 40, 40);
    CWindowRegistry::Instance().Add(cover);
    cover->show();
    Settle();
    QWidget* info = g_app.m_pInfoPanel->GetFrame();
    info->setGeometry(700, 0, 200, 200);
    g_app.ShowCard(g_app.m_pInfoPanel, TRUE);
    Settle();
    EXPECT_EQ(g_app.FindTopWindowAtPoint(POINT { l.x(), l.y() }), nullptr);
    EXPECT_EQ(g_app.FindWindowAtPoint(POINT { l.x(), l.y() }), nullptr);
    EXPECT_EQ(g_app.FindWindowAtPoint(POINT { r.x(), r.y() }), right);
    // A card under the point is found as a window but is no drop target.
    EXPECT_EQ(g_app.FindTopWindowAtPoint(POINT { 750, 50 }), info);
    EXPECT_EQ(g_app.FindWindowAtPoint(POINT { 750, 50 }), nullptr);
    cover->hide();
    Settle();
    EXPECT_EQ(g_app.FindWindowAtPoint(POINT { l.x(), l.y() }), left);
}

TEST_F(CQBAppCardsTest, ABoxWithoutAnOwnerIsOwnedByTheFirstShownCardElseTheActiveFrame)
{
    ASSERT_TRUE(Start(FALSE));
    g_app.ActivateMainFrame(g_app.m_pMasterFrame);
    CScriptedDialogs script;
    script.AnswerBox(IDOK);
    script.AnswerBox(IDOK);
    script.AnswerBox(IDOK);
    g_app.MessageBox("no card", nullptr, MB_OK);
    g_app.ShowCard(g_app.m_pCachePanel, TRUE);
    Settle();
    g_app.MessageBox("cache card", nullptr, MB_OK);
    // The info card comes before the cache card when both count as shown.
    g_app.ShowCard(g_app.m_pInfoPanel, TRUE);
    Settle();
    g_app.m_pCachePanel->GetFrame()->SetShownFlag(TRUE);
    g_app.MessageBox("two cards", nullptr, MB_OK);
    ASSERT_EQ(script.Boxes().size(), 3u);
    EXPECT_EQ(script.Boxes()[0].owner, g_app.m_pMasterFrame);
    EXPECT_EQ(script.Boxes()[1].owner, g_app.m_pCachePanel->GetFrame());
    EXPECT_EQ(script.Boxes()[2].owner, g_app.m_pInfoPanel->GetFrame());
}

TEST_F(CQBAppCardsTest, CardsKeptOnTopStepDownForADialogAndOnlyTheFocusedOneIsActivatedAfter)
{
    ASSERT_TRUE(Start(FALSE));
    g_app.ActivateMainFrame(g_app.m_pMasterFrame);
    g_app.SetCardOnTop(g_app.m_pInfoPanel, TRUE, FALSE);
    g_app.SetCardOnTop(g_app.m_pCachePanel, TRUE, FALSE);
    g_app.ShowCard(g_app.m_pCachePanel, TRUE);
    g_app.ShowCard(g_app.m_pInfoPanel, TRUE);
    Settle();
    ASSERT_EQ(g_app.m_cardActivationOrder.front(), 'I');
    CScriptedDialogs script;
    std::vector<BOOL> onTopDuring;
    script.AnswerDialog([&](QDialog&) {
        onTopDuring = { g_app.IsCardOnTop(g_app.m_pInfoPanel), g_app.IsCardOnTop(g_app.m_pCachePanel) };
        return IDOK;
    });
    QDialog dialog;
    EXPECT_EQ(g_app.DoModalDialog(&dialog, g_app.m_pMasterFrame), IDOK);
    Settle();
    EXPECT_EQ(onTopDuring, (std::vector<BOOL> { FALSE, FALSE }));
    EXPECT_TRUE(g_app.IsCardOnTop(g_app.m_pInfoPanel));
    EXPECT_TRUE(g_app.IsCardOnTop(g_app.m_pCachePanel));
    EXPECT_TRUE(g_app.IsCardFrameVisible(g_app.m_pInfoPanel));
    EXPECT_TRUE(g_app.IsCardFrameVisible(g_app.m_pCachePanel));
    EXPECT_EQ(QApplication::activeWindow(), g_app.m_pInfoPanel->GetFrame());

    // With the cache card in front, it is the one activated after a box.
    g_app.ShowCard(g_app.m_pCachePanel, TRUE);
    Settle();
    ASSERT_EQ(g_app.m_cardActivationOrder.front(), 'C');
    script.AnswerBox(IDOK);
    g_app.MessageBoxOwned(g_app.m_pMasterFrame, "box", nullptr, MB_OK);
    Settle();
    EXPECT_TRUE(g_app.IsCardOnTop(g_app.m_pInfoPanel));
    EXPECT_EQ(QApplication::activeWindow(), g_app.m_pCachePanel->GetFrame());
}

TEST_F(CQBAppCardsTest, TheFramesCloseAndKeepOnTopCommandsReachTheShownCard)
{
    ASSERT_TRUE(Start(FALSE));
    g_app.ActivateMainFrame(g_app.m_pMasterFrame);
    g_app.ShowCard(g_app.m_pCachePanel, TRUE);
    Settle();
    const BOOL onTop = g_app.IsCardOnTop(g_app.m_pCachePanel);
    ASSERT_TRUE(g_app.m_pMasterFrame->OnCmdMsg(33000, nullptr));
    Settle();
    EXPECT_NE(g_app.IsCardOnTop(g_app.m_pCachePanel), onTop);

    g_app.ShowCard(g_app.m_pInfoPanel, TRUE);
    Settle();
    ASSERT_TRUE(g_app.m_pMasterFrame->OnCmdMsg(33010, nullptr));
    Settle();
    EXPECT_FALSE(g_app.IsCardFrameVisible(g_app.m_pInfoPanel));
    // With no card shown both leave the frames as they are.
    g_app.ActivateMainFrame(g_app.m_pMasterFrame);
    Settle();
    ASSERT_TRUE(g_app.m_pMasterFrame->OnCmdMsg(33010, nullptr));
    EXPECT_TRUE(g_app.m_pMasterFrame->isVisible());
}
