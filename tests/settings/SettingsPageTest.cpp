// The Settings page over an open study, whose main frames own the magnifier: the hidden standby
// switch that "Reset All" still turns on, the SpeechMike pause tick that follows the button click
// switch, and the magnifier's zoom edit that takes digits and one point.
#include "PageTestSteps.h"
#include "ServedSheetFixture.h"

#include "app/AppCards.h"
#include "app/AppDialogs.h"
#include "app/AppLife.h"
#include "app/AppSettings.h"
#include "frames/BarControls.h"
#include "report/ProposedStatesDlg.h"
#include "settings/PropSettings.h"
#include "settings/SpinButton.h"

#include <QRadioButton>
#include <QToolButton>

namespace
{

using namespace sheettest;

// Opens the study for each test in SetUp, because the zoom edit works on the magnifier that
// belongs to the main frames. The tests then set a starting state in the application, queue a
// script, run the menu command and compare what the sheet showed with what the application holds
// afterwards.
class CSettingsPageTest : public CServedSheetTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion ends just the function it stands in. Without this wrapper SetUp would
        // go on to open a study whose slices were not written.
        ASSERT_NO_FATAL_FAILURE(CServedSheetTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Open());
        // The tests below use the pointer without a check of their own.
        ASSERT_NE(AppCards().m_pMagnifier, nullptr);
    }
};

TEST_F(CSettingsPageTest, ResetAllThenOkStoresTheDefaultsWithStandbyOn)
{
    // The values start away from what the reset gives, so each expectation below needs the reset
    // to have worked: tool tips go from off to on, slow scroll from on to off, and the zoom from
    // 5.0 to 2.0.
    AppLife().SetStandbyModeSetting(FALSE);
    AppSettings().m_toolTips = FALSE;
    AppSettings().m_slowScroll = TRUE;
    AppCards().m_pMagnifier->SetZoom(5.0);
    // Starts as true, so the expectation fails if the script never gets to run.
    bool standbyShown = true;
    std::string zoomBefore, zoomAfter;
    // Queued before the command, since the command runs the sheet and the script has to be waiting
    // for it by then.
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        // The page must be in front here: a control on a hidden page is not visible either, and
        // the check for standby would prove nothing.
        ShowTab(sheet, "Settings");
        standbyShown = Control<QWidget>(sheet, CPropSettings::kStandbyId)->isVisible();
        zoomBefore = Text(sheet, CPropSettings::kZoomId);
        Click(sheet, CPropCustomize::kResetAllId);
        // Read before OK, which shows that the reset fills the edit at once and not when the sheet
        // is accepted.
        zoomAfter = Text(sheet, CPropSettings::kZoomId);
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    EXPECT_FALSE(standbyShown);
    EXPECT_EQ(zoomBefore, "5.00");
    EXPECT_EQ(zoomAfter, "2.00");
    // The switch was off and its control is hidden, so the reset is what turned it on.
    EXPECT_TRUE(AppLife().m_standbyModeSetting);
    EXPECT_TRUE(AppSettings().m_toolTips);
    EXPECT_FALSE(AppSettings().m_slowScroll);
    EXPECT_DOUBLE_EQ(AppCards().m_pMagnifier->GetFactor(), 2.0);
}

// Changes the page by hand and through the reset, then cancels. The magnifier stays at 3.0,
// neither the 7 typed nor the 2.0 of the reset.
TEST_F(CSettingsPageTest, CancelKeepsSwitchesAndZoom)
{
    AppSettings().m_toolTips = TRUE;
    AppCards().m_pMagnifier->SetZoom(3.0);
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        Tick(sheet, CPropSettings::kToolTipsId);
        TypeOver(sheet, CPropSettings::kZoomId, "7");
        Click(sheet, CPropCustomize::kResetAllId);
        Click(sheet, IDCANCEL);
    }));
    RunCustomizeCommand();
    EXPECT_TRUE(AppSettings().m_toolTips);
    EXPECT_DOUBLE_EQ(AppCards().m_pMagnifier->GetFactor(), 3.0);
}

TEST_F(CSettingsPageTest, ThePauseTickFollowsTheButtonClickSwitchAndKeepsItsOwnValue)
{
    AppSettings().m_speechMikeClick = TRUE;
    AppSettings().m_speechMikeTick = TRUE;
    struct Shown {
        bool checked;
        bool enabled;
    };
    std::vector<Shown> shown;
    // Notes the tick's two states at the moment of the call; the five calls in the script pair up
    // with the five expected entries.
    auto look = [&](CPropCustomize& sheet) {
        shown.push_back({ Checked(sheet, CPropSettings::kSpeechMikeTickId),
            Enabled(sheet, CPropSettings::kSpeechMikeTickId) });
    };
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        look(sheet);
        // Tick clicks the box and so toggles it: the same call serves for off and on.
        Tick(sheet, CPropSettings::kSpeechMikeClickId); // off
        look(sheet);
        Tick(sheet, CPropSettings::kSpeechMikeClickId); // on again
        look(sheet);
        Tick(sheet, CPropSettings::kSpeechMikeTickId); // unticked
        Tick(sheet, CPropSettings::kSpeechMikeClickId); // off
        look(sheet);
        Tick(sheet, CPropSettings::kSpeechMikeClickId); // on: the unticked state comes back
        look(sheet);
        Tick(sheet, CPropSettings::kSpeechMikeTickId); // ticked
        Tick(sheet, CPropSettings::kSpeechMikeClickId); // off, and accepted so
        // No look follows the last two clicks; their effect is checked in the stored settings
        // instead.
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    ASSERT_EQ(shown.size(), 5u);
    // With the click switch off the tick shows as unticked and greyed, whatever its own value. The
    // third entry comes back ticked and the fifth unticked, because the tick was changed in
    // between.
    const Shown expected[]
        = { { true, true }, { false, false }, { true, true }, { false, false }, { false, true } };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].checked, expected[i].checked) << i;
        EXPECT_EQ(shown[i].enabled, expected[i].enabled) << i;
    }
    // The tick is kept as it was last set, although the click switch is now off.
    EXPECT_FALSE(AppSettings().m_speechMikeClick);
    EXPECT_TRUE(AppSettings().m_speechMikeTick);
}

// Two stages are told apart: the filter that works while typing, and the range from 1 to 20 that
// is applied when the edit loses the focus.
TEST_F(CSettingsPageTest, TheZoomEditTakesDigitsAndOnePointAndIsHeldToItsRangeWhenLeft)
{
    struct Case {
        const char* typed;
        const char* kept;
        int beeps;
        const char* left;
        double zoom;
    };
    // In "3,5x" the comma and the x are refused with a beep each, which leaves 35, held to 20.00
    // on leaving. In "2.5.1" the second point is refused, leaving 2.51. Ten digits are cut to
    // eight without a beep, and 0.5 stays as typed until the edit is left, when it becomes 1.00.
    const Case cases[] = { { "3,5x", "35", 2, "20.00", 20.0 }, { "2.5.1", "2.51", 1, "2.51", 2.51 },
        { "0.5", "0.5", 0, "1.00", 1.0 }, { "12a", "12", 1, "12.00", 12.0 },
        { "1234567890", "12345678", 0, "20.00", 20.0 } };
    for (const Case& c : cases) {
        // The counter runs on through the whole program, so each case compares against its value
        // at the start.
        const int beeps = GetErrorBeepCount();
        std::string kept, left;
        m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
            TypeOver(sheet, CPropSettings::kZoomId, c.typed);
            kept = Text(sheet, CPropSettings::kZoomId);
            Leave(sheet, CPropSettings::kZoomId);
            left = Text(sheet, CPropSettings::kZoomId);
            Click(sheet, IDOK);
        }));
        RunCustomizeCommand();
        EXPECT_EQ(kept, c.kept) << c.typed;
        EXPECT_EQ(GetErrorBeepCount() - beeps, c.beeps) << c.typed;
        EXPECT_EQ(left, c.left) << c.typed;
        EXPECT_NEAR(AppCards().m_pMagnifier->GetFactor(), c.zoom, 1e-9) << c.typed;
    }
}

TEST_F(CSettingsPageTest, TheZoomSpinStepsInTenthsWithinItsRange)
{
    struct Case {
        double start;
        bool up;
        const char* shown;
    };
    const Case cases[] = { { 2.0, true, "2.10" }, { 2.0, false, "1.90" }, { 20.0, true, "20.00" },
        { 1.0, false, "1.00" } };
    for (const Case& c : cases) {
        // The page takes its starting value from the magnifier, so this has to come before the
        // sheet is run.
        AppCards().m_pMagnifier->SetZoom(c.start);
        std::string shown;
        m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
            // Looked up as a plain widget and then narrowed, so a control of another kind gives
            // null and fails the assertion.
            auto* spin
                = dynamic_cast<CSpinButton*>(Control<QWidget>(sheet, CPropSettings::kZoomSpinId));
            ASSERT_NE(spin, nullptr);
            QToolButton* arrow = c.up ? spin->GetUpArrow() : spin->GetDownArrow();
            QTest::mouseClick(arrow, Qt::LeftButton, {}, QPoint(4, 4));
            Pump();
            shown = Text(sheet, CPropSettings::kZoomId);
            Click(sheet, IDCANCEL);
        }));
        RunCustomizeCommand();
        EXPECT_EQ(shown, c.shown) << c.start << (c.up ? " up" : " down");
    }
}

// Without main frames there is no magnifier: the edit is greyed and shows the default factor.
TEST(CSettingsPageWithoutMagnifierTest, TheZoomEditIsGreyedAndShowsTwo)
{
    // The premise of the test: a magnifier left behind by an earlier test would make the
    // expectations below meaningless.
    ASSERT_EQ(AppCards().m_pMagnifier, nullptr);
    CScriptedDialogs dialogs;
    CCustomizeSettings record;
    std::string shown;
    bool enabled = true;
    dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        shown = Text(sheet, CPropSettings::kZoomId);
        enabled = Enabled(sheet, CPropSettings::kZoomId);
        Click(sheet, IDOK);
    }));
    // Built directly on a settings record, since no main frames are there to run the menu command.
    CPropCustomize sheet("Customize", &record, 0, 0x1);
    EXPECT_EQ(AppDialogs().DoModalDialog(&sheet), IDOK);
    EXPECT_EQ(shown, "2.00");
    EXPECT_FALSE(enabled);
}

// "Proposed states" runs the application's dialog, which keeps its answer even when the sheet
// is then cancelled.
TEST(CSettingsPageProposedStatesTest, TheButtonEditsTheApplicationsStatesAtOnce)
{
    // There is no fixture to restore the setting. The checks that follow are all EXPECTs, which do
    // not end the test, so the last line is reached even when one fails.
    const std::string saved = AppSettings().m_proposedReportStates;
    AppSettings().m_proposedReportStates = "RRDP";
    CScriptedDialogs dialogs;
    CCustomizeSettings record;
    std::string shown;
    dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        Click(sheet, CPropSettings::kProposedStatesId);
        Click(sheet, IDCANCEL);
    }));
    // The second script answers the dialog opened by the button click of the first one. The
    // sheet's own script goes on to Cancel after this dialog has closed.
    dialogs.AnswerDialog(DriveDialog<CProposedStatesDlg>([&](CProposedStatesDlg& dialog) {
        shown = dialog.GetText();
        // Row 0 is the first letter of the states. Choosing its last column turns "RRDP" into
        // "FRDP".
        QRadioButton* finalState = dialog.GetButton(0, CProposedStatesDlg::kColumns - 1);
        // Without the button the dialog is cancelled, so the test fails on the stored states
        // instead of using a null pointer.
        if (!finalState)
            return IDCANCEL;
        finalState->setChecked(true);
        return IDOK;
    }));
    CPropCustomize sheet("Customize", &record, 0, 0x1);
    EXPECT_EQ(AppDialogs().DoModalDialog(&sheet), IDCANCEL);
    EXPECT_EQ(dialogs.DialogCount(), 2);
    EXPECT_EQ(shown, "RRDP");
    // The sheet was cancelled, yet the new states stand: the dialog writes to the application and
    // not to the sheet's record.
    EXPECT_EQ(AppSettings().m_proposedReportStates, "FRDP");
    AppSettings().m_proposedReportStates = saved;
}

} // namespace
