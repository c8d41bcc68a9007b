// The report card's section editors and commands without a server: formats toggled on mixed
// selections, rich text pasted where only plain text goes, bullets and tab stops, record date
// fields, find and replace, the templates dialog.
#include "frames/BarControls.h"
#include "frames/CmdUI.h"
#include "report/EditReport.h"
#include "report/FindReplaceDlg.h"
#include "report/ReportPanel.h"
#include "report/ReportTemplatesDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QThread>

#include <chrono>
#include <functional>

namespace
{

// The editor takes the focus as a click would give it.
void Focus(QWidget* editor)
{
    // Sent straight to the editor, so the window need not be active, as a real setFocus would
    // require. sendEvent delivers at once and does not take ownership, so the event can live on
    // the stack.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(editor, &in);
}

// The dialog's button whose text is the one given, as the user sees it ("&" before the access key).
QPushButton* DialogButton(QWidget* dialog, const char* text)
{
    // Compares the raw text, so callers must pass the "&" too: "Find Next" would not match "&Find
    // Next". The first match wins, and null means there is none.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QString::fromLatin1(text))
            return button;
    return nullptr;
}

// Runs the event loop until done() holds, and returns false only when the time is up. The
// condition is tested before the clock, so one that already holds returns at once without handling
// events. It is called again on each round and should have no side effects.
bool PumpUntil(const std::function<bool()>& done, int seconds = 10)
{
    // The steady clock is not affected when the system time is changed during the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Gives the window system time to deliver events instead of spinning.
        QThread::msleep(5);
    }
    return true;
}

} // namespace

TEST(EditReport, KindNeedsItsBlockAndTabStopsStartAtZero)
{
    CEditReport editor;
    // An addendum without a block is refused and the kind stays none, while the impression below
    // accepts a null block.
    editor.SetKind(kSectionAddendum, nullptr);
    EXPECT_EQ(editor.GetKind(), kSectionNone);
    editor.SetKind(kSectionImpression, nullptr);
    EXPECT_EQ(editor.GetKind(), kSectionImpression);

    editor.SetStreamedText("x");
    // The format applies to the selected paragraphs; 0 to -1 selects everything.
    editor.SetSel(0, -1);
    // Stop i lies at i * 32, starting from 0, so the last of the 32 stops is at 31 * 32 = 992.
    // Here the spacing and the number of stops happen to be equal.
    editor.SetTabStops(32);
    PARAFORMAT2 format;
    editor.GetParaFormat(format);
    ASSERT_EQ(format.cTabCount, 32);
    EXPECT_EQ(format.rgxTabs[0], 0);
    EXPECT_EQ(format.rgxTabs[31], 992);
    // A spacing of 0 removes the stops.
    editor.SetTabStops(0);
    editor.GetParaFormat(format);
    EXPECT_EQ(format.cTabCount, 0);
}

TEST(EditReport, BoldOnAPartlyBoldSelectionThenAgain)
{
    CEditReport editor;
    editor.SetStreamedText("abcdef");
    // Makes only "abc" bold, so the first step below meets a mixed selection.
    editor.SetSel(0, 3);
    editor.ToggleCharEffect(CFM_BOLD, CFE_BOLD);
    struct Step {
        long start, end;
        int expectedCheckBefore; // 2 mixed, 1 all bold, 0 none
        bool boldAfter;
    };
    // The steps share one editor and build on each other: the first turns all six letters bold,
    // the second turns them off again, and only then can the third find "cd" without bold.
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
        // Selects the same range again, so the result is read from the letters just toggled
        // wherever the toggle left the selection.
        editor.SetSel(s.start, s.end);
        CHARFORMAT format;
        editor.GetSelectionCharFormat(format);
        // The mask bit is set only when the whole selection agrees; without it, the effect bit
        // would say nothing about a mixed selection.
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
        // Decides the outcome of everything below: with FALSE, both toggles must leave the text as
        // it was and the paste must drop the formatting.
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
            // The second toggle has to take away the indent along with the bullet, or the
            // paragraph would stay shifted.
            editor.ToggleBullet();
            editor.GetParaFormat(para);
            EXPECT_EQ(para.wNumbering, 0);
            EXPECT_EQ(para.dxOffset, 0);
        }

        // Emptied first, so the pasted text is the whole content and "Heavy" starts at 0.
        editor.SetStreamedText("");
        // The clipboard takes ownership of this object, so it is not deleted here.
        auto* data = new QMimeData();
        // The same words are offered as RTF and as plain text, so the text alone cannot show which
        // one was pasted. The bold on "Heavy" can.
        data->setData(QStringLiteral("text/rtf"), QByteArray("{\\rtf1\\ansi {\\b Heavy} text}"));
        data->setText(QStringLiteral("Heavy text"));
        QApplication::clipboard()->setMimeData(data);
        editor.Paste();
        EXPECT_EQ(editor.GetPlainText(), "Heavy text");
        // Covers just "Heavy", the only bold word in the RTF.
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
    // The first number picks the field: 0 month, 1 day, 2 year, 3 hour, 4 minute. A day is judged
    // against the month and year beside it, so 29 February holds in 2024 and 2000 but not in 2023
    // or in 2100, a century year not divisible by 400. Years run from 1901 to 2999. When the year
    // itself is tested, the year column is 0, as the value carries it.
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
    // The search works on the focused section, so this has to come before FindNext and ReplaceAll.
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
    // A search down starts at the end of the selection, and one up starts at its beginning. With
    // "one" selected at 0 to 3, the next match down is therefore at 8. The search does not wrap:
    // from 4 with case respected, the "one" at 0 is behind the start and nothing is found.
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
        // The counter keeps running across searches, so only the difference is compared.
        const int beeps = GetErrorBeepCount();
        EXPECT_EQ(panel.FindNext(c.find, c.down, c.matchCase) != FALSE, c.found);
        EXPECT_EQ(GetErrorBeepCount(), beeps + (c.found ? 0 : 1));
        if (c.found) {
            long start = 0, end = 0;
            editor->GetSel(start, end);
            EXPECT_EQ(start, c.foundAt);
            // The match is left selected, from 8 to 11 for "one" at 8, and this is what lets the
            // next search move past it.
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
    // In the last case the replacement contains the text sought. Replaced text must not be
    // searched again: "aaa" becomes six letters and the run ends, where otherwise it would go on
    // finding its own output.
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
        // One beep whether anything was replaced or not, since both runs end by finding no further
        // match.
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
    // Declared outside the loop because the dialog is handed a pointer to it.
    const std::vector<std::string> names = { "Chest", "Head", "Chest" };
    struct Case {
        BOOL allowNew;
        const char* typed;
        const char* chosen;
    };
    // In the first two cases nothing is picked or typed, and accepting the dialog gives an empty
    // name.
    const Case cases[] = { { FALSE, nullptr, "" }, { TRUE, "", "" }, { TRUE, "Spine", "Spine" } };
    for (const Case& c : cases) {
        CReportTemplatesDlg dialog;
        dialog.SetList(&names, c.allowNew);
        ASSERT_EQ(dialog.GetCombo()->count(), 2);
        EXPECT_EQ(dialog.GetCombo()->itemText(0), "Chest");
        EXPECT_EQ(dialog.GetCombo()->itemText(1), "Head");
        // Qt makes the first item current when a combo box is filled, so -1 means that the dialog
        // clears the choice and no template is picked by accident.
        EXPECT_EQ(dialog.GetCombo()->currentIndex(), -1);
        EXPECT_EQ(dialog.GetCombo()->isEditable(), c.allowNew != FALSE);
        if (c.typed)
            dialog.GetCombo()->setEditText(QString::fromLatin1(c.typed));
        dialog.accept();
        EXPECT_EQ(dialog.GetChosenName(), c.chosen);
    }
}

// Words with letters of the code page beyond ASCII are found and replaced as typed into the
// dialog, with and without regard to case.
TEST(ReportCard, FindAndReplaceAccentedTextThroughTheDialog)
{
    CReportPanel panel;
    CEditReport* editor = panel.GetSectionEditor(kSectionImpression);
    editor->SetEditable(TRUE);
    Focus(editor);
    ASSERT_EQ(panel.GetFocusedEditor(), editor);

    struct Case {
        const char16_t* text;
        const char16_t* find;
        const char16_t* replace; // null: Find Next only
        const char* button;
        bool matchCase;
        const char16_t* after;
        // Positions count UTF-16 units, not bytes: "café" in the first case runs from 3 to 7,
        // though its last letter takes two bytes in UTF-8.
        int selStart, selEnd; // -1: a beep, the selection unchanged
    };
    // The euro sign and the S with a caron are outside Latin-1, so a conversion through Latin-1
    // would lose them. In the last case the first word grows from 4 to 5 letters, and the
    // selection moves on to the second "café" at its new place, 10 to 14 instead of 9 to 13.
    const Case cases[] = {
        { u"Un caf\u00e9 noir", u"caf\u00e9", nullptr, "&Find Next", true, nullptr, 3, 7 },
        { u"Un caf\u00e9 noir", u"CAF\u00c9", nullptr, "&Find Next", false, nullptr, 3, 7 },
        { u"Un caf\u00e9 noir", u"CAF\u00c9", nullptr, "&Find Next", true, nullptr, -1, -1 },
        { u"5 \u00b5m at 20 \u00b0C", u"\u00b0C", nullptr, "&Find Next", true, nullptr, 11, 13 },
        { u"5 \u00b5m at 20 \u00b0C", u"\u00b5m", nullptr, "&Find Next", false, nullptr, 2, 4 },
        { u"cost 5 \u20ac", u"\u20ac", nullptr, "&Find Next", true, nullptr, 7, 8 },
        { u"\u0160ko\u0161ka", u"\u0161KO\u0160", nullptr, "&Find Next", false, nullptr, 0, 4 },
        { u"caf\u00e9 and CAF\u00c9", u"caf\u00e9", u"th\u00e9", "Replace &All", false,
            u"th\u00e9 and th\u00e9", -1, -1 },
        { u"caf\u00e9 and caf\u00e9", u"caf\u00e9", u"cr\u00e8me", "&Replace", true,
            u"cr\u00e8me and caf\u00e9", 10, 14 },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        editor->setPlainText(text);
        // Replace works on a match already selected; Find from the start.
        editor->SetSel(0, c.replace && std::string(c.button) == "&Replace" ? 4 : 0);
        // TRUE opens the dialog for finding only, FALSE with the replacement edit as well.
        panel.ShowFindDialog(c.replace ? FALSE : TRUE);
        CFindReplaceDlg* dialog = panel.GetFindDialog();
        ASSERT_NE(dialog, nullptr);
        // Set after the dialog opens, because opening it may already fill in the selected text.
        dialog->findChild<QLineEdit*>(QStringLiteral("findWhat"))
            ->setText(QString::fromUtf16(c.find));
        if (c.replace)
            dialog->findChild<QLineEdit*>(QStringLiteral("replaceWith"))
                ->setText(QString::fromUtf16(c.replace));
        QCheckBox* matchCase = dialog->findChild<QCheckBox*>();
        ASSERT_NE(matchCase, nullptr);
        matchCase->setChecked(c.matchCase);
        QPushButton* button = DialogButton(dialog, c.button);
        ASSERT_NE(button, nullptr) << c.button;
        long before = 0, beforeEnd = 0;
        editor->GetSel(before, beforeEnd);
        // Read just before the click, so beeps from the setup are not counted.
        const int beeps = GetErrorBeepCount();
        button->click();
        if (c.after) {
            EXPECT_EQ(editor->toPlainText(), QString::fromUtf16(c.after));
        }
        long start = 0, end = 0;
        editor->GetSel(start, end);
        if (c.selStart >= 0) {
            EXPECT_EQ(start, c.selStart);
            EXPECT_EQ(end, c.selEnd);
            EXPECT_EQ(GetErrorBeepCount(), beeps);
        } else {
            EXPECT_EQ(GetErrorBeepCount(), beeps + 1);
            // After Replace All the text has changed, so the old selection is no longer a fair
            // comparison.
            if (!c.after) {
                EXPECT_EQ(start, before);
                EXPECT_EQ(end, beforeEnd);
            }
        }
        // Closed each time, so the next case opens a dialog in the form it needs.
        panel.CloseFindDialog();
    }

    // A selected accented word becomes the dialog's text to find.
    editor->setPlainText(QString::fromUtf16(u"tr\u00e8s d\u00e9j\u00e0"));
    // Positions 5 to 9 are the four letters of the second word.
    editor->SetSel(5, 9);
    panel.ShowFindDialog(TRUE);
    ASSERT_NE(panel.GetFindDialog(), nullptr);
    EXPECT_EQ(panel.GetFindDialog()->findChild<QLineEdit*>(QStringLiteral("findWhat"))->text(),
        QString::fromUtf16(u"d\u00e9j\u00e0"));
    panel.CloseFindDialog();
}

// The labels lead to their edits: their access keys are marked, not shown as "&".
TEST(ReportCard, FindDialogLabelsLeadToTheirEdits)
{
    // With FALSE the dialog has both edits, and so two labels with access keys.
    CFindReplaceDlg dialog(FALSE, "a", "b", FR_DOWN, nullptr, nullptr);
    int labels = 0;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->text().contains(QLatin1Char('&')))
            continue;
        ++labels;
        // Qt treats "&" as an access key only when the label has a buddy. A missing buddy is null,
        // the cast keeps it null, and the check fails.
        EXPECT_NE(qobject_cast<QLineEdit*>(label->buddy()), nullptr) << label->text().toStdString();
    }
    // Without this count, a dialog with no marked labels would pass the loop unchecked.
    EXPECT_EQ(labels, 2);
}

// After Find Next the dialog does not cover the match: it goes 20 pixels above it when there is
// room above, else 40 pixels below.
TEST(ReportCardFindDialog, MovesOffTheMatchItFound)
{
    CReportPanel panel;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Near the top of the screen and almost as tall, so the first line has no room for the dialog
    // above it while a line low down does.
    panel.setGeometry(screen.left() + 20, screen.top() + 20, 700, screen.height() - 100);
    panel.show();
    // Global positions mean nothing until the window is really shown.
    ASSERT_TRUE(PumpUntil([&] { return panel.isVisible(); }));
    CEditReport* editor = panel.GetSectionEditor(kSectionImpression);
    editor->SetEditable(TRUE);
    Focus(editor);
    editor->show();
    editor->setGeometry(0, 0, 600, screen.height() - 120);
    // The first match sits on the first line, the second low in the editor.
    QString text = QStringLiteral("target");
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("\nline");
    text += QStringLiteral("\ntarget");
    editor->setPlainText(text);
    // The point depends on how far the editor is scrolled, so call this only after the match has
    // been scrolled into view.
    const auto matchPoint = [&](int position) {
        QTextCursor at(editor->document());
        at.setPosition(position);
        return editor->viewport()->mapToGlobal(editor->cursorRect(at).topLeft());
    };
    struct Case {
        long from;       // where the search starts
        int match;       // where the match is
        bool above;      // the dialog goes above it
    };
    // The last match is at 6 + 60 * 5 + 1 = 307: the first word, sixty lines of five characters
    // and a line break.
    const long second = static_cast<long>(text.lastIndexOf(QStringLiteral("target")));
    const Case cases[] = { { second - 1, int(second), true }, { 0, 0, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.match);
        editor->SetSel(c.from, c.from);
        editor->ensureCursorVisible();
        panel.ShowFindDialog(TRUE);
        CFindReplaceDlg* dialog = panel.GetFindDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return dialog->isVisible(); }));
        dialog->SetFindString("target");
        // The dialog is put over the place where the match will be found.
        QTextCursor to(editor->document());
        // Goes to the match for a moment, to scroll the editor to where the search will end and to
        // measure the point there.
        to.setPosition(c.match);
        editor->setTextCursor(to);
        editor->ensureCursorVisible();
        const QPoint point = matchPoint(c.match);
        // Back to the starting place, or the search would begin at the match already reached.
        editor->SetSel(c.from, c.from);
        const QSize size = dialog->frameGeometry().size();
        // Centred on the match, so the dialog certainly covers it and has to move.
        dialog->move(point - QPoint(size.width() / 2, size.height() / 2));
        // The window system may carry out the move later, so the test waits until the dialog
        // really lies over the match.
        ASSERT_TRUE(PumpUntil([&] { return dialog->frameGeometry().contains(point); }));
        ASSERT_NE(DialogButton(dialog, "&Find Next"), nullptr);
        DialogButton(dialog, "&Find Next")->click();
        long start = 0, end = 0;
        editor->GetSel(start, end);
        // If another match or none was selected, the distances below would be measured from the
        // wrong point.
        ASSERT_EQ(start, c.match);
        EXPECT_TRUE(PumpUntil([&] { return !dialog->frameGeometry().contains(point); }));
        const QRect now = dialog->frameGeometry();
        // QRect::bottom() is the last row inside the rectangle, one less than the true lower edge,
        // hence the + 1. For a match at y = 500, the dialog ends at 480 when above it, or starts
        // at 540 when below.
        if (c.above)
            EXPECT_EQ(now.bottom() + 1, point.y() - 20);
        else
            EXPECT_EQ(now.top(), point.y() + 40);
        panel.CloseFindDialog();
    }
}
