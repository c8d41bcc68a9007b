// The rich edit control: plain text conventions, uniform-format queries, formats set on a
// selection, loading without change notices, and the read-only look.
#include "RichTextSupport.h"
#include "support/StudyLoads.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

using richtext::CharAt;
using richtext::ParaAt;

namespace
{

// Sends the events straight to the widget. The key code stays Key_X for every character, as the
// control inserts the text of the event.
void Type(QWidget* widget, char c)
{
    const QString text(QChar::fromLatin1(c));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// On a real display what the screen shows; offscreen what the widget paints.
QColor BackgroundOf(QWidget* widget)
{
    const QImage picture = QGuiApplication::platformName() == "xcb"
        ? widget->screen()->grabWindow(widget->winId()).toImage()
        : widget->grab().toImage();
    // Samples the middle at three quarters of the height, below the single line of text these
    // tests use: (150, 90) in a picture of 300 by 120.
    return picture.pixelColor(picture.width() / 2, picture.height() * 3 / 4);
}

// The background once the window system has shown the last change (at most 5 s).
QColor SettledBackgroundOf(QWidget* widget, const QColor& expected)
{
    // Keeps the last colour seen, so after a timeout the failing check prints the real colour.
    QColor seen;
    PumpUntil([&] { return (seen = BackgroundOf(widget)) == expected; }, 5);
    return seen;
}

} // namespace

TEST(RichEditCtrlEx, PlainTextConventions)
{
    CRichEditCtrlEx control;
    struct Case {
        // Line ends may be CR LF, CR or LF. In the first case the literals are split because "d"
        // is a hex digit and would become part of \x0B.
        const char* stream;
        const char* selected; // CR ends a paragraph, VT breaks a line
        const char* streamedOut;
    } cases[] = {
        { "a\tb\r\nc\x0B"
          "d",
            "a\tb\rc\x0B"
            "d",
            "a\tb\r\nc\r\nd" },
        { "one\rtwo\nthree", "one\rtwo\rthree", "one\r\ntwo\r\nthree" },
        { "x\r\n", "x\r", "x\r\n" },
        { "", "", "" },
        { "\x80\xFF", "\x80\xFF", "\x80\xFF" },
    };
    for (const Case& c : cases) {
        control.SetStreamedText(c.stream);
        control.SetSel(0, -1);
        EXPECT_EQ(control.GetSelText(), c.selected) << c.stream;
        EXPECT_EQ(control.GetStreamedText(SF_TEXT), c.streamedOut) << c.stream;
        // A paragraph end counts as one character: "x\r\n" has length 2.
        EXPECT_EQ(control.GetTextLength(), static_cast<long>(std::string(c.selected).size()));
    }
    control.SetStreamedText("abc\r\ndef");
    // The text is held as "abc\rdef", so 2 to 5 covers "c", the paragraph end and "d". Clearing it
    // joins the two paragraphs.
    control.SetSel(2, 5);
    EXPECT_EQ(control.GetSelText(), "c\rd");
    control.Clear();
    EXPECT_EQ(control.GetStreamedText(SF_TEXT), "abef");
}

TEST(RichEditCtrlEx, UniformFormatQueries)
{
    CRichEditCtrlEx control;
    // The blank after a control word belongs to the word, so the text is "abc\rd": b at 1 is bold,
    // and d at 4 is in a centred paragraph.
    control.SetStreamedText("{\\rtf1 a\\b b\\b0 c\\par\\qc d}");
    CHARFORMAT f;
    control.SetSel(0, -1);
    // The returned mask names the properties that are the same throughout; only b is bold, so that
    // bit is missing.
    EXPECT_EQ(control.GetSelectionCharFormat(f), CFM_ALL & ~CFM_BOLD);
    control.SetSel(1, 2);
    EXPECT_EQ(control.GetSelectionCharFormat(f), CFM_ALL);
    EXPECT_TRUE(f.dwEffects & CFE_BOLD);
    PARAFORMAT2 p;
    control.SetSel(0, 3);
    EXPECT_EQ(control.GetParaFormat(p), PFM_ALL | PFM_TABSTOPS);
    // Reaches into the centred paragraph, so alignment is no longer uniform.
    control.SetSel(0, 5);
    EXPECT_EQ(control.GetParaFormat(p), (PFM_ALL | PFM_TABSTOPS) & ~PFM_ALIGNMENT);

    // Formats set on a selection change only what their masks name.
    CHARFORMAT change;
    change.dwMask = CFM_ITALIC | CFM_COLOR;
    change.dwEffects = CFE_ITALIC;
    change.crTextColor = 0x123456;
    // Covers a and b only: b must stay bold while turning italic, and c must not change.
    control.SetSel(0, 2);
    control.SetSelectionCharFormat(change);
    f = CharAt(control, 1);
    EXPECT_TRUE(f.dwEffects & CFE_BOLD);
    EXPECT_TRUE(f.dwEffects & CFE_ITALIC);
    EXPECT_EQ(f.crTextColor, 0x123456u);
    EXPECT_FALSE(CharAt(control, 2).dwEffects & CFE_ITALIC);
    PARAFORMAT2 bullets;
    bullets.dwMask = PFM_NUMBERING | PFM_STARTINDENT;
    bullets.wNumbering = PFN_BULLET;
    bullets.dxStartIndent = 250;
    // Starts inside the first paragraph and ends in the second; paragraph formats apply to both as
    // a whole.
    control.SetSel(1, 5);
    control.SetParaFormat(bullets);
    for (long at : { 0L, 4L }) {
        EXPECT_EQ(ParaAt(control, at).wNumbering, PFN_BULLET) << at;
        EXPECT_EQ(ParaAt(control, at).dxStartIndent, 250) << at;
    }
    EXPECT_EQ(ParaAt(control, 4).wAlignment, PFA_CENTER);
    bullets.wNumbering = 0;
    // A bare caret is enough to change its own paragraph, and only that one.
    control.SetSel(0, 0);
    control.SetParaFormat(bullets);
    EXPECT_EQ(ParaAt(control, 0).wNumbering, 0);
    EXPECT_EQ(ParaAt(control, 4).wNumbering, PFN_BULLET);
}

TEST(RichEditCtrlEx, LoadingSendsNoChangeNoticeAndMarksNothingModified)
{
    CRichEditCtrlEx control;
    control.resize(300, 120);
    control.show();
    int notices = 0;
    QObject::connect(&control, &CRichEditCtrlEx::ContentChanged, [&] { ++notices; });
    // Notices must be switched on, or counting none while loading would prove nothing.
    control.SetEventMask(ENM_CHANGE);
    for (const char* text : { "{\\rtf1\\b bold\\par next}", "plain\r\ntext", "" }) {
        // Set beforehand so that loading has to clear it.
        control.document()->setModified(true);
        control.SetStreamedText(text);
        EXPECT_EQ(notices, 0) << text;
        EXPECT_FALSE(control.document()->isModified()) << text;
        EXPECT_EQ(control.GetEventMask(), ENM_CHANGE);
    }
    control.setFocus();
    // The last text loaded was empty, so the control now holds just this character.
    Type(&control, 'x');
    EXPECT_EQ(control.GetStreamedText(SF_TEXT), "x");
    EXPECT_GT(notices, 0);
    EXPECT_TRUE(control.document()->isModified());

    // Without ENM_CHANGE typing sends none either.
    control.SetEventMask(0);
    notices = 0;
    Type(&control, 'y');
    EXPECT_EQ(notices, 0);
}

TEST(RichEditCtrlEx, ReadOnlyState)
{
    CRichEditCtrlEx control;
    control.resize(300, 120);
    control.show();
    // The colour may be read from the screen, which needs a window that is really shown.
    ASSERT_TRUE(PumpUntil([&] { return control.windowHandle()->isExposed(); }, 5));
    control.setFocus();
    const QColor editable = QApplication::palette(&control).color(QPalette::Base);
    ASSERT_EQ(SettledBackgroundOf(&control, editable), editable);
    const QColor buttonFace = QApplication::palette(&control).color(QPalette::Button);
    // If the palette had the same colour twice, the checks below could not tell the states apart.
    ASSERT_NE(editable, buttonFace);
    control.SetStreamedText("text");
    // Puts the caret behind "text", where a typed character would show up if it were accepted.
    control.SetSel(4, 4);

    control.SetReadOnlyState(TRUE);
    EXPECT_EQ(SettledBackgroundOf(&control, buttonFace), buttonFace);
    Type(&control, 'x');
    EXPECT_EQ(control.GetStreamedText(SF_TEXT), "text");
    // Loading still works while read-only, and stays read-only.
    control.SetStreamedText("{\\rtf1 new}");
    EXPECT_EQ(control.GetStreamedText(SF_TEXT), "new");
    EXPECT_TRUE(control.IsReadOnlyState());
    EXPECT_TRUE(control.isReadOnly());

    control.SetReadOnlyState(FALSE);
    EXPECT_EQ(SettledBackgroundOf(&control, editable), editable);
    // With the caret behind "new", the character that was refused before must now be appended.
    control.SetSel(3, 3);
    Type(&control, 'x');
    EXPECT_EQ(control.GetStreamedText(SF_TEXT), "newx");
}
