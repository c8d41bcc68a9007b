// The Hash marks page in the Customize sheet: numbers held to their ranges (with a beep where
// the user typed too much), the Magic X limits and their switches, and the three-state boxes of
// each modality row, which reach the application only with OK.
#include "CustomizeFixture.h"
#include "CustomizeSheetDriver.h"

#include "app/AppCommands.h"
#include "app/AppModality.h"
#include "app/AppStudyDoc.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "frames/BarControls.h"
#include "frames/CmdUI.h"
#include "settings/PropHashMarks.h"
#include "settings/SpinButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

namespace
{

using namespace sheettest;

// Types, clicks and steps through the Hash marks page and checks which values reach the
// application's settings and modality tables. The fixture saves the global settings, gives them
// known start values and restores them afterwards, so tests can rely on a spacing of 5, an angle
// of 10 and limits of 10 and 100. RunOnHashMarks activates the sheet, shows the page and runs the
// test's driver. Numbers are corrected when their edit is left, so the tests depend on focus
// events. A driver that clicks neither OK nor Cancel ends in Cancel.
const int kCt = CAppModality::ModalityIndex("CT");

class CHashMarksPageTest : public CCustomizeFixture
{
protected:
    void SetUp() override
    {
        CCustomizeFixture::SetUp();
        // The order matters: TearDown puts these back by index, as spacing, angle, first limit and
        // second limit.
        m_saved = { AppSettings().m_hashmarkDist, AppSettings().m_localizerAngle,
            AppSettings().m_magicXLimit1, AppSettings().m_magicXLimit2 };
        m_savedSwitches = { AppSettings().m_magicX1, AppSettings().m_magicX2 };
        AppSettings().m_hashmarkDist = 5;
        AppSettings().m_localizerAngle = 10;
        AppSettings().m_magicX1 = TRUE;
        AppSettings().m_magicX2 = TRUE;
        AppSettings().m_magicXLimit1 = 10;
        AppSettings().m_magicXLimit2 = 100;
    }
    void TearDown() override
    {
        AppSettings().m_hashmarkDist = m_saved[0];
        AppSettings().m_localizerAngle = m_saved[1];
        // The cosine is derived from the angle, so it has to be worked out again once the old
        // angle is back.
        AppModality().UpdateLocalizerCosine();
        AppSettings().m_magicXLimit1 = m_saved[2];
        AppSettings().m_magicXLimit2 = m_saved[3];
        AppSettings().m_magicX1 = m_savedSwitches[0];
        AppSettings().m_magicX2 = m_savedSwitches[1];
        CCustomizeFixture::TearDown();
    }

    void RunOnHashMarks(std::function<void(CPropCustomize&, CPropHashMarks&)> drive)
    {
        m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
            // The page corrects a number when its edit loses the focus, and those focus events
            // come only while the window is active.
            Activate(sheet);
            ShowTab(sheet, "Hash marks");
            CPropHashMarks* page = PageOf<CPropHashMarks>(sheet);
            ASSERT_NE(page, nullptr);
            drive(sheet, *page);
        }));
        RunCustomizeCommand();
    }

    std::array<int, 4> m_saved {};
    std::array<BOOL, 2> m_savedSwitches {};
    CScriptedDialogs m_dialogs;
};

// Types into an edit and moves the focus on, as Tab does.
void TypeAndLeave(CPropHashMarks& page, int id, const char* text)
{
    Type(page, id, text);
    // The modality list serves just as another control to take the focus, which makes the edit
    // check its number.
    Control<QWidget>(page, CPropHashMarks::kModalityId)->setFocus();
    Pump();
}

QString Text(CPropHashMarks& page, int id)
{
    return Control<QLineEdit>(page, id)->text();
}

TEST_F(CHashMarksPageTest, TypedNumbersAreHeldToTheirRangesWhenLeft)
{
    // One entry typed into one edit: the text expected after leaving it and the number of beeps
    // during that entry alone.
    struct Case {
        int id;
        const char* typed;
        const char* shown;
        int beeps;
    };
    // The angle runs from 0 to 90, so 95 becomes 90 with one beep. In "4x" the beep comes from the
    // refused letter, and the 4 that remains is in range. The distances have a lower bound of 1,
    // and an empty or zero entry is raised to it silently.
    const Case cases[] = {
        { CPropHashMarks::kAngleId, "95", "90", 1 },
        { CPropHashMarks::kAngleId, "0", "0", 0 },
        { CPropHashMarks::kAngleId, "4x", "4", 1 }, // the letter is refused as it is typed
        { CPropHashMarks::kSpacingId, "999", "999", 0 },
        { CPropHashMarks::kDimDistanceId, "", "1", 0 },
        { CPropHashMarks::kDisableDistanceId, "0", "1", 0 }, // clamped without a beep
        { CPropHashMarks::kDisableDistanceId, "12345678", "12345678", 0 },
    };
    for (const Case& c : cases) {
        QString shown;
        int beeps = 0;
        // No button is clicked, so each run is cancelled and the next case starts from the
        // fixture's values again.
        RunOnHashMarks([&](CPropCustomize&, CPropHashMarks& page) {
            // The beep counter keeps running through the whole program, so only the difference
            // counts.
            const int before = GetErrorBeepCount();
            TypeAndLeave(page, c.id, c.typed);
            beeps = GetErrorBeepCount() - before;
            shown = Text(page, c.id);
        });
        EXPECT_EQ(shown, c.shown) << c.id << " " << c.typed;
        EXPECT_EQ(beeps, c.beeps) << c.id << " " << c.typed;
    }
}

TEST_F(CHashMarksPageTest, OkStoresTheNumbersAndAnEmptiedDistanceCountsAsOne)
{
    RunOnHashMarks([&](CPropCustomize& sheet, CPropHashMarks& page) {
        EXPECT_EQ(Text(page, CPropHashMarks::kSpacingId), "5");
        EXPECT_EQ(Text(page, CPropHashMarks::kAngleId), "10");
        TypeAndLeave(page, CPropHashMarks::kAngleId, "95");
        // Typed without leaving the edit; the focus moves on when the next edit takes it below.
        Type(page, CPropHashMarks::kSpacingId, "12");
        // Emptied and accepted straight away.
        auto* distance = Control<QLineEdit>(page, CPropHashMarks::kDisableDistanceId);
        // Cleared in code, with no other control focused before OK, so OK itself has to cope with
        // an empty edit. It must store 1, the smallest distance.
        distance->setFocus();
        distance->clear();
        Click(sheet, IDOK);
    });
    EXPECT_EQ(AppSettings().m_localizerAngle, 90);
    EXPECT_EQ(AppSettings().m_hashmarkDist, 12);
    EXPECT_EQ(AppSettings().m_magicXLimit2, 1);
    EXPECT_EQ(AppSettings().m_magicXLimit1, 10);
}

TEST_F(CHashMarksPageTest, ALimitSwitchedOffGreysItsDistanceWhichOkStillStores)
{
    bool editEnabled = true;
    bool spinEnabled = true;
    RunOnHashMarks([&](CPropCustomize& sheet, CPropHashMarks& page) {
        // Typed while the limit is still on, since the edit is disabled after the switch and then
        // takes no input.
        TypeAndLeave(page, CPropHashMarks::kDimDistanceId, "25");
        ClickBox(page, CPropHashMarks::kDimOnId);
        editEnabled = Control<QWidget>(page, CPropHashMarks::kDimDistanceId)->isEnabled();
        spinEnabled = Control<QWidget>(page, CPropHashMarks::kDimSpinId)->isEnabled();
        Click(sheet, IDOK);
    });
    EXPECT_FALSE(editEnabled);
    EXPECT_FALSE(spinEnabled);
    EXPECT_FALSE(AppSettings().m_magicX1);
    EXPECT_EQ(AppSettings().m_magicXLimit1, 25);
    EXPECT_TRUE(AppSettings().m_magicX2);
    AppSettings().SaveSettings(FALSE);
    // The profile keeps switch and distance in one number: the sign tells that the limit is off,
    // so 25 switched off is saved as -25. In memory the two stay apart, as m_magicX1 false and
    // m_magicXLimit1 25.
    EXPECT_EQ(AppProfile().GetProfileInt("General", "MagicXLimit1", 0), -25);
}

TEST_F(CHashMarksPageTest, TheSpinsStepWithinTheRange)
{
    // One step below the top. Three clicks up go 89, 90, 90, 90, and one click down gives 89
    // again. If the spin counted on beyond the range, that last click would not bring 89.
    AppSettings().m_localizerAngle = 89;
    QString angle;
    RunOnHashMarks([&](CPropCustomize& sheet, CPropHashMarks& page) {
        // Looked up as a plain widget and then cast, so the check below catches both a missing
        // control and one of another kind.
        auto* spin
            = dynamic_cast<CSpinButton*>(Control<QWidget>(page, CPropHashMarks::kAngleSpinId));
        ASSERT_NE(spin, nullptr);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(spin->GetUpArrow(), Qt::LeftButton, {}, QPoint(4, 4));
        Pump();
        angle = Text(page, CPropHashMarks::kAngleId);
        QTest::mouseClick(spin->GetDownArrow(), Qt::LeftButton, {}, QPoint(4, 4));
        Pump();
        Click(sheet, IDOK);
    });
    EXPECT_EQ(angle, "90");
    EXPECT_EQ(AppSettings().m_localizerAngle, 89);
}

// Returns the full three-way state, because isChecked is also true for a partly checked box.
Qt::CheckState State(CPropHashMarks& page, int id)
{
    return Control<QCheckBox>(page, id)->checkState();
}

// Two boxes show one state number: 1 ticks the show box, 2 ticks the hide box, 0 leaves both empty
// and -1 shows both partly checked. The default row never takes -1; a modality row passes through
// it.
TEST_F(CHashMarksPageTest, TheStateBoxesCycleAsTheRowAllows)
{
    using S = Qt::CheckState;
    struct Step {
        int clicked;
        int state;
        S show;
        S hide;
    };
    struct Case {
        const char* row;
        std::vector<Step> steps;
    };
    const int show = CPropHashMarks::kLocalizerShowId;
    const int hide = CPropHashMarks::kLocalizerHideId;
    // Clicking the box that is already ticked goes from 1 to 0 in the default row, but from 1 over
    // -1 to 0 in the CT row. Clicking the other box switches straight between 1 and 2 in both
    // rows.
    const Case cases[] = {
        { "Default",
            { { show, 1, Qt::Checked, Qt::Unchecked }, { show, 0, Qt::Unchecked, Qt::Unchecked },
                { show, 1, Qt::Checked, Qt::Unchecked }, { hide, 2, Qt::Unchecked, Qt::Checked },
                { hide, 0, Qt::Unchecked, Qt::Unchecked } } },
        { "CT",
            { { show, 1, Qt::Checked, Qt::Unchecked },
                { show, -1, Qt::PartiallyChecked, Qt::PartiallyChecked },
                { show, 0, Qt::Unchecked, Qt::Unchecked }, { hide, 2, Qt::Unchecked, Qt::Checked },
                { show, 1, Qt::Checked, Qt::Unchecked }, { hide, 2, Qt::Unchecked, Qt::Checked },
                { hide, -1, Qt::PartiallyChecked, Qt::PartiallyChecked },
                { hide, 0, Qt::Unchecked, Qt::Unchecked } } },
    };
    for (const Case& c : cases) {
        // "Default" is the name of no modality row, so it falls back to row 0.
        const int row
            = CAppModality::ModalityIndex(c.row) > 0 ? CAppModality::ModalityIndex(c.row) : 0;
        // Both step lists begin from state 0, where the first click on the show box gives 1.
        AppModality().m_modalityTables.allLocalizerLines[row] = 0;
        RunOnHashMarks([&](CPropCustomize&, CPropHashMarks& page) {
            ChooseEntry(Control<QComboBox>(page, CPropHashMarks::kModalityId), row);
            for (const Step& step : c.steps) {
                ClickBox(page, step.clicked);
                // Asks the page and not the application, which gets no state before OK.
                EXPECT_EQ(page.GetState(CPropHashMarks::kLocalizers, row), step.state) << c.row;
                EXPECT_EQ(State(page, show), step.show) << c.row << " " << step.state;
                EXPECT_EQ(State(page, hide), step.hide) << c.row << " " << step.state;
            }
        });
    }
}

TEST_F(CHashMarksPageTest, StatesReachTheApplicationOnlyWithOk)
{
    CModalitySettings& t = AppModality().m_modalityTables;
    // Different start states for the two marks, -1 and 1, so that mixing them up would show.
    t.allHashMarks[kCt] = -1;
    t.allLocalizerLines[kCt] = 1;
    AppModality().m_currentModality = kCt;
    // Makes the same driver for either button. The button is captured by value because the
    // returned function lives longer than this parameter.
    auto drive = [&](int button) {
        return [&, button](CPropCustomize& sheet, CPropHashMarks& page) {
            // In the second run these two checks also show that the cancelled run left nothing
            // behind on a newly opened page.
            EXPECT_EQ(State(page, CPropHashMarks::kHashShowId), Qt::PartiallyChecked);
            EXPECT_EQ(State(page, CPropHashMarks::kLocalizerShowId), Qt::Checked);
            ClickBox(page, CPropHashMarks::kHashHideId); // -1 -> 0
            ClickBox(page, CPropHashMarks::kHashHideId); // 0 -> 2
            ClickBox(page, CPropHashMarks::kLocalizerHideId); // 1 -> 2
            Click(sheet, button);
        };
    };
    // Cancel has to come first: after OK the start states would be gone and the clicks would lead
    // elsewhere.
    RunOnHashMarks(drive(IDCANCEL));
    EXPECT_EQ(t.allHashMarks[kCt], -1);
    EXPECT_EQ(t.allLocalizerLines[kCt], 1);
    RunOnHashMarks(drive(IDOK));
    EXPECT_EQ(t.allHashMarks[kCt], 2);
    EXPECT_EQ(t.allLocalizerLines[kCt], 2);
    // The views and the menu's check marks take the new modes at once.
    EXPECT_EQ(AppStudyDoc().m_allHashMarks, 2);
    EXPECT_EQ(AppStudyDoc().m_allLocalizerLines, 2);
    struct Mark {
        UINT id;
        int checked;
    };
    // With both modes at 2, only the second command of each pair may carry a check mark.
    const Mark marks[] = { { 32822, 0 }, { 32823, 1 }, { 32824, 0 }, { 32825, 1 } };
    for (const Mark& m : marks) {
        CCmdUI ui(m.id);
        ASSERT_TRUE(AppCommands().OnAppUpdate(ui)) << m.id;
        EXPECT_EQ(ui.m_checked, m.checked) << m.id;
    }
    // The modes live in the shared study document, which this class's TearDown does not restore,
    // so they are set back here.
    AppStudyDoc().m_allHashMarks = 0;
    AppStudyDoc().m_allLocalizerLines = 0;
}

TEST_F(CHashMarksPageTest, ResetAllPutsTheBuiltInValuesBack)
{
    CModalitySettings& t = AppModality().m_modalityTables;
    // Neither 1 nor 2 is a value the reset leaves in these tables, so each row has to change.
    t.allHashMarks.fill(1);
    t.allLocalizerLines.fill(2);
    // Switching the second limit off greys its distance. The reset must therefore enable the edit
    // again as well as restore the switch and the 100.
    AppSettings().m_magicX2 = FALSE;
    AppSettings().m_magicXLimit2 = 300;
    bool disableEnabled = false;
    RunOnHashMarks([&](CPropCustomize& sheet, CPropHashMarks& page) {
        Click(sheet, CPropCustomize::kResetAllId);
        disableEnabled = Control<QWidget>(page, CPropHashMarks::kDisableDistanceId)->isEnabled();
        Click(sheet, IDOK);
    });
    EXPECT_TRUE(disableEnabled);
    EXPECT_EQ(AppSettings().m_hashmarkDist, 0);
    EXPECT_EQ(AppSettings().m_localizerAngle, 0);
    EXPECT_TRUE(AppSettings().m_magicX1);
    EXPECT_TRUE(AppSettings().m_magicX2);
    // The fixture already starts with 10 here, so this line shows only that the reset keeps it;
    // the second limit, set to 300, shows a real change.
    EXPECT_EQ(AppSettings().m_magicXLimit1, 10);
    EXPECT_EQ(AppSettings().m_magicXLimit2, 100);
    for (int row = 0; row < CModalitySettings::kRows; ++row) {
        // The default row goes to 0, with neither box ticked, and each modality row goes to -1.
        EXPECT_EQ(t.allHashMarks[row], row == 0 ? 0 : -1) << row;
        EXPECT_EQ(t.allLocalizerLines[row], row == 0 ? 0 : -1) << row;
    }
}

} // namespace
