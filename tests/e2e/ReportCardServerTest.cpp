// The report card against the stand-in server: a locked study's report answer fills the card
// (report proper, addenda, external report), a new user types, picks states and sends, the
// next addendum follows a final report; saving and restoring locally, local templates; the
// card lets go of a study that closes while it shows it.
#include "ReportCardServerTestShared.h"
#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/LockResult.h"
#include "app/QBWnd.h"
#include "app/ReportAnswer.h"
#include "data/CodecRegistration.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDirStudies.h"
#include "data/DicomDoc.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/ReportBar.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "report/ReportTemplatesDlg.h"
#include "support/LockAnswers.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"

#include "SmallGreyImage.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"
#include "x11/XTestInput.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMainWindow>
#include <QMouseEvent>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace report_card_server_test;

namespace
{

// A click as a hand gives it: through the X server's input queue on a real X server, straight
// to the button elsewhere.
void ClickAsAHand(QAbstractButton* button)
{
    if (QGuiApplication::platformName() == "xcb") {
        CXTestInput input;
        if (input.IsOpen()) {
            button->window()->show();
            button->window()->raise();
            button->window()->activateWindow();
            WaitUntil([button] { return button->isVisible(); }, 2);
            const QPoint inside = button->rect().center();
            if (!button->visibleRegion().contains(inside)) {
                // Scrolled out of the card: there is nothing a hand could click.
                button->click();
                return;
            }
            const QPoint centre = button->mapToGlobal(inside);
            ASSERT_TRUE(input.Click(centre));
            WaitUntil([] { return false; }, 0);
            for (int i = 0; i < 20; ++i) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return;
        }
    }
    button->click();
}

// A key as a hand gives it to a widget that has the focus: through the X server's input queue
// on a real X server, straight to the widget elsewhere.
void KeyAsAHand(QWidget* widget, Qt::Key key, const char* name)
{
    if (QGuiApplication::platformName() == "xcb") {
        CXTestInput input;
        if (input.IsOpen()) {
            widget->window()->show();
            widget->window()->raise();
            widget->window()->activateWindow();
            widget->setFocus();
            WaitUntil([widget] { return widget->hasFocus(); }, 5);
            ASSERT_TRUE(widget->hasFocus());
            ASSERT_TRUE(input.Key(name));
            for (int i = 0; i < 20; ++i) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return;
        }
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Typed as keys reach the editor.
void Type(QWidget* editor, const std::string& text)
{
    for (char c : text) {
        const QString s(QChar::fromLatin1(c));
        QKeyEvent press(QEvent::KeyPress, c == ' ' ? Qt::Key_Space : 0, Qt::NoModifier, s);
        QApplication::sendEvent(editor, &press);
    }
}

} // namespace

TEST_F(CReportCardServerTest, AnswerFillsTheCardWithBlocksAndAReadOnlyExternalReport)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, kTwoAddenda);

    ASSERT_EQ(m_panel->GetReport(), study->GetReport());
    ASSERT_EQ(m_panel->GetInterpretationViews().size(), 2u);
    EXPECT_EQ(m_panel->GetInterpretationView(1)->m_number, 1);
    EXPECT_EQ(m_panel->GetInterpretationView(0), nullptr);
    EXPECT_EQ(m_panel->GetInterpretationView(3), nullptr);
    // "abnormal" in any case leaves the box clear.
    EXPECT_FALSE(m_panel->GetInterpretationView(1)->m_pNormal->isChecked());
    ASSERT_EQ(m_panel->GetExternalReportViews().size(), 1u);
    CEditReport* external = m_panel->GetExternalReportViews()[0]->m_pEditor;
    EXPECT_FALSE(external->IsEditable());
    EXPECT_TRUE(external->isReadOnly());
    EXPECT_EQ(external->GetPlainText(), "outside read");
    EXPECT_EQ(m_panel->GetTitleText(), "FINAL REPORT");
    // After a rebuild nothing counts as edited.
    for (const auto& block : m_panel->GetInterpretationViews()) {
        EXPECT_FALSE(block->m_pText->IsModified());
        EXPECT_FALSE(block->m_pNote->IsModified());
    }
    // Only the open addendum takes typing and has its author and date fields.
    EXPECT_FALSE(m_panel->GetInterpretationView(1)->m_pText->IsEditable());
    EXPECT_TRUE(m_panel->GetInterpretationView(2)->m_pText->IsEditable());
    EXPECT_EQ(m_panel->GetInterpretationView(1)->m_pAuthor, nullptr);
    ASSERT_NE(m_panel->GetInterpretationView(2)->m_pAuthor, nullptr);
    EXPECT_EQ(m_panel->GetAuthorControls(), nullptr); // the final report proper has none
    EXPECT_EQ(m_panel->GetInterpretationView(2)->m_pAuthor->dates[2]->text(), "2024");

    // The lock goes: the next layout drops the addendum's author and date fields.
    Answer(study, kTwoAddenda, "norights");
    ASSERT_EQ(m_panel->GetInterpretationViews().size(), 2u);
    EXPECT_EQ(m_panel->GetInterpretationView(2)->m_pAuthor, nullptr);
    EXPECT_FALSE(m_panel->GetInterpretationView(2)->m_pText->IsEditable());
}

TEST_F(CReportCardServerTest, LayoutFollowsTheFontAndThePanelWidth)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, "status=20\nint0_typeid=REPORT\nint0_statid=CREATED\nint0_author=Smith^Ann\n"
                  "int0_recdate=20240301\nint0_rectime=101500\n");
    const QFontMetrics metrics(m_panel->font());
    const int h = metrics.height();
    const int expectedHeight = std::max(24, h + h * 3 / 4);
    const int expectedWidth
        = std::max(120, metrics.horizontalAdvance(QStringLiteral("  Dictation: 9999.99 sec  ")));

    struct Case {
        int width;
    };
    for (const Case& c : { Case { 200 }, Case { 700 }, Case { 1400 } }) {
        SCOPED_TRACE(c.width);
        m_panel->resize(c.width, 800);
        WaitUntil([] { return false; }, 0);
        EXPECT_EQ(m_panel->GetButtonHeight(), expectedHeight);
        EXPECT_EQ(m_panel->GetButtonWidth(), expectedWidth);
        EXPECT_EQ(m_panel->GetSectionLeft(), expectedWidth + 20);
        for (int column : m_panel->GetColumnWidths())
            EXPECT_GE(column, 100);
        EXPECT_GE(m_panel->GetColumnGap(), 10);
        // STATUS as tall as six radios need, and OBSERVATION exactly as tall.
        const QRect status = m_panel->GetStatusGroupRect();
        EXPECT_EQ(status.height(), std::max(6 * expectedHeight + 20, 160));
        EXPECT_EQ(Editor(kSectionObservation)->height(), status.height());
        EXPECT_EQ(Editor(kSectionObservation)->width(), m_panel->GetSectionWidth());
        EXPECT_EQ(Editor(kSectionImpression)->height(), 80);
    }
    // On screen the STATUS box is framed in the text colour beside the OBSERVATION editor.
    AppSettings().m_colors[CAppSettings::kReportBackCol] = 0xE0E0E0;
    AppSettings().m_colors[CAppSettings::kReportTextCol] = 0x800000;
    m_panel->resize(700, 800);
    WaitUntil([] { return false; }, 0);
    const QImage shot = m_panel->viewport()->grab().toImage();
    if (const char* keep = std::getenv("QB_KEEP_GRABS"))
        shot.save(QString::fromLocal8Bit(keep) + "/report-card.png");
    const QRect box = m_panel->GetStatusGroupRect().translated(-m_panel->GetScrollPosition());
    const COLORREF text = AppSettings().m_colors[CAppSettings::kReportTextCol];
    const QColor frame(text & 0xFF, (text >> 8) & 0xFF, (text >> 16) & 0xFF);
    ASSERT_TRUE(shot.rect().contains(box.center()));
    EXPECT_EQ(shot.pixelColor(box.x(), box.center().y()), frame);
    EXPECT_NE(shot.pixelColor(box.x() + 2, box.bottom() - 3), frame);

    // The report proper is open and locked: its author and date fields are there.
    ASSERT_NE(m_panel->GetAuthorControls(), nullptr);
    EXPECT_EQ(m_panel->GetAuthorControls()->author->currentText(), "Smith, Ann");
    EXPECT_EQ(m_panel->GetAuthorControls()->dates[0]->text(), "3");

    // Record date fields: 29 February 2100 is refused with a beep and the old day comes back.
    CAuthorControls* fields = const_cast<CAuthorControls*>(m_panel->GetAuthorControls());
    auto enter = [&](int field, const char* text) {
        QLineEdit* edit = fields->dates[static_cast<std::size_t>(field)];
        edit->setText(QString::fromLatin1(text));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
    };
    enter(2, "2100");
    enter(0, "2");
    EXPECT_EQ(study->GetReport()->GetRecordDate(0), "21000201");
    const int beeps = GetErrorBeepCount();
    enter(1, "29");
    EXPECT_EQ(GetErrorBeepCount(), beeps + 1);
    EXPECT_EQ(fields->dates[1]->text(), "1");
    EXPECT_EQ(study->GetReport()->GetRecordDate(0), "21000201");
    enter(2, "2096");
    enter(1, "29");
    EXPECT_EQ(GetErrorBeepCount(), beeps + 1);
    EXPECT_EQ(study->GetReport()->GetRecordDate(0), "20960229");

    // Without a study the header is the title alone and no date field exists.
    m_document.OnCloseDocument();
    AppCards().UpdateReportPanels(1, 1, 1);
    m_panel->RefreshCard();
    EXPECT_EQ(m_panel->GetStudy(), nullptr);
    EXPECT_EQ(m_panel->GetReport(), nullptr);
    EXPECT_EQ(m_panel->GetTitleText(), "No Study Selected");
    EXPECT_EQ(m_panel->GetAuthorControls(), nullptr);
}

TEST_F(CReportCardServerTest, NewUserTypesPicksStatesAndSends)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, "status=0\n");
    ASSERT_EQ(m_panel->GetReport(), study->GetReport());
    ASSERT_TRUE(Editor(kSectionObservation)->IsEditable());

    QAbstractButton* send = m_panel->GetButton(kIdSendReport);
    EXPECT_FALSE(send->isEnabled());
    Type(Editor(kSectionObservation), "Lungs clear");
    // What is typed can be sent at once.
    EXPECT_TRUE(send->isEnabled());
    Type(Editor(kSectionImpression), "No acute findings");
    EXPECT_NE(study->GetReport()->GetUnsavedChanged() & kChangedImpression, 0);
    Radio(kIdFirstStateRadio + 4)->click(); // "Preliminary"
    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_NE(m_body.find("Lungs+clear"), std::string::npos) << m_body;
    EXPECT_NE(m_body.find("No+acute+findings"), std::string::npos) << m_body;
    EXPECT_NE(m_body.find("int0_statid=TRANSCRIBED"), std::string::npos) << m_body;

    // "Final" asks first; OK approves and the upload carries the final status.
    m_dialogs.AnswerBox(IDOK);
    Radio(kIdFirstStateRadio + 5)->click();
    ASSERT_FALSE(m_dialogs.Boxes().empty());
    EXPECT_NE(m_dialogs.Boxes().back().text.find("in the Preliminary state"), std::string::npos)
        << m_dialogs.Boxes().back().text;
    EXPECT_EQ(m_panel->GetChosenReportState(), 5);
    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_NE(m_body.find("status=100"), std::string::npos) << m_body;

    // The final report takes an addendum, whose text goes out as the next interpretation.
    ASSERT_TRUE(WaitUntil([&] { return m_panel->GetInterpretationViews().size() == 1; }));
    CInterpretationView* addendum = m_panel->GetInterpretationView(1);
    ASSERT_TRUE(addendum->m_pText->IsEditable());
    Type(addendum->m_pText, "Late note");
    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_NE(m_body.find("int1_"), std::string::npos) << m_body;
    EXPECT_NE(m_body.find("Late+note"), std::string::npos) << m_body;
}

TEST_F(CReportCardServerTest, TheChosenRadioStaysChosenAndASendMovesWhatIsWithinReach)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, "status=0\n");
    ASSERT_EQ(m_panel->GetReport(), study->GetReport());
    Type(Editor(kSectionObservation), "Lungs clear");
    ClickAsAHand(Radio(kIdFirstStateRadio + 4)); // "Preliminary"
    ASSERT_EQ(m_panel->GetChosenReportState(), 4);
    ASSERT_TRUE(Radio(kIdFirstStateRadio + 2)->isEnabled());
    ASSERT_NO_FATAL_FAILURE(Send());
    ASSERT_NE(m_body.find("int0_statid=TRANSCRIBED"), std::string::npos) << m_body;
    // Sent, "Preliminary" is the report's state: the states below it are out of reach.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Radio(kIdFirstStateRadio + i)->isEnabled(), i >= 4) << i;
    EXPECT_TRUE(Radio(kIdFirstStateRadio + 4)->isChecked());

    // Clicked again, the chosen state stays checked and nothing waits to be sent.
    const int unsent = study->GetReport()->GetUnsentChanged();
    ClickAsAHand(Radio(kIdFirstStateRadio + 4));
    EXPECT_TRUE(Radio(kIdFirstStateRadio + 4)->isChecked());
    EXPECT_EQ(m_panel->GetChosenReportState(), 4);
    EXPECT_EQ(study->GetReport()->GetUnsentChanged(), unsent);
    EXPECT_EQ(study->GetReport()->GetInterpretationChanged(0) & kChangedState, 0);

    // An addendum's chosen radio the same.
    Answer(study, kTwoAddenda);
    ASSERT_EQ(m_panel->GetInterpretationViews().size(), 2u);
    CInterpretationView* addendum = m_panel->GetInterpretationView(2);
    ASSERT_NE(addendum, nullptr);
    const int chosen = addendum->m_chosenState;
    ASSERT_GE(chosen, 0);
    ASSERT_LE(chosen, 2);
    QAbstractButton* radio = addendum->m_radios[static_cast<std::size_t>(chosen)];
    ASSERT_TRUE(radio->isEnabled());
    const int addendumUnsent = study->GetReport()->GetInterpretationChanged(2);
    ClickAsAHand(radio);
    EXPECT_TRUE(radio->isChecked());
    EXPECT_EQ(addendum->m_chosenState, chosen);
    EXPECT_EQ(study->GetReport()->GetInterpretationChanged(2), addendumUnsent);
}

TEST_F(CReportCardServerTest, StateQuestionsAnsweredNoOrCancelChangeNothing)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    struct Case {
        const char* answer;
        int radio;
        int reply;
        int chosenBefore;
        const char* asked; // null: nothing is asked, the state is out of reach
    };
    const Case cases[] = {
        { "status=50\nint0_typeid=REPORT\nint0_statid=TRANSCRIBED\n", 5, IDCANCEL, 4,
            "in the Preliminary state" },
        // A final report takes no state from a bar, as its card's radios are all disabled.
        { "status=100\nint0_typeid=REPORT\nint0_statid=APPROVED\n", 2, IDNO, 5, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Answer(study, c.answer);
        ASSERT_EQ(m_panel->GetChosenReportState(), c.chosenBefore);
        const int status = study->GetReport()->GetStatusCode();
        const int unsent = study->GetReport()->GetUnsentChanged();
        const std::size_t boxes = m_dialogs.Boxes().size();
        m_dialogs.AnswerBox(c.reply);
        // As the report bar's list chooses.
        if (c.radio == 5)
            m_panel->OnReportFinalRadio(study->GetReport());
        else
            m_panel->OnReportStateRadio(study->GetReport(), c.radio);
        if (c.asked) {
            ASSERT_EQ(m_dialogs.Boxes().size(), boxes + 1);
            EXPECT_NE(m_dialogs.Boxes().back().text.find(c.asked), std::string::npos);
        } else {
            EXPECT_EQ(m_dialogs.Boxes().size(), boxes);
        }
        EXPECT_EQ(m_panel->GetChosenReportState(), c.chosenBefore);
        EXPECT_TRUE(Radio(kIdFirstStateRadio + c.chosenBefore)->isChecked());
        EXPECT_FALSE(Radio(kIdFirstStateRadio + c.radio)->isChecked());
        EXPECT_EQ(study->GetReport()->GetStatusCode(), status);
        EXPECT_EQ(study->GetReport()->GetUnsentChanged(), unsent);
    }
}

TEST_F(CReportCardServerTest, SavedTextsComeBackAndLocalTemplatesMoveBetweenStudies)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, "status=0\n");
    Type(Editor(kSectionObservation), "Saved words");
    m_panel->SaveLocally();
    Type(Editor(kSectionObservation), " and more");
    m_panel->SaveToReport(kStoreAll);
    m_panel->RestoreSaved();
    EXPECT_EQ(Editor(kSectionObservation)->GetPlainText(), "Saved words");

    m_dialogs.AnswerDialog([](QDialog& dialog) {
        auto* templates = dynamic_cast<CReportTemplatesDlg*>(&dialog);
        if (!templates)
            return static_cast<int>(IDCANCEL);
        templates->GetCombo()->setEditText("Chest");
        templates->accept();
        return static_cast<int>(IDOK);
    });
    m_panel->SaveLocalTemplate();

    m_document.OnCloseDocument();
    CDcvStudy* other = OpenStudy("1.2.4");
    ASSERT_NE(other, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(other));
    Answer(other, "status=0\n");
    ASSERT_EQ(m_panel->GetStudy(), other);
    EXPECT_EQ(Editor(kSectionObservation)->GetPlainText(), "");
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        auto* templates = dynamic_cast<CReportTemplatesDlg*>(&dialog);
        if (!templates)
            return static_cast<int>(IDCANCEL);
        templates->GetCombo()->setCurrentIndex(templates->GetCombo()->findText("Chest"));
        templates->accept();
        return static_cast<int>(IDOK);
    });
    m_panel->LoadLocalTemplate();
    EXPECT_EQ(Editor(kSectionObservation)->GetPlainText(), "Saved words");
}

TEST_F(CReportCardServerTest, ClosingTheShownStudyLeavesNothingOfItInTheCard)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, kTwoAddenda);
    ASSERT_EQ(m_panel->GetInterpretationViews().size(), 2u);
    Type(m_panel->GetInterpretationView(2)->m_pText, "unsent");
    m_dialogs.AnswerBox(IDNO); // do not send before closing
    m_document.OnCloseDocument();
    EXPECT_EQ(m_panel->GetReport(), nullptr);
    EXPECT_EQ(m_panel->GetStudy(), nullptr);
    EXPECT_TRUE(m_panel->GetInterpretationViews().empty());
    // Following the next study stores nothing into the freed one (ASan watches).
    CDcvStudy* other = OpenStudy("1.2.4");
    ASSERT_NE(other, nullptr);
    m_panel->RefreshCard();
    EXPECT_EQ(m_panel->GetStudy(), other);
}

TEST_F(CReportCardServerTest, InTranscriptionModeALockAnswerPutsTheCaretAtTheEnd)
{
    CTranscribePanel typing;
    typing.resize(900, 1000);
    typing.show();
    AppCards().m_pTranscribePanel = &typing;
    struct CForget {
        ~CForget() { AppCards().m_pTranscribePanel = nullptr; }
    } forget;
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    // Reading the study cleared the mode: the typist enters it again.
    AppModes().m_transcriptionMode = TRUE;
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, "status=20\nint0_typeid=REPORT\nint0_statid=RECORDED\n");
    ASSERT_EQ(typing.GetReport(), study->GetReport());
    CEditReport* observation = typing.GetSectionEditor(kSectionObservation);
    ASSERT_TRUE(observation->IsEditable());
    Type(observation, "Heart size normal");
    const long length = observation->GetTextLength();
    ASSERT_EQ(length, 17);
    observation->SetSel(0, 0);
    AppStudyDoc().OnStudyLockResult(
        new CLockResult(AppTransfers().m_studyGeneration.load(), study->GetReport(), FALSE), 0, 0);
    long start = -1;
    long end = -1;
    observation->GetSel(start, end);
    EXPECT_EQ(start, length);
    EXPECT_EQ(end, length);
    m_document.OnCloseDocument();
    EXPECT_EQ(typing.GetReport(), nullptr);
}

// "Request lock" on the card, answered by the server as it stands: a granted lock makes the card
// editable at once; a lock another user holds, and a server that gives no answer, are told in a
// box and leave the card read-only.
TEST_F(CReportCardServerTest, TheServersLockAnswerReachesTheCard)
{
    // A study of its own for each case.
    m_server.Stop();
    WriteImage(m_root + "/images/5.dcm", "1.2.5", 1);
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    struct Case {
        const char* name;
        const char* study;
        bool heldByOther;
        bool serverGone;
        bool editable;
        int dialogs; // the lock-conflict dialog
        const char* box; // part of the box's text; null for none
    };
    const Case cases[] = {
        { "granted", "1.2.3", false, false, true, 0, nullptr },
        { "held by another user", "1.2.4", true, false, false, 1, nullptr },
        { "no answer", "1.2.5", false, true, false, 0, "gave no answer" }, // last: the server stops
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDcvStudy* study = OpenStudy(c.study);
        ASSERT_NE(study, nullptr);
        AppActive().m_pActiveImage = study->GetGroups().front()->GetImages().front();
        m_panel->Redraw(FALSE, TRUE, FALSE);
        ASSERT_EQ(m_panel->GetStudy(), study);
        QAbstractButton* reload = m_panel->GetButton(kIdReloadReport);
        ASSERT_EQ(reload->text().toStdString(), "Request lock");
        ASSERT_TRUE(reload->isEnabled());
        ASSERT_FALSE(Editor(kSectionObservation)->IsEditable());
        if (c.heldByOther) {
            const std::string other = m_server.SignOn("other");
            ASSERT_FALSE(other.empty());
            m_server.Exchange("POST", "/cases/lockstudy.jsp",
                std::string("cStudy=") + c.study + "&cOp=Lock", other);
        }
        if (c.serverGone)
            m_server.Stop();
        const std::size_t boxes = m_dialogs.Boxes().size();
        const int dialogs = m_dialogs.DialogCount();
        reload->click();
        ASSERT_TRUE(WaitUntil([&] { return study->m_lockRequestState.load() != 16; }, 60));
        WaitUntil([&] { return Editor(kSectionObservation)->IsEditable() == TRUE; }, 2);
        EXPECT_EQ(Editor(kSectionObservation)->IsEditable() == TRUE, c.editable)
            << study->GetReport()->GetLockState();
        EXPECT_EQ(reload->text().toStdString(), c.editable ? "Reload report" : "Request lock");
        EXPECT_EQ(m_dialogs.DialogCount() - dialogs, c.dialogs);
        if (c.box) {
            ASSERT_GT(m_dialogs.Boxes().size(), boxes);
            EXPECT_NE(m_dialogs.Boxes().back().text.find(c.box), std::string::npos)
                << m_dialogs.Boxes().back().text;
        } else {
            EXPECT_EQ(m_dialogs.Boxes().size(), boxes);
        }
        AppActive().m_pActiveImage = nullptr;
        m_panel->Redraw(FALSE, TRUE, FALSE);
        m_document.OnCloseDocument();
        AppSessions().ClearSessionNames();
    }
}

// A study opened from files while signed on to a server: no server holds it, so "Request lock"
// asks no server (no lock request, no password box) and the card, which says so, lets the
// report be typed and kept on this computer; it is never sent to the server signed on.
TEST_F(CReportCardServerTest, AStudyFromFilesIsReportedOnThisComputerOnly)
{
    CDcvStudy* served = OpenStudy("1.2.4");
    ASSERT_NE(served, nullptr);
    m_document.OnCloseDocument();
    ASSERT_FALSE(AppSessions().GetServerHost().empty());
    const std::string local = m_root + "/local";
    std::filesystem::create_directories(local);
    WriteImage(local + "/a.dcm", "1.2.9", 1);
    SetMediumFolder(local + "/");
    ASSERT_EQ(m_document.OpenStudy("a.dcm\n"), 1);
    WaitForStudyLoads(std::chrono::seconds(60));
    AppDocument().m_pStudyDoc = &m_document;
    ASSERT_FALSE(m_document.GetStudies().empty());
    CDcvStudy* study = m_document.GetStudies().front();
    AppActive().m_pActiveImage = study->GetGroups().front()->GetImages().front();
    m_panel->Redraw(FALSE, TRUE, FALSE);
    ASSERT_EQ(m_panel->GetStudy(), study);
    EXPECT_NE(m_panel->GetTitleText().find("no server"), std::string::npos)
        << m_panel->GetTitleText();

    const int dialogs = m_dialogs.DialogCount();
    const std::size_t boxes = m_dialogs.Boxes().size();
    m_panel->GetButton(kIdReloadReport)->click();
    WaitUntil([] { return false; }, 2);
    EXPECT_EQ(m_server.Get("/main/received").find("lockstudy"), std::string::npos);
    EXPECT_EQ(m_dialogs.DialogCount(), dialogs) << "a sign-on box";
    EXPECT_EQ(m_dialogs.Boxes().size(), boxes);
    ASSERT_TRUE(Editor(kSectionObservation)->IsEditable());
    Type(Editor(kSectionObservation), "Kept here");
    EXPECT_FALSE(m_panel->GetButton(kIdSendReport)->isEnabled());

    // Sending anyway is refused with the reason; saving and restoring locally work.
    m_panel->OnSendReport();
    WaitUntil([] { return false; }, 1);
    EXPECT_EQ(AppReports().m_pSendingStudy, nullptr);
    ASSERT_GT(m_dialogs.Boxes().size(), boxes);
    EXPECT_NE(m_dialogs.Boxes().back().text.find("no server"), std::string::npos);
    m_panel->SaveLocally();
    EXPECT_TRUE(AppReports().HasLocalReport(study));
    AppReports().DeleteLocalReport(study);
}

// A study whose descriptor names only a report-editing address is approved elsewhere: the card
// keeps "Final" out of reach, and so does the report bar, by its list and by what it hands on.
TEST_F(CReportCardServerTest, AStudyOpenedToEditItsReportOffersFinalNeitherOnTheCardNorTheBar)
{
    struct CForget {
        ~CForget()
        {
            AppReports().m_approveAllowed = TRUE;
            AppModes().m_reportEditor = FALSE;
        }
    } forget;
    const std::string path = m_root + "/edit.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile("1.2.3", path));
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    text = "#EditReportURL: " + m_server.Base() + "/cases/report.jsp?f=1.2.3\n" + text;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForStudyLoads(std::chrono::seconds(60));
    AppDocument().m_pStudyDoc = &m_document;
    ASSERT_FALSE(m_document.GetStudies().empty());
    CDcvStudy* study = m_document.GetStudies().back();
    // The bar's own flag offers "Final"; the card's gate does not.
    ASSERT_TRUE(AppModes().m_reportEditor);
    ASSERT_FALSE(AppReports().m_approveAllowed);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, "status=20\nint0_typeid=REPORT\nint0_statid=RECORDED\n");
    CReport* report = study->GetReport();
    ASSERT_EQ(m_panel->GetReport(), report);
    const int state = report->GetInterpretationStateIndex(0);
    ASSERT_GE(state, 0);
    ASSERT_LT(state, 5);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Radio(kIdFirstStateRadio + i)->isEnabled(), i >= state && i < 5) << i;

    QMainWindow frame;
    CReportBarHolder holder;
    CReportCombo* combo = nullptr;
    ASSERT_NO_FATAL_FAILURE(combo = ShowReportBar(frame, holder, study));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetFirstState(), state);
    EXPECT_EQ(combo->count(), 5 - state);
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_NE(combo->itemText(i).toStdString(), "Final") << i;
    // Handed on from a bar all the same, "Final" is refused without a question.
    const std::size_t boxes = m_dialogs.Boxes().size();
    m_panel->OnReportFinalRadio(report);
    EXPECT_EQ(report->GetInterpretationStateIndex(0), state);
    EXPECT_EQ(m_dialogs.Boxes().size(), boxes);
    // Keys on the bar's list reach its last state, "Preliminary", which goes to the report.
    frame.show();
    KeyAsAHand(combo, Qt::Key_End, "End");
    EXPECT_EQ(combo->currentText().toStdString(), "Preliminary");
    EXPECT_EQ(report->GetInterpretationStateChoice(0), 4);
    KeyAsAHand(combo, Qt::Key_Down, "Down");
    EXPECT_EQ(report->GetInterpretationStateChoice(0), 4);
    m_document.OnCloseDocument();
}

// The server's answer rebuilds the card that already shows the study; the open addendum stays
// the interpretation the report, its dictation and the report bar work on, not the approved
// report proper, so recording stays allowed.
TEST_F(CReportCardServerTest, AfterAnAnswerTheOpenAddendumStaysCurrent)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, "status=0\n");
    m_panel->RefreshCard();
    ASSERT_EQ(m_panel->GetStudy(), study);
    Answer(study, kTwoAddenda);
    CReport* report = study->GetReport();
    ASSERT_EQ(m_panel->GetReport(), report);
    ASSERT_EQ(m_panel->GetInterpretationViews().size(), 2u);
    EXPECT_EQ(report->GetCurrentInterpretation(), 2);
    EXPECT_TRUE(AppReports().IsReportEditable(study));
    QMainWindow frame;
    CReportBarHolder holder;
    CReportCombo* combo = nullptr;
    ASSERT_NO_FATAL_FAILURE(combo = ShowReportBar(frame, holder, study));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetInterpretation(), 2);
}
