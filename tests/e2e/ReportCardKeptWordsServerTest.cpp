// Words on the report card that the program must neither drop nor pretend to send: words typed
// after a send survive "Reload report" and are offered for sending at closing; a study from
// files is offered only for saving here; a template put over typed words can be undone.
#include "ReportCardServerTestShared.h"
#include "app/AppDocument.h"
#include "app/AppMainFrames.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDirStudies.h"
#include "data/DicomDoc.h"
#include "frames/CmdUI.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "report/CloseStudiesDlg.h"
#include "report/Report.h"
#include "report/ReportPanel.h"

#include "SmallGreyImage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QTextDocument>

#include <filesystem>

using namespace report_card_server_test;

namespace
{

void Type(QWidget* editor, const std::string& text)
{
    for (char c : text) {
        const QString s(QChar::fromLatin1(c));
        QKeyEvent press(QEvent::KeyPress, c == ' ' ? Qt::Key_Space : 0, Qt::NoModifier, s);
        QApplication::sendEvent(editor, &press);
    }
}

std::string Shown(CEditReport* editor)
{
    return editor->document()->toPlainText().toStdString();
}

// A row of the "Close studies" box as it is shown: each box's presence, tick and enabling.
struct CShownRow {
    int rows = -1;
    struct Box {
        bool shown = false;
        bool ticked = false;
        bool enabled = false;
    };
    Box remove, save, send, status;
};

class CReportCardKeptWordsTest : public CReportCardServerTest
{
protected:
    // Runs the closing check; the box it shows answers `answer`, its first row read meanwhile.
    BOOL CheckBeforeClose(int answer, CShownRow& row)
    {
        m_dialogs.AnswerDialog([&row, answer](QDialog& dialog) {
            auto* box = dynamic_cast<CCloseStudiesDlg*>(&dialog);
            if (!box)
                return IDCANCEL;
            CStudyReportStrip* strip = box->GetStrip();
            row.rows = strip->GetRowCount();
            auto read = [strip](int id) {
                CShownRow::Box b;
                if (QCheckBox* check = strip->GetBox(id)) {
                    b.shown = true;
                    b.ticked = check->isChecked();
                    b.enabled = check->isEnabled();
                }
                return b;
            };
            row.remove = read(kIdDeleteLocalBox);
            row.save = read(kIdSaveLocalBox);
            row.send = read(kIdSendBox);
            row.status = read(kIdSetStatusBox);
            return answer;
        });
        return AppStudyDoc().CheckReportsBeforeClose();
    }
};

} // namespace

TEST_F(CReportCardKeptWordsTest, WordsTypedAfterASendSurviveAReloadAndAreOfferedAtClosing)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    AppActive().m_pActiveImage = study->GetGroups().front()->GetImages().front();
    Answer(study, "status=0\n");
    ASSERT_EQ(m_panel->GetStudy(), study);
    Type(Editor(kSectionObservation), "Sent words.");
    ASSERT_NO_FATAL_FAILURE(Send());
    ASSERT_NE(m_body.find("Sent+words."), std::string::npos) << m_body;
    Type(Editor(kSectionObservation), " Kept words.");
    ASSERT_TRUE(m_panel->GetButton(kIdSendReport)->isEnabled());

    const long answers = LockAnswersHandled();
    m_panel->GetButton(kIdReloadReport)->click();
    ASSERT_TRUE(WaitUntil([&] { return LockAnswersHandled() > answers; }));
    WaitUntil([] { return false; }, 0);
    EXPECT_NE(Shown(Editor(kSectionObservation)).find("Kept words."), std::string::npos);
    EXPECT_TRUE(m_panel->GetButton(kIdSendReport)->isEnabled())
        << "the words on the card can no longer be sent";

    CShownRow row;
    EXPECT_FALSE(CheckBeforeClose(IDCANCEL, row));
    ASSERT_EQ(row.rows, 1);
    // Ticked: enabled, or held ticked by a ticked "Set Status" that sends with it.
    EXPECT_TRUE(row.send.shown && row.send.ticked) << row.send.shown << row.send.ticked;
    EXPECT_TRUE(row.send.enabled || row.status.ticked);
    EXPECT_FALSE(row.save.shown);
    EXPECT_FALSE(row.remove.shown);
}

// A study opened from files while signed on to a server: at closing, its typed report is
// offered for saving here, once, and nothing is offered for sending or a status; saved, it
// asks nothing more. The main window's "Send" agrees with the card's.
TEST_F(CReportCardKeptWordsTest, AStudyFromFilesIsOfferedOnlyForSavingHereAtClosing)
{
    // Signed on through a served study, closed again.
    ASSERT_NE(OpenStudy("1.2.3"), nullptr);
    CloseDocument();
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
    m_panel->GetButton(kIdReloadReport)->click();
    ASSERT_TRUE(Editor(kSectionObservation)->IsEditable());
    Type(Editor(kSectionObservation), "Kept here.");
    m_panel->SelectReportState(4);
    m_panel->SaveToReport(kStoreAll);

    // Both "Send" buttons are grey.
    EXPECT_FALSE(m_panel->GetButton(kIdSendReport)->isEnabled());
    {
        CQBMasterFrm master;
        ASSERT_TRUE(master.Create(FALSE));
        CCmdUI ui(2001);
        master.OnCmdMsg(2001, &ui);
        EXPECT_FALSE(ui.m_enabled) << "the main window's \"Send\"";
    }

    const std::size_t boxes = m_dialogs.Boxes().size();
    CShownRow row;
    EXPECT_TRUE(CheckBeforeClose(IDOK, row));
    ASSERT_EQ(row.rows, 1);
    EXPECT_TRUE(row.save.shown && row.save.ticked && row.save.enabled);
    EXPECT_FALSE(row.send.shown);
    EXPECT_FALSE(row.status.shown);
    EXPECT_FALSE(row.remove.shown);
    // No box says it cannot be sent, none asks again.
    for (std::size_t i = boxes; i < m_dialogs.Boxes().size(); ++i)
        ADD_FAILURE() << m_dialogs.Boxes()[i].text;
    EXPECT_TRUE(AppReports().HasLocalReport(study));
    EXPECT_EQ(AppReports().m_pSendingStudy, nullptr);

    // Saved: the next closing asks nothing, and the file here, its only copy, stays.
    const int dialogs = m_dialogs.DialogCount();
    EXPECT_TRUE(AppStudyDoc().CheckReportsBeforeClose());
    EXPECT_EQ(m_dialogs.DialogCount(), dialogs);
    EXPECT_TRUE(AppReports().HasLocalReport(study));
    AppReports().DeleteLocalReport(study);
}

// A server template loaded over typed words: the user's undo in each section brings them back,
// and what undo brought back is what the report then holds.
TEST_F(CReportCardKeptWordsTest, ATemplateLoadedOverTypedWordsIsUndone)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    AppActive().m_pActiveImage = study->GetGroups().front()->GetImages().front();
    Answer(study, "status=0\n");
    ASSERT_EQ(m_panel->GetStudy(), study);
    Type(Editor(kSectionObservation), "My finding.");
    Type(Editor(kSectionImpression), "My impression.");
    m_panel->SaveToReport(kStoreTexts);

    // The template's answer, as the template read request delivers it.
    AppReports().OnTemplateAnswer(2,
        "&impression_html=%3Cp%3ETemplate+impression.%3C%2Fp%3E&impression=Template+impression."
        "&int0_text_html=%3Cp%3ETemplate+finding.%3C%2Fp%3E&int0_text=Template+finding.");
    WaitUntil([] { return false; }, 0);
    ASSERT_EQ(Shown(Editor(kSectionObservation)), "Template finding.");
    ASSERT_EQ(Shown(Editor(kSectionImpression)), "Template impression.");

    for (int kind : { kSectionObservation, kSectionImpression }) {
        CEditReport* editor = Editor(kind);
        ASSERT_TRUE(editor->document()->isUndoAvailable()) << kind;
        editor->setFocus();
        QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
        QApplication::sendEvent(editor, &undo);
    }
    EXPECT_EQ(Shown(Editor(kSectionObservation)), "My finding.");
    EXPECT_EQ(Shown(Editor(kSectionImpression)), "My impression.");
    m_panel->SaveToReport(kStoreTexts);
    EXPECT_EQ(study->GetReport()->GetImpression(), "My impression.");
}
