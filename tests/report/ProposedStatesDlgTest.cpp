// The proposed report states dialog, run from the settings as the user meets it: the rows show
// the setting, and a changed row comes back as its letter.
#include "report/ProposedStatesDlg.h"
#include "app/AppModality.h"
#include "app/AppSettings.h"
#include "platform/DialogService.h"

#include <gtest/gtest.h>

#include <QRadioButton>

TEST(ProposedStatesDlgTest, LettersRoundTripThroughTheRadioRows)
{
    CScriptedDialogs dialogs;
    AppSettings().m_proposedReportStates = "RRDP";
    std::vector<int> shown;
    dialogs.AnswerDialog([&](QDialog& dialog) {
        auto& states = dynamic_cast<CProposedStatesDlg&>(dialog);
        EXPECT_EQ(states.windowTitle().toStdString(), "Proposed report states");
        for (int row = 0; row < CProposedStatesDlg::kRows; ++row)
            for (int column = 0; column < CProposedStatesDlg::kColumns; ++column)
                if (states.GetButton(row, column)->isChecked())
                    shown.push_back(states.GetButton(row, column)->objectName().toInt());
        return static_cast<int>(IDOK);
    });
    AppModality().EditProposedReportStates();
    EXPECT_EQ(shown, (std::vector<int> { 4942, 4952, 4963, 4974 }));
    EXPECT_EQ(AppSettings().m_proposedReportStates, "RRDP");

    // The user picks "Final" for "Add image" and cancels: nothing changes.
    dialogs.AnswerDialog([&](QDialog& dialog) {
        dynamic_cast<CProposedStatesDlg&>(dialog).GetButton(1, 5)->click();
        return static_cast<int>(IDCANCEL);
    });
    AppModality().EditProposedReportStates();
    EXPECT_EQ(AppSettings().m_proposedReportStates, "RRDP");
    // ... and with OK the row takes it.
    dialogs.AnswerDialog([&](QDialog& dialog) {
        dynamic_cast<CProposedStatesDlg&>(dialog).GetButton(1, 5)->click();
        return static_cast<int>(IDOK);
    });
    AppModality().EditProposedReportStates();
    EXPECT_EQ(AppSettings().m_proposedReportStates, "RFDP");
}

TEST(ProposedStatesDlgTest, ReadingStopsAtTheFirstOtherLetter)
{
    struct Case {
        const char* text;
        const char* letters;
    };
    for (const Case& c : { Case { "RRDP", "RRDP" }, Case { "VX", "VRDP" }, Case { "", "RRDP" },
             Case { "NNNNFFFF", "NNNN" }, Case { "F", "FRDP" } }) {
        CProposedStatesDlg dialog;
        dialog.SetFromText("RRDP");
        dialog.SetFromText(c.text);
        EXPECT_EQ(dialog.GetText(), c.letters) << c.text;
        dialog.DoDataExchange(true); // the buttons show what was read
        EXPECT_EQ(dialog.GetText(), c.letters) << c.text;
    }
}
