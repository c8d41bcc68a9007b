// The monitor calibration dialog as the program runs it for a monitor: the disclaimer page, the
// two rulers stretched with the mouse and nudged with the arrow keys within their limits, and
// the factors the application keeps for the monitor after OK.
#include "CustomizeFixture.h"
#include "CustomizeSheetDriver.h"

#include "app/AppFrames.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/MonitorInfo.h"
#include "settings/CalibRuler.h"
#include "settings/MonitorCalibDlg.h"
#include "support/LentRecords.h"

#include <QCheckBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>

namespace
{

using namespace sheettest;

// Lends a single monitor record to the application, lets it run the calibration modally on that
// record, and has a scripted callback drive the dialog while it is open. The callback works the
// rulers and copies what it sees into locals; after the run the record's fields and the stored
// profile text are checked against them. The record and the application-wide disclaimer flag
// outlive a single run, so a case that runs the dialog repeatedly must set up or leave unchanged
// what the next run reads.
class CMonitorCalibTest : public CCustomizeFixture
{
protected:
    void SetUp() override
    {
        CCustomizeFixture::SetUp();
        // The size matters to the layout test, which expects the dialog to take half of it: 512 by
        // 384.
        m_info.m_rcMonitor = RECT { 0, 0, 1024, 768 };
        m_lent.Set({ &m_info });
        // The flag belongs to the application, not to the fixture, so it is saved here and put
        // back in TearDown for the tests that follow.
        m_disclaimer = AppMonitors().IsMonitorCalibDisclaimerAccepted();
    }
    void TearDown() override
    {
        // The list lets go of the record before the base fixture is torn down and before m_info is
        // destroyed.
        m_lent.Clear();
        AppMonitors().SetMonitorCalibDisclaimer(m_disclaimer);
        CCustomizeFixture::TearDown();
    }

    // Runs the calibration of the monitor as the program does, driving the shown dialog.
    BOOL Calibrate(int askedByUser, std::function<int(CMonitorCalibDlg&)> drive)
    {
        // The answer has to be registered before RunMonitorCalibration below, because that call
        // opens the dialog and returns after it has been answered.
        m_dialogs.AnswerDialog(DriveDialog<CMonitorCalibDlg>([&](CMonitorCalibDlg& dialog) {
            dialog.show();
            Pump();
            // A callback returns -1 to hand back whatever result the dialog reached by its own
            // buttons; another value, such as IDCANCEL, is passed on as the answer itself.
            const int result = drive(dialog);
            if (dialog.isVisible())
                dialog.reject();
            Pump();
            return result == -1 ? dialog.result() : result;
        }));
        return AppFrames().RunMonitorCalibration(&m_info, askedByUser);
    }

    std::string Stored(const char* name) const
    {
        // Index 0 is the place of the lone lent record. The empty default makes a factor that was
        // not stored read as "".
        return AppProfile().GetMachineString(MonitorCalibrationKey(0).c_str(), name, "");
    }

    // Declared before m_lent, which holds its address, so that it is destroyed after it.
    CMonitorInfo m_info;
    CLentRecords<CMonitorInfo> m_lent { AppMonitors().m_monitorInfos };
    BOOL m_disclaimer = TRUE;
    CScriptedDialogs m_dialogs;
};

// A drag along a ruler from one distance to another from its origin.
void DragRuler(CMonitorCalibDlg& dialog, CCalibRuler& ruler, bool horizontal, int from, int to)
{
    // The events go to the dialog rather than to a child widget, so the points are in the dialog's
    // coordinates. The pointer runs beside the ruler's line, just over half a tick away; a
    // negative distance lies before the origin.
    const QPoint origin(ruler.GetOriginX(), ruler.GetOriginY());
    const int across = ruler.GetTickLength() / 2 + 1;
    auto at = [&](int d) {
        return horizontal ? origin + QPoint(d, across) : origin + QPoint(across, d);
    };
    QTest::mousePress(&dialog, Qt::LeftButton, {}, at(from));
    // The stop half way gives the drag an intermediate move, as a hand would: from 100 to 200 it
    // passes 150.
    QTest::mouseMove(&dialog, at((from + to) / 2));
    QTest::mouseMove(&dialog, at(to));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, at(to));
    Pump();
}

void ClickButton(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    Pump();
}

// At the starting 20 pixels per 10 mm, the point 100 pixels out stands for 50 mm. Pulled to 200
// pixels it makes 40 pixels per 10 mm, and 10 / 40 gives 0.25 mm per pixel.
TEST_F(CMonitorCalibTest, ADragTo40PixelsPer10MmIsStoredAsAQuarterMillimetre)
{
    AppMonitors().SetMonitorCalibDisclaimer(TRUE);
    QString firstButton;
    double startX = 0;
    const BOOL measured = Calibrate(1, [&](CMonitorCalibDlg& dialog) {
        EXPECT_TRUE(dialog.IsDisclaimerPage());
        EXPECT_TRUE(dialog.GetDisclaimerEdit()->isVisible());
        // One button serves both pages, so its text is read before the click that turns the page.
        firstButton = dialog.GetOkButton()->text();
        ClickButton(dialog.GetOkButton()); // "Next"
        EXPECT_FALSE(dialog.IsDisclaimerPage());
        EXPECT_FALSE(dialog.GetDisclaimerEdit()->isVisible());
        EXPECT_EQ(dialog.GetOkButton()->text(), "OK");
        startX = dialog.GetHorizontalRuler().GetScale();
        // The point 100 pixels out is 50 mm; it is pulled to 200 pixels.
        DragRuler(dialog, dialog.GetHorizontalRuler(), true, 100, 200);
        EXPECT_FALSE(dialog.GetHorizontalRuler().IsDragging());
        ClickButton(dialog.GetOkButton());
        // The OK click has already closed the dialog, so its own result decides what the run
        // returns.
        return -1;
    });
    EXPECT_EQ(firstButton, "Next");
    EXPECT_EQ(startX, CMonitorCalibDlg::kStartScale);
    EXPECT_TRUE(measured);
    EXPECT_TRUE(m_info.m_calibrated);
    EXPECT_EQ(Stored("CalibX"), "0.250000");
    // The vertical ruler was not touched, yet its factor is stored too, from the starting scale:
    // 10 / 20 = 0.5.
    EXPECT_EQ(Stored("CalibY"), "0.500000");
    EXPECT_DOUBLE_EQ(m_info.m_scaleX, 0.25);
    EXPECT_TRUE(AppMonitors().IsMonitorCalibDisclaimerAccepted()); // the box was not ticked
}

// At the start the 100 mm mark is 200 pixels out, so a one-pixel step changes the scale by 0.1.
// Five steps right and one left give 204 pixels, or 20.4; two up and one down give 199, or 19.9.
TEST_F(CMonitorCalibTest, TheArrowKeysMoveThe100MmMarkByAPixel)
{
    AppMonitors().SetMonitorCalibDisclaimer(FALSE);
    double x = 0;
    double y = 0;
    Calibrate(1, [&](CMonitorCalibDlg& dialog) {
        EXPECT_FALSE(dialog.IsDisclaimerPage());
        // A Qt button uses arrow keys itself to move the focus, so sending them to the focused OK
        // button shows that the rulers still receive them.
        QWidget* focused = dialog.GetOkButton();
        focused->setFocus();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(focused, Qt::Key_Right);
        QTest::keyClick(focused, Qt::Key_Up);
        QTest::keyClick(focused, Qt::Key_Up);
        QTest::keyClick(focused, Qt::Key_Down);
        QTest::keyClick(focused, Qt::Key_Left);
        x = dialog.GetHorizontalRuler().GetScale();
        y = dialog.GetVerticalRuler().GetScale();
        return IDCANCEL;
    });
    // Tenths have no exact binary form, so the scales are compared with a tolerance.
    EXPECT_NEAR(x, 20.4, 1e-9);
    EXPECT_NEAR(y, 19.9, 1e-9);
    EXPECT_FALSE(m_info.m_calibrated);
    EXPECT_TRUE(Stored("CalibX").empty());
}

TEST_F(CMonitorCalibTest, TheScaleStopsAtItsLimitsAndAPressBeforeTheOriginDoesNotDrag)
{
    AppMonitors().SetMonitorCalibDisclaimer(FALSE);
    struct Case {
        const char* what;
        bool horizontal;
        int from;
        int to;
        double scale;
    };
    // The scale follows from the pressed point: 2 pixels out is 1 mm, and pulling it to 400 would
    // give 4000 pixels per 10 mm, which is cut to 200. Squeezing 100 mm into 10 pixels would give
    // 1, which is raised to 3. A press at distance 0 or less starts no drag and leaves 20.
    const Case cases[] = {
        { "stretched far", true, 2, 400, 200.0 },
        { "squeezed", false, 200, 10, 3.0 },
        { "pulled back past the origin", true, 100, -50, 3.0 },
        { "pressed on the origin", true, 0, 300, 20.0 },
        { "pressed before the origin", false, -1, 300, 20.0 },
    };
    for (const Case& c : cases) {
        double scale = 0;
        double calib = 0;
        // Cancelling leaves the record uncalibrated, so the next case starts from 20 again.
        Calibrate(1, [&](CMonitorCalibDlg& dialog) {
            CCalibRuler& ruler
                = c.horizontal ? dialog.GetHorizontalRuler() : dialog.GetVerticalRuler();
            DragRuler(dialog, ruler, c.horizontal, c.from, c.to);
            scale = ruler.GetScale();
            calib = c.horizontal ? dialog.GetCalibX() : dialog.GetCalibY();
            return IDCANCEL;
        });
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.what;
        EXPECT_DOUBLE_EQ(calib, 10.0 / c.scale) << c.what;
    }
}

TEST_F(CMonitorCalibTest, TickingTheDisclaimerBoxSwitchesItOffEvenOnCancel)
{
    AppMonitors().SetMonitorCalibDisclaimer(TRUE);
    Calibrate(1, [&](CMonitorCalibDlg& dialog) {
        ClickBox(dialog, CMonitorCalibDlg::kDontShowId);
        // The dialog's buttons carry their numeric id as object name, which is how Cancel is
        // found.
        ClickButton(dialog.findChild<QPushButton*>(QString::number(IDCANCEL)));
        return -1;
    });
    EXPECT_FALSE(AppMonitors().IsMonitorCalibDisclaimerAccepted());
    // The default of 1 makes a missing entry fail the check, so the 0 must really have been
    // written.
    EXPECT_EQ(AppProfile().GetProfileInt("General", "MonitorCalibDisclaimer", 1), 0);
    EXPECT_FALSE(m_info.m_calibrated);
    EXPECT_TRUE(m_info.m_calibCancelled);

    // Starts as true so that the check below fails if the dialog is not driven.
    bool disclaimer = true;
    Calibrate(1, [&](CMonitorCalibDlg& dialog) {
        disclaimer = dialog.IsDisclaimerPage();
        return IDCANCEL;
    });
    EXPECT_FALSE(disclaimer);
}

TEST_F(CMonitorCalibTest, TheStartScaleAndMessageFollowTheMonitorsCalibration)
{
    AppMonitors().SetMonitorCalibDisclaimer(FALSE);
    struct Case {
        BOOL calibrated;
        double x, y; // stored millimetres per pixel
        int asked;
        BOOL changed; // a study was opened since the last check
        double startX, startY;
        const char* messageStart;
    };
    // A usable pair of factors gives the start scale as 10 / factor: 0.2 and 0.25 become 50 and
    // 40. With a zero in x, y starts at 20 as well, although 0.25 alone would give 40. Lack of
    // calibration decides the message first, then the user's own request, then a pending change;
    // otherwise there is none.
    const Case cases[] = {
        { FALSE, 0.3, 0.3, 0, FALSE, 20.0, 20.0, "This monitor is not calibrated." },
        { FALSE, 0.3, 0.3, 0, TRUE, 20.0, 20.0, "This monitor is not calibrated." },
        { TRUE, 0.25, 0.5, 1, FALSE, 40.0, 20.0, "You can calibrate this monitor" },
        { TRUE, 0.25, 0.5, 1, TRUE, 40.0, 20.0, "You can calibrate this monitor" },
        { TRUE, 0.2, 0.25, 0, TRUE, 50.0, 40.0, "If this monitor or its settings\nhave been changed" },
        { TRUE, 0.2, 0.25, 0, FALSE, 50.0, 40.0, "" },
        { TRUE, 0.0, 0.25, 0, FALSE, 20.0, 20.0, "" }, // an unusable factor: both start afresh
    };
    for (const Case& c : cases) {
        // The record is shared by the rows and a run clears the pending flag, so the fields are
        // set afresh here.
        m_info.m_calibCheckPending = c.changed;
        m_info.m_calibrated = c.calibrated;
        m_info.m_scaleX = c.x;
        m_info.m_scaleY = c.y;
        double startX = 0, startY = 0;
        QString message;
        Calibrate(c.asked, [&](CMonitorCalibDlg& dialog) {
            startX = dialog.GetHorizontalRuler().GetScale();
            startY = dialog.GetVerticalRuler().GetScale();
            message = dialog.GetMessage();
            return IDCANCEL;
        });
        EXPECT_DOUBLE_EQ(startX, c.startX) << c.calibrated << c.asked;
        EXPECT_DOUBLE_EQ(startY, c.startY) << c.calibrated << c.asked;
        // An empty start needs its own branch, since startsWith("") would accept whatever message
        // was shown.
        if (*c.messageStart)
            EXPECT_TRUE(message.startsWith(c.messageStart)) << message.toStdString();
        else
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        // Told once: the next run does not say it again.
        EXPECT_FALSE(m_info.m_calibCheckPending);
    }
}

TEST_F(CMonitorCalibTest, TheDialogTakesHalfTheMonitorAndDrawsTicksWhereTheScalePutsThem)
{
    AppMonitors().SetMonitorCalibDisclaimer(FALSE);
    QImage before, after;
    QSize size;
    QPoint origin;
    int tick = 0;
    Calibrate(1, [&](CMonitorCalibDlg& dialog) {
        size = dialog.size();
        CCalibRuler& ruler = dialog.GetHorizontalRuler();
        origin = QPoint(ruler.GetOriginX(), ruler.GetOriginY());
        tick = ruler.GetTickLength();
        before = dialog.grab().toImage();
        DragRuler(dialog, ruler, true, 100, 150); // 20 -> 30 pixels per 10 mm
        after = dialog.grab().toImage();
        return IDCANCEL;
    });
    EXPECT_EQ(size, QSize(512, 384));
    const QColor dark = QApplication::palette().color(QPalette::Dark);
    // Half way down a short tick.
    auto inked = [&](const QImage& image, int d) {
        // Samples one pixel below the ruler's line at distance d; a tick there has the palette's
        // Dark colour.
        return image.pixelColor(origin.x() + d, origin.y() + tick / 2).rgb() == dark.rgb();
    };
    struct Case {
        int d;
        bool before, after;
    };
    // At 20 pixels per 10 mm there are ticks at 20, 40 and 60, and at 30 at 30 and 60. So 20 loses
    // its tick, 30 gains one, 60 keeps one and 25 has none either time.
    const Case cases[]
        = { { 20, true, false }, { 30, false, true }, { 60, true, true }, { 25, false, false } };
    for (const Case& c : cases) {
        EXPECT_EQ(inked(before, c.d), c.before) << c.d;
        EXPECT_EQ(inked(after, c.d), c.after) << c.d;
    }
}

} // namespace
