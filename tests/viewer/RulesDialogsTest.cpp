// The layout rules dialog and the rule editor over a list whose every change lands in the
// profile at once.
#include "viewer/RulesDialogs.h"
#include "data/StudyHost.h"
#include "platform/DialogService.h"
#include "platform/TextCodec.h"
#include "support/StubViewerHost.h"
#include "viewer/LayoutRules.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include <string>
#include <vector>

namespace
{

// Builds one stored rule: length, blank and characters for each of the three texts, with nothing
// between a text and the next length. Record("a", "true", "One") gives "1 a4 true3 One".
std::string Record(const std::string& name, const std::string& condition, const std::string& layout)
{
    return std::to_string(name.size()) + " " + name + std::to_string(condition.size()) + " "
        + condition + std::to_string(layout.size()) + " " + layout;
}

class CRulesDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StudyHost().DeleteProfileSection("Rules");
        m_savedLayouts = InstalledViewerStub().layoutNames;
        // Rule b below names "Gone", which is not offered here, so one rule refers to a missing
        // layout.
        InstalledViewerStub().layoutNames = { "One", "Two", "Chest two" };
        m_list.Parse(Record("a", "true", "One") + Record("b", "$mod=CT", "Gone")
            + Record("c", "false", "Two"));
    }
    void TearDown() override
    {
        // The stub outlives the test, so its names must be put back for the tests that follow.
        InstalledViewerStub().layoutNames = m_savedLayouts;
        StudyHost().DeleteProfileSection("Rules");
    }

    std::string Stored() const
    {
        return StudyHost().GetProfileString("Rules", "Rules", "<none>");
    }

    // Reads the list object itself, so that tests can compare it with the lines the dialog shows.
    std::vector<std::string> RuleNames() const
    {
        std::vector<std::string> names;
        for (const CLayoutRule* rule : m_list.GetRules())
            names.push_back(rule->GetName());
        return names;
    }

    static std::vector<std::string> Lines(const QListWidget* list)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < list->count(); ++i)
            lines.push_back(QStringToAnsi(list->item(i)->text()));
        return lines;
    }

    // The editor's answer: these texts, then OK as often as it stays open (at most twice).
    void AnswerEditor(const char* name, const char* condition, const char* layout,
        std::vector<BOOL>* oks = nullptr)
    {
        // The capture copies the pointers, not the texts or the vector behind them, so what the
        // caller passes must still exist when the dialog opens. String literals do.
        m_dialogs.AnswerDialog([=](QDialog& dialog) {
            // The cast is unchecked: this answer fits only a call that opens the rule editor.
            auto& editor = static_cast<CRuleEditDlg&>(dialog);
            editor.GetNameEdit()->setText(name);
            editor.GetConditionEdit()->setText(condition);
            // A layout that is not in the box gives index -1, which leaves no layout chosen.
            editor.GetLayoutBox()->setCurrentIndex(editor.GetLayoutBox()->findText(layout));
            const BOOL ok = editor.OnOK();
            if (oks)
                oks->push_back(ok);
            return ok ? static_cast<int>(IDOK) : static_cast<int>(IDCANCEL);
        });
    }

    CLayoutRuleList m_list;
    CScriptedDialogs m_dialogs;
    std::vector<std::string> m_savedLayouts;
};

TEST_F(CRulesDialogsTest, TheListShowsTheRulesAndTheSelectedOnesExplanation)
{
    CRulesDlg dialog(&m_list);
    EXPECT_EQ(Lines(dialog.GetRuleList()), std::vector<std::string>({ "a", "b", "c" }));
    EXPECT_TRUE(dialog.GetExplanation()->toPlainText().isEmpty());
    dialog.GetRuleList()->setCurrentRow(1);
    // The condition is put into words and the layout is named although the host does not offer it.
    EXPECT_EQ(QStringToAnsi(dialog.GetExplanation()->toPlainText()),
        "If\n    the modality is CT\nthen apply layout Gone");
    // Clearing the selection in Qt leaves the current row where it was, so the dialog has to go by
    // the selection. Going by the current row would still explain and edit rule b.
    dialog.GetRuleList()->clearSelection();
    dialog.OnSelChange();
    EXPECT_TRUE(dialog.GetExplanation()->toPlainText().isEmpty());
    // Buttons without a selected line do nothing.
    dialog.OnEditRule();
    dialog.OnDeleteRule();
    dialog.OnMoveUp();
    EXPECT_EQ(m_dialogs.DialogCount(), 0);
    EXPECT_EQ(RuleNames(), std::vector<std::string>({ "a", "b", "c" }));
    EXPECT_EQ(Stored(), "<none>");
}

TEST_F(CRulesDialogsTest, ANewRuleComesFirstAndACancelledOneAddsNothing)
{
    CRulesDlg dialog(&m_list);
    // The dialog is cancelled before any text is entered, so neither the list nor the profile may
    // change.
    m_dialogs.AnswerDialog(IDCANCEL);
    dialog.OnNewRule();
    EXPECT_EQ(RuleNames(), std::vector<std::string>({ "a", "b", "c" }));
    EXPECT_EQ(Stored(), "<none>");

    AnswerEditor("Chest", "$mod=\"CR\"", "Two");
    dialog.OnNewRule();
    EXPECT_EQ(RuleNames(), std::vector<std::string>({ "Chest", "a", "b", "c" }));
    EXPECT_EQ(Lines(dialog.GetRuleList()), std::vector<std::string>({ "Chest", "a", "b", "c" }));
    EXPECT_EQ(dialog.GetRuleList()->currentRow(), 0);
    // The first record has 23 characters: "5 Chest" is 7, the condition with its length is 11
    // because the quotes count among its nine characters, and "3 Two" is 5.
    EXPECT_EQ(Stored().substr(0, 23), "5 Chest9 $mod=\"CR\"3 Two");
    EXPECT_NE(QStringToAnsi(dialog.GetExplanation()->toPlainText()).find("the modality is \"CR\""),
        std::string::npos);
}

TEST_F(CRulesDialogsTest, TheEditorKeepsALayoutNoLongerSavedAndReportsOneMessage)
{
    CLayoutRule* gone = m_list.GetByName("b");
    CRuleEditDlg editor(gone);
    QComboBox* box = editor.GetLayoutBox();
    // The three layouts of the host come first and the rule's missing one is added behind them, at
    // index 3. Without that entry, pressing OK on an untouched rule could not keep its layout.
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->itemText(3), "Gone");
    EXPECT_EQ(box->currentIndex(), 3);
    EXPECT_EQ(editor.GetNameEdit()->text(), "b");
    EXPECT_EQ(editor.GetConditionEdit()->text(), "$mod=CT");

    // The name is blank and no layout is chosen either, yet a single box appears, and it tells of
    // the name. A refused OK leaves both the rule and the profile as they were.
    editor.GetNameEdit()->setText("  ");
    editor.GetConditionEdit()->setText("$mod<CT");
    box->setCurrentIndex(-1);
    EXPECT_FALSE(editor.OnOK());
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "the name of the rule must not be empty");
    EXPECT_EQ(gone->GetName(), "b");
    EXPECT_EQ(Stored(), "<none>");

    // The blanks around the name are cut before it is stored, so the record counts 7 characters
    // for "CT rule", not 9.
    editor.GetNameEdit()->setText(" CT rule ");
    editor.GetConditionEdit()->setText("$mod=CT & $seriesnumber>1");
    box->setCurrentIndex(box->findText("Chest two"));
    EXPECT_TRUE(editor.OnOK());
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(gone->GetName(), "CT rule");
    EXPECT_EQ(gone->GetLayoutName(), "Chest two");
    // No rules dialog is open here: the editor's OK alone brings the change into the profile.
    EXPECT_NE(Stored().find(Record("CT rule", "$mod=CT & $seriesnumber>1", "Chest two")),
        std::string::npos);
}

TEST_F(CRulesDialogsTest, EditDeleteAndMovesActOnTheSelectedLine)
{
    CRulesDlg dialog(&m_list);
    QListWidget* lines = dialog.GetRuleList();
    lines->setCurrentRow(1);
    AnswerEditor("bee", "$mod=MR", "One");
    dialog.OnEditRule();
    EXPECT_EQ(Lines(lines), std::vector<std::string>({ "a", "bee", "c" }));
    EXPECT_EQ(lines->currentRow(), 1);

    dialog.OnMoveUp();
    EXPECT_EQ(Lines(lines), std::vector<std::string>({ "bee", "a", "c" }));
    EXPECT_EQ(RuleNames(), std::vector<std::string>({ "bee", "a", "c" }));
    EXPECT_EQ(Stored(),
        Record("bee", "$mod=MR", "One") + Record("a", "true", "One") + Record("c", "false", "Two"));
    dialog.OnMoveUp(); // the first line stays
    EXPECT_EQ(RuleNames(), std::vector<std::string>({ "bee", "a", "c" }));
    lines->setCurrentRow(2);
    dialog.OnMoveDown(); // the last line stays
    dialog.OnMoveUp();
    EXPECT_EQ(RuleNames(), std::vector<std::string>({ "bee", "c", "a" }));
    EXPECT_EQ(lines->currentRow(), 1);

    dialog.OnDeleteRule();
    EXPECT_EQ(Lines(lines), std::vector<std::string>({ "bee", "a" }));
    EXPECT_EQ(RuleNames(), std::vector<std::string>({ "bee", "a" }));
    // No line is selected after a delete, so the explanation must not go on describing the removed
    // rule.
    EXPECT_TRUE(dialog.GetExplanation()->toPlainText().isEmpty());
    EXPECT_EQ(Stored(), Record("bee", "$mod=MR", "One") + Record("a", "true", "One"));
}

} // namespace
