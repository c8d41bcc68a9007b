// The report card's section editors and commands without a server: formats toggled on mixed
// selections, rich text pasted where only plain text goes, bullets and tab stops, record date
// fields, find and replace, the templates dialog.
#include "frames/BarControls.h"
#include "frames/CmdUI.h"
#include "report/EditReport.h"
#include "report/ReportPanel.h"
#include "report/ReportTemplatesDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QMimeData>

namespace
{

// The editor takes the focus as a click would give it.
void Focus(QWidget* editor)
{
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(editor, &in);
}

} // namespace

TEST(EditReport, KindNeedsItsBlockAndTabStopsStartAtZero)
{
    CEditReport editor;
    editor.SetKind(kSectionAddendum, nullptr);
    EXPECT_EQ(editor.GetKind(), kSectionNone);
    editor.SetKind(kSectionImpression, nullptr);
    EXPECT_EQ(editor.GetKind(), kSectionImpression);

    editor.SetStreamedText("x");
    editor.SetSel(0, -1);
    editor.SetTabStops(32);
    PARAFORMAT2 format;
    editor.GetParaFormat(format);
    ASSERT_EQ(format.cTabCount, 32);
    EXPECT_EQ(format.rgxTabs[0], 0);
    EXPECT_EQ(format.rgxTabs[31], 992);
    editor.SetTabStops(0);
    editor.GetParaFormat(format);
    EXPECT_EQ(format.cTabCount, 0);
}

TEST(EditReport, BoldOnAPartlyBoldSelectionThenAgain)
{
    CEditReport editor;
    editor.SetStreamedText("abcdef");
    editor.SetSel(0, 3);
    editor.ToggleCharEffect(CFM_BOLD, CFE_BOLD);
    struct Step {
        long start, end;
        int expectedCheckBefore; // 2 mixed, 1 all bold, 0 none
        bool boldAfter;
    };
    const Step steps[] = {
        { 0, 6, 2, true },  // mixed: set everywhere
        { 0, 6, 1, false }, // uniform: toggled off
        { 2, 4, 0, true },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.start * 10 + s.end);
        editor.SetSel(s.start, s.end);
        CCmdUI ui(0);
        editor.UpdateCharEffectUI(&ui, CFM_BOLD, CFE_BOLD);
        EXPECT_EQ(ui.m_checked, s.expectedCheckBefore);
        editor.ToggleCharEffect(CFM_BOLD, CFE_BOLD);
        editor.SetSel(s.start, s.end);
        CHARFORMAT format;
        editor.GetSelectionCharFormat(format);
        EXPECT_TRUE(format.dwMask & CFM_BOLD);
        EXPECT_EQ((format.dwEffects & CFE_BOLD) != 0, s.boldAfter);
    }
}

TEST(EditReport, PlainSectionsIgnoreFormattingAndPasteRichTextPlain)
{
    struct Case {
        BOOL rich;
        bool boldAfterToggle;
        bool bulletAfterToggle;
        bool pastedBold;
    };
    const Case cases[] = { { TRUE, true, true, true }, { FALSE, false, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rich);
        CEditReport editor;
        editor.SetRichFormatting(c.rich);
        editor.SetStreamedText("line");
        editor.SetSel(0, -1);
        editor.ToggleCharEffect(CFM_BOLD, CFE_BOLD);
        editor.ToggleBullet();
        CHARFORMAT chars;
        editor.SetSel(0, -1);
        editor.GetSelectionCharFormat(chars);
        EXPECT_EQ((chars.dwEffects & CFE_BOLD) != 0, c.boldAfterToggle);
        PARAFORMAT2 para;
        editor.GetParaFormat(para);
        EXPECT_EQ(para.wNumbering == PFN_BULLET, c.bulletAfterToggle);
        if (c.bulletAfterToggle) {
            EXPECT_EQ(para.dxOffset, 200); // the hanging indent comes with the bullet
            editor.ToggleBullet();
            editor.GetParaFormat(para);
            EXPECT_EQ(para.wNumbering, 0);
            EXPECT_EQ(para.dxOffset, 0);
        }

        editor.SetStreamedText("");
        auto* data = new QMimeData();
        data->setData(QStringLiteral("text/rtf"), QByteArray("{\\rtf1\\ansi {\\b Heavy} text}"));
        data->setText(QStringLiteral("Heavy text"));
        QApplication::clipboard()->setMimeData(data);
        editor.Paste();
        EXPECT_EQ(editor.GetPlainText(), "Heavy text");
        editor.SetSel(0, 5);
        editor.GetSelectionCharFormat(chars);
        EXPECT_EQ((chars.dwEffects & CFE_BOLD) != 0, c.pastedBold);
    }
}

TEST(ReportCard, RecordDateFields)
{
    struct Case {
        int field, value, month, year;
        bool valid;
    };
    const Case cases[] = {
        { 0, 0, 1, 2024, false }, { 0, 12, 1, 2024, true }, { 0, 13, 1, 2024, false },
        { 1, 29, 2, 2024, true }, { 1, 29, 2, 2023, false }, { 1, 29, 2, 2100, false },
        { 1, 29, 2, 2000, true }, { 1, 30, 2, 2024, false }, { 1, 31, 4, 2024, false },
        { 1, 31, 12, 2024, true }, { 1, 0, 5, 2024, false },
        { 2, 1900, 1, 0, false }, { 2, 1901, 1, 0, true }, { 2, 2999, 1, 0, true },
        { 2, 3000, 1, 0, false },
        { 3, 23, 1, 2024, true }, { 3, 24, 1, 2024, false }, { 4, 59, 1, 2024, true },
        { 4, 60, 1, 2024, false }, { 4, -1, 1, 2024, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidRecordField(c.field, c.value, c.month, c.year), c.valid)
            << c.field << " " << c.value << " " << c.month << "/" << c.year;
}

TEST(ReportCard, FindAndReplaceInTheFocusedSection)
{
    CReportPanel panel;
    CEditReport* editor = panel.GetSectionEditor(kSectionImpression);
    editor->SetEditable(TRUE);
    Focus(editor);
    ASSERT_EQ(panel.GetFocusedEditor(), editor);

    struct Case {
        const char* text;
        long selStart, selEnd;
        const char* find;
        BOOL down;
        BOOL matchCase;
        bool found;
        long foundAt;
    };
    const Case cases[] = {
        { "one two one", 0, 3, "one", TRUE, FALSE, true, 8 },  // past the selected match
        { "one two one", 0, 0, "one", TRUE, FALSE, true, 0 },
        { "one two one", 0, 0, "one", FALSE, FALSE, false, 0 }, // up at 0
        { "one two one", 11, 11, "one", FALSE, FALSE, true, 8 },
        { "one two ONE", 4, 4, "one", TRUE, TRUE, false, 0 },
        { "one two ONE", 4, 4, "one", TRUE, FALSE, true, 8 },
        { "ab", 0, 0, "abc", TRUE, FALSE, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.find);
        editor->SetStreamedText(c.text);
        editor->SetSel(c.selStart, c.selEnd);
        const int beeps = GetErrorBeepCount();
        EXPECT_EQ(panel.FindNext(c.find, c.down, c.matchCase) != FALSE, c.found);
        EXPECT_EQ(GetErrorBeepCount(), beeps + (c.found ? 0 : 1));
        if (c.found) {
            long start = 0, end = 0;
            editor->GetSel(start, end);
            EXPECT_EQ(start, c.foundAt);
            EXPECT_EQ(end, c.foundAt + static_cast<long>(std::string(c.find).size()));
        }
    }

    // Replace all: every match goes, then one beep at the end; an absent text changes nothing.
    struct Replace {
        const char* text;
        const char* find;
        const char* with;
        const char* after;
    };
    const Replace replaces[] = {
        { "a cat and a cat", "cat", "dog", "a dog and a dog" },
        { "a cat", "cow", "dog", "a cat" },
        { "aaa", "a", "aa", "aaaaaa" },
    };
    for (const Replace& r : replaces) {
        SCOPED_TRACE(r.text);
        editor->SetStreamedText(r.text);
        editor->SetSel(0, 0);
        const int beeps = GetErrorBeepCount();
        panel.ReplaceAll(r.find, r.with, FALSE);
        EXPECT_EQ(editor->GetPlainText(), r.after);
        EXPECT_EQ(GetErrorBeepCount(), beeps + 1);
    }
    // "Find Next" without an earlier search opens the dialog instead.
    CReportPanel fresh;
    Focus(fresh.GetSectionEditor(kSectionObservation));
    fresh.FindNextCommand();
    EXPECT_NE(fresh.GetFindDialog(), nullptr);
    fresh.CloseFindDialog();
    EXPECT_EQ(fresh.GetFindDialog(), nullptr);
}

TEST(ReportCard, TemplatesDialogListsEachNameOnce)
{
    const std::vector<std::string> names = { "Chest", "Head", "Chest" };
    struct Case {
        BOOL allowNew;
        const char* typed;
        const char* chosen;
    };
    const Case cases[] = { { FALSE, nullptr, "" }, { TRUE, "", "" }, { TRUE, "Spine", "Spine" } };
    for (const Case& c : cases) {
        CReportTemplatesDlg dialog;
        dialog.SetList(&names, c.allowNew);
        ASSERT_EQ(dialog.GetCombo()->count(), 2);
        EXPECT_EQ(dialog.GetCombo()->itemText(0), "Chest");
        EXPECT_EQ(dialog.GetCombo()->itemText(1), "Head");
        EXPECT_EQ(dialog.GetCombo()->currentIndex(), -1);
        EXPECT_EQ(dialog.GetCombo()->isEditable(), c.allowNew != FALSE);
        if (c.typed)
            dialog.GetCombo()->setEditText(QString::fromLatin1(c.typed));
        dialog.accept();
        EXPECT_EQ(dialog.GetChosenName(), c.chosen);
    }
}
