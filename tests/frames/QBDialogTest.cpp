/*
 * Checks how a dialog ends, runs modally and picks its monitor, then how saved toolbar positions
 * are clipped and read back. The dialog tests drive CCountingDialog, which records each pass
 * through Close and each save of the controls, so a test sees the route an ending took as well as
 * its result. A refusal flag on the same class shows what happens when Close does not go through.
 * The dock state tests use no dialog: one feeds rectangles to CFrameDockState directly, the other
 * writes damaged entries to the application profile and removes them again at its end.
 */
#include "frames/QBDialog.h"
#include "app/AppDialogs.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/MonitorInfo.h"
#include "frames/FrameDockState.h"
#include "frames/QBMainFrm.h"
#include "platform/DialogService.h"
#include "support/LentRecords.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <climits>
#include <memory>

namespace
{

class CCountingDialog : public CQBDialog
{
public:
    using CQBDialog::CQBDialog;
    // The count goes up before the refusal is looked at, so a refused close still shows as 1.
    void Close() override
    {
        ++closes;
        if (!refuse)
            CQBDialog::Close();
    }
    void DoDataExchange(BOOL save) override
    {
        // Only the saving direction counts; a call with save FALSE leaves the number alone.
        if (save)
            ++exchanges;
    }
    int closes = 0;
    int exchanges = 0;
    BOOL refuse = FALSE;
};

} // namespace

TEST(CQBDialog, EveryCancelGoesThroughClose)
{
    struct Case {
        const char* name;
        void (*end)(CCountingDialog&);
    };
    // The lambdas capture nothing, so they convert to the plain function pointers of the table.
    const Case cases[] = {
        { "ended by the application", [](CCountingDialog& d) { d.done(IDCANCEL); } },
        { "rejected", [](CCountingDialog& d) { d.reject(); } },
        { "escape",
            [](CCountingDialog& d) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // sendEvent delivers at once, so the key event may live on the stack and its
                // effect is there on return.
                QApplication::sendEvent(&d, &esc);
            } },
        { "close box", [](CCountingDialog& d) { d.close(); } },
    };
    for (const Case& c : cases) {
        CCountingDialog dialog;
        dialog.show();
        c.end(dialog);
        // Exactly one: in plain Qt close() leads to reject() and reject() to done(), so a hook at
        // several of them would count twice.
        EXPECT_EQ(dialog.closes, 1) << c.name;
        EXPECT_EQ(dialog.result(), IDCANCEL) << c.name;
        EXPECT_FALSE(dialog.isVisible()) << c.name;
    }
}

TEST(CQBDialog, ACloseThatRefusesKeepsTheDialogOpen)
{
    CCountingDialog dialog;
    dialog.refuse = TRUE;
    dialog.show();
    dialog.done(IDCANCEL);
    EXPECT_EQ(dialog.closes, 1);
    EXPECT_TRUE(dialog.isVisible());
    dialog.refuse = FALSE;
    dialog.OnCancel(); // the dialog's own cancel always ends it
    EXPECT_FALSE(dialog.isVisible());
}

TEST(CQBDialog, OkSavesTheControlsFirst)
{
    CCountingDialog dialog;
    dialog.show();
    dialog.accept();
    EXPECT_EQ(dialog.exchanges, 1);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(dialog.closes, 0);
}

TEST(CQBDialog, RunsModallyThroughTheApplication)
{
    CScriptedDialogs dialogs;
    // The answer must be in place before DoModal, which would otherwise wait for a user.
    dialogs.AnswerDialog(IDOK);
    CCountingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialogs.DialogCount(), 1);
    // The dialog is a local of this test, so no entry for it may outlast the modal run.
    EXPECT_TRUE(AppDialogs().m_openDialogs.empty());
}

TEST(CQBDialog, OpensOnTheMonitorOfItsOwnerFrame)
{
    CMonitorInfo first;
    CMonitorInfo second;
    // Two monitors side by side: the right edge is exclusive, so x 639 is on the first and 640 on
    // the second.
    first.m_rcMonitor = RECT { 0, 0, 640, 480 };
    second.m_rcMonitor = RECT { 640, 0, 1280, 480 };
    CLentRecords<CMonitorInfo> lent(AppMonitors().m_monitorInfos, { &first, &second });
    {
        // Frame 1 stands on the second monitor, counting from 0. The inner block ends frame and
        // dialog while the monitor records are still lent.
        CQBMainFrm frame(1);
        CCountingDialog dialog(&frame);
        dialog.resize(200, 100);
        // Far outside both monitors, so only a move made on showing can bring the centre into
        // range.
        dialog.move(4000, 3000);
        dialog.show();
        QRect g = dialog.frameGeometry();
        QPoint centre = g.center();
        EXPECT_GE(centre.x(), 640);
        EXPECT_LT(centre.x(), 1280);
        EXPECT_GE(centre.y(), 0);
        EXPECT_LT(centre.y(), 480);
        dialog.OnCancel();
    }
}

TEST(CFrameDockState, FloatingRectanglesAreClippedOnlyAtTheLeftAndTop)
{
    CFrameDockState state;
    state.m_rectClip = RECT { 0, 0, INT_MAX, INT_MAX };
    struct Case {
        RECT in, want;
    };
    // A bar is shifted, not cut: -300 to -200 moves right by 300 to 0 to 100 and keeps its width
    // of 100.
    const Case cases[] = {
        { { 1500, 650, 1620, 760 }, { 1500, 650, 1620, 760 } }, // another monitor: kept
        { { -300, 10, -200, 60 }, { 0, 10, 100, 60 } },
        { { 50, -40, 150, 0 }, { 50, 0, 150, 40 } },
    };
    for (const Case& c : cases) {
        RECT r = state.ClipFloatingRect(c.in);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
    // A closed clip rectangle keeps the bar inside it.
    state.m_rectClip = RECT { 0, 0, 800, 600 };
    // The bar is 120 wide and 110 high, so it ends at left 800 - 120 = 680 and top 600 - 110 =
    // 490.
    RECT r = state.ClipFloatingRect(RECT { 1500, 650, 1620, 760 });
    EXPECT_EQ(r.left, 680);
    EXPECT_EQ(r.top, 490);
}

TEST(CFrameDockState, DamagedStatesReadAsFarAsTheyAreSound)
{
    const char* section = "DockStateTest";
    auto clear = [&]() {
        AppProfile().DeleteProfileSection("DockStateTest-Summary");
        for (int i = 0; i < 4; ++i)
            AppProfile().DeleteProfileSection(("DockStateTest-Bar" + std::to_string(i)).c_str());
    };
    CFrameDockState state;
    clear();
    EXPECT_FALSE(state.LoadState(section)); // nothing saved
    for (int count : { -1, 100000 }) {
        AppProfile().WriteProfileInt("DockStateTest-Summary", "Bars", count);
        EXPECT_FALSE(state.LoadState(section)) << count;
    }
    // Four bars are announced: one sound, two with bad rectangles, one without a name.
    AppProfile().WriteProfileInt("DockStateTest-Summary", "Bars", 4);
    AppProfile().WriteProfileString("DockStateTest-Bar0", "Name", "MainBarAlign");
    AppProfile().WriteProfileInt("DockStateTest-Bar0", "Floating", 1);
    AppProfile().WriteProfileString("DockStateTest-Bar0", "Rect", "1500,650,1620,760");
    AppProfile().WriteProfileString("DockStateTest-Bar1", "Name", "FlipBarAlign");
    AppProfile().WriteProfileInt("DockStateTest-Bar1", "Floating", 1);
    AppProfile().WriteProfileString("DockStateTest-Bar1", "Rect", "10,10"); // cut short
    AppProfile().WriteProfileString("DockStateTest-Bar2", "Name", "OpenBarAlign");
    AppProfile().WriteProfileInt("DockStateTest-Bar2", "Floating", 1);
    AppProfile().WriteProfileString("DockStateTest-Bar2", "Rect", "50,50,10,10"); // inside out
    // Bar 3 has no name.
    ASSERT_TRUE(state.LoadState(section));
    // A bad rectangle costs a bar only its floating state; the nameless one is left out.
    ASSERT_EQ(state.m_bars.size(), 3u);
    EXPECT_TRUE(state.m_bars[0].floating);
    EXPECT_EQ(state.m_bars[0].rect.left, 1500);
    EXPECT_FALSE(state.m_bars[1].floating);
    EXPECT_FALSE(state.m_bars[2].floating);
    clear();
}
