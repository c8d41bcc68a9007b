// The cards made with the main frames, their keep-on-top states, the report modes and the
// program's windows under a screen point.
#include "app/AppCards.h"
#include "app/AppDialogs.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/MonitorInfo.h"
#include "app/QBWnd.h"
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
#include "viewer/MagnifierWindow.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// The cards, modes and activation order live in application-wide objects, so the fixture clears
// them around each test. Tests call Start themselves, because some need the frames hidden, other
// screens or no frames at all.
class CQBAppCardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppProfile().DeleteProfileSection("PanelFrames");
        AppDialogs().m_cardActivationOrder.clear();
        AppCards().m_focusKind = 0;
    }
    void TearDown() override
    {
        // Closing the studies also destroys the cards and sets their pointers to null. The profile
        // section is deleted last, so that nothing written up to then reaches the next test.
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppModes().m_dictationMode = FALSE;
        AppModes().m_transcriptionMode = FALSE;
        AppCards().m_focusKind = 0;
        AppProfile().DeleteProfileSection("PanelFrames");
    }
    static BOOL Start(BOOL hidden)
    {
        // One simulated monitor: the first rectangle is the whole screen, the second its work
        // area, 40 pixels less high. The tests' coordinates then do not depend on the real screen.
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
        return AppMainFrames().CreateMainFrames(hidden);
    }
    // The order must match the onTop columns of the first test. The pointers are read anew at each
    // call, so a call after closing sees the nulls.
    static std::vector<CCardPanel*> SevenCards()
    {
        return { AppCards().m_pMonitorPanel, AppCards().m_pInfoPanel, AppCards().m_pCachePanel,
            AppCards().m_pReportPanel, AppCards().m_pTranscribePanel, AppCards().m_pDictatePanel,
            AppPlugins().m_pPrintPanel };
    }
};

// The rectangle is in the view's own coordinates, while the window search takes screen points, so
// the middle is mapped to the screen.
QPoint Centre(const QWidget* view, const RECT& r)
{
    return view->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// Showing, hiding and activating windows can post further events while the first ones are handled,
// so one pass may not be enough before the state is checked.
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
    // Without stored values only dictation and print start on top. The second case overrides in
    // both directions: info goes from 0 to 1 and print from 1 to 0, while dictation, with nothing
    // stored, keeps its 1.
    const Case cases[] = {
        { "no section", {}, { 0, 0, 0, 0, 0, 1, 1 } },
        { "stored states",
            { { "InfoPanelOnTop", 1 }, { "PrintPanelOnTop", 0 }, { "LayoutManagerOnTop", 1 },
                { "CachePanelOnTop", 1 } },
            { 1, 1, 1, 0, 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys of the case before must not count as stored values in this one.
        AppProfile().DeleteProfileSection("PanelFrames");
        for (const auto& [name, value] : c.stored)
            AppProfile().WriteProfileInt("PanelFrames", name, value);
        ASSERT_TRUE(Start(TRUE));
        const std::vector<CCardPanel*> cards = SevenCards();
        for (std::size_t i = 0; i < cards.size(); ++i) {
            ASSERT_NE(cards[i], nullptr) << i;
            ASSERT_NE(cards[i]->GetFrame(), nullptr) << i;
            EXPECT_EQ(AppCards().IsCardOnTop(cards[i]), c.onTop[i]) << i;
            // A hidden start still makes each card and its frame; only showing them is left out.
            EXPECT_FALSE(AppCards().IsCardFrameVisible(cards[i])) << i;
        }
        EXPECT_NE(AppCards().m_pStudyPanels[0], nullptr);
        EXPECT_NE(AppCards().m_pMagnifier.get(), nullptr);
        AppMainFrames().CloseAllStudies();
        // Closing must leave no stale pointer behind, and the next case then builds its cards from
        // nothing.
        for (CCardPanel* card : SevenCards())
            EXPECT_EQ(card, nullptr);
        EXPECT_EQ(AppCards().m_pStudyPanels[0], nullptr);
    }
}

// The magic glass made with the frames may grow to a quarter of the largest side of the work
// areas of the monitors with a frame, and to no less than a quarter of 800; it starts hidden.
TEST_F(CQBAppCardsTest, TheGlassMayGrowToAQuarterOfTheLargestWorkArea)
{
    struct Case {
        const char* name;
        std::vector<std::pair<RECT, RECT>> screens;
        int maximum;
    };
    // 1024 / 4 is 256. With the second monitor the largest side is the work area's height, 1880 /
    // 4 = 470, where the full height of 1920 would give 480. 640 / 4 is only 160, so the lower
    // bound of 800 / 4 = 200 applies.
    const Case cases[] = {
        { "one monitor", { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } }, 256 },
        { "a portrait monitor beside it",
            { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } },
                { RECT { 1024, 0, 2224, 1920 }, RECT { 1024, 0, 2224, 1880 } } },
            470 },
        { "a small monitor", { { RECT { 0, 0, 640, 480 }, RECT { 0, 0, 640, 440 } } }, 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropped first, so that the glass checked below is made for this case's screens and not
        // left from earlier.
        AppCards().m_pMagnifier.reset();
        AppMainFrames().m_testScreens = c.screens;
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(TRUE));
        CMagnifierWindow* glass = AppCards().m_pMagnifier.get();
        ASSERT_NE(glass, nullptr);
        EXPECT_EQ(glass->GetMaxSize(), c.maximum);
        EXPECT_FALSE(glass->isVisible());
        AppMainFrames().CloseAllStudies();
    }
}

TEST_F(CQBAppCardsTest, SavedStatesAreThoseOfTheCardsThatExist)
{
    ASSERT_TRUE(Start(TRUE));
    // Both cards are moved away from their starting states, report from 0 to 1 and print from 1 to
    // 0, so the saved values can only come from the current states.
    AppSettings().SetCardOnTop(AppCards().m_pReportPanel, TRUE, FALSE);
    AppSettings().SetCardOnTop(AppPlugins().m_pPrintPanel, FALSE, FALSE);
    AppCards().m_dictToolBarMonitor = 1;
    AppCards().SaveCardOnTopFlags();
    // The fall-back -1 is no valid state, so a key that was never written shows up as -1 instead
    // of passing for "not on top".
    EXPECT_EQ(AppProfile().GetProfileInt("PanelFrames", "ReportPanelOnTop", -1), 1);
    EXPECT_EQ(AppProfile().GetProfileInt("PanelFrames", "PrintPanelOnTop", -1), 0);
    EXPECT_EQ(AppProfile().GetProfileInt("PanelFrames", "InfoPanelOnTop", -1), 0);
    EXPECT_EQ(AppProfile().GetProfileInt("PanelFrames", "DictToolBarMonitor", -5), 1);
    // No explorer or archive card was opened, and the dictation card is not saved.
    EXPECT_EQ(AppProfile().GetProfileInt("PanelFrames", "ExplorerPanelOnTop", -1), -1);
    EXPECT_EQ(AppProfile().GetProfileInt("PanelFrames", "ArchivePanelOnTop", -1), -1);
    EXPECT_EQ(AppProfile().GetProfileInt("PanelFrames", "CollabDialogOnTop", -1), -1);
}

TEST_F(CQBAppCardsTest, ShownCardsTakeTheFocusAndHiddenOnesGiveItBack)
{
    ASSERT_TRUE(Start(FALSE));
    AppCards().ActivateMainFrame(AppMainFrames().m_pMasterFrame);
    // The order is a string with one character per window, the latest activated in front: '0' is
    // the master frame, 'I' the info card, 'R' the report card.
    ASSERT_EQ(AppDialogs().m_cardActivationOrder, "0");
    AppCards().ShowCard(AppCards().m_pInfoPanel, TRUE);
    Settle();
    EXPECT_TRUE(AppCards().IsCardShown(AppCards().m_pInfoPanel));
    // The focus kind follows the activated card: 2 for info here, 6 for report and 8 for dictation
    // further down.
    EXPECT_EQ(AppCards().m_focusKind, 2);
    EXPECT_EQ(AppDialogs().m_cardActivationOrder.substr(0, 2), "I0");
    AppCards().ToggleCard(AppCards().m_pReportPanel);
    Settle();
    EXPECT_EQ(AppDialogs().m_cardActivationOrder.front(), 'R');
    EXPECT_EQ(AppCards().m_focusKind, 6);

    // Hiding the report card brings the info card forward again.
    AppCards().ToggleCard(AppCards().m_pReportPanel);
    Settle();
    EXPECT_FALSE(AppCards().IsCardFrameVisible(AppCards().m_pReportPanel));
    EXPECT_FALSE(AppCards().IsCardShown(AppCards().m_pReportPanel));
    // Hiding the front card takes its letter from the front, so the next one, 'I', moves up. The
    // window that is really active must agree with the string.
    EXPECT_EQ(AppDialogs().m_cardActivationOrder.front(), 'I');
    EXPECT_EQ(QApplication::activeWindow(), AppCards().m_pInfoPanel->GetFrame());

    AppCards().HideAllCards();
    Settle();
    EXPECT_FALSE(AppCards().IsCardFrameVisible(AppCards().m_pInfoPanel));
    // With no card left the master frame is next in the order.
    EXPECT_EQ(AppDialogs().m_cardActivationOrder.front(), '0');
}

TEST_F(CQBAppCardsTest, DictationModeSavesThePositionsOnce)
{
    ASSERT_TRUE(Start(FALSE));
    // The counter is application-wide and may already have counted, so only its growth is
    // compared.
    const int saves = AppCards().m_windowPositionSaves;
    ASSERT_TRUE(AppCards().EnterDictationMode());
    Settle();
    EXPECT_TRUE(AppModes().m_dictationMode);
    EXPECT_EQ(AppCards().m_windowPositionSaves, saves + 1);
    EXPECT_EQ(AppCards().m_focusKind, 8);
    // The whole string is compared: the master frame is hidden in this mode, and its '0' must be
    // gone from the order too.
    EXPECT_EQ(AppDialogs().m_cardActivationOrder, "D");
    EXPECT_FALSE(AppMainFrames().m_pMasterFrame->isVisible());
    EXPECT_TRUE(AppCards().IsCardFrameVisible(AppCards().m_pDictatePanel));
    // Entering again succeeds but must not save again. The master frame is hidden by now, and the
    // positions saved before that have to stand.
    ASSERT_TRUE(AppCards().EnterDictationMode());
    EXPECT_EQ(AppCards().m_windowPositionSaves, saves + 1);

    // Another card taking the focus hides the dictation card.
    AppCards().SetCurrentCardPanel(2, FALSE);
    EXPECT_FALSE(AppCards().IsCardFrameVisible(AppCards().m_pDictatePanel));
}

TEST_F(CQBAppCardsTest, NoReportModeWithoutItsCard)
{
    // Start was not called, so there is no card to show. Both calls must fail without leaving a
    // mode flag set, or the program would count as being in a mode without its window.
    EXPECT_FALSE(AppCards().EnterTranscriptionMode());
    EXPECT_FALSE(AppCards().EnterDictationMode());
    EXPECT_FALSE(AppModes().m_transcriptionMode);
    EXPECT_FALSE(AppModes().m_dictationMode);
}

TEST_F(CQBAppCardsTest, WindowAtPointIsThePanelUnderItInAMainFrame)
{
    ASSERT_TRUE(Start(FALSE));
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    // The frame takes only the left 600 by 400 pixels of the 1024 by 768 screen, which leaves room
    // for a point off every window and for a card beside it.
    master->ShowNormalAt(RECT { 0, 0, 600, 400 });
    CGridPage* page = master->GetClient()->GetPage();
    ASSERT_TRUE(page->SetGrid(2, 1));
    auto* left = new CQBPanel(0xFF);
    auto* right = new CQBPanel(0xFF00);
    // The panels are handed to their cells and not deleted by the test.
    master->GetClient()->PlacePanelInCell(left, page->GetCells()[0]);
    master->GetClient()->PlacePanelInCell(right, page->GetCells()[1]);
    CGridPageView* view = master->GetClient()->GetPageView();
    // The panels' rectangles are read only after the events are handled, when the page has its
    // final size.
    Settle();
    const QPoint l = Centre(view, left->GetRect());
    const QPoint r = Centre(view, right->GetRect());
    EXPECT_EQ(AppCards().FindWindowAtPoint(POINT { l.x(), l.y() }), left);
    EXPECT_EQ(AppCards().FindWindowAtPoint(POINT { r.x(), r.y() }), right);
    // Off every window of the program.
    EXPECT_EQ(AppCards().FindWindowAtPoint(POINT { 900, 700 }), nullptr);

    // A window that is not the program's covers the left panel; a card shown elsewhere later
    // is the topmost program window.
    QWidget coverWindow;
    QWidget* cover = &coverWindow;
    // 40 by 40 pixels round the middle of the left panel, so the right panel's middle stays
    // uncovered.
    cover->setGeometry(l.x() - 20, l.y() - 20, 40, 40);
    // Once registered, the cover takes part in the search from the top window down. Being no
    // program window, it ends the search with nullptr instead of letting the panel below be found.
    CWindowRegistry::Instance().Add(cover);
    cover->show();
    Settle();
    QWidget* info = AppCards().m_pInfoPanel->GetFrame();
    // From x = 700 on, the card lies clear of the 600 pixel wide frame, so the point 750, 50 can
    // hit only the card.
    info->setGeometry(700, 0, 200, 200);
    AppCards().ShowCard(AppCards().m_pInfoPanel, TRUE);
    Settle();
    EXPECT_EQ(AppCards().FindTopWindowAtPoint(POINT { l.x(), l.y() }), nullptr);
    EXPECT_EQ(AppCards().FindWindowAtPoint(POINT { l.x(), l.y() }), nullptr);
    // The cover matters only at the points it covers; elsewhere the frame is still searched.
    EXPECT_EQ(AppCards().FindWindowAtPoint(POINT { r.x(), r.y() }), right);
    // A card under the point is found as a window but is no drop target.
    EXPECT_EQ(AppCards().FindTopWindowAtPoint(POINT { 750, 50 }), info);
    EXPECT_EQ(AppCards().FindWindowAtPoint(POINT { 750, 50 }), nullptr);
    cover->hide();
    Settle();
    // A hidden window no longer counts, although the cover is still registered, so the left panel
    // is found again.
    EXPECT_EQ(AppCards().FindWindowAtPoint(POINT { l.x(), l.y() }), left);
}

TEST_F(CQBAppCardsTest, ABoxWithoutAnOwnerIsOwnedByTheFirstShownCardElseTheActiveFrame)
{
    ASSERT_TRUE(Start(FALSE));
    AppCards().ActivateMainFrame(AppMainFrames().m_pMasterFrame);
    CScriptedDialogs script;
    // One answer for each of the three boxes below. The script also records each request, so the
    // owners can be compared at the end.
    script.AnswerBox(IDOK);
    script.AnswerBox(IDOK);
    script.AnswerBox(IDOK);
    AppDialogs().MessageBox("no card", nullptr, MB_OK);
    AppCards().ShowCard(AppCards().m_pCachePanel, TRUE);
    Settle();
    AppDialogs().MessageBox("cache card", nullptr, MB_OK);
    // The info card comes before the cache card when both count as shown.
    AppCards().ShowCard(AppCards().m_pInfoPanel, TRUE);
    Settle();
    // The flag is set by hand so that both cards count as shown, whatever showing the second did
    // to the first. The owner then depends on the fixed order of the cards and not on the flag
    // alone.
    AppCards().m_pCachePanel->GetFrame()->SetShownFlag(TRUE);
    AppDialogs().MessageBox("two cards", nullptr, MB_OK);
    ASSERT_EQ(script.Boxes().size(), 3u);
    EXPECT_EQ(script.Boxes()[0].owner, AppMainFrames().m_pMasterFrame);
    EXPECT_EQ(script.Boxes()[1].owner, AppCards().m_pCachePanel->GetFrame());
    EXPECT_EQ(script.Boxes()[2].owner, AppCards().m_pInfoPanel->GetFrame());
}

TEST_F(CQBAppCardsTest, CardsKeptOnTopStepDownForADialogAndOnlyTheFocusedOneIsActivatedAfter)
{
    ASSERT_TRUE(Start(FALSE));
    AppCards().ActivateMainFrame(AppMainFrames().m_pMasterFrame);
    AppSettings().SetCardOnTop(AppCards().m_pInfoPanel, TRUE, FALSE);
    AppSettings().SetCardOnTop(AppCards().m_pCachePanel, TRUE, FALSE);
    AppCards().ShowCard(AppCards().m_pCachePanel, TRUE);
    // Shown last, the info card is the focused one, which decides which card is activated after
    // the dialog.
    AppCards().ShowCard(AppCards().m_pInfoPanel, TRUE);
    Settle();
    ASSERT_EQ(AppDialogs().m_cardActivationOrder.front(), 'I');
    CScriptedDialogs script;
    std::vector<BOOL> onTopDuring;
    // The handler runs while the dialog is open, the only moment at which the lowered states can
    // be seen; afterwards both are on top again.
    script.AnswerDialog([&](QDialog&) {
        onTopDuring = { AppCards().IsCardOnTop(AppCards().m_pInfoPanel),
            AppCards().IsCardOnTop(AppCards().m_pCachePanel) };
        return IDOK;
    });
    QDialog dialog;
    EXPECT_EQ(AppDialogs().DoModalDialog(&dialog, AppMainFrames().m_pMasterFrame), IDOK);
    Settle();
    EXPECT_EQ(onTopDuring, (std::vector<BOOL> { FALSE, FALSE }));
    EXPECT_TRUE(AppCards().IsCardOnTop(AppCards().m_pInfoPanel));
    EXPECT_TRUE(AppCards().IsCardOnTop(AppCards().m_pCachePanel));
    EXPECT_TRUE(AppCards().IsCardFrameVisible(AppCards().m_pInfoPanel));
    EXPECT_TRUE(AppCards().IsCardFrameVisible(AppCards().m_pCachePanel));
    // Both cards get their keep-on-top state back, but only the one in front before the dialog may
    // become active. Activating each in turn would leave the focus on whichever came last.
    EXPECT_EQ(QApplication::activeWindow(), AppCards().m_pInfoPanel->GetFrame());

    // With the cache card in front, it is the one activated after a box.
    AppCards().ShowCard(AppCards().m_pCachePanel, TRUE);
    Settle();
    ASSERT_EQ(AppDialogs().m_cardActivationOrder.front(), 'C');
    script.AnswerBox(IDOK);
    // A box with a given owner goes through the same stepping down and restoring as a dialog.
    AppDialogs().MessageBoxOwned(AppMainFrames().m_pMasterFrame, "box", nullptr, MB_OK);
    Settle();
    EXPECT_TRUE(AppCards().IsCardOnTop(AppCards().m_pInfoPanel));
    EXPECT_EQ(QApplication::activeWindow(), AppCards().m_pCachePanel->GetFrame());
}

TEST_F(CQBAppCardsTest, TheFramesCloseAndKeepOnTopCommandsReachTheShownCard)
{
    ASSERT_TRUE(Start(FALSE));
    AppCards().ActivateMainFrame(AppMainFrames().m_pMasterFrame);
    AppCards().ShowCard(AppCards().m_pCachePanel, TRUE);
    Settle();
    // The command flips the state, so the state before is read and the test asks only for a
    // change.
    const BOOL onTop = AppCards().IsCardOnTop(AppCards().m_pCachePanel);
    // The command is sent to the master frame and has to be passed on to the card shown at that
    // time.
    ASSERT_TRUE(AppMainFrames().m_pMasterFrame->OnCmdMsg(33000, nullptr));
    Settle();
    EXPECT_NE(AppCards().IsCardOnTop(AppCards().m_pCachePanel), onTop);

    AppCards().ShowCard(AppCards().m_pInfoPanel, TRUE);
    Settle();
    ASSERT_TRUE(AppMainFrames().m_pMasterFrame->OnCmdMsg(33010, nullptr));
    Settle();
    EXPECT_FALSE(AppCards().IsCardFrameVisible(AppCards().m_pInfoPanel));
    // With no card shown both leave the frames as they are.
    AppCards().ActivateMainFrame(AppMainFrames().m_pMasterFrame);
    Settle();
    // The command still counts as handled when no card is shown, and it must not fall through to
    // closing or hiding the frame itself.
    ASSERT_TRUE(AppMainFrames().m_pMasterFrame->OnCmdMsg(33010, nullptr));
    EXPECT_TRUE(AppMainFrames().m_pMasterFrame->isVisible());
}

TEST_F(CQBAppCardsTest, ACardIsOwnedByTheMasterFrameAndStaysAboveItWhenTheFrameComesForward)
{
    ASSERT_TRUE(Start(FALSE));
    CCardFrame* report = AppCards().m_pReportPanel->GetFrame();
    CCardFrame* print = AppPlugins().m_pPrintPanel->GetFrame();
    AppCards().ShowCard(AppCards().m_pReportPanel, TRUE);
    AppPlugins().ShowPrintCard(TRUE, FALSE);
    Settle();
    QWindow* master = AppMainFrames().m_pMasterFrame->windowHandle();
    // A widget has a window handle only once its native window exists, so the handle is checked
    // before it is compared.
    ASSERT_NE(master, nullptr);
    for (CCardFrame* frame : { report, print }) {
        ASSERT_NE(frame->windowHandle(), nullptr);
        // The transient parent is how Qt tells the window system that one window belongs to
        // another and should stay above it.
        EXPECT_EQ(frame->windowHandle()->transientParent(), master);
    }
    // The frame activated (a click on a thumbnail) comes forward, its cards stay above it.
    CWindowRegistry::Instance().Raise(AppMainFrames().m_pMasterFrame);
    const std::vector<QWidget*> order = CWindowRegistry::Instance().GetZOrder();
    // The list starts with the topmost window, so a smaller position means higher up. A card
    // missing from the list gives end() and fails the comparison.
    const auto at = [&](QWidget* w) { return std::find(order.begin(), order.end(), w); };
    EXPECT_LT(at(report), at(AppMainFrames().m_pMasterFrame));
    EXPECT_LT(at(print), at(AppMainFrames().m_pMasterFrame));
    // The drop target there is a card (the print card, kept on top, may lie over the report
    // card), not the frame below.
    const QPoint inside = report->frameGeometry().center();
    QWidget* top = AppCards().FindTopWindowAtPoint(POINT { inside.x(), inside.y() });
    EXPECT_TRUE(top == report || top == print);

    // Kept on top and back: still owned by the frame.
    AppSettings().SetCardOnTop(AppCards().m_pReportPanel, TRUE, FALSE);
    Settle();
    // The handle is asked for again instead of being kept from before, since changing a window's
    // flags in Qt can give it a new native window, which then needs its owner set again.
    EXPECT_EQ(report->windowHandle()->transientParent(), master);
    AppSettings().SetCardOnTop(AppCards().m_pReportPanel, FALSE, FALSE);
    Settle();
    EXPECT_EQ(report->windowHandle()->transientParent(), master);
    // Raising the frame once more shows that the card stays above it after the round trip, and not
    // just that the owner is still set.
    CWindowRegistry::Instance().Raise(AppMainFrames().m_pMasterFrame);
    const std::vector<QWidget*> after = CWindowRegistry::Instance().GetZOrder();
    EXPECT_LT(std::find(after.begin(), after.end(), report),
        std::find(after.begin(), after.end(), AppMainFrames().m_pMasterFrame));
}

// Boxes and dialogs asked of the dialog service itself, on the GUI thread or from a worker,
// come to the application's routine: owned by the shown card and counted as open modal work,
// so the tray's Exit is refused while one shows.
TEST_F(CQBAppCardsTest, BoxesAndDialogsAskedOfTheServiceAreOwnedAndCountedByTheApplication)
{
    ASSERT_TRUE(Start(FALSE));
    AppCards().ActivateMainFrame(AppMainFrames().m_pMasterFrame);
    // Kept on top, the report card would cover a box, so its state during the box shows whether it
    // stepped down.
    AppSettings().SetCardOnTop(AppCards().m_pReportPanel, TRUE, FALSE);
    AppCards().ShowCard(AppCards().m_pReportPanel, TRUE);
    Settle();
    CCardFrame* report = AppCards().m_pReportPanel->GetFrame();
    // What the application's state was while a box or dialog was open. Each default is a value the
    // checks below reject, so a record that was not filled in cannot pass.
    struct Seen {
        QWidget* owner = nullptr;
        int depth = 0;
        BOOL canClose = TRUE;
        BOOL cardOnTop = TRUE;
    };
    std::vector<Seen> boxes;
    std::vector<Seen> dialogs;
    CScriptedDialogs keep;
    // The two handlers stand in for the user and note the state at the moment of asking. A box
    // brings its owner in the request; a dialog does not, so its owner has to be found through its
    // window.
    CDialogService::SetScripts(
        [&](const CMessageBoxRequest& r) {
            boxes.push_back({ r.owner, AppDialogs().m_modalDepth, CQBWnd::CanClose(),
                AppCards().IsCardOnTop(AppCards().m_pReportPanel) });
            return IDYES;
        },
        [&](QDialog& d) {
            QWindow* window = d.windowHandle();
            dialogs.push_back({ nullptr, AppDialogs().m_modalDepth, CQBWnd::CanClose(),
                AppCards().IsCardOnTop(AppCards().m_pReportPanel) });
            // The dialog belongs to the report card if its native window has the card's window as
            // transient parent; anything else is noted as no owner.
            dialogs.back().owner = window && window->transientParent() == report->windowHandle()
                ? report
                : nullptr;
            return IDOK;
        });
    // No owner is given here, so the report card noted in the handler can only have been chosen by
    // the application's routine.
    EXPECT_EQ(CDialogService::MessageBox(nullptr, "direct", "", MB_YESNO), IDYES);
    // Written by the worker and read by the loop below, hence atomic; 0 means not answered yet.
    std::atomic<int> answer { 0 };
    std::thread worker(
        [&] { answer = CDialogService::MessageBox(nullptr, "from a worker", "", MB_YESNO); });
    // The worker waits for an answer that must come from this thread, so messages are pumped
    // before the join; joining at once would leave each waiting for the other. The loop ends with
    // the answer or after 5000 passes of at least a millisecond, about five seconds.
    for (int i = 0; i < 5000 && answer == 0; ++i) {
        CPrivateMessages::Pump(0x8000, 0xFFFF);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_EQ(answer, IDYES);
    QDialog dialog;
    EXPECT_EQ(CDialogService::RunModal(&dialog), IDOK);
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_EQ(dialogs.size(), 1u);
    // The dialog's record joins the two boxes, so all three go through the same checks.
    boxes.push_back(dialogs.front());
    for (const Seen& seen : boxes) {
        EXPECT_EQ(seen.owner, report);
        // Exactly 1 each time: the count goes up for the open box and is back at 0 before the
        // next, otherwise the later records would show 2 or 3.
        EXPECT_EQ(seen.depth, 1);
        EXPECT_FALSE(seen.canClose);
        EXPECT_FALSE(seen.cardOnTop) << "the card kept on top would cover the box";
    }
    Settle();
    // After the last one the count must be 0 again, or the program could no longer be closed from
    // the tray.
    EXPECT_EQ(AppDialogs().m_modalDepth, 0);
    EXPECT_TRUE(AppCards().IsCardOnTop(AppCards().m_pReportPanel));
    EXPECT_TRUE(AppDialogs().m_openDialogs.empty());
}
