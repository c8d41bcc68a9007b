// Two members through the fake collaboration server, with a study served by the stand-in
// server: what the user does in one member's viewer (the Magic X cross, the thumbnail strip,
// the cards, the report editor) reaches the other member's channels, whose checks read it
// whole; without a manager the same actions tell no one. The cards tell of their showing,
// hiding and activation, send their scrolling only from the member that holds the control in a
// running session, and take no input from a member without the control. The members' mouse
// pointers: the samples one member's mouse makes show the pointer at the same place in the
// other's pages, and its icon shows there on screen in the colour the member is named by.
#include "CollabMembers.h"
#include "support/ServedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppLayouts.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "base/StateText.h"
#include "collab/CollabCardPanelChannel.h"
#include "collab/CollabPeerList.h"
#include "collab/CollabReportChannel.h"
#include "collab/CollabViewerChannel.h"
#include "collab/CursorOutlet.h"
#include "collab/PanelPosition.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "frames/CardFrame.h"
#include "frames/InfoPanel.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "frames/ReportFrame.h"
#include "frames/StudyPanel.h"
#include "platform/QtColor.h"
#include "report/EditReport.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "viewer/QBPanelView.h"
#include "viewer/TileView.h"
#include "x11/XTestInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using collabtest::CReceived;
using collabtest::CTestChannel;
using collabtest::WaitFor;

namespace
{

// The kinds whose messages the tests follow, in the receiving member.
const BYTE kFollowed[] = { CollabKind::kViewer, CollabKind::kReport, CollabKind::kInfoPanel };

// One side of the shared session, with its own manager and link to the fake server. Both members
// live in this one process, so SetCollabManager decides which of them the program's viewer acts
// for at a given moment.
struct CMember {
    CCollabManager manager;
    // Made after the manager, so gone before it.
    std::map<BYTE, std::unique_ptr<CTestChannel>> followed;

    CCollabSession* Session() { return manager.GetSession(); }
    int Id() { return manager.GetController()->GetMemberId(); }

    bool Join(const CFakeCollabServer& server, bool control)
    {
        if (!Session()->Connect("127.0.0.1", server.Port()))
            return false;
        // The link and the member id arrive asynchronously, so both are awaited. After that the
        // phase and join state are set by hand to the values of a running session, in place of the
        // exchange that would normally lead there.
        if (!WaitFor([this] { return Session()->GetLinkState() == 2 && Id() != 0; }))
            return false;
        manager.GetController()->SetPhase(4);
        manager.GetController()->SetJoinState(4);
        manager.GetControlChannel()->SetControl(control);
        return true;
    }

    // The test reads these kinds in place of the member's own channels.
    void Follow()
    {
        for (BYTE kind : kFollowed)
            followed[kind] = std::make_unique<CTestChannel>(Session(), kind);
    }

    // Counts over every followed kind. Compared with the count of a single channel, it shows
    // whether a message went out under a kind where it was not expected.
    std::size_t ReceivedCount()
    {
        std::size_t count = 0;
        for (auto& [kind, channel] : followed)
            count += channel->received.size();
        return count;
    }

    void Forget()
    {
        for (auto& [kind, channel] : followed)
            channel->received.clear();
    }
};

// The first token of a message is its name. Text that does not begin with a token gives an empty
// name, which matches no expected one.
std::string NameOf(const std::string& text)
{
    const char* cursor = text.c_str();
    std::string name;
    return ParseStringToken(cursor, name) ? name : std::string();
}

// Whether the receiving member's own channel of the kind reads the message whole.
bool ChannelReads(BYTE kind, const CReceived& message)
{
    const std::string& text = message.text;
    const char* cursor = text.c_str();
    std::string name;
    if (!ParseStringToken(cursor, name))
        return false;
    // The checks take different input. The viewer's wants the whole message as bytes with a
    // closing zero, hence the copy; the others want the name already read and the cursor standing
    // behind it.
    switch (kind) {
    case CollabKind::kViewer: {
        std::vector<BYTE> payload(text.begin(), text.end());
        payload.push_back(0);
        return CCollabViewerChannel::CheckMessage(payload.data(), payload.size());
    }
    // Messages about the report card's frame travel under the report kind too, so one that is no
    // report message may still be a valid card message.
    case CollabKind::kReport:
        return CCollabReportChannel::CheckReportMessage(name, cursor)
            || CCollabCardPanelChannel::CheckCardMessage(name, cursor);
    default:
        return CCollabCardPanelChannel::CheckCardMessage(name, cursor);
    }
}

// The cursor mode in which the left button sets the Magic X cross.
constexpr int kMagicXMode = 4;

// The left button at the middle of a window.
void Click(QWidget* window, QEvent::Type type)
{
    // The event is handed straight to the window and handled before sendEvent returns, whatever
    // covers the window on screen. On a release the set of buttons still held is empty, as Qt
    // reports it for a real mouse.
    const QPointF at(window->width() / 2, window->height() / 2);
    QMouseEvent event(type, at, window->mapToGlobal(at), Qt::LeftButton,
        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

// Null when the report panel's frame is of another class. The callers here use the result
// unchecked, so the report card must have been set up first, which ShowLockedReport does.
CReportFrame* ReportFrame()
{
    return dynamic_cast<CReportFrame*>(AppCards().m_pReportPanel->GetFrame());
}

// One row of the table: what to run, what the peer should hear and what should have changed here.
// The same rows serve the test with a manager and the one without, where done still has to hold
// although nothing is sent. An empty done means there is no local state to check.
struct CAction {
    const char* name;
    std::function<void()> run;
    BYTE kind; // where the peer hears of it
    std::vector<std::string> names; // the messages it hears, in order
    // What the action did here, with or without a manager.
    std::function<bool()> done;
    // When set, only the messages of this name are compared: a card shown for the first time
    // also tells its place and size, as many times as the window system moves it.
    const char* only = nullptr;
};

// The viewer with its served study is shared by both members; what differs between them is the
// manager. Member a acts and holds the control, member b listens through test channels. The fake
// server is declared before the members, so it is destroyed after them.
class CCollabViewerHooksTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper leaves only that helper. The wrapper makes it end
        // SetUp as well, before the panels are read.
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        m_panels = AppViews().GetGridImagePanels();
        ASSERT_FALSE(m_panels.empty());
        ASSERT_FALSE(m_panels[0]->GetTileViews().empty());
        m_view = m_panels[0]->GetTileViews()[0];
        ASSERT_NE(m_view->GetImage(), nullptr);
        ASSERT_TRUE(m_a.Join(m_collab, true));
        ASSERT_TRUE(m_b.Join(m_collab, false));
        // The test channels are built on the session, and b begins to listen once both members
        // have joined.
        m_b.Follow();
    }

    void TearDown() override
    {
        // Zero means the test never enlarged the thumbnails. The size is application-wide, so a
        // changed one has to be put back for later tests.
        if (m_thumbSize)
            AppModality().m_thumbSize = m_thumbSize;
        // With the manager gone first, nothing that happens while the study closes is sent over
        // links that are being taken down.
        SetCollabManager(nullptr);
        m_a.Session()->Disconnect();
        m_b.Session()->Disconnect();
        CServedStudyScreenTest::TearDown();
    }

    // The actions of the table, each a routine of the program that the user's input runs.
    std::vector<CAction> Actions()
    {
        // The rows capture the state from before the first of them runs, such as the card's place
        // and size, and they build on each other: the button must go down before it comes up, and
        // the card must hide before it shows again. They cannot be reordered or run singly without
        // care.
        CTileView* view = m_view;
        CDcvImage* image = view->GetImage();
        CStudyPanel* thumbs = AppCards().m_pStudyPanels[1];
        CCardFrame* info = AppCards().m_pInfoPanel->GetFrame();
        CReportPanel* report = AppCards().m_pReportPanel;
        CReport* shown = report->GetReport();
        // Picks a count that differs from the present one, so that the action is a real change: a
        // strip fixed at one column gets two, and any other strip gets one.
        const int columns
            = AppLayouts().m_thumbStripFixed && AppLayouts().m_thumbStripColumns == 1 ? 2 : 1;
        const QPoint infoAt = info->pos();
        const QSize infoSize = info->size();
        return {
            { "the left button goes down in the Magic X mode",
                [view] {
                    AppFrames().m_cursorMode = kMagicXMode;
                    Click(view, QEvent::MouseButtonPress);
                },
                CollabKind::kViewer, { "magicxset" },
                [view] { return AppModes().m_pMagicXView == view; } },
            { "the left button comes up again",
                [view] {
                    // The mode is put back after the release has been handled, because the release
                    // must still be met in the Magic X mode.
                    Click(view, QEvent::MouseButtonRelease);
                    AppFrames().m_cursorMode = 0;
                },
                CollabKind::kViewer, { "magicxclear" },
                [] { return !AppModes().m_pMagicXView && AppModes().m_magicXMarks == 0; } },
            { "a plug-in's Magic X point",
                [image] { AppModes().SetMagicX(image->GetImageID().c_str(), 10, 20, 0, 0, 0); },
                CollabKind::kViewer, { "magicxset" }, nullptr },
            { "the thumbnail strip gets another column count",
                [columns] { AppLayouts().SetThumbStripColumns(columns); }, CollabKind::kViewer,
                { "thumbpanelcolcnt", "thumbpanelscroll" },
                [columns] {
                    return AppLayouts().m_thumbStripFixed
                        && AppLayouts().m_thumbStripColumns == columns;
                } },
            { "the thumbnail strip's scroll bar steps down",
                [thumbs] {
                    // Steps the bar through Qt's slider action, as a click on its arrow does,
                    // instead of setting the position directly.
                    thumbs->verticalScrollBar()->triggerAction(
                        QAbstractSlider::SliderSingleStepAdd);
                },
                CollabKind::kViewer, { "thumbpanelscroll" },
                [thumbs] { return thumbs->GetScrollPosition().y() > 0; } },
            { "the info card is moved", [info, infoAt] { info->move(infoAt + QPoint(30, 20)); },
                CollabKind::kInfoPanel, { "cardpanelpos" },
                [info, infoAt] { return info->pos() == infoAt + QPoint(30, 20); } },
            { "the info card is sized by its bottom right corner",
                [info, infoSize] { info->resize(infoSize + QSize(40, 30)); },
                CollabKind::kInfoPanel, { "cardpanelsize" },
                [info, infoSize] { return info->size() == infoSize + QSize(40, 30); } },
            { "the info card's frame hides", [info] { info->HideCard(); }, CollabKind::kInfoPanel,
                { "cardpanelshow" }, [info] { return !info->isVisible(); } },
            // Shown, and then activated as a window that is shown is.
            { "the info card's frame shows again", [info] { info->ShowCard(); },
                CollabKind::kInfoPanel, { "cardpanelshow", "cardpanelshow" },
                [info] { return info->isVisible(); } },
            { "a note typed in the report",
                [report] { report->GetSectionEditor(kSectionStudyNote)->insertPlainText("seen"); },
                CollabKind::kReport,
                { "reportpanelsentchangedstatus", "reportpanelsavedchangedstatus",
                    "reportpanelreportnote", "reportpaneleditscrollpos" },
                [shown] { return (shown->GetUnsentChanged() & kChangedNote) != 0; } },
            { "the report's Normal box clicked",
                [report] { report->GetButton(kIdNormal)->click(); }, CollabKind::kReport,
                { "reportpanelsentchangedstatus", "reportpanelsavedchangedstatus",
                    "reportpanelinterpnormal" },
                [shown] { return (shown->GetUnsentChanged() & kChangedState) != 0; } },
            { "a report state chosen",
                [report] { report->GetButton(kIdFirstStateRadio + 2)->click(); },
                CollabKind::kReport,
                { "reportpanelsentchangedstatus", "reportpanelsavedchangedstatus",
                    "reportpanelstatus" },
                [report] { return report->GetButton(kIdFirstStateRadio + 2)->isChecked(); } },
            // The report moves between the report card and a frame's report bar, and the card's
            // Audio bar comes and goes: the peers hear where the report stands after each.
            { "Show compact report panel docks the report in the master frame",
                [] { AppMainFrames().m_pMasterFrame->OnCmdMsg(3395, nullptr); }, CollabKind::kReport,
                { "reportpanelshow", "reportpanelshow" },
                [] { return AppReports().IsReportDocked() != FALSE; }, "reportpanelshow" },
            { "Show full report panel floats it in its card again",
                [] { AppMainFrames().m_pMasterFrame->OnCmdMsg(3394, nullptr); }, CollabKind::kReport,
                { "reportpanelshow", "reportpanelshow" },
                [] {
                    // Not docked is not enough: the report could have left the bar and yet stand
                    // in a hidden card.
                    return !AppReports().IsReportDocked()
                        && AppCards().IsCardFrameVisible(AppCards().m_pReportPanel);
                },
                "reportpanelshow" },
            { "the report card's Audio control switches its Audio bar",
                [] { ReportFrame()->OnCmdMsg(32860, nullptr); }, CollabKind::kReport,
                { "reportpanelshow" },
                [audio = ReportFrame()->m_audioBarShown] {
                    // The audio value is captured when the table is built, not when this runs.
                    // This row therefore expects the opposite of the starting state and the next
                    // row, against the same captured value, expects the start again.
                    return ReportFrame()->m_audioBarShown != audio;
                } },
            { "and back", [] { ReportFrame()->OnCmdMsg(32860, nullptr); }, CollabKind::kReport,
                { "reportpanelshow" },
                [audio = ReportFrame()->m_audioBarShown] {
                    return ReportFrame()->m_audioBarShown == audio;
                } },
            // Last: the frames of the active panel's cine make its image the active one again
            // as they come, also after the stop.
            { "the cine starts", [view] { view->GetPanel()->StartCine(); }, CollabKind::kViewer,
                { "cinestart" }, [view] { return view->GetPanel()->IsCineRunning(); } },
            { "the cine stops", [view] { view->GetPanel()->StopCine(); }, CollabKind::kViewer,
                { "cinestop", "imagepanelchanged" },
                [view] { return !view->GetPanel()->IsCineRunning(); } },
        };
    }

    // The report card shows the study's report, whose lock this member holds.
    void ShowLockedReport()
    {
        // Each step depends on the one before: the lock is set first, the active panel then makes
        // this study the current one, and the report panel fills itself from that study. Without
        // the lock the rows that type and click in the report would have nothing to work on.
        CDcvStudy* study = AppDocument().m_pStudyDoc->GetStudies().at(0);
        CReport* report = study->GetReport();
        ASSERT_NE(report, nullptr);
        report->SetLockState(nullptr, "locked", 0);
        AppActive().SetActivePanel(m_panels[0], FALSE);
        ASSERT_EQ(AppStudyDoc().GetCurrentStudy(), study);
        AppCards().m_pReportPanel->UpdateFromActiveStudy();
        ASSERT_EQ(AppCards().m_pReportPanel->GetReport(), report);
        AppCards().ShowCard(AppCards().m_pInfoPanel, TRUE);
        // Thumbnails so large that the strip holds more than it shows.
        m_thumbSize = AppModality().m_thumbSize;
        // The old size was saved just before and TearDown restores it. The strip takes up the new
        // size with the refresh that follows.
        AppModality().m_thumbSize = 900;
        AppCards().m_pStudyPanels[1]->Refresh(1, 1);
        ::Settle();
        // With no scroll range a step would move nothing and send nothing, so this is checked here
        // instead of failing later in a less obvious place.
        ASSERT_GT(AppCards().m_pStudyPanels[1]->verticalScrollBar()->maximum(), 0);
    }

    CFakeCollabServer m_collab;
    CMember m_a;
    CMember m_b;
    std::vector<CImagePanel*> m_panels;
    CTileView* m_view = nullptr;
    // The size to restore, or zero while it is untouched.
    int m_thumbSize = 0;
};

TEST_F(CCollabViewerHooksTest, WhatTheUserDoesReachesThePeersChannels)
{
    ASSERT_NO_FATAL_FAILURE(ShowLockedReport());
    ASSERT_NE(AppCards().m_pStudyPanels[1], nullptr);
    // Set after the preparation, so that showing the report and the cards is not itself told to
    // the peer.
    SetCollabManager(&m_a.manager);
    for (const CAction& action : Actions()) {
        m_b.Forget();
        action.run();
        // Everything the action sent has arrived once the last expected message has.
        const std::string last = action.names.back();
        // The kind must be one of kFollowed. For another kind the map would make an empty entry
        // and there would be no channel behind it.
        CTestChannel& heard = *m_b.followed[action.kind];
        auto compared = [&] {
            std::vector<std::string> names;
            for (const CReceived& message : heard.received)
                if (!action.only || NameOf(message.text) == action.only)
                    names.push_back(NameOf(message.text));
            return names;
        };
        // Both conditions are needed. Where "cardpanelshow" is expected twice, the first one
        // already has the right last name, and the count is what makes the wait go on to the
        // second.
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::vector<std::string> names = compared();
                return names.size() >= action.names.size() && names.back() == last;
            },
            5000))
            << action.name;
        // Leaves time for surplus messages, which the exact comparison below would otherwise miss.
        collabtest::Settle(100);
        // Goes through all messages, also those that only leaves out of the comparison: each must
        // come from member a and be readable.
        for (const CReceived& message : heard.received) {
            EXPECT_EQ(message.sender, m_a.Id()) << action.name;
            EXPECT_TRUE(ChannelReads(action.kind, message)) << action.name << ": " << message.text;
        }
        EXPECT_EQ(compared(), action.names) << action.name;
        // Nothing may have reached the other followed kinds meanwhile.
        EXPECT_EQ(m_b.ReceivedCount(), heard.received.size()) << action.name;
        if (action.done) {
            EXPECT_TRUE(action.done()) << action.name;
        }
        if (action.names.back() == "magicxset" && !heard.received.empty()) {
            // Always an image point, and the standard cross.
            const std::string& text = heard.received.back().text;
            EXPECT_EQ(text.back(), '1') << action.name;
            const char* cursor = text.c_str();
            std::string name;
            std::string position;
            ASSERT_TRUE(ParseStringToken(cursor, name) && ParseStringToken(cursor, position));
            CPanelPosition read;
            ASSERT_TRUE(read.Parse(position)) << position;
            EXPECT_TRUE(read.m_explicit) << action.name;
        }
        // The flag sent is compared with the frame as it stands now, so one check serves both
        // hiding and showing.
        if (action.names.back() == "cardpanelshow" && !heard.received.empty()) {
            const char* cursor = heard.received.back().text.c_str();
            std::string name;
            BOOL shown = FALSE;
            ASSERT_TRUE(ParseStringToken(cursor, name) && ParseBoolToken(cursor, shown));
            EXPECT_EQ(shown != FALSE, AppCards().m_pInfoPanel->GetFrame()->isVisible())
                << action.name;
        }
        // Searched from the back, because messages about place and size may follow the last report
        // message.
        auto shown = std::find_if(heard.received.rbegin(), heard.received.rend(),
            [](const CReceived& message) { return NameOf(message.text) == "reportpanelshow"; });
        if (action.names.back() == "reportpanelshow" && shown != heard.received.rend()) {
            // The card's frame shown, its Audio bar shown, the report docked: as they stand.
            const char* cursor = shown->text.c_str();
            std::string name;
            BOOL flags[3] = {};
            ASSERT_TRUE(ParseStringToken(cursor, name) && ParseBoolToken(cursor, flags[0])
                && ParseBoolToken(cursor, flags[1]) && ParseBoolToken(cursor, flags[2]));
            EXPECT_EQ(flags[0] != FALSE, ReportFrame()->isVisible()) << action.name;
            EXPECT_EQ(flags[1] != FALSE, ReportFrame()->m_audioBarShown != FALSE) << action.name;
            EXPECT_EQ(flags[2] != FALSE, AppReports().IsReportDocked() != FALSE) << action.name;
        }
        if (action.names.back() == "cardpanelsize" && !heard.received.empty()) {
            EXPECT_EQ(heard.received.back().text.back(), '1') << "the top left corner stayed";
        }
    }
}

// Member a stays connected and in control throughout, so the silence comes from the missing
// manager and not from a missing link. The count is never reset between rows, so a late message
// from one row would show up in the next.
TEST_F(CCollabViewerHooksTest, WithoutAManagerTheActionsTellNoOne)
{
    ASSERT_NO_FATAL_FAILURE(ShowLockedReport());
    SetCollabManager(nullptr);
    for (const CAction& action : Actions()) {
        action.run();
        collabtest::Settle(150);
        EXPECT_EQ(m_b.ReceivedCount(), 0u) << action.name;
        if (action.done) {
            EXPECT_TRUE(action.done()) << action.name;
        }
    }
}

// ---- Cards ----

TEST_F(CCollabViewerHooksTest, AnActivatedCardTellsThePeersItShows)
{
    ASSERT_NO_FATAL_FAILURE(ShowLockedReport());
    CCardFrame* info = AppCards().m_pInfoPanel->GetFrame();
    QWidget* other = AppMainFrames().GetMainFrame(0);
    ASSERT_NE(other, nullptr);
    // Activation is told when it changes. Another window is made active first, so that the card's
    // own activation below is a real change even if the card was active after being shown.
    other->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return !info->isActiveWindow(); }));
    SetCollabManager(&m_a.manager);
    CTestChannel& heard = *m_b.followed[CollabKind::kInfoPanel];
    m_b.Forget();

    info->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return !heard.received.empty(); }));
    collabtest::Settle(100);
    // Exactly one message: activating the card must not be told twice. Its closing 'y' is the
    // shown flag.
    ASSERT_EQ(heard.received.size(), 1u);
    EXPECT_EQ(NameOf(heard.received[0].text), "cardpanelshow");
    EXPECT_EQ(heard.received[0].text.back(), 'y');
}

TEST_F(CCollabViewerHooksTest, ACardsScrollReachesThePeersFromTheHolderInSessionOnly)
{
    ASSERT_NO_FATAL_FAILURE(ShowLockedReport());
    CInfoPanel* panel = AppCards().m_pInfoPanel;
    // The range is made far larger than the card, so that a step always has somewhere to go.
    panel->SetScrollSizes(4000, 4000);
    ASSERT_GT(panel->verticalScrollBar()->maximum(), 0);
    CTestChannel& heard = *m_b.followed[CollabKind::kInfoPanel];
    struct Case {
        const char* name;
        int phase;
        bool control;
        bool told;
    };
    const Case cases[] = {
        { "holding the control in session", 4, true, true },
        { "holding the control while the versions are checked", 3, true, false },
        { "in session without the control", 4, false, false },
    };
    SetCollabManager(&m_a.manager);
    for (const Case& c : cases) {
        m_a.manager.GetController()->SetPhase(c.phase);
        m_a.manager.GetControlChannel()->SetControl(c.control);
        // Returns to the top, so that the step in each case gives a position above zero. The
        // setting back happens with the case's phase and control already in force and may itself
        // be told, hence the pause and the Forget before the step.
        panel->ScrollToPosition(QPoint(0, 0));
        collabtest::Settle(100);
        m_b.Forget();
        panel->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // The local scrolling works in all three cases; what depends on phase and control is
        // whether the peer hears of it.
        ASSERT_GT(panel->GetScrollPosition().y(), 0) << c.name;
        if (c.told) {
            ASSERT_TRUE(WaitFor([&] { return !heard.received.empty(); })) << c.name;
            EXPECT_EQ(NameOf(heard.received.back().text), "cardpanelscroll") << c.name;
            EXPECT_TRUE(ChannelReads(CollabKind::kInfoPanel, heard.received.back())) << c.name;
        } else {
            // An absence cannot be waited for, so a fixed time passes before the channel is
            // checked to be empty.
            collabtest::Settle(200);
            EXPECT_TRUE(heard.received.empty()) << c.name;
        }
    }
    m_a.manager.GetController()->SetPhase(4);
    m_a.manager.GetControlChannel()->SetControl(true);
}

TEST_F(CCollabViewerHooksTest, AMemberWithoutTheControlCannotWorkTheCards)
{
    ASSERT_NO_FATAL_FAILURE(ShowLockedReport());
    // The strip lies in the master frame; nothing may cover it.
    AppCards().ShowCard(AppCards().m_pInfoPanel, FALSE);
    CStudyPanel* thumbs = AppCards().m_pStudyPanels[1];
    // The point clicked is worked out from the bar's size: a bar 16 wide and 400 high is clicked
    // at (8, 368), two widths above its lower end.
    QScrollBar* bar = thumbs->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ::Settle();
    // In the groove below the slider: a page down.
    const QPoint inBar(bar->width() / 2, bar->height() - 2 * bar->width());
    CXTestInput input;
    // On an X server the click goes through the server's own input and takes the whole way to the
    // widget. On other platforms the events are handed to the bar directly.
    const bool onServer = QGuiApplication::platformName() == "xcb";
    if (onServer) {
        ASSERT_TRUE(input.IsOpen());
        // A real click lands on whatever lies at that screen point, so a covering window would
        // make the cases meaningless.
        ASSERT_EQ(QApplication::widgetAt(bar->mapToGlobal(inBar)), bar);
    }
    // An assertion that fails in here leaves just the lambda, which is why the call below is
    // wrapped in ASSERT_NO_FATAL_FAILURE.
    auto click = [&] {
        if (onServer) {
            ASSERT_TRUE(input.Click(bar->mapToGlobal(inBar)));
            return;
        }
        for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            QMouseEvent event(type, QPointF(inBar), QPointF(bar->mapToGlobal(inBar)),
                Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                Qt::NoModifier);
            QApplication::sendEvent(bar, &event);
        }
    };

    struct Case {
        const char* name;
        CCollabManager* manager;
        int phase;
        bool control;
        bool moves;
    };
    // Input is held back when three things meet: a manager is set, its session is in phase 4, and
    // the member lacks the control. The last two cases each take away one of the first two
    // conditions, and the strip moves again.
    const Case cases[] = {
        { "holding the control", &m_a.manager, 4, true, true },
        { "without the control", &m_a.manager, 4, false, false },
        { "without the control, the session not running yet", &m_a.manager, 3, false, true },
        { "no shared reading", nullptr, 4, false, true },
    };
    for (const Case& c : cases) {
        m_a.manager.GetController()->SetPhase(c.phase);
        m_a.manager.GetControlChannel()->SetControl(c.control);
        SetCollabManager(c.manager);
        // Scrolling by the program is not user input. It must be back at the top before the click,
        // or the blocked case could not be told from one that moved earlier.
        thumbs->ScrollToPosition(QPoint(0, 0));
        ::Settle();
        ASSERT_NO_FATAL_FAILURE(click());
        if (c.moves) {
            EXPECT_TRUE(WaitFor([&] { return thumbs->GetScrollPosition().y() > 0; }, 3000))
                << c.name;
        } else {
            collabtest::Settle(300);
            EXPECT_EQ(thumbs->GetScrollPosition().y(), 0) << c.name;
        }
    }
    m_a.manager.GetController()->SetPhase(4);
    m_a.manager.GetControlChannel()->SetControl(true);
}

// ---- Pointers ----

class CCollabPointerTest : public CCollabViewerHooksTest
{
protected:
    // The samples the mouse made in the sending member, as its outlet sends them.
    void SendSamples()
    {
        // A "send" token followed by one token for each sample, in the order the mouse made them.
        // Building it by hand lets the test choose the moment of sending.
        std::string text = CCollabChannel::MakeStringToken("send");
        for (const std::string& sample : m_a.manager.GetCursorOutlet()->PeekSamples())
            AppendStringToken(text, sample);
        m_a.manager.GetCursorOutlet()->SendTextIfConnected(text);
    }

    static void MoveMouse(QWidget* window, QPoint at)
    {
        // Made without a button held, with both the window's own and the screen position filled
        // in.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(window->mapToGlobal(at)),
            Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
    }
};

TEST_F(CCollabPointerTest, SamplesShowThePointerWhereTheMouseWas)
{
    // Member b gets its entry for a by hand, under the id the server gave a, so that the samples
    // arriving from a find their pointer.
    CCollabPeer* peer = m_b.manager.GetPeerList()->AddPeer(m_a.Id());
    peer->pointer->SetColour(3);
    CRemotePointer& pointer = *peer->pointer;
    CQBPanelView* panelView = dynamic_cast<CQBPanelView*>(m_panels[0]->GetWindowHost());
    ASSERT_NE(panelView, nullptr);

    struct Case {
        const char* name;
        QWidget* window;
        QPoint at;
        char kind;
    };
    // The first letter of a sample tells what its place is relative to: 'i' over a tile view, 'v'
    // over the panel outside the tiles. The point three pixels below the panel's top edge is there
    // to miss the tile view.
    const Case cases[] = {
        { "over a tile view", m_view, QPoint(m_view->width() / 3, m_view->height() / 4), 'i' },
        { "over the panel", panelView, QPoint(panelView->width() / 2, 3), 'v' },
    };
    for (const Case& c : cases) {
        SetCollabManager(&m_a.manager);
        MoveMouse(c.window, c.at);
        // Kept as a copy, because after sending it is compared with what the pointer last showed.
        const std::vector<std::string> samples = m_a.manager.GetCursorOutlet()->PeekSamples();
        ASSERT_FALSE(samples.empty()) << c.name;
        EXPECT_EQ(samples.back()[0], c.kind) << c.name;
        // Read before sending, so that the wait is for this case's message and not satisfied by an
        // earlier one.
        const int received = m_b.manager.GetCursorOutlet()->GetReceivedCount();
        SendSamples();
        ASSERT_TRUE(WaitFor([&] {
            return m_b.manager.GetCursorOutlet()->GetReceivedCount() > received;
        })) << c.name;
        EXPECT_EQ(pointer.GetLastShown(), samples.back()) << c.name;
        ASSERT_TRUE(pointer.IsVisible()) << c.name;
        EXPECT_EQ(pointer.GetPage(), m_panels[0]->GetPage()->GetIndex()) << c.name;
        // The same screen point, give or take the rounding of fractions and image points.
        const QPoint expected = c.window->mapToGlobal(c.at);
        // The icon's top left corner is the pointed place, so it is compared with the mouse's own
        // screen point.
        const RECT rect = pointer.GetScreenRect();
        EXPECT_LE(std::abs(rect.left - expected.x()), 1) << c.name;
        EXPECT_LE(std::abs(rect.top - expected.y()), 1) << c.name;
        EXPECT_EQ(rect.right - rect.left, CCursorOutlet::kIconSize);
        // A fresh second for the next case.
        m_a.manager.GetCursorOutlet()->Stop();
        m_a.manager.GetCursorOutlet()->Start();
    }
}

TEST_F(CCollabPointerTest, APeersPointerIconShowsInTheTileViewInItsNamedColour)
{
    // The viewer is one and the same for both members, so the manager is switched: a's while the
    // mouse is sampled and sent, b's while the view is painted with the pointer it received.
    CCollabPeer* peer = m_b.manager.GetPeerList()->AddPeer(m_a.Id());
    peer->pointer->SetColour(0);
    const QPoint at(m_view->width() / 2, m_view->height() / 2);
    SetCollabManager(&m_a.manager);
    MoveMouse(m_view, at);
    SendSamples();
    ASSERT_TRUE(WaitFor([&] { return peer->pointer->IsVisible(); }));

    // A member announces its colour by name; the icon drawn for it must be of that hue.
    struct Case {
        int index;
        const char* name;
        int hue; // degrees
    };
    const Case cases[] = { { 0, "green", 120 }, { 1, "red", 0 }, { 2, "yellow", 60 },
        { 3, "blue", 240 }, { 4, "orange", 30 }, { 5, "violet", 275 }, { 6, "greenblue", 180 },
        { 7, "pink", 330 } };
    // Hues lie on a circle: 350 and 10 differ by 340 one way and 20 the other, and the shorter way
    // counts. Without this a red just below 360 would fail against 0.
    auto hueDistance = [](int a, int b) {
        const int d = std::abs(a - b) % 360;
        return std::min(d, 360 - d);
    };
    // Inside the arrow, just below and right of its tip at the decoded place.
    const QPoint inside(at.x() + 2, at.y() + 6);
    SetCollabManager(&m_b.manager);
    for (const Case& c : cases) {
        // The name is checked in both directions, from index to name here and from name back to
        // index in the next line.
        ASSERT_STREQ(CCursorOutlet::ColourName(c.index), c.name);
        peer->pointer->SetColour(CCursorOutlet::ColourIndex(c.name));
        // Grabbing paints the view anew, so the new colour is seen without waiting for a screen
        // update.
        const QColor shown = m_view->grab().toImage().pixelColor(inside);
        // A grey pixel has no meaningful hue, so the saturation is checked before the hue is
        // compared.
        EXPECT_GT(shown.hsvSaturation(), 100) << c.name;
        EXPECT_LE(hueDistance(shown.hsvHue(), c.hue), 15)
            << c.name << " drawn with hue " << shown.hsvHue();
    }

    // Away from the icon the image shows.
    peer->pointer->SetColour(CCursorOutlet::ColourIndex("green"));
    const QColor fill = ToQColor(AppViewer().GetPeerColor(0));
    const QImage grab = m_view->grab().toImage();
    // Allows a difference below 8 in each colour part instead of asking for an exact match.
    auto isFill = [&](const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - fill.red()) < 8 && std::abs(c.green() - fill.green()) < 8
            && std::abs(c.blue() - fill.blue()) < 8;
    };
    EXPECT_TRUE(isFill(grab, inside.x(), inside.y()));
    // Two points on opposite sides of the tip are taken, and it is enough that one differs, since
    // the image itself could happen to have the fill colour at the other.
    EXPECT_FALSE(isFill(grab, at.x() - 20, at.y() - 20) && isFill(grab, at.x() + 40, at.y() + 40));

    // Hidden, the icon goes from the next paint.
    std::string hide = CCollabChannel::MakeStringToken("send");
    // A sample of the single letter "h" carries no place and hides the pointer.
    AppendStringToken(hide, "h");
    SetCollabManager(&m_a.manager);
    m_a.manager.GetCursorOutlet()->SendTextIfConnected(hide);
    ASSERT_TRUE(WaitFor([&] { return !peer->pointer->IsVisible(); }));
    SetCollabManager(&m_b.manager);
    // The same pixel that had the fill colour before must now have lost it, which shows that the
    // icon and not the image had put it there.
    EXPECT_FALSE(isFill(m_view->grab().toImage(), inside.x(), inside.y()));
}

} // namespace
