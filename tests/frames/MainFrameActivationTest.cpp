/*
 * Checks how frames and the application object g_app act on each other when windows are activated,
 * jobs run and the right button is clicked. Activation keeps a string with one digit per frame's
 * monitor, the latest in front, and a pointer to the active frame; job counters changed on a
 * worker thread reach the frames' cursors through the message queue; context menus go to a tracker
 * function that picks an item in the user's place. Because g_app is shared by all tests, the
 * fixture resets its state around each one. Activation and queued messages arrive only when events
 * are processed, so the helpers do that before a test looks at the result.
 */
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/JobCounters.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "support/MonitorAreas.h"

#include <gtest/gtest.h>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Two monitor areas side by side, with the application state that activation, cursors and
// context menus read saved and restored around each test.
class CQBMainFrmWindows : public ::testing::Test
{
protected:
    // The old values are saved before anything is cleared, and the monitor areas are in place
    // before a test creates its frames for monitors 0 and 1.
    void SetUp() override
    {
        m_savedOrder = g_app.m_cardActivationOrder;
        m_savedMaster = g_app.m_pMasterFrame;
        m_areas.emplace();
        g_app.m_cardActivationOrder.clear();
        g_app.m_standbyState = FALSE;
        g_app.m_dictationMode = FALSE;
        g_app.m_transcriptionMode = FALSE;
        g_app.m_rightButtonPending = FALSE;
    }
    void TearDown() override
    {
        // The trackers capture locals of the test body by reference, and those are gone by now, so
        // the tracker is dropped before anything else happens.
        CQBMainFrm::SetPopupTracker({});
        g_app.m_standbyState = FALSE;
        g_app.m_dictationMode = FALSE;
        g_app.m_transcriptionMode = FALSE;
        g_app.m_pMasterFrame = m_savedMaster;
        g_app.m_cardActivationOrder = m_savedOrder;
        m_areas.reset();
        // The sections of both frames are removed so that no entry in them carries over into the
        // next test.
        g_app.DeleteProfileSection("MasterFrame");
        g_app.DeleteProfileSection("SlaveFrame1");
    }

    // Activates the frame as the window system does and lets the activation arrive.
    static void Activate(QWidget& frame)
    {
        frame.activateWindow();
        Settle(frame);
    }
    // Processes events until the frame is active, for at most 50 rounds, and gives up without
    // failing; callers check the active window themselves. The last pass handles what the
    // activation itself has queued.
    static void Settle(QWidget& expectedActive)
    {
        for (int i = 0; i < 50 && QApplication::activeWindow() != &expectedActive; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Optional, so that the areas are set up in SetUp and taken away at a chosen point of TearDown
    // rather than with the fixture object.
    std::optional<CInjectedMonitorAreas> m_areas;
    std::string m_savedOrder;
    CQBMasterFrm* m_savedMaster = nullptr;
};

using CQBMainFrmActivation = CQBMainFrmWindows;
using CQBMainFrmCursor = CQBMainFrmWindows;
using CQBMainFrmContextMenu = CQBMainFrmWindows;

// The counters as the jobs change them: on a worker, the refresh reaching the GUI thread by
// the queue.
void ChangeOnWorker(std::atomic<LONG>& counter, LONG delta)
{
    std::thread worker([&counter, delta] { g_app.ChangeRunningJobCount(counter, delta); });
    // Joining first makes sure that the counter has changed and its message is queued before this
    // thread pumps.
    worker.join();
    CPrivateMessages::Pump();
    QCoreApplication::processEvents();
}

bool ShowsBusyCursor(const QWidget& frame)
{
    return frame.cursor().shape() == Qt::BusyCursor;
}

// The event goes to the native window, not to the widget, so Qt finds the child under the point as
// it does for real input. The point is in frame coordinates, and the frame needs a window, which
// it has once created. Only a press reports the button as held.
void SendMouse(QWidget& frame, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    QWindow* window = frame.windowHandle();
    ASSERT_NE(window, nullptr);
    const Qt::MouseButtons held
        = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
    QMouseEvent event(type, at, frame.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

void RightClick(QWidget& frame, QPoint at)
{
    SendMouse(frame, QEvent::MouseButtonPress, Qt::RightButton, at);
    SendMouse(frame, QEvent::MouseButtonRelease, Qt::RightButton, at);
}

// Looks at the top level only and compares the whole text, with the ampersand of the shortcut.
// Returns null when no submenu has that title.
QMenu* Submenu(QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// Accepts null, so a failed Submenu lookup can be passed straight in and gives null again.
QAction* Item(QMenu* menu, const QString& text)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

TEST_F(CQBMainFrmActivation, ActivatedFramesComeFirstInTheOrder)
{
    CQBMasterFrm master;
    CQBSlaveFrm slave(1);
    ASSERT_TRUE(master.Create(FALSE));
    ASSERT_TRUE(slave.Create(FALSE));
    Activate(slave);
    ASSERT_EQ(QApplication::activeWindow(), &slave);
    // Creating and activating the frames has already written entries. The order is emptied while
    // the slave is active, so the next activation is a real change of window.
    g_app.m_cardActivationOrder.clear();

    Activate(master);
    EXPECT_EQ(g_app.m_cardActivationOrder, "0");
    EXPECT_EQ(g_app.m_pActiveFrame, &master);
    Activate(slave);
    // The slave's digit goes in front and the master's moves back: "0" becomes "10", and then "01"
    // when the master returns.
    EXPECT_EQ(g_app.m_cardActivationOrder, "10");
    EXPECT_EQ(g_app.m_pActiveFrame, &slave);
    EXPECT_TRUE(g_app.IsActiveFrameMonitor(1));
    Activate(master);
    EXPECT_EQ(g_app.m_cardActivationOrder, "01");

    // Frames shown again on leaving standby are not the user's choice.
    g_app.m_standbyState = TRUE;
    Activate(slave);
    EXPECT_EQ(QApplication::activeWindow(), &slave);
    // The window did become active, yet in standby neither the order nor the active frame pointer
    // follows it.
    EXPECT_EQ(g_app.m_cardActivationOrder, "01");
    EXPECT_EQ(g_app.m_pActiveFrame, &master);
}

TEST_F(CQBMainFrmActivation, InDictationOrTranscriptionTheMasterFrameLeavesTheOrder)
{
    // The pointer to member runs the same steps for both modes, with new frames in each round.
    for (BOOL CQBApp::*mode : { &CQBApp::m_dictationMode, &CQBApp::m_transcriptionMode }) {
        CQBMasterFrm master;
        CQBSlaveFrm slave(1);
        ASSERT_TRUE(master.Create(FALSE));
        ASSERT_TRUE(slave.Create(FALSE));
        Activate(slave);
        Activate(master);
        ASSERT_EQ(g_app.m_cardActivationOrder, "01");

        g_app.*mode = TRUE;
        Activate(slave);
        Activate(master);
        // The master's digit goes and the frame named next comes forward again.
        Settle(slave);
        EXPECT_EQ(g_app.m_cardActivationOrder, "1");
        EXPECT_EQ(QApplication::activeWindow(), &slave);
        EXPECT_EQ(g_app.m_pActiveFrame, &master); // as it was before the mode began
        // The mode ends before the frames of this round are destroyed, and the order is emptied
        // for the next round.
        g_app.*mode = FALSE;
        g_app.m_cardActivationOrder.clear();
    }
}

TEST_F(CQBMainFrmActivation, RemovingTheFirstEntryActivatesTheFrameNamedNext)
{
    CQBMasterFrm master;
    CQBSlaveFrm slave(1);
    ASSERT_TRUE(master.Create(FALSE));
    ASSERT_TRUE(slave.Create(FALSE));
    Activate(master);
    Activate(slave);
    ASSERT_EQ(g_app.m_cardActivationOrder, "10");

    // Taking '1' from "10" leaves "0" in front, so the frame of monitor 0 comes forward.
    g_app.RemoveFromPanelOrder('1');
    Settle(master);
    EXPECT_EQ(QApplication::activeWindow(), &master);
    EXPECT_EQ(g_app.m_cardActivationOrder, "0");

    // A hidden frame is not brought forward, and a card letter first does nothing.
    g_app.m_cardActivationOrder = "M10";
    slave.hide();
    // "M10" becomes "10", which names the slave first. As the slave is hidden, it stays hidden and
    // the master keeps the activation.
    g_app.RemoveFromPanelOrder('M');
    QCoreApplication::processEvents();
    EXPECT_EQ(g_app.m_cardActivationOrder, "10");
    EXPECT_FALSE(slave.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &master);
    g_app.m_cardActivationOrder = "I10";
    // An entry further back is removed too, and the ones before it keep their places.
    g_app.RemoveFromPanelOrder('0');
    EXPECT_EQ(g_app.m_cardActivationOrder, "I1");
}

TEST_F(CQBMainFrmActivation, OrderEntries)
{
    // A digit moves to the front without being doubled, so "102" with '2' gives "210". 'I' goes
    // before the digits and keeps them, while 'T' and 'D' replace the whole string: "I10" with 'T'
    // gives "T".
    struct Case {
        const char* before;
        char letter;
        const char* after;
    } const cases[] = {
        { "", '0', "0" },
        { "0", '0', "0" },
        { "01", '1', "10" },
        { "102", '2', "210" },
        { "10", 'I', "I10" },
        { "I10", 'T', "T" },
        { "M0", 'D', "D" },
    };
    for (const Case& c : cases) {
        g_app.m_cardActivationOrder = c.before;
        EXPECT_EQ(g_app.PutPanelOrderFirst(c.letter), c.after) << c.before << " " << c.letter;
    }
    EXPECT_EQ(CQBApp::GetMonitorOrderLetter(0), '0');
    EXPECT_EQ(CQBApp::GetMonitorOrderLetter(9), '9');
    // An entry is a single character, so monitors from 10 up have none, and neither does a
    // negative index; both give 0.
    EXPECT_EQ(CQBApp::GetMonitorOrderLetter(10), 0);
    EXPECT_EQ(CQBApp::GetMonitorOrderLetter(-1), 0);
}

TEST_F(CQBMainFrmActivation, AClosedFurtherFrameLeavesTheOrder)
{
    CQBMasterFrm master;
    // On the heap, so that the test can destroy it while the master lives on.
    auto* slave = new CQBSlaveFrm(1);
    ASSERT_TRUE(master.Create(FALSE));
    ASSERT_TRUE(slave->Create(FALSE));
    Activate(master);
    Activate(*slave);
    ASSERT_EQ(g_app.m_cardActivationOrder, "10");
    ASSERT_EQ(g_app.m_pActiveFrame, slave);

    // Destroying the frame takes its digit out of the order, and the active frame pointer moves to
    // the master instead of pointing at a deleted object.
    delete slave;
    Settle(master);
    EXPECT_EQ(g_app.m_cardActivationOrder, "0");
    EXPECT_EQ(g_app.m_pActiveFrame, &master);
    EXPECT_EQ(QApplication::activeWindow(), &master);
}

TEST_F(CQBMainFrmCursor, BusyWhileForegroundJobsRun)
{
    CQBMasterFrm master;
    CQBSlaveFrm slave(1);
    ASSERT_TRUE(master.Create(FALSE));
    ASSERT_TRUE(slave.Create(FALSE));
    g_app.m_pMasterFrame = &master;
    // The cases count up from zero and back, so a job left over from elsewhere would spoil the
    // sums.
    ASSERT_EQ(CQBApp::RunningJobSum(), 0);

    // Frame turns are counted like the other jobs but do not make the cursor busy.
    struct Case {
        const char* name;
        std::atomic<LONG>* counter;
        bool busy;
    } const cases[] = {
        { "download", &g_jobCounters.foregroundDownloads, true },
        { "decode", &g_jobCounters.foregroundDecodeJobs, true },
        { "request", &g_jobCounters.requestJobs, true },
        { "sign-on", &g_jobCounters.signOnJobs, true },
        { "frame turn", &g_jobCounters.frameDecodeTurns, false },
    };
    for (const Case& c : cases) {
        ChangeOnWorker(*c.counter, +1);
        EXPECT_EQ(ShowsBusyCursor(master), c.busy) << c.name;
        EXPECT_EQ(ShowsBusyCursor(slave), c.busy) << c.name;
        ChangeOnWorker(*c.counter, -1);
        EXPECT_FALSE(ShowsBusyCursor(master)) << c.name;
        EXPECT_FALSE(ShowsBusyCursor(slave)) << c.name;
    }
    // The pointer is cleared while the master still exists, so g_app does not hold the address of
    // a destroyed local.
    g_app.m_pMasterFrame = nullptr;
}

TEST_F(CQBMainFrmCursor, AMouseMoveCatchesUpWithJobsThatStartedLater)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(FALSE));
    g_app.m_pMasterFrame = &master;
    // The frame turn makes the sum 1 and refreshes; the download after it refreshes nothing.
    ChangeOnWorker(g_jobCounters.frameDecodeTurns, +1);
    ChangeOnWorker(g_jobCounters.foregroundDownloads, +1);
    // The sum went from 1 to 2, so no refresh came and the cursor still shows the state of the
    // first one.
    EXPECT_FALSE(ShowsBusyCursor(master));
    SendMouse(master, QEvent::MouseMove, Qt::NoButton, QPoint(200, 200));
    EXPECT_TRUE(ShowsBusyCursor(master));
    ChangeOnWorker(g_jobCounters.foregroundDownloads, -1);
    // The sum is down to 1, but what is left is the frame turn, which does not count as busy when
    // the mouse move reads the counters again.
    SendMouse(master, QEvent::MouseMove, Qt::NoButton, QPoint(201, 200));
    EXPECT_FALSE(ShowsBusyCursor(master));
    ChangeOnWorker(g_jobCounters.frameDecodeTurns, -1);
    g_app.m_pMasterFrame = nullptr;
}

TEST_F(CQBMainFrmContextMenu, RightClickOnTheClientOffersTheFrameCommands)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(FALSE));
    ASSERT_TRUE(master.IsStatusBarShown());
    ASSERT_TRUE(master.IsTemplatesBarShown());
    CQBClient* client = master.GetClient();
    ASSERT_NE(client, nullptr);
    // SendMouse takes frame coordinates, so the point in the client is mapped to the frame first.
    const QPoint at = client->mapTo(&master, QPoint(20, 30));

    int popups = 0;
    QPoint trackedAt;
    QStringList titles;
    bool statusTicked = false;
    bool templatesTicked = false;
    bool calibration = false;
    // The tracker gets the finished popup and the screen position, and the action it returns is
    // the one that is run. The popup is examined in here and only plain values are carried out for
    // the checks below.
    CQBMainFrm::SetPopupTracker([&](QMenu& popup, const QPoint& screen) -> QAction* {
        ++popups;
        trackedAt = screen;
        for (QAction* action : popup.actions())
            titles << action->text();
        QMenu* view = Submenu(popup, "&View");
        QAction* status = Item(view, "&Status bar");
        QAction* templates = Item(view, "Tem&plates");
        statusTicked = status && status->isChecked();
        templatesTicked = templates && templates->isChecked();
        QMenu* settings = Submenu(popup, "&Settings");
        // Submenu takes a reference, so a missing settings menu has to be caught before the call;
        // Item copes with null.
        calibration
            = Item(settings ? Submenu(*settings, "&Calibration") : nullptr, "&Monitor") != nullptr;
        return status;
    });
    RightClick(master, at);
    ASSERT_EQ(popups, 1);
    // The collaboration popup is taken out of the study popup.
    EXPECT_EQ(titles, QStringList({ "&File", "&View", "&Image", "&Settings", "Se&ries", "&Help" }));
    EXPECT_EQ(trackedAt, master.mapToGlobal(at));
    EXPECT_TRUE(statusTicked);
    EXPECT_TRUE(templatesTicked);
    EXPECT_TRUE(calibration);
    // The picked command ran: the status bar went.
    EXPECT_FALSE(master.IsStatusBarShown());
    EXPECT_FALSE(g_app.m_rightButtonPending);

    // Again: now its item is shown unticked, and picking nothing runs nothing.
    CQBMainFrm::SetPopupTracker([&](QMenu& popup, const QPoint&) -> QAction* {
        ++popups;
        QAction* status = Item(Submenu(popup, "&View"), "&Status bar");
        // The tick follows the bar's present state, which the first click changed, so the ticks
        // are set anew for each popup.
        statusTicked = status && status->isChecked();
        return nullptr;
    });
    RightClick(master, at);
    EXPECT_EQ(popups, 2);
    EXPECT_FALSE(statusTicked);
    EXPECT_FALSE(master.IsStatusBarShown());
}

TEST_F(CQBMainFrmContextMenu, MenusOfTheFrames)
{
    CQBMasterFrm master;
    CQBSlaveFrm slave(1);
    // Constructed frames are enough here: choosing a menu id and loading a menu work before Create
    // has been called.
    EXPECT_EQ(g_app.GetContextMenuId(&master), kMasterStudyMenu);
    EXPECT_EQ(g_app.GetContextMenuId(&slave), kSlaveStudyMenu);
    for (UINT id : { kMasterStudyMenu, kSlaveStudyMenu, 132u, 136u, 153u })
        EXPECT_NE(master.LoadMenu(id), nullptr) << id;
    // Ids between the card menus and no menu at all.
    for (UINT id : { 135u, 137u, 148u, 0u })
        EXPECT_EQ(master.LoadMenu(id), nullptr) << id;
}

TEST_F(CQBMainFrmContextMenu, NoMenuWithoutAWindowOrForAnUnknownMenu)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(FALSE));
    int popups = 0;
    CQBMainFrm::SetPopupTracker([&](QMenu&, const QPoint&) -> QAction* {
        ++popups;
        return nullptr;
    });
    // The three calls fail in turn for want of a window, for want of a window with a known menu,
    // and for an unknown menu with a good window.
    g_app.ShowContextMenu(nullptr, 10, 10);
    master.ShowContextMenu(kMasterStudyMenu, nullptr, 10, 10);
    master.ShowContextMenu(137, master.GetClient(), 10, 10);
    EXPECT_EQ(popups, 0);
    // A valid call with the same tracker raises the count, which shows that the zero above was not
    // due to a tracker that is never called.
    master.ShowContextMenu(kMasterStudyMenu, master.GetClient(), 10, 10);
    EXPECT_EQ(popups, 1);
}

TEST_F(CQBMainFrmContextMenu, AFrameThatGoesWhileItsMenuIsUpRunsNothing)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(FALSE));
    auto* slave = new CQBSlaveFrm(1);
    ASSERT_TRUE(slave->Create(FALSE));
    // Becomes null when the frame is destroyed, so the test can confirm the deletion without
    // touching the old pointer.
    QPointer<CQBSlaveFrm> watch = slave;
    const BOOL masterStatus = master.IsStatusBarShown();
    CQBMainFrm::SetPopupTracker([&](QMenu& popup, const QPoint&) -> QAction* {
        // The frame is destroyed while its menu is up and an item is still picked afterwards. The
        // popup is read after the delete, so it must outlive the frame.
        delete slave;
        return Item(Submenu(popup, "&View"), "&Status bar");
    });
    g_app.ShowContextMenu(slave->GetClient(), 5, 5);
    EXPECT_TRUE(watch.isNull());
    // The picked command must not be carried out by the remaining frame in place of the deleted
    // one.
    EXPECT_EQ(master.IsStatusBarShown(), masterStatus);
}
