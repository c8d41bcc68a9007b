// Texts and numbered labels with the annotation text dialog (answered by script): new texts
// that get no text go, the history keeps entered texts and loses deleted ones, and a numbered
// label reads back as a plain text.
#include "annotations/TextAnnotation.h"
#include "annotations/AnnotationList.h"
#include "annotations/AnnotationTextDialog.h"
#include "platform/DialogService.h"
#include "support/StubViewerHost.h"
#include "viewer/ImageTile.h"

#include <QComboBox>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace
{

// Types into the dialog's combo box and presses OK.
std::function<int(QDialog&)> Enter(const QString& text)
{
    // The text is captured by value because the lambda runs later, when the dialog opens, and the
    // caller's temporary QString is gone by then. The combo box is found by its object name and
    // used without a check, so this fits only a dialog that has one named "1116".
    return [text](QDialog& dialog) {
        dialog.findChild<QComboBox*>("1116")->setEditText(text);
        return IDOK;
    };
}

// The history lives in the viewer stub, which outlasts a single test. The fixture therefore puts
// in two known texts, and TearDown gives back what was there before.
class TextAnnotationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedHistory = InstalledViewerStub().annotationTexts;
        InstalledViewerStub().annotationTexts = { "Cyst", "Lesion" };
        // EndDrag judges positions against these sizes, so columns and rows 0 to 199 count as
        // inside the image.
        m_tile.m_imageWidth = m_tile.m_imageHeight = 200;
    }
    void TearDown() override { InstalledViewerStub().annotationTexts = m_savedHistory; }

    // Creates a text annotation at the point for a 200 x 200 image, then calls HitTest there once
    // with its last argument TRUE, while the hit tests under test pass FALSE. The cast is
    // unchecked and relies on kTextAnnotation yielding a CTextAnnotation.
    CTextAnnotation* NewText(int x, int y)
    {
        auto* text = static_cast<CTextAnnotation*>(
            m_list.CreateAnnotation(kTextAnnotation, x, y, 0xFF, 200, 200, 0));
        text->HitTest(x, y, nullptr, FALSE, TRUE);
        return text;
    }

    std::vector<std::string> m_savedHistory;
    CScriptedDialogs m_dialogs;
    CAnnotationList m_list;
    CImageTile m_tile;
};

} // namespace

TEST_F(TextAnnotationTest, ANewTextWithoutTextGoesUnasked)
{
    // The scripted answers are used up in order: the first EndDrag gets Cancel, the second gets OK
    // with an empty text. Both must lead to removal.
    m_dialogs.AnswerDialog(IDCANCEL);
    m_dialogs.AnswerDialog(Enter(""));
    EXPECT_EQ(NewText(20, 20)->EndDrag(&m_tile), kRemoveAnnotation);
    EXPECT_EQ(NewText(20, 20)->EndDrag(&m_tile), kRemoveAnnotation);
    // Two dialogs and no message box: the annotation goes without a further question to the user.
    EXPECT_EQ(m_dialogs.DialogCount(), 2);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(TextAnnotationTest, AnEnteredTextIsShownAndJoinsTheHistory)
{
    m_dialogs.AnswerDialog(Enter("Nodule 4 mm"));
    CTextAnnotation* text = NewText(20, 20);
    EXPECT_EQ(text->EndDrag(&m_tile), kKeepAnnotation);
    EXPECT_EQ(text->m_caption, "Nodule 4 mm");
    // The new text goes to the front, and the earlier ones keep their order behind it.
    EXPECT_EQ(InstalledViewerStub().annotationTexts,
        (std::vector<std::string> { "Nodule 4 mm", "Cyst", "Lesion" }));
    // Placed again later: no question while the caption is there.
    EXPECT_EQ(text->EndDrag(&m_tile), kKeepAnnotation);
    // Still one dialog after two calls of EndDrag, and only one answer was scripted.
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
}

TEST_F(TextAnnotationTest, OnlyTheAnchorDecidesWhetherItIsOffTheImage)
{
    // The anchor lies 5 pixels left of the image's right edge at 200, so a text box wider than 5
    // sticks out.
    CTextAnnotation* text = NewText(195, 100);
    text->m_caption = "a text far longer than the image is wide";
    // Draw works without a device and fills m_textBoxSize, which the next check needs. The caption
    // is set by hand, so EndDrag has no reason to open the dialog.
    text->Draw(nullptr, 1.0);
    EXPECT_GT(text->m_textBoxSize.cx, 5);
    EXPECT_EQ(text->EndDrag(&m_tile), kKeepAnnotation);
    // Column 200 is the first one past the image, while row 100 is still inside, so x alone causes
    // the result.
    text->m_anchor = POINT { 200, 100 };
    EXPECT_EQ(text->EndDrag(&m_tile), kOutOfImage);
}

TEST_F(TextAnnotationTest, HitTestTakesTheIndexBoxThenTheText)
{
    CTextAnnotation* text = NewText(50, 50);
    text->m_caption = "Text";
    // With the index box off, the text box starts right at the anchor. Draw has to come before the
    // hit tests, as it measures that box.
    text->m_showIndex = FALSE;
    text->Draw(nullptr, 1.0);
    const SIZE box = text->m_textBoxSize;
    EXPECT_EQ(text->HitTest(50, 50, nullptr, FALSE, FALSE), kGrabWhole);
    // The box is half open: with a width of 30, columns 50 to 79 would hit and column 80 would
    // miss.
    EXPECT_EQ(text->HitTest(50 + box.cx - 1, 50 + box.cy - 1, nullptr, FALSE, FALSE), kGrabWhole);
    EXPECT_EQ(text->HitTest(50 + box.cx, 50, nullptr, FALSE, FALSE), kGrabNone);
    EXPECT_EQ(text->HitTest(49, 50, nullptr, FALSE, FALSE), kGrabNone);
    // Grab modes that the tile steps through move nothing.
    text->BeginDrag(kGrabTextPoint);
    // The rectangle starts with a width of 1, so a width of 0 afterwards shows that Drag itself
    // emptied it.
    RECT repaint { 1, 1, 2, 2 };
    text->Drag(90, 90, nullptr, kGrabTextPoint, repaint);
    EXPECT_EQ(text->m_anchor.x, 50);
    EXPECT_EQ(repaint.right - repaint.left, 0);
}

TEST_F(TextAnnotationTest, DeleteTakesATextOutOfTheHistory)
{
    // The dialog fills its combo box from the stub's history: "Cyst" at index 0 and "Lesion" at
    // index 1.
    CAnnotationTextDialog dialog(nullptr, "Lesion");
    auto* combo = dialog.findChild<QComboBox*>("1116");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1); // the initial text is selected in the list
    EXPECT_TRUE(dialog.m_historyShown);
    // A click goes through the button's connection, whereas the second deletion below calls
    // OnDelete directly.
    dialog.findChild<QPushButton*>("10")->click();
    EXPECT_EQ(InstalledViewerStub().annotationTexts, (std::vector<std::string> { "Cyst" }));
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(dialog.GetText(), "");
    // A text that is not in the history is only cleared.
    combo->setEditText("Mass");
    dialog.OnDelete();
    EXPECT_EQ(InstalledViewerStub().annotationTexts, (std::vector<std::string> { "Cyst" }));
    EXPECT_EQ(dialog.GetText(), "");
}

TEST_F(TextAnnotationTest, TypingListsTheEarlierTextsThatBeginWithIt)
{
    // Two of the three texts begin with "le", in different case, and they are not next to each
    // other.
    InstalledViewerStub().annotationTexts = { "Left kidney", "Cyst", "lesion" };
    CAnnotationTextDialog dialog(nullptr, "");
    dialog.show();
    QLineEdit* edit = dialog.GetCombo()->lineEdit();
    QCompleter* completer = dialog.GetCombo()->completer();
    ASSERT_NE(completer, nullptr);
    // Sends real key presses, because a line edit's completer reacts to edits by the user and not
    // to setText. Each event has key code 0 and carries the character as its text. Typing adds to
    // what the edit already holds.
    auto type = [edit](const QString& text) {
        edit->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
        QApplication::processEvents();
    };
    // The list shows the matches, whatever their case.
    type("LE");
    ASSERT_TRUE(completer->popup()->isVisible());
    EXPECT_EQ(completer->completionModel()->rowCount(), 2);
    // The edit now holds "LEF", which leaves "Left kidney" as the only match.
    type("F");
    EXPECT_EQ(completer->completionModel()->rowCount(), 1);
    EXPECT_EQ(completer->currentCompletion(), QStringLiteral("Left kidney"));
    // A text deleted from the history is no longer offered.
    completer->popup()->hide();
    // The edit still holds "LEF" and has to be emptied before the next round.
    edit->clear();
    dialog.GetCombo()->setEditText("lesion");
    // OnDelete goes by the text in the edit and clears it afterwards, so the following "le" is
    // typed into an empty field.
    dialog.OnDelete();
    type("le");
    EXPECT_EQ(completer->completionModel()->rowCount(), 1);
}

TEST_F(TextAnnotationTest, TextsAreLimitedTo150Characters)
{
    CAnnotationTextDialog dialog(nullptr, "");
    auto* combo = dialog.findChild<QComboBox*>("1116");
    combo->setCurrentIndex(-1);
    // Exactly 150 characters pass uncut, which pins the limit from below. The 160 inserted further
    // down pin it from above.
    combo->lineEdit()->setText(QString(150, 'x'));
    EXPECT_EQ(dialog.GetText().size(), 150u);
    combo->lineEdit()->clear();
    combo->lineEdit()->insert(QString(160, 'y'));
    EXPECT_EQ(dialog.GetText().size(), 150u);
}

TEST_F(TextAnnotationTest, ANumberedLabelReadsBackAsAPlainText)
{
    // The caption is there straight after creation, without a dialog.
    auto* label = static_cast<CTextAnnotation*>(
        m_list.CreateAnnotation(kNumberAnnotation, 30, 40, 0xFF, 200, 200, 0));
    // Without a study report the number is 1.
    EXPECT_EQ(label->m_caption, "1");
    EXPECT_FALSE(label->m_showIndex);
    // Although created as kNumberAnnotation, the label reports the plain text type, and its record
    // is written as one.
    EXPECT_EQ(label->GetType(), kTextAnnotation);
    const std::string record = label->Format(FALSE);
    // Searching backwards from position 0 finds the prefix only at the very start, so this is a
    // "begins with" check. The colour 0xFF appears as 0000ff, and the anchor as 30 40.
    EXPECT_EQ(record.rfind("text_x 1 0000ff 30 40 0 1 ", 0), 0u) << record;
    CAnnotationList again;
    // Parse gets two heading lines before the record, while FormatAll returns the record alone,
    // which is why the last check compares with the record and not with the whole input.
    again.Parse(("sized 200 200 1 0\nlight 1 1 0 0\n" + record).c_str(), 200, 200, FALSE);
    ASSERT_EQ(again.GetCount(), 1);
    EXPECT_EQ(dynamic_cast<CNumberAnnotation*>(again.GetAt(0)), nullptr);
    EXPECT_EQ(static_cast<CTextAnnotation*>(again.GetAt(0))->m_caption, "1");
    EXPECT_EQ(again.FormatAll(FALSE), record);
}
