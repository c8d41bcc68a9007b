/*
 * Checks how a main frame treats input, and how it answers hit tests, commands and closing. The
 * input tests hand messages to PreTranslateMessage, or send Qt key events through the window, and
 * read the effect from counters in the shared application state. Those counters run on from test
 * to test, so they are compared with a value taken just before. The display-board tests replace
 * the library with functions found through Lookup, which answer from one global record. The hit
 * test, calibration and close tests lend their own monitor records, which must outlive the frames
 * that use them.
 */
#include "app/AppFrames.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"
#include "base/FrameMessages.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "platform/DialogService.h"
#include "support/LentRecords.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageView.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <climits>
#include <vector>

namespace
{

// The application state the input filter reads, saved and restored around each test.
class CQBMainFrmInput : public ::testing::Test
{
protected:
    // Starts each test with no tool, no drag under way, middle-button stepping on and no button
    // press pending; a test then changes just what it needs.
    void SetUp() override
    {
        m_tool = AppModes().m_toolMode;
        m_noDrag = AppFrames().m_noDrag;
        m_middleStep = AppFrames().m_middleButtonStep;
        AppModes().m_toolMode = 0;
        AppFrames().m_noDrag = TRUE;
        AppFrames().m_middleButtonStep = TRUE;
        AppFrames().m_rightButtonPending = FALSE;
        AppFrames().m_middleButtonPending = FALSE;
    }
    // The pending flags and the counters are not put back: SetUp clears the flags, and the tests
    // look at differences in the counters.
    void TearDown() override
    {
        AppModes().m_toolMode = m_tool;
        AppFrames().m_noDrag = m_noDrag;
        AppFrames().m_middleButtonStep = m_middleStep;
    }
    int m_tool = 0;
    BOOL m_noDrag = TRUE;
    BOOL m_middleStep = TRUE;
};

// Repeat and Alt travel as flag bits in lParam, Ctrl in a field of its own. Key(WM_KEYDOWN, 'A',
// TRUE, FALSE, TRUE) is therefore a held Ctrl+A.
CFrameMessage Key(UINT message, UINT key, BOOL repeat = FALSE, BOOL alt = FALSE, BOOL ctrl = FALSE)
{
    CFrameMessage m;
    m.message = message;
    m.wParam = key;
    m.lParam = (repeat ? kKeyRepeat : 0) | (alt ? kKeyAltDown : 0);
    m.ctrlDown = ctrl;
    return m;
}

// The position goes into lParam. For a wheel message the caller puts the turn in the high word of
// wParam, so WPARAM { 120 } << 16 is a turn of 120.
CFrameMessage Mouse(UINT message, int x, int y, WPARAM wParam = 0)
{
    CFrameMessage m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = MakePointParam(x, y);
    return m;
}

} // namespace

// A row gives the starting tool and drag flag, one message and four results: swallowed, noted as
// activity, cursor steps and the tool afterwards. A swallowed message is normally not noted; the
// first F5 is both, because it runs an accelerator command.
TEST_F(CQBMainFrmInput, FilterSwallowsNotesAndSteps)
{
    struct Case {
        const char* name;
        int tool;
        BOOL noDrag;
        CFrameMessage message;
        BOOL swallowed;
        BOOL noted;
        int cursorSteps;
        int toolAfter;
    };
    // Function keys are written as numbers: 114 is F3, 116 is F5, 135 is F24. The pad keys move
    // the tool round a ring from 1 to 11, so 3 becomes 4, 11 becomes 1 and, backwards, 1 becomes
    // 11. Tools 0 and 12 lie outside the ring, and there the key passes on as ordinary activity.
    const Case cases[] = {
        { "repeated F5", 0, TRUE, Key(WM_KEYDOWN, 116, TRUE), TRUE, FALSE, 0, 0 },
        { "repeated F24", 0, TRUE, Key(WM_KEYDOWN, 135, TRUE), TRUE, FALSE, 0, 0 },
        { "first F3", 0, TRUE, Key(WM_KEYDOWN, 114), FALSE, TRUE, 0, 0 },
        // A key of the accelerator table runs its command and goes no further.
        { "first F5", 0, TRUE, Key(WM_KEYDOWN, 116), TRUE, TRUE, 0, 0 },
        { "repeated Ctrl+A", 0, TRUE, Key(WM_KEYDOWN, 'A', TRUE, FALSE, TRUE), TRUE, FALSE, 0, 0 },
        { "repeated Alt+7", 0, TRUE, Key(WM_SYSKEYDOWN, '7', TRUE, TRUE), TRUE, FALSE, 0, 0 },
        { "first Ctrl+A", 0, TRUE, Key(WM_KEYDOWN, 'A', FALSE, FALSE, TRUE), FALSE, TRUE, 0, 0 },
        { "repeated plain A", 0, TRUE, Key(WM_KEYDOWN, 'A', TRUE), FALSE, TRUE, 0, 0 },
        { "repeated arrow with Ctrl", 0, TRUE, Key(WM_KEYDOWN, 38, TRUE, FALSE, TRUE), FALSE, TRUE,
            0, 0 },
        { "pad plus", 0, TRUE, Key(WM_KEYDOWN, VK_ADD), TRUE, FALSE, 1, 0 },
        { "pad minus", 0, TRUE, Key(WM_KEYDOWN, VK_SUBTRACT), TRUE, FALSE, -1, 0 },
        { "pad plus with Ctrl", 0, TRUE, Key(WM_KEYDOWN, VK_ADD, FALSE, FALSE, TRUE), FALSE, TRUE,
            0, 0 },
        { "pad plus while dragging", 0, FALSE, Key(WM_KEYDOWN, VK_ADD), FALSE, TRUE, 0, 0 },
        { "pad times with a tool", 3, TRUE, Key(WM_KEYDOWN, VK_MULTIPLY), TRUE, FALSE, 0, 4 },
        { "pad divide wraps", 1, TRUE, Key(WM_KEYDOWN, VK_DIVIDE), TRUE, FALSE, 0, 11 },
        { "pad times wraps", 11, TRUE, Key(WM_KEYDOWN, VK_MULTIPLY), TRUE, FALSE, 0, 1 },
        { "pad times with the calibration ruler", 12, TRUE, Key(WM_KEYDOWN, VK_MULTIPLY), FALSE,
            TRUE, 0, 12 },
        { "pad times without a tool", 0, TRUE, Key(WM_KEYDOWN, VK_MULTIPLY), FALSE, TRUE, 0, 0 },
        { "alt down is not activity", 0, TRUE, Key(WM_SYSKEYDOWN, 'X', FALSE, TRUE), FALSE, FALSE,
            0, 0 },
        { "key up", 0, TRUE, Key(WM_SYSKEYUP, 'X'), FALSE, TRUE, 0, 0 },
        { "wheel without delta", 0, TRUE, Mouse(WM_MOUSEWHEEL, 5, 5, 0), FALSE, FALSE, 0, 0 },
        { "wheel", 0, TRUE, Mouse(WM_MOUSEWHEEL, 5, 5, WPARAM { 120 } << 16), FALSE, TRUE, 0, 0 },
        { "left button", 0, TRUE, Mouse(WM_LBUTTONDOWN, 5, 5), FALSE, TRUE, 0, 0 },
        { "other message", 0, TRUE, Mouse(0x0113, 0, 0), FALSE, FALSE, 0, 0 },
    };
    // The frame is never created, so the filter has to work without a window. One frame serves all
    // the rows, and whatever it remembers carries over to the next.
    CQBMainFrm frame(7);
    for (const Case& c : cases) {
        // Set again for each row, because the pad rows change the tool.
        AppModes().m_toolMode = c.tool;
        AppFrames().m_noDrag = c.noDrag;
        // Taken afresh for each row, so the differences below belong to this message alone.
        int notes = AppFrames().m_activityNotes;
        int steps = AppFrames().m_cursorModeSteps;
        EXPECT_EQ(frame.PreTranslateMessage(c.message), c.swallowed) << c.name;
        EXPECT_EQ(AppFrames().m_activityNotes - notes, c.noted ? 1 : 0) << c.name;
        EXPECT_EQ(AppFrames().m_cursorModeSteps - steps, c.cursorSteps) << c.name;
        EXPECT_EQ(AppModes().m_toolMode, c.toolAfter) << c.name;
    }
}

// Windows can send a move message although the pointer has not moved, and that must not count as a
// user at work. The second move to 10, 20 adds nothing; going to 11, 20 does.
TEST_F(CQBMainFrmInput, MouseMovesToTheSamePlaceAreNoActivity)
{
    CQBMainFrm frame(7);
    int notes = AppFrames().m_activityNotes;
    frame.PreTranslateMessage(Mouse(WM_MOUSEMOVE, 10, 20));
    frame.PreTranslateMessage(Mouse(WM_MOUSEMOVE, 10, 20));
    EXPECT_EQ(AppFrames().m_activityNotes - notes, 1);
    frame.PreTranslateMessage(Mouse(WM_MOUSEMOVE, 11, 20));
    EXPECT_EQ(AppFrames().m_activityNotes - notes, 2);
}

TEST_F(CQBMainFrmInput, ButtonsShowTheContextMenuAndStepTheCursorMode)
{
    CQBMainFrm frame(7);
    QWidget target;
    int menus = AppFrames().m_contextMenus;
    // The same release is sent twice, so the press between the two is what brings up the menu.
    CFrameMessage up = Mouse(WM_RBUTTONUP, 3, 4);
    up.window = &target;
    frame.PreTranslateMessage(up); // no press seen: no menu
    EXPECT_EQ(AppFrames().m_contextMenus, menus);
    frame.PreTranslateMessage(Mouse(WM_RBUTTONDOWN, 3, 4));
    frame.PreTranslateMessage(up);
    EXPECT_EQ(AppFrames().m_contextMenus, menus + 1);
    EXPECT_FALSE(AppFrames().m_rightButtonPending);

    int steps = AppFrames().m_cursorModeSteps;
    frame.PreTranslateMessage(Mouse(WM_MBUTTONDOWN, 1, 1));
    // A release with Shift steps backwards, hence -1, and the filter swallows the release that
    // made the step.
    EXPECT_TRUE(frame.PreTranslateMessage(Mouse(WM_MBUTTONUP, 1, 1, MK_SHIFT)));
    EXPECT_EQ(AppFrames().m_cursorModeSteps - steps, -1);
    // A wheel turn between press and release cancels the step.
    frame.PreTranslateMessage(Mouse(WM_MBUTTONDOWN, 1, 1));
    // 0xFF88 read as a signed 16-bit number is -120, a turn backwards.
    frame.PreTranslateMessage(Mouse(WM_MOUSEWHEEL, 1, 1, WPARAM { 0xFF88 } << 16));
    EXPECT_FALSE(frame.PreTranslateMessage(Mouse(WM_MBUTTONUP, 1, 1)));
    AppFrames().m_middleButtonStep = FALSE;
    frame.PreTranslateMessage(Mouse(WM_MBUTTONDOWN, 1, 1));
    EXPECT_FALSE(frame.PreTranslateMessage(Mouse(WM_MBUTTONUP, 1, 1)));
    // Still -1 from the first release: neither the cancelled one nor the one with stepping
    // switched off added a step.
    EXPECT_EQ(AppFrames().m_cursorModeSteps - steps, -1);
}

// Pressing Alt toggles the lines and letting go toggles them back. A held key repeats its down
// message, and counting each repeat would leave the lines in the wrong state on release.
TEST_F(CQBMainFrmInput, SpineLinesFollowTheAltKeyWithTheSpineTool)
{
    CQBMainFrm frame(7);
    AppModes().m_toolMode = 11;
    int toggles = AppFrames().m_spineLineToggles;
    frame.PreTranslateMessage(Key(WM_SYSKEYDOWN, VK_MENU, FALSE, TRUE));
    frame.PreTranslateMessage(Key(WM_SYSKEYDOWN, VK_MENU, TRUE, TRUE)); // held: once only
    EXPECT_EQ(AppFrames().m_spineLineToggles - toggles, 1);
    frame.PreTranslateMessage(Key(WM_SYSKEYUP, VK_MENU));
    EXPECT_EQ(AppFrames().m_spineLineToggles - toggles, 2);
}

// Sends Qt events to the native window and not to the filter, so the translation from Qt keys to
// frame messages is tested as well. Create has to come first, since a widget without a native
// window has no windowHandle.
TEST_F(CQBMainFrmInput, KeysReachTheFilterThroughTheFrameWindow)
{
    CQBMainFrm frame(7);
    ASSERT_TRUE(frame.Create(FALSE));
    QWindow* window = frame.windowHandle();
    ASSERT_NE(window, nullptr);
    int notes = AppFrames().m_activityNotes;
    // The last argument marks the event as an auto-repeat. It is swallowed without a note, so the
    // last activity checked further down comes from the first press that follows.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(window, &repeated);
    EXPECT_EQ(AppFrames().m_activityNotes, notes);
    QKeyEvent first(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QString(), false);
    QApplication::sendEvent(window, &first);
    EXPECT_EQ(AppFrames().m_activityNotes, notes + 1);
    EXPECT_EQ(AppFrames().m_lastActivity, WM_KEYDOWN);
    int steps = AppFrames().m_cursorModeSteps;
    // The keypad modifier is what tells this plus from the one on the main keys; it must step the
    // cursor mode just as VK_ADD does in the table above.
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
    QApplication::sendEvent(window, &plus);
    EXPECT_EQ(AppFrames().m_cursorModeSteps, steps + 1);
}

// The short and the long product name share one title. A name that merely begins with the short
// one keeps its own words, so the match is on the whole name. The title begins with a blank in
// each case.
TEST(CQBMainFrmTitle, ProductNames)
{
    struct Case {
        const char* product;
        const char* title;
    };
    const Case cases[] = {
        { "Quorbex", " Korvent/Halvern Quorbex" },
        { "Halvern Quorbex", " Korvent/Halvern Quorbex" },
        { "Quorbex Lite", " Quorbex Lite" },
        { "", " " },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CQBMainFrm::MakeTitle(c.product), c.title) << c.product;
}

namespace
{

// A pretend display-board library: which entry is missing or fails, and its screens.
struct FakeBoard {
    // The entry Lookup pretends not to find; null leaves them all in place.
    const char* missing = nullptr;
    // The entry that reports an error although it still fills in its output; null lets them all
    // succeed.
    const char* failing = nullptr;
    // Kept apart from the size of screens, so that a board can claim more screens than it has.
    DWORD screenCount = 0;
    std::vector<RECT> screens;
};
// The entries are plain functions and carry no state of their own, so they read the current board
// from here. It must be set before each call that uses Lookup.
FakeBoard g_board;

// Zero means success. The 5 here and the 1 from ScreenDimensions are both simply non-zero results,
// which count as failure.
int Answer(const char* name)
{
    return g_board.failing && std::string(g_board.failing) == name ? 5 : 0;
}
int LibraryVersion(DWORD* v)
{
    *v = 1;
    return Answer("DGetLibraryVersion");
}
int DriverVersion(void*, DWORD* v)
{
    *v = 1;
    return Answer("DGetDriverVersion");
}
int BoardType(void*, DWORD* v)
{
    *v = 2;
    return Answer("DGetBoardType");
}
int NumBoards(void*, DWORD* v)
{
    *v = 1;
    return Answer("DGetNumBoards");
}
int NumScreens(void*, DWORD* v)
{
    *v = g_board.screenCount;
    return Answer("DGetNumScreens");
}
// An index without a screen fails and leaves size untouched. With a count of 3 and one screen,
// index 0 is answered and index 1 is refused.
int ScreenDimensions(void*, int index, DWORD* size)
{
    if (index < 0 || static_cast<std::size_t>(index) >= g_board.screens.size())
        return 1;
    const RECT& r = g_board.screens[static_cast<std::size_t>(index)];
    size[0] = static_cast<DWORD>(r.right - r.left);
    size[1] = static_cast<DWORD>(r.bottom - r.top);
    return Answer("DGetScreenDimensions");
}
// Gives the top left corner, which together with the size from ScreenDimensions makes up the
// screen's rectangle. The index must already lie within g_board.screens.
int ScreenPlacement(void*, int index, DWORD* place)
{
    const RECT& r = g_board.screens[static_cast<std::size_t>(index)];
    place[0] = static_cast<DWORD>(r.left);
    place[1] = static_cast<DWORD>(r.top);
    return Answer("DGetScreenPlacement");
}

// Finds an entry by name, as a loaded library would. The missing name is tested first, so an entry
// that is in the table can still be hidden. Functions are handed out as void*, and the caller has
// to cast each back to its exact signature.
void* Lookup(const char* name)
{
    if (g_board.missing && std::string(g_board.missing) == name)
        return nullptr;
    struct Entry {
        const char* name;
        void* fn;
    };
    const Entry entries[] = {
        { "DGetLibraryVersion", reinterpret_cast<void*>(&LibraryVersion) },
        { "DGetDriverVersion", reinterpret_cast<void*>(&DriverVersion) },
        { "DGetBoardType", reinterpret_cast<void*>(&BoardType) },
        { "DGetNumBoards", reinterpret_cast<void*>(&NumBoards) },
        { "DGetNumScreens", reinterpret_cast<void*>(&NumScreens) },
        { "DGetScreenDimensions", reinterpret_cast<void*>(&ScreenDimensions) },
        { "DGetScreenPlacement", reinterpret_cast<void*>(&ScreenPlacement) },
    };
    for (const Entry& e : entries) {
        if (std::string(e.name) == name)
            return e.fn;
    }
    return nullptr;
}

} // namespace

// The answer is TRUE when a screen of the board shares some area with the monitor, and FALSE as
// soon as an entry is missing or fails.
TEST(CQBMainFrmDisplayBoard, OverlapOfABoardScreenWithTheMonitor)
{
    const RECT monitor { 1280, 0, 2560, 1024 };
    const RECT onMonitor { 1280, 0, 2560, 1024 };
    const RECT elsewhere { 0, 0, 1280, 1024 };
    struct Case {
        const char* name;
        FakeBoard board;
        BOOL want;
    };
    // A count of 0x10001 keeps just its low 16 bits, which is 1, so one screen is looked at. A
    // screen from 0 to 1280 meets the monitor, which starts at 1280, without overlapping it. The
    // far-off screen has its right edge at INT_MAX, the largest value that still fits.
    const Case cases[] = {
        { "screen on the monitor", { nullptr, nullptr, 1, { onMonitor } }, TRUE },
        { "second screen on the monitor", { nullptr, nullptr, 2, { elsewhere, onMonitor } }, TRUE },
        { "screen elsewhere", { nullptr, nullptr, 1, { elsewhere } }, FALSE },
        { "touching edge only", { nullptr, nullptr, 1, { RECT { 0, 0, 1280, 10 } } }, FALSE },
        { "count read as 16 bits", { nullptr, nullptr, 0x10001, { onMonitor } }, TRUE },
        { "count above the screens", { nullptr, nullptr, 3, { elsewhere } }, FALSE },
        { "no screens", { nullptr, nullptr, 0, {} }, FALSE },
        { "missing entry", { "DGetBoardType", nullptr, 1, { onMonitor } }, FALSE },
        { "failing entry", { nullptr, "DGetNumBoards", 1, { onMonitor } }, FALSE },
        { "placement missing", { "DGetScreenPlacement", nullptr, 1, { onMonitor } }, FALSE },
        { "far off screen", { nullptr, nullptr, 1, { RECT { INT_MAX - 10, 0, INT_MAX, 10 } } },
            FALSE },
    };
    for (const Case& c : cases) {
        g_board = c.board;
        EXPECT_EQ(CQBMainFrm::TestDisplayBoard(nullptr, monitor, Lookup), c.want) << c.name;
    }
    // Without a lookup function there is nothing to ask, and the answer must be FALSE.
    EXPECT_FALSE(CQBMainFrm::TestDisplayBoard(nullptr, monitor, nullptr));
}

TEST(CQBMainFrmHitTest, PanelUnderAScreenPoint)
{
    // Declared outside the inner block, so the lent list is still in place while the frame is
    // being destroyed.
    CLentRecords<CMonitorInfo> lent(AppMonitors().m_monitorInfos);
    {
        CQBMainFrm frame(0);
        ASSERT_TRUE(frame.Create(FALSE));
        frame.ShowNormalAt(RECT { 0, 0, 600, 400 });
        CGridPage* page = frame.GetClient()->GetPage();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->SetGrid(2, 1));
        auto* left = new CQBPanel(0xFF);
        auto* right = new CQBPanel(0xFF00);
        // Once placed, the panels are left to the client; the test deletes neither of them.
        frame.GetClient()->PlacePanelInCell(left, page->GetCells()[0]);
        frame.GetClient()->PlacePanelInCell(right, page->GetCells()[1]);
        CGridPageView* view = frame.GetClient()->GetPageView();
        // Panel rectangles are in the view's coordinates but HitTest takes a screen point, so the
        // middle is worked out first and then mapped. A panel from 100 to 300 across is hit at
        // 200, plus the view's offset on the screen.
        auto centre = [view](const RECT& r) {
            QPoint g = view->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            return POINT { g.x(), g.y() };
        };
        EXPECT_EQ(frame.HitTest(centre(left->GetRect())), left);
        EXPECT_EQ(frame.HitTest(centre(right->GetRect())), right);
        // Five pixels left of and above the view's own corner, so no cell can contain it.
        QPoint outside = view->mapToGlobal(QPoint(-5, -5));
        EXPECT_EQ(frame.HitTest(POINT { outside.x(), outside.y() }), nullptr);
        // The frame between cells belongs to no panel.
        RECT edge = page->GetCells()[0]->GetEdgeRect();
        QPoint border = view->mapToGlobal(QPoint(edge.left, edge.top));
        EXPECT_EQ(frame.HitTest(POINT { border.x(), border.y() }), nullptr);
    }
}

// The list holds one record, so frame 0 finds its monitor and frame 4 does not. The command counts
// as handled both times; for frame 4 it ends in a message box and no calibration is run.
TEST(CQBMainFrmCommands, MonitorCalibrationNeedsTheMonitorRecord)
{
    CMonitorInfo info;
    info.m_rcMonitor = RECT { 0, 0, 640, 480 };
    CLentRecords<CMonitorInfo> lent(AppMonitors().m_monitorInfos, { &info });
    {
        // Set up before the commands, so that a message box is recorded in Boxes() and can be
        // examined afterwards.
        CScriptedDialogs dialogs;
        CQBMainFrm known(0);
        int runs = AppFrames().m_monitorCalibrations;
        EXPECT_TRUE(known.OnCmdMsg(ID_MONITOR_CALIBRATION, nullptr));
        EXPECT_EQ(AppFrames().m_monitorCalibrations, runs + 1);
        EXPECT_TRUE(dialogs.Boxes().empty());
        CQBMainFrm unknown(4);
        EXPECT_TRUE(unknown.OnCmdMsg(ID_MONITOR_CALIBRATION, nullptr));
        EXPECT_EQ(AppFrames().m_monitorCalibrations, runs + 1);
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        EXPECT_EQ(dialogs.Boxes()[0].text,
            "Internal error: was not able to find structure of this monitor.");
        EXPECT_EQ(dialogs.Boxes()[0].caption, "Error");
    }
}

TEST(CQBMainFrmClose, AFurtherFrameClosesOnlyItsMonitor)
{
    CMonitorInfo first;
    CMonitorInfo second;
    first.m_rcMonitor = RECT { 0, 0, 640, 480 };
    second.m_rcMonitor = RECT { 640, 0, 1280, 480 };
    CLentRecords<CMonitorInfo> lent(AppMonitors().m_monitorInfos, { &first, &second });
    // Kept so that the shared count ends where it began, whatever the close does to it.
    const int slaves = AppMainFrames().m_openSlaveFrames;
    // Created with new because closing leads to its deletion; a local frame would be destroyed a
    // second time at the end of the test.
    auto* frame = new CQBMainFrm(1);
    ASSERT_TRUE(frame->Create(FALSE));
    // A QPointer turns null when its object dies, which lets the test see the deletion without
    // touching the frame.
    QPointer<CQBMainFrm> watch = frame;
    std::size_t closed = AppFrames().m_closedMonitorFrames.size();
    frame->close();
    ASSERT_EQ(AppFrames().m_closedMonitorFrames.size(), closed + 1);
    EXPECT_EQ(AppFrames().m_closedMonitorFrames.back(), 1);
    // Not inside its own close event: the application deletes it right after.
    EXPECT_EQ(second.m_pFrame, frame);
    // Runs the events left pending by the close. The deletion takes place here, and the monitor
    // record must then have lost its pointer to the frame.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(second.m_pFrame, nullptr);
    EXPECT_EQ(first.m_pFrame, nullptr); // the master's monitor is left alone
    // Does nothing when the frame is gone as expected, and frees it when the check above has
    // failed and the test went on.
    delete watch.data();
    AppMainFrames().m_openSlaveFrames = slaves;
}

// The master frame's close box in standby mode returns the program to standby: the frame
// hides and the program goes on.
TEST(CQBMainFrmClose, TheMasterFramesCloseInStandbyModeReturnsToStandby)
{
    CMonitorInfo first;
    first.m_rcMonitor = RECT { 0, 0, 640, 480 };
    first.m_rcWork = first.m_rcMonitor;
    CLentRecords<CMonitorInfo> lent(AppMonitors().m_monitorInfos, { &first });
    const BOOL mode = AppLife().m_standbyMode;
    const BOOL prefetch = AppLife().m_prefetchEnabled;
    AppLife().m_standbyMode = TRUE;
    AppLife().m_prefetchEnabled = FALSE;
    // The program must not be in standby yet, or the check after the close would prove nothing.
    ASSERT_FALSE(AppLife().m_standbyState);
    {
        // A local will do here, as this close hides the frame and does not delete it.
        CQBMainFrm frame(0);
        ASSERT_TRUE(frame.Create(FALSE));
        frame.show();
        ASSERT_TRUE(frame.isVisible());
        frame.close();
        EXPECT_TRUE(AppLife().m_standbyState);
        EXPECT_FALSE(frame.isVisible());
        // Neither the exit request nor the closing flag may be set, since the program is to go on
        // running.
        EXPECT_FALSE(AppLife().m_exitRequested);
        EXPECT_FALSE(AppModes().m_closing);
        // Standby is left while the frame still exists, and before the saved settings are put
        // back.
        AppLife().SetStandbyMode(FALSE);
        EXPECT_FALSE(AppLife().m_standbyState);
    }
    AppLife().m_standbyMode = mode;
    AppLife().m_prefetchEnabled = prefetch;
}
