// The Advanced page as a user meets it in the Customize sheet: the overlay text size, the
// download settings that "Reset All" puts back although they cannot be touched, and the
// thread-priority charts whose bounds reach the schedulers at once.
#include "CustomizeFixture.h"
#include "CustomizeSheetDriver.h"

#include "app/AppJobs.h"
#include "app/AppModality.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/AppTransfers.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "settings/IntRangeEdit.h"
#include "settings/PropAdvanced.h"
#include "settings/SpinButton.h"
#include "settings/ThreadPriorityDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QRadioButton>
#include <QToolButton>

#include <array>

namespace
{

using namespace sheettest;

// Drives the Advanced page, and the thread-priority dialog opened from it, with scripted answers.
// A sheet test queues its drivers in m_dialogs first, and RunCustomizeCommand then runs the
// command while the drivers work the controls. Results are checked after that on the profile, the
// modality tables, the transfer settings and the schedulers. Where the charts open from the sheet,
// the sheet's driver is queued before the charts' driver, in the order the dialogs appear. The
// last test needs no sheet and fills the dialog itself.
class CAdvancedPageTest : public CCustomizeFixture
{
protected:
    void SetUp() override
    {
        CCustomizeFixture::SetUp();
        // Has to follow the base SetUp, which moves the settings to the test's own folder. The
        // first test expects the page to open showing this 9.
        StoreOverlayFontSize(9);
    }

    CScriptedDialogs m_dialogs;
};

// The controls a user cannot change, with the state "Reset All" and every row change leave.
void ExpectInactiveControls(CPropCustomize& sheet)
{
    for (int id = CPropAdvanced::kFirstPacketId; id < CPropAdvanced::kFirstPacketId + 10; ++id) {
        auto* radio = Control(sheet, id);
        // A failed ASSERT leaves only this helper, before the null pointer is used; the calling
        // driver carries on with its next step.
        ASSERT_NE(radio, nullptr) << id;
        EXPECT_FALSE(radio->isEnabled()) << id;
        EXPECT_FALSE(radio->isChecked()) << id;
    }
    for (int id : { 3336, 3337, 3338, 3339, 3466 }) {
        auto* box = Control(sheet, id);
        ASSERT_NE(box, nullptr) << id;
        EXPECT_FALSE(box->isEnabled()) << id;
        EXPECT_FALSE(box->isChecked()) << id;
    }
    for (int id : { 3464, 3465, 3633, 3634 })
        EXPECT_FALSE(Control<QWidget>(sheet, id)->isEnabled()) << id;
    // The counterpart of the checks above: these stay usable, so a page that was disabled as a
    // whole would fail here.
    for (int id : { 3335, 3601, 3602, 3467 })
        EXPECT_TRUE(Control<QWidget>(sheet, id)->isEnabled()) << id;
}

TEST_F(CAdvancedPageTest, ATypedFontSizeIsHeldToItsRangeAndRedrawsTheOverlaysOnce)
{
    // The count lives in the application-wide settings and keeps growing, so the test compares
    // against its value at the start.
    const int redraws = AppSettings().m_redrawAllRequests;
    QString shown;
    // Only queued here; the driver runs inside RunCustomizeCommand. It can write to the locals by
    // reference because they are still alive then.
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Advanced");
        shown = Control<QLineEdit>(sheet, CPropAdvanced::kFontSizeId)->text();
        // 20 lies above the range, so OK has to store the upper limit, 15.
        Type(sheet, CPropAdvanced::kFontSizeId, "20");
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    EXPECT_EQ(shown, "9");
    EXPECT_EQ(AppProfile().GetProfileInt("General", "OverlayFontSize", 0), 15);
    EXPECT_EQ(AppSettings().m_redrawAllRequests, redraws + 1);

    // The spin's up arrow stops at the top; an unchanged size redraws nothing.
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Advanced");
        // Control finds the spin as a plain QWidget, and the cast gives access to GetUpArrow. A
        // widget of another type yields null and stops the driver at the next line.
        auto* spin
            = dynamic_cast<CSpinButton*>(Control<QWidget>(sheet, CPropAdvanced::kFontSizeSpinId));
        ASSERT_NE(spin, nullptr);
        // The page reopens on the stored 15, so one step up would give 16 if the arrow did not
        // stop at the limit.
        QTest::mouseClick(spin->GetUpArrow(), Qt::LeftButton, {}, QPoint(4, 4));
        Pump();
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    EXPECT_EQ(AppProfile().GetProfileInt("General", "OverlayFontSize", 0), 15);
    // Still one more than at the start: the first OK changed 9 to 15, and the second one left 15
    // as it was.
    EXPECT_EQ(AppSettings().m_redrawAllRequests, redraws + 1);
}

TEST_F(CAdvancedPageTest, ResetAllThenOkMakesTheDownloadSettingsAutomatic)
{
    const int ct = CAppModality::ModalityIndex("CT");
    // The starting values 0, 1 and 8192 differ from what the reset leaves (2, -1 and 0), so the
    // checks at the end cannot pass on untouched settings.
    AppModality().m_modalityTables.dicomCompress[0] = 0;
    AppModality().m_modalityTables.dicomCompress[ct] = 1;
    AppTransfers().m_fixedPacketSize = 8192;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Advanced");
        ExpectInactiveControls(sheet);
        Click(sheet, CPropCustomize::kResetAllId);
        // The reset changes stored settings only; the controls must look exactly as they did
        // before the click.
        ExpectInactiveControls(sheet);
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    const CModalitySettings::Table& table = AppModality().m_modalityTables.dicomCompress;
    // Row 0 gets a value of its own, 2, while the rows after it get -1, which is why the loop
    // below starts at 1.
    EXPECT_EQ(table[0], 2);
    for (int row = 1; row < CModalitySettings::kRows; ++row)
        EXPECT_EQ(table[row], -1) << CModalitySettings::RowName(row);
    EXPECT_EQ(AppTransfers().m_fixedPacketSize, 0u);
}

TEST_F(CAdvancedPageTest, ChangingTheModalityRowChangesNoValue)
{
    const int ct = CAppModality::ModalityIndex("CT");
    const int mr = CAppModality::ModalityIndex("MR");
    // The fixture sets the current row to 0, so choosing CT here shows that the page opens on the
    // current modality and not just on the first row.
    AppModality().m_currentModality = ct;
    AppModality().m_modalityTables.dicomCompress[0] = 1;
    AppModality().m_modalityTables.dicomCompress[ct] = 0;
    AppModality().m_modalityTables.dicomCompress[mr] = -1;
    AppTransfers().m_fixedPacketSize = 16384;
    // A copy, not a reference, so that it keeps the values from before the sheet runs.
    const CModalitySettings::Table before = AppModality().m_modalityTables.dicomCompress;
    // -1 is no row of the table, so the check on openedOn fails if the driver never got this far.
    int openedOn = -1;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Advanced");
        auto* rows = Control<QComboBox>(sheet, CPropAdvanced::kModalityId);
        openedOn = rows->currentIndex();
        rows->setFocus();
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(rows, Qt::Key_Down);
            ExpectInactiveControls(sheet);
        }
        // Home returns to row 0, which holds 1 here while CT holds 0; the inactive boxes must not
        // start to show either value.
        QTest::keyClick(rows, Qt::Key_Home);
        ExpectInactiveControls(sheet);
        // The sheet is accepted on purpose: after Cancel, unchanged tables would prove nothing
        // about the row changes.
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    EXPECT_EQ(openedOn, ct);
    EXPECT_EQ(AppModality().m_modalityTables.dicomCompress, before);
    EXPECT_EQ(AppTransfers().m_fixedPacketSize, 16384u);
}

// ---- The thread-priority charts ----

class CThreadPriorityChartsTest : public CAdvancedPageTest
{
protected:
    void SetUp() override
    {
        CAdvancedPageTest::SetUp();
        // The cache folder lies under m_home, which is set by the base SetUp, so that call has to
        // come first.
        AppJobs().CreateJobsAndCache((m_home / "cache").string(), 0, 64u << 20);
        // The first six numbers differ between the two calls (20 against 30, 220 against 230), so
        // a test can tell which set reached which chart and scheduler. The last two are the same
        // in both.
        AppJobs().SetLoadPriorities(20, 220, 320, 520, 620, 720, 410, 60);
        AppJobs().SetDecompressPriorities(30, 230, 330, 530, 630, 730, 410, 60);
    }
    void TearDown() override
    {
        // The jobs and the cache go first, because the base TearDown deletes the folder that the
        // cache lies in.
        AppJobs().DestroyJobsAndCache();
        CAdvancedPageTest::TearDown();
    }

    // Gathers the six bounds into an array, so that a whole scheduler is compared in one check and
    // a failure prints all of them.
    static std::array<LONG, 6> Bounds(const CJobScheduler* scheduler)
    {
        std::array<LONG, 6> bounds {};
        for (int i = 0; i < 6; ++i)
            bounds[i] = scheduler->GetBound(i);
        return bounds;
    }
};

// Drags a handle to a point, as a hand does: press on it, move, release.
void Drag(CThreadPriorityDlg& dialog, int handle, int toY)
{
    // Read before the press, since the handle's centre moves during the drag.
    const QPoint from = dialog.GetHandleCenter(handle);
    QTest::mousePress(&dialog, Qt::LeftButton, {}, from);
    // Halfway on the way, so the dialog sees movement in steps: from y 300 to y 100 the first stop
    // is 200. The x stays the same throughout.
    const QPoint middle(from.x(), (from.y() + toY) / 2);
    QTest::mouseMove(&dialog, middle);
    QTest::mouseMove(&dialog, QPoint(from.x(), toY));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(from.x(), toY));
    Pump();
}

QColor BandColour(CThreadPriorityDlg& dialog, bool right, int y)
{
    // A fresh grab on each call, so the pixel shows the chart as painted now; it is taken on the
    // band's vertical middle line.
    const QImage grab = dialog.grab().toImage();
    const QRect band = dialog.GetBandArea(right);
    return grab.pixelColor(band.center().x(), y);
}

TEST_F(CThreadPriorityChartsTest, DraggedBoundsReachTheSchedulersEvenWhenTheSheetIsCancelled)
{
    std::vector<int> shownLeft, shownRight, afterReset;
    QColor greenBand, greenBandAfter, redTop, redTopAfter;
    int bound3 = -1, bound4 = -1, top = -1, bottom = -1;
    // Queued first because the sheet opens first. Its click on the thread-priorities button opens
    // the charts, which take the second queued driver; Cancel is clicked once they have closed.
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Advanced");
        Click(sheet, CPropAdvanced::kThreadPrioritiesId);
        Click(sheet, IDCANCEL);
    }));
    m_dialogs.AnswerDialog(DriveDialog<CThreadPriorityDlg>([&](CThreadPriorityDlg& dialog) {
        dialog.show();
        Pump();
        // Copied out of the dialog, because the values are checked after it has closed. There are
        // eight per chart: six bounds and two further numbers.
        shownLeft.assign(dialog.GetLeftValues(), dialog.GetLeftValues() + 8);
        shownRight.assign(dialog.GetRightValues(), dialog.GetRightValues() + 8);
        Click(dialog, CThreadPriorityDlg::kResetId);
        afterReset.assign(dialog.GetLeftValues(), dialog.GetLeftValues() + 8);
        const std::vector<int> right(dialog.GetRightValues(), dialog.GetRightValues() + 8);
        // The reset gives both charts the same eight values, so checking the left set later covers
        // the right one too.
        EXPECT_EQ(right, afterReset);

        // Bound 3 of the left chart pushed past bound 4 stops on it: the green band is gone.
        const int between = (dialog.GetHandleCenter(3).y() + dialog.GetHandleCenter(4).y()) / 2;
        // The height is measured before the drag and used again after it, so both colours come
        // from the same spot on the chart.
        greenBand = BandColour(dialog, false, between);
        // Larger values lie higher up, so 60 pixels above handle 4 means a value beyond bound 4.
        Drag(dialog, 3, dialog.GetHandleCenter(4).y() - 60);
        EXPECT_EQ(dialog.GetHandleCenter(3).y(), dialog.GetHandleCenter(4).y());
        greenBandAfter = BandColour(dialog, false, between);
        // Handles count from 1 and values from 0, so handle 3 is value 2.
        bound3 = dialog.GetLeftValues()[2];
        bound4 = dialog.GetLeftValues()[3];

        // The right chart's bound 6 to the very top, bound 1 to the very bottom.
        const QRect band = dialog.GetBandArea(true);
        redTop = BandColour(dialog, true, band.top() + 1);
        // Handles 7 to 12 belong to the right chart: 12 is its bound 6 (value 5) and 7 its bound 1
        // (value 0).
        Drag(dialog, 12, 0);
        Drag(dialog, 7, dialog.height());
        redTopAfter = BandColour(dialog, true, band.top() + 1);
        top = dialog.GetRightValues()[5];
        bottom = dialog.GetRightValues()[0];
        Click(dialog, IDOK);
        return dialog.result();
    }));
    RunCustomizeCommand();

    EXPECT_EQ(shownLeft, (std::vector<int> { 20, 220, 320, 520, 620, 720, 410, 60 }));
    EXPECT_EQ(shownRight, (std::vector<int> { 30, 230, 330, 530, 630, 730, 410, 60 }));
    EXPECT_EQ(afterReset, (std::vector<int> { 10, 200, 300, 500, 600, 700, 410, 60 }));
    EXPECT_EQ(greenBand, QColor(0, 255, 0));
    // With bounds 3 and 4 both on 500, the band from bound 2 to bound 3 now runs from 200 to 500
    // and covers the spot that was green.
    EXPECT_EQ(greenBandAfter, QColor(0, 255, 255));
    EXPECT_EQ(bound3, 500);
    EXPECT_EQ(bound4, 500);
    EXPECT_EQ(redTop, QColor(255, 0, 0));
    // Bound 6 at 800 leaves no room for red above it, so the top pixel now belongs to the band
    // between bounds 5 and 6.
    EXPECT_EQ(redTopAfter, QColor(255, 128, 64));
    EXPECT_EQ(top, 800);
    EXPECT_EQ(bottom, 0);

    // The sheet was cancelled; the charts' values are in force all the same.
    const std::array<LONG, 6> load { 10, 200, 500, 500, 600, 700 };
    // The reset values with the two drags applied: 10 became 0 and 700 became 800. The processing
    // and the start scheduler both take the right chart's bounds.
    const std::array<LONG, 6> decompress { 0, 200, 300, 500, 600, 800 };
    const CJobScheduler* loader = AppJobs().m_pCacheManager->GetScheduler();
    EXPECT_EQ(Bounds(loader), load);
    EXPECT_EQ(Bounds(AppJobs().m_pProcScheduler.get()), decompress);
    EXPECT_EQ(Bounds(AppJobs().m_pStartScheduler.get()), decompress);
    // A job of priority 450 now runs its thread below normal (it ran at normal before).
    EXPECT_EQ(loader->ThreadPriorityFor(450), THREAD_PRIORITY_BELOW_NORMAL);
    // 799 lies just under the new top bound of 800; it would have been above the 730 set at the
    // start and the 700 of the reset.
    EXPECT_EQ(AppJobs().m_pProcScheduler->ThreadPriorityFor(799), THREAD_PRIORITY_HIGHEST);
}

TEST_F(CThreadPriorityChartsTest, CancelledChartsLeaveTheSchedulersAlone)
{
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Advanced");
        Click(sheet, CPropAdvanced::kThreadPrioritiesId);
        // The sheet itself is accepted here, so it is the charts' own Cancel that has to hold the
        // values back.
        Click(sheet, IDOK);
    }));
    m_dialogs.AnswerDialog(DriveDialog<CThreadPriorityDlg>([&](CThreadPriorityDlg& dialog) {
        dialog.show();
        Pump();
        Click(dialog, CThreadPriorityDlg::kResetId);
        // Reset and drag both alter the left chart first, so Cancel really has something to
        // discard.
        Drag(dialog, 1, 0);
        Click(dialog, IDCANCEL);
        return dialog.result();
    }));
    RunCustomizeCommand();
    const std::array<LONG, 6> load { 20, 220, 320, 520, 620, 720 };
    EXPECT_EQ(Bounds(AppJobs().m_pCacheManager->GetScheduler()), load);
    const std::array<LONG, 6> decompress { 30, 230, 330, 530, 630, 730 };
    EXPECT_EQ(Bounds(AppJobs().m_pStartScheduler.get()), decompress);
}

// A press beside every handle starts no drag; a handle's drag stops at its neighbours.
TEST(CThreadPriorityDlgTest, OnlyAHandleDragsAndItStaysBetweenItsNeighbours)
{
    CThreadPriorityDlg dialog;
    // Both sets are in ascending order in their first six values, which leaves every inner bound a
    // neighbour on either side to stop at.
    const int marks[9] = { 80, 250, 280, 386, 530, 95, 265, 371, 400 };
    const int left[8] = { 10, 200, 300, 500, 600, 700, 410, 60 };
    const int right[8] = { 100, 200, 300, 400, 500, 600, 410, 60 };
    dialog.SetValues(marks, left, right);
    dialog.show();
    Pump();
    const int r = dialog.GetHandleRadius();
    const QPoint bound2 = dialog.GetHandleCenter(2);
    // One pixel further from the centre than the handle's radius, so the press must miss. The 100
    // pixel move up would otherwise raise the bound above 200.
    QTest::mousePress(&dialog, Qt::LeftButton, {}, bound2 + QPoint(r + 1, 0));
    QTest::mouseMove(&dialog, bound2 + QPoint(r + 1, -100));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, bound2 + QPoint(r + 1, -100));
    EXPECT_EQ(dialog.GetLeftValues()[1], 200);

    // Bound 2 pulled far below bound 1 stops on it.
    Drag(dialog, 2, dialog.GetHandleCenter(1).y() + 200);
    EXPECT_EQ(dialog.GetLeftValues()[1], 10);
    // The right chart's bound 3 pushed past bound 4.
    Drag(dialog, 9, dialog.GetHandleCenter(10).y() - 30);
    EXPECT_EQ(dialog.GetRightValues()[2], 400);
    EXPECT_EQ(dialog.GetRightValues()[3], 400);
    // Value 2 is the one just dragged. Value 3 stays in the check, since the neighbour must stop
    // the handle and not be pushed along.
    for (int i = 0; i < 8; ++i) {
        if (i != 2) {
            EXPECT_EQ(dialog.GetRightValues()[i], right[i]) << i;
        }
    }
}

} // namespace
