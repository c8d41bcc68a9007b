// The calibration rulers stretched by a hand through the X server: the press, the server's
// implicit grab and the dialog's own mouse grab carry the drag, and the grab of the dialog
// shows the ticks where the new scale puts them. Runs on an X server only.
#include "CustomizeFixture.h"
#include "CustomizeSheetDriver.h"

#include "app/AppFrames.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/MonitorInfo.h"
#include "settings/MonitorCalibDlg.h"
#include "support/LentRecords.h"
#include "x11/XTestInput.h"

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>

#include <chrono>
#include <thread>

namespace
{

using namespace sheettest;

// Handles events, tests the condition and sleeps 10 ms until it holds, so 5000 means up to 500
// rounds. Time spent in Pump is not counted, and the real wait can be longer. The last Pump and
// test after the loop catch what arrived during the final sleep.
bool PumpUntilTrue(const std::function<bool()>& done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        Pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pump();
    return done();
}

// Has the application calibrate a record that covers the real primary screen, with the disclaimer
// off so that the dialog opens on its rulers. Off X11 both SetUp and TearDown stop before touching
// anything.
class CMonitorCalibThroughServerTest : public CCustomizeFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X server";
        CCustomizeFixture::SetUp();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // QRect's right and bottom are the last pixels inside, while RECT's lie one past them: a
        // screen 1920 wide from 0 has right() 1919 and needs 1920 here.
        m_info.m_rcMonitor
            = RECT { screen.left(), screen.top(), screen.right() + 1, screen.bottom() + 1 };
        m_lent.Set({ &m_info });
        m_disclaimer = AppMonitors().IsMonitorCalibDisclaimerAccepted();
        AppMonitors().SetMonitorCalibDisclaimer(FALSE);
    }
    void TearDown() override
    {
        // TearDown runs even after a skip in SetUp, and there is then no saved flag or base set-up
        // to undo.
        if (QGuiApplication::platformName() != "xcb")
            return;
        m_lent.Clear();
        AppMonitors().SetMonitorCalibDisclaimer(m_disclaimer);
        CCustomizeFixture::TearDown();
    }

    CMonitorInfo m_info;
    CLentRecords<CMonitorInfo> m_lent { AppMonitors().m_monitorInfos };
    BOOL m_disclaimer = TRUE;
    CScriptedDialogs m_dialogs;
};

TEST_F(CMonitorCalibThroughServerTest, TheHorizontalRulerDraggedTo40PixelsPer10MmIsKept)
{
    CXTestInput input;
    ASSERT_TRUE(input.IsOpen()) << "no XTest on the display";
    double scale = 0;
    // Both flags start at the opposite of what is expected, so a dialog that was not driven fails
    // the checks.
    bool inkedAt40 = false;
    bool inkedAt20 = true;
    m_dialogs.AnswerDialog(DriveDialog<CMonitorCalibDlg>([&](CMonitorCalibDlg& dialog) {
        dialog.show();
        Activate(dialog);
        // The server delivers the pointer to whatever is on the screen at that place, so the
        // window must be exposed before the drag.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        CCalibRuler& ruler = dialog.GetHorizontalRuler();
        const QPoint origin(ruler.GetOriginX(), ruler.GetOriginY() + ruler.GetTickLength() / 2);
        // 50 mm (100 pixels out) is pulled to 200 pixels.
        input.Drag(dialog.mapToGlobal(origin + QPoint(100, 0)),
            dialog.mapToGlobal(origin + QPoint(200, 0)));
        // Input comes back from the server with a delay. IsDragging is false before the press
        // arrives as well as after the release, so the changed scale is needed to tell the two
        // apart.
        EXPECT_TRUE(PumpUntilTrue(
            [&] {
                return !ruler.IsDragging() && ruler.GetScale() != CMonitorCalibDlg::kStartScale;
            },
            5000));
        scale = ruler.GetScale();
        const QImage shot = dialog.grab().toImage();
        const QRgb dark = dialog.palette().color(QPalette::Dark).rgb();
        // At 40 pixels per 10 mm the first tick moves out to 40, and the one that stood at 20 is
        // gone.
        inkedAt40 = shot.pixel(origin + QPoint(40, 0)) == dark;
        inkedAt20 = shot.pixel(origin + QPoint(20, 0)) == dark;
        QPushButton* ok = dialog.GetOkButton();
        input.Click(ok->mapToGlobal(ok->rect().center()));
        PumpUntilTrue([&] { return !dialog.isVisible(); }, 5000);
        // If the click did not get through, the dialog is still open and is answered as cancelled
        // instead of by its unset result.
        return dialog.isVisible() ? IDCANCEL : dialog.result();
    }));
    EXPECT_TRUE(AppFrames().RunMonitorCalibration(&m_info, 1));
    EXPECT_DOUBLE_EQ(scale, 40.0);
    EXPECT_TRUE(inkedAt40);
    EXPECT_FALSE(inkedAt20);
    EXPECT_EQ(
        AppProfile().GetMachineString(MonitorCalibrationKey(0).c_str(), "CalibX", ""), "0.250000");
}

} // namespace
