// Spell checking on the report card with a dictionary the test writes into the spell folder:
// the unknown word is found and offered with suggestions, a change is one Undo step, an added
// word is known to the next checker, ignoring and closing end as the user chose; numbers and
// codes are no words.
#include "app/AppReports.h"
#include "frames/CmdUI.h"
#include "platform/DialogService.h"
#include "report/EditReport.h"
#include "report/ReportPanel.h"
#include "report/SpellDialog.h"
#include "report/WSpell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Runs the report panel's spell checker with dialogs answered from a script. SetUp writes a small
// dictionary into the spell folder, Card makes a panel whose observation editor is editable and
// focused, and Script queues the answers before RunSpellChecker asks for them. The run returns 1
// when it gets through the text and 0 when the user closes it or no editor can be checked. Focus
// sends the focus event straight to the editor, so no window has to be shown or activated.
void Focus(QWidget* editor)
{
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(editor, &in);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class CSpellCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = AppReports().GetSpellexFolder();
        // An empty folder name must stop here, because the following lines delete and recreate
        // that folder.
        ASSERT_FALSE(m_folder.empty());
        // A user lexicon left by an earlier run would make its words known and keep the expected
        // questions from being asked.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // TRY lists the letters the checker may try when it builds suggestions. Both streams are
        // temporaries that close at the end of their statement, so the files are complete before a
        // checker opens them.
        std::ofstream(m_folder + "/test.aff") << "SET UTF-8\nTRY esianrtolcdugmphbyfvkwz\n";
        // The first line of the dictionary is its word count and has to be changed along with the
        // list.
        std::ofstream(m_folder + "/test.dic")
            << "13\nthe\nlungs\nare\nclear\nand\nagain\nheart\nno\nsize\nnormal\nis\nit\nit's\n";
    }

    // Also removes the user.tlx a test may have added, so no learned word reaches the next test.
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A card whose observation editor holds the text and has the focus, editable.
    std::unique_ptr<CReportPanel> Card(const char* text)
    {
        auto panel = std::make_unique<CReportPanel>();
        // The panel owns the editor, so this pointer is valid only as long as the panel is.
        CEditReport* editor = panel->GetSectionEditor(kSectionObservation);
        editor->SetEditable(TRUE);
        editor->SetStreamedText(text);
        // The panel learns which editor has the focus from this event; the check below confirms
        // it, since a run without a focused editor returns 0 and asks nothing.
        Focus(editor);
        EXPECT_EQ(panel->GetFocusedEditor(), editor);
        return panel;
    }

    static std::string TextOf(CReportPanel& panel)
    {
        return panel.GetSectionEditor(kSectionObservation)->toPlainText().toStdString();
    }

    std::string m_folder;
};

// One scripted reply: the code the dialog ends with and the text typed as replacement. A null
// replacement leaves the dialog's own proposal in place.
struct Answer {
    int result;
    const char* replacement = nullptr;
};

// Answers the spell dialogs in turn and keeps the words they asked about.
void Script(CScriptedDialogs& dialogs, const std::vector<Answer>& answers,
    std::vector<std::string>& asked, std::vector<std::vector<QString>>* suggestions = nullptr)
{
    for (const Answer& answer : answers) {
        // The answer is captured by value because the handler runs long after this loop has ended.
        // The two lists are the caller's and must live until the check is over.
        dialogs.AnswerDialog([&asked, suggestions, answer](QDialog& dialog) {
            auto* spell = dynamic_cast<CSpellDialog*>(&dialog);
            // A dialog of another kind is cancelled and not recorded, so the comparison of the
            // asked words then fails.
            if (!spell)
                return static_cast<int>(IDCANCEL);
            asked.push_back(spell->GetWord().toStdString());
            if (suggestions)
                suggestions->push_back(spell->GetSuggestions());
            if (answer.replacement)
                spell->SetReplacement(answer.replacement);
            return answer.result;
        });
    }
}

} // namespace

TEST_F(CSpellCheckTest, AMisspeltWordIsChangedAndUndoTakesTheChangeBack)
{
    auto panel = Card("the lungs are claer");
    CScriptedDialogs dialogs;
    std::vector<std::string> asked;
    std::vector<std::vector<QString>> suggestions;
    // No replacement is given, so the change uses what the dialog proposes, which here is the
    // first suggestion, "clear".
    Script(dialogs, { { CSpellDialog::kChange } }, asked, &suggestions);

    EXPECT_EQ(panel->RunSpellChecker(), 1);
    // Exactly one question also means exactly one list of suggestions, which makes the index 0
    // below valid.
    ASSERT_EQ(asked, std::vector<std::string> { "claer" });
    ASSERT_FALSE(suggestions[0].empty());
    EXPECT_EQ(suggestions[0][0], "clear");
    EXPECT_EQ(TextOf(*panel), "the lungs are clear");

    panel->Undo();
    EXPECT_EQ(TextOf(*panel), "the lungs are claer");
}

TEST_F(CSpellCheckTest, AnAddedWordPassesTheNextCheck)
{
    {
        auto panel = Card("no pneumothorax");
        CScriptedDialogs dialogs;
        std::vector<std::string> asked;
        Script(dialogs, { { CSpellDialog::kAdd } }, asked);
        EXPECT_EQ(panel->RunSpellChecker(), 1);
        EXPECT_EQ(asked, std::vector<std::string> { "pneumothorax" });
        EXPECT_EQ(ReadFile(m_folder + "/user.tlx"), "pneumothorax\n");
        // The same checker knows it at once.
        EXPECT_EQ(panel->RunSpellChecker(), 1);
        // Still the one dialog of the first run: the second run over the same text asked nothing.
        EXPECT_EQ(dialogs.DialogCount(), 1);
    }
    // A new card reads it from the user lexicon.
    auto panel = Card("Pneumothorax, no pneumothorax");
    CScriptedDialogs dialogs;
    EXPECT_EQ(panel->RunSpellChecker(), 1);
    EXPECT_EQ(dialogs.DialogCount(), 0);
}

TEST_F(CSpellCheckTest, TheUsersAnswersDecideHowTheCheckGoesOn)
{
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::vector<std::string> asked;
        int result;
        const char* text;
    };
    // The repeated "claer" separates ignoring once, which asks again, from ignoring all, which
    // goes on to "heartt". "12mm" and "T2" contain digits and are never asked about, and "it's" is
    // looked up as one word with its apostrophe.
    const char* const kText = "claer and claer again, heartt size 12mm T2 it's normal";
    const Case cases[] = {
        { "ignore each", { { CSpellDialog::kIgnore }, { CSpellDialog::kIgnore },
                             { CSpellDialog::kIgnore } },
            { "claer", "claer", "heartt" }, 1, kText },
        { "ignore all", { { CSpellDialog::kIgnoreAll }, { CSpellDialog::kIgnore } },
            { "claer", "heartt" }, 1, kText },
        { "close", { { CSpellDialog::kClose } }, { "claer" }, 0, kText },
        { "cancel", { { IDCANCEL } }, { "claer" }, 0, kText },
        { "change each",
            { { CSpellDialog::kChange, "clear" }, { CSpellDialog::kChange, "CLEAR" },
                { CSpellDialog::kChange, "heart" } },
            { "claer", "claer", "heartt" }, 1,
            "clear and CLEAR again, heart size 12mm T2 it's normal" },
    };
    for (const Case& c : cases) {
        // A new panel for each case keeps the words ignored in one from being skipped in the next.
        auto panel = Card(kText);
        CScriptedDialogs dialogs;
        std::vector<std::string> asked;
        Script(dialogs, c.answers, asked);
        EXPECT_EQ(panel->RunSpellChecker(), c.result) << c.name;
        // In the last case a typed "CLEAR" is not asked about again, and "heartt" is still found
        // after the earlier replacements.
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(TextOf(*panel), c.text) << c.name;
    }
}

TEST_F(CSpellCheckTest, TheCommandNeedsAnEditableFocusedEditor)
{
    auto panel = Card("the heart");
    CCmdUI editable(1161);
    panel->OnUpdateSpellChecker(&editable);
    EXPECT_TRUE(editable.m_enabled);

    // The focus stays where it was, so the missing edit right alone disables the command.
    panel->GetSectionEditor(kSectionObservation)->SetEditable(FALSE);
    CCmdUI readOnly(1161);
    panel->OnUpdateSpellChecker(&readOnly);
    EXPECT_FALSE(readOnly.m_enabled);

    // This panel never received a focus event; its run has to return 0 without opening a dialog.
    CReportPanel unfocused;
    CCmdUI none(1161);
    unfocused.OnUpdateSpellChecker(&none);
    EXPECT_FALSE(none.m_enabled);
    EXPECT_EQ(unfocused.RunSpellChecker(), 0);
}

TEST_F(CSpellCheckTest, WithoutADictionaryTheCommandIsDisabled)
{
    auto panel = Card("the heart");
    ASSERT_NE(panel->GetSpellChecker(), nullptr);
    // The editor stays editable and focused, so the lexicon that cannot be found is the only
    // reason left for disabling the command.
    panel->GetSpellChecker()->SetMainLexicons("missing.dic");
    CCmdUI ui(1161);
    panel->OnUpdateSpellChecker(&ui);
    EXPECT_FALSE(ui.m_enabled);
}

TEST_F(CSpellCheckTest, AnEditorThatGoesWhileTheUserAnswersEndsTheCheck)
{
    CWSpell spell;
    ASSERT_TRUE(spell.Create("Spell checker", nullptr, 1019, m_folder));
    spell.SetMainLexicons("test.dic");
    // Without a loaded dictionary the final 0 could come from having nothing to check against, and
    // the test would prove nothing.
    ASSERT_EQ(spell.GetMainLexiconCount(), 1);
    QWidget window;
    // The window is the parent, but deleting a child widget takes it off its parent's list, so the
    // window does not delete it again.
    auto* editor = new QTextEdit(&window);
    editor->setPlainText("claer and heartt");
    spell.SetTargetWindow(editor);
    spell.SetCheckFlag(TRUE);
    CScriptedDialogs dialogs;
    int asked = 0;
    // Two answers are queued although one question is expected: a check that went on to "heartt"
    // would raise the count to 2.
    for (int i = 0; i < 2; ++i)
        dialogs.AnswerDialog([&asked, &editor](QDialog& dialog) {
            ++asked;
            // Its block is rebuilt while the question is open.
            delete editor;
            // The pointer is captured by reference, so a second handler would see null and its
            // delete would do nothing.
            editor = nullptr;
            if (auto* spellDialog = dynamic_cast<CSpellDialog*>(&dialog))
                spellDialog->SetReplacement("clear");
            // Answering with a change is the demanding case, since the checker would have to write
            // the replacement into an editor that no longer exists.
            return static_cast<int>(CSpellDialog::kChange);
        });
    EXPECT_EQ(spell.CheckSpelling(), 0);
    EXPECT_EQ(asked, 1);
}
