// The report, transcription and dictation cards' frames with a study from the stand-in server:
// the Formatting bar on the report's selection, the frames' enabling rules, the bar layout kept
// under its version, and the dictation card's fixed window that closes into standby.
#include "frames/ReportFrame.h"
#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppFrames.h"
#include "app/AppLife.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "app/QBWnd.h"
#include "app/ReportAnswer.h"
#include "data/DcvStudy.h"
#include "frames/BarHolder.h"
#include "frames/CmdUI.h"
#include "frames/DictateFrame.h"
#include "frames/ReportFormatBar.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "print/PrintJob.h"
#include "report/EditReport.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "report/audio/AudioController.h"
#include "support/LockAnswers.h"
#include "support/ServedStudyScreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>

#include <chrono>
#include <thread>

namespace
{

// The dictation cards hear the controller while they live, so it outlives them all.
CAudioController& Controller()
{
    static CAudioController controller;
    return controller;
}

const char* const kOpenReport = "status=0\nint0_typeid=REPORT\nint0_statid=CREATED\n"
                                "int0_text=heart+size+normal\n";

void Wait(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void DeleteFrameSections(const char* section)
{
    AppProfile().DeleteProfileSection(section);
    AppProfile().DeleteProfileSection((std::string(section) + "-Summary").c_str());
    for (int i = 0; i < 8; ++i)
        AppProfile().DeleteProfileSection(
            (std::string(section) + "-Bar" + std::to_string(i)).c_str());
}

class CReportFrameTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        for (const char* section : { "ReportPanel", "TranscribePanel", "DictatePanel" })
            DeleteFrameSections(section);
        m_saved = std::exchange(AppReports().m_pAudioController, &Controller());
        m_standby = std::make_unique<CQBWnd>();
        AppLife().m_pStandbyWnd.reset(m_standby.get());
    }

    void Open()
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
        ASSERT_FALSE(panels.empty());
        AppActive().SetActivePanel(panels.front(), FALSE);
        m_study = AppStudyDoc().GetStudyInFocus();
        ASSERT_NE(m_study, nullptr);
    }

    void TearDown() override
    {
        if (AppLife().m_standbyState)
            AppLife().SetStandbyMode(FALSE);
        Controller().ClearSource(FALSE);
        CServedStudyScreenTest::TearDown();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        AppReports().m_pAudioController = m_saved;
        for (const char* section : { "ReportPanel", "TranscribePanel", "DictatePanel" })
            DeleteFrameSections(section);
    }

    // The server grants the lock; its answer reaches the application.
    void Lock()
    {
        const long before = LockAnswersHandled();
        ASSERT_TRUE(AppReports().StartLockStudy(m_study, "Lock"));
        ASSERT_TRUE(PumpUntil([&] { return LockAnswersHandled() > before; }, 30));
        ASSERT_TRUE(AppReports().HasReportLock(m_study));
    }

    // The server's report answer, posted to the standby window as a request delivers it.
    void Answer(const std::string& text, const std::string& lock)
    {
        CPrivateMessages::PostOwned(m_standby->Target(), WM_APP_REPORT_ANSWER, 0,
            std::make_unique<CReportAnswer>(m_study->GetReport(), text, lock, "", "lock-1"));
        Settle();
    }

    // The report card, shown by the program's command.
    CReportFrame* ShowReportCard()
    {
        if (!AppCards().IsCardShown(AppCards().m_pReportPanel))
            AppFrames().OnCmdMsg(33014, nullptr);
        Settle();
        return dynamic_cast<CReportFrame*>(AppCards().m_pReportPanel->GetFrame());
    }

    // The observation of the locked report, focused and all selected.
    CEditReport* SelectObservation()
    {
        CEditReport* editor = AppCards().m_pReportPanel->GetSectionEditor(kSectionObservation);
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(editor, &in);
        editor->SetSel(0, -1);
        return editor;
    }

    static CCmdUI Update(CCardFrame* frame, UINT id)
    {
        CCmdUI ui(id);
        EXPECT_TRUE(frame->OnCmdMsg(id, &ui)) << id;
        return ui;
    }

    CAudioController* m_saved = nullptr;
    std::unique_ptr<CQBWnd> m_standby;
    CDcvStudy* m_study = nullptr;
    CScriptedDialogs m_dialogs;
};

void Enter(QWidget* target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

} // namespace

TEST(FormatBarSizes, TextsAndTwips)
{
    struct Case {
        const char* text;
        long twips;
    };
    const Case texts[] = { { "10", 200 }, { "10.5", 210 }, { "11", 220 }, { " 12\t", 240 },
        { "", -1 }, { "  ", -1 }, { "1a", -2 }, { "a", -2 }, { "-3", 0 }, { "0.5", 10 },
        { "2000", 40000 } };
    for (const Case& c : texts)
        EXPECT_EQ(TwipsOfText(c.text), c.twips) << c.text;
    struct Shown {
        long twips;
        const char* text;
    };
    const Shown shown[] = { { 200, "10" }, { 210, "10.5" }, { 220, "11" }, { 0, "0" }, { -1, "" },
        { 215, "11" }, { 204, "10" } };
    for (const Shown& s : shown)
        EXPECT_EQ(FormatTwips(s.twips), s.text) << s.twips;
}

TEST_F(CReportFrameTest, SizeTwelveOnTheBarSetsTheSelectionAndMarksTheEditor)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Lock());
    Answer(kOpenReport, "locked");
    CReportFrame* frame = ShowReportCard();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    CFormatBarHolder* holder = frame->GetFormattingBar();
    ASSERT_NE(holder, nullptr);
    CReportFormatBar* bar = holder->GetFormatBar();
    ASSERT_NE(bar, nullptr);
    CEditReport* editor = SelectObservation();
    ASSERT_TRUE(editor->IsEditable());
    ASSERT_FALSE(editor->IsModified());
    ASSERT_EQ(AppCards().m_pReportPanel->GetReport()->GetUnsentChanged(), 0);

    // The bar shows what the selection has.
    holder->UpdateBar();
    EXPECT_EQ(bar->GetSizeCombo()->currentText().toStdString(), "10");
    EXPECT_FALSE(bar->GetFaceCombo()->currentText().isEmpty());

    // 12 picked from the list.
    CFontSizeCombo* size = bar->GetSizeCombo();
    const int twelve = size->findText(QStringLiteral("12"));
    ASSERT_GE(twelve, 0);
    size->setCurrentIndex(twelve);
    emit size->activated(twelve);
    editor->SetSel(0, -1);
    CHARFORMAT format;
    editor->GetSelectionCharFormat(format);
    ASSERT_TRUE(format.dwMask & CFM_SIZE);
    EXPECT_EQ(format.yHeight, 240);
    EXPECT_TRUE(editor->IsModified());
    EXPECT_NE(AppCards().m_pReportPanel->GetReport()->GetUnsentChanged(), 0);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    holder->UpdateBar();
    EXPECT_EQ(size->currentText().toStdString(), "12");

    // Bold through the bar's button: its command goes through the frame.
    auto* boldButton = bar->GetItem(1153);
    ASSERT_NE(boldButton, nullptr);
    EXPECT_TRUE(boldButton->isEnabled());
    bar->SendFrameCommand(1153);
    editor->SetSel(0, -1);
    editor->GetSelectionCharFormat(format);
    EXPECT_TRUE(format.dwEffects & CFE_BOLD);
}

TEST_F(CReportFrameTest, TypedSizesOutOfRangeAreRefusedWithTheirMessage)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Lock());
    Answer(kOpenReport, "locked");
    CReportFrame* frame = ShowReportCard();
    ASSERT_NE(frame, nullptr);
    CReportFormatBar* bar = frame->GetFormattingBar()->GetFormatBar();
    CEditReport* editor = SelectObservation();
    frame->GetFormattingBar()->UpdateBar();
    struct Case {
        const char* typed;
        const char* message; // null: taken
        long twipsAfter;
    };
    const Case cases[] = {
        { "2000", "The number must be between 1 and 1638.", 200 },
        { "0.5", "The number must be between 1 and 1638.", 200 },
        { "1a", "This is not a valid number.", 200 },
        { "1638", nullptr, 32760 },
        { "9", nullptr, 180 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t boxes = m_dialogs.Boxes().size();
        QLineEdit* edit = bar->GetSizeCombo()->lineEdit();
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromLatin1(c.typed));
        Enter(edit);
        editor->SetSel(0, -1);
        CHARFORMAT format;
        editor->GetSelectionCharFormat(format);
        EXPECT_EQ(format.yHeight, c.twipsAfter);
        if (c.message) {
            ASSERT_EQ(m_dialogs.Boxes().size(), boxes + 1);
            EXPECT_EQ(m_dialogs.Boxes().back().text, c.message);
            EXPECT_EQ(m_dialogs.Boxes().back().flags & MB_ICONINFORMATION, MB_ICONINFORMATION);
        } else {
            EXPECT_EQ(m_dialogs.Boxes().size(), boxes);
        }
    }
}

TEST_F(CReportFrameTest, IdleRefreshLeavesASizeBeingTyped)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Lock());
    Answer(kOpenReport, "locked");
    CReportFrame* frame = ShowReportCard();
    CFormatBarHolder* holder = frame->GetFormattingBar();
    CReportFormatBar* bar = holder->GetFormatBar();
    SelectObservation();
    holder->UpdateBar();
    ASSERT_EQ(bar->GetSizeCombo()->currentText().toStdString(), "10");
    frame->activateWindow();
    CFontSizeCombo* combo = bar->GetSizeCombo();
    QLineEdit* edit = combo->lineEdit();
    combo->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return combo->hasFocus(); }, 5));
    edit->setText(QStringLiteral("13"));
    holder->UpdateBar();
    EXPECT_EQ(edit->text().toStdString(), "13");
    // A size left without being chosen goes once the focus is back in the report.
    AppCards().m_pReportPanel->GetSectionEditor(kSectionObservation)->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return !combo->hasFocus(); }, 5));
    holder->UpdateBar();
    EXPECT_EQ(bar->GetSizeCombo()->currentText().toStdString(), "10");
}

TEST_F(CReportFrameTest, FaceChosenAppliesFaceAndScriptOfItsFirstEntry)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Lock());
    Answer(kOpenReport, "locked");
    CReportFrame* frame = ShowReportCard();
    CFormatBarHolder* holder = frame->GetFormattingBar();
    CReportFormatBar* bar = holder->GetFormatBar();
    ASSERT_FALSE(holder->GetFonts().empty());
    CEditReport* editor = SelectObservation();
    const CReportTextItem* first = holder->GetFonts().front().get();
    QLineEdit* edit = bar->GetFaceCombo()->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(first->face));
    Enter(edit);
    editor->SetSel(0, -1);
    CHARFORMAT format;
    editor->GetSelectionCharFormat(format);
    EXPECT_EQ(std::string(format.szFaceName), first->face);
    // The size stays what the list showed.
    EXPECT_EQ(format.yHeight, 200);
    // The script list holds the face's scripts; the first entry's charset is that of a script
    // the list offers.
    EXPECT_GE(bar->GetScriptCombo()->findData(QVariant(static_cast<int>(first->charset))), 0);
    // A face the system lacks is applied with the default charset.
    edit->setText(QStringLiteral("No Such Face Here"));
    Enter(edit);
    editor->SetSel(0, -1);
    editor->GetSelectionCharFormat(format);
    EXPECT_EQ(std::string(format.szFaceName), "No Such Face Here");
}

TEST_F(CReportFrameTest, UpdateRulesOfTheReportAndTranscriptionFrames)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Lock());
    Answer(kOpenReport, "locked");
    CReportFrame* report = ShowReportCard();
    auto* transcribe = dynamic_cast<CReportFrame*>(AppCards().m_pTranscribePanel->GetFrame());
    ASSERT_NE(report, nullptr);
    ASSERT_NE(transcribe, nullptr);
    ASSERT_TRUE(transcribe->IsTranscription());
    struct Rule {
        UINT id;
        bool inReport;
        bool inTranscription;
    };
    const Rule rules[] = {
        { 1107, false, false }, // "Delete rest"
        { 2004, false, false }, // "S&ave to hard disk"
        { 2013, false, false }, // the local template save
        { 3392, true, false }, // "&Compact"
        { 32860, true, true }, // both have an Audio bar
        { 32857, true, false }, // only the report frame has the Annotation tools
        { 32862, true, true },
        { 33061, true, false }, // the report frame's card shows a report
        { 33062, true, false },
    };
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.id);
        EXPECT_EQ(Update(report, rule.id).m_enabled != FALSE, rule.inReport);
        EXPECT_EQ(Update(transcribe, rule.id).m_enabled != FALSE, rule.inTranscription);
    }
    // The menus say the same.
    QList<QAction*> top = report->menuBar()->actions();
    ASSERT_GE(top.size(), 4);
    EXPECT_EQ(top[0]->text().toStdString(), "&Report panel");
    EXPECT_EQ(top[3]->text().toStdString(), "&Format");
    EXPECT_EQ(transcribe->menuBar()->actions()[0]->text().toStdString(), "&Report editor panel");

    // Copy and cut follow the selection of the focused section.
    CEditReport* editor = SelectObservation();
    EXPECT_TRUE(Update(report, 57634).m_enabled);
    EXPECT_TRUE(Update(report, 57635).m_enabled);
    editor->SetSel(0, 0);
    EXPECT_FALSE(Update(report, 57634).m_enabled);
    EXPECT_FALSE(Update(report, 57635).m_enabled);
    EXPECT_TRUE(Update(report, 32962).m_enabled);
    editor->SetSel(0, -1);
    EXPECT_FALSE(Update(report, 32962).m_enabled); // all is selected already
}

TEST_F(CReportFrameTest, ReloadButtonAsksForTheLockOnlyWhileTheReportCanStillBeLocked)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CReportFrame* frame = ShowReportCard();
    ASSERT_NE(frame, nullptr);
    // Without a dictation to serve the reload waits.
    Answer("status=80\nint0_typeid=REPORT\nint0_statid=TRANSCRIBED\n", "timeout");
    ASSERT_EQ(frame->GetAudioBar()->GetAudioState(), -1);
    EXPECT_FALSE(Update(frame, 2003).m_enabled);
    struct Step {
        const char* answer;
        const char* lock;
        const char* caption;
    };
    const Step steps[] = {
        { "status=80\nint0_typeid=REPORT\nint0_statid=TRANSCRIBED\n", "timeout", "Request lock" },
        { "status=80\nint0_typeid=REPORT\nint0_statid=TRANSCRIBED\n", "locked", "Reload report" },
        { "status=100\nint0_typeid=REPORT\nint0_statid=APPROVED\n", "timeout", "Reload report" },
        { "status=80\nint0_typeid=REPORT\nint0_statid=TRANSCRIBED\n", "norights", "Reload report" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.caption);
        Answer(step.answer, step.lock);
        // The answered report's sounds go to their files, an empty one each.
        ASSERT_TRUE(m_study->GetReport()->RestoreAllSounds());
        AppReports().UpdateAudioForStudy();
        ASSERT_NE(frame->GetAudioBar()->GetAudioState(), -1);
        const CCmdUI ui = Update(frame, 2003);
        EXPECT_TRUE(ui.m_hasText);
        EXPECT_EQ(ui.m_text, step.caption);
        EXPECT_TRUE(ui.m_enabled);
    }
}

// Reload asks for the report of the study its card shows, not for the one the application last
// reported on: here no card acts for any study, and the card still shows its own.
TEST_F(CReportFrameTest, ReloadAsksForTheLockOfTheCardsOwnStudy)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CReportFrame* frame = ShowReportCard();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(AppCards().m_pReportPanel->GetStudy(), m_study);
    Answer("status=80\nint0_typeid=REPORT\nint0_statid=TRANSCRIBED\n", "timeout");
    ASSERT_TRUE(m_study->GetReport()->RestoreAllSounds());
    AppReports().UpdateAudioForStudy();
    for (UINT id : { 2003u, 2002u }) {
        SCOPED_TRACE(id);
        AppReports().m_pReportStudy = nullptr;
        const long before = LockAnswersHandled();
        ASSERT_TRUE(Update(frame, id).m_enabled);
        frame->OnCmdMsg(id, nullptr);
        // The server's lock answer for the card's study comes back.
        EXPECT_TRUE(PumpUntil([&] { return LockAnswersHandled() > before; }, 10));
    }
}

TEST_F(CReportFrameTest, BarLayoutIsKeptUnderItsVersionOnly)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // The user hides the Audio bar of the report card; hiding the card keeps the layout.
    CReportFrame* shown = ShowReportCard();
    ASSERT_TRUE(shown->m_audioBarShown);
    shown->OnCmdMsg(32860, nullptr);
    EXPECT_FALSE(Update(shown, 32860).m_checked);
    AppCards().ShowCard(AppCards().m_pReportPanel, FALSE);
    EXPECT_EQ(AppProfile().GetProfileString("ReportPanel", "FrameVer", ""), "510300");
    EXPECT_EQ(AppProfile().GetProfileInt("ReportPanel", "ReportAudioBarAlign", 0), 1);

    struct Case {
        const char* version;
        bool audioShown;
    };
    const Case cases[] = { { "510300", false }, { "330103", true }, { "", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        AppProfile().WriteProfileString("ReportPanel", "FrameVer", c.version);
        // A side alignment that only a layout of this version may bring.
        AppProfile().WriteProfileInt("ReportPanel", "ReportRtfBarAlign", 3);
        CCardFrame* made = AppCards().CreateCardFrame(new CReportFrame, 139, FALSE);
        auto* frame = dynamic_cast<CReportFrame*>(made);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->m_audioBarShown != FALSE, c.audioShown);
        EXPECT_TRUE(frame->m_formattingShown);
        EXPECT_TRUE(frame->m_annotationBarShown);
        EXPECT_EQ(frame->GetFormattingAlign(), c.audioShown ? 1 : 3);
        EXPECT_FALSE(frame->GetAudioBar()->IsFloating());
        delete made;
    }
}

TEST_F(CReportFrameTest, DictationCardFollowsTheStudyAndHasAFixedSize)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* panel = AppCards().m_pDictatePanel;
    auto* frame = dynamic_cast<CDictateFrame*>(panel->GetFrame());
    ASSERT_NE(frame, nullptr);
    AppCards().ShowCard(panel, TRUE);
    Settle();
    EXPECT_EQ(panel->GetStudy(), m_study);
    EXPECT_EQ(panel->GetTitle(), " Report - " + AppStudyDoc().GetCurrentPatientName());
    EXPECT_EQ(frame->windowTitle().toStdString(), panel->GetTitle());

    // The bar's size fixes the frame's.
    ASSERT_GT(frame->GetFixedWidth(), 0);
    ASSERT_GT(frame->GetFixedHeight(), 0);
    const QSize fixed(frame->GetFixedWidth(), frame->GetFixedHeight());
    EXPECT_EQ(frame->minimumSize(), fixed);
    EXPECT_EQ(frame->maximumSize(), fixed);
    frame->resize(fixed.width() + 200, fixed.height() + 100);
    Settle();
    EXPECT_EQ(frame->size(), fixed);

    // The study closes: the title is the card's alone and the controller serves nothing.
    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    Settle();
    AppCards().UpdateDictatePanel();
    EXPECT_EQ(panel->GetStudy(), nullptr);
    EXPECT_EQ(panel->GetTitle(), " Report");
    EXPECT_EQ(Controller().GetSource(), nullptr);
    // Nothing to send or reload without a study.
    EXPECT_FALSE(Update(frame, 2001).m_enabled);
    EXPECT_FALSE(Update(frame, 2003).m_enabled);
}

// Window behaviour; also run on a real X server.
// The report menu's "&Print" puts the card's report on paper: the title by its state, the
// header, the observation the server sent and the page number, into a PDF a printer would take.
TEST_F(CReportFrameTest, TheReportMenusPrintPutsTheCardsReportOnPaper)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Lock());
    Answer(kOpenReport, "locked");
    CReportFrame* frame = ShowReportCard();
    ASSERT_NE(frame, nullptr);
    const std::string output = m_root + "/report.pdf";
    CPrintJob::SetPrinterFactory([output] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(output));
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setResolution(150);
        return printer;
    });
    // The reader adds a sentence at the end of the observation and prints right away.
    frame->activateWindow();
    CEditReport* editor = AppCards().m_pReportPanel->GetSectionEditor(kSectionObservation);
    ASSERT_NE(editor, nullptr);
    editor->setFocus(Qt::MouseFocusReason);
    Settle();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(editor, &end);
    for (QChar c : QStringLiteral(". Lungs clear")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(editor, &release);
    }
    Settle();
    CScriptedDialogs dialogs;
    dialogs.AnswerDialog(IDOK); // the print dialog
    QMenu* menu = nullptr;
    QAction* print = nullptr;
    for (QAction* top : frame->menuBar()->actions())
        if (top->menu())
            for (QAction* item : top->menu()->actions())
                if (item->data().toUInt() == 33061) {
                    menu = top->menu();
                    print = item;
                }
    ASSERT_NE(print, nullptr);
    // The menu opens over the card and its Print is chosen with the keyboard.
    menu->popup(frame->mapToGlobal(QPoint(10, 10)));
    Settle();
    menu->setActiveAction(print);
    QKeyEvent choose(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &choose);
    Settle();
    CPrintJob::SetPrinterFactory({});
    EXPECT_TRUE(dialogs.Boxes().empty());
    QProcess text;
    text.start("pdftotext", { "-layout", QString::fromStdString(output), "-" });
    ASSERT_TRUE(text.waitForFinished(60000));
    const std::string printed = text.readAllStandardOutput().toStdString();
    for (const char* expected :
        { "Preliminary Report", "OBSERVATION", "heart size normal. Lungs clear", "Page 1 of 1",
            "Name:" })
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;
}

class CReportFrameWindowTest : public CReportFrameTest
{
};

TEST_F(CReportFrameWindowTest, DictationCardIgnoresMinimiseAndClosesIntoStandby)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* frame = dynamic_cast<CDictateFrame*>(AppCards().m_pDictatePanel->GetFrame());
    ASSERT_NE(frame, nullptr);
    AppCards().ShowCard(AppCards().m_pDictatePanel, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return frame->isVisible(); }, 10));

    frame->showMinimized();
    Wait(300);
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_TRUE(frame->isVisible());
    frame->showMaximized();
    Wait(300);
    EXPECT_FALSE(frame->isMaximized());

    // The close box: the program goes into standby and the card goes.
    ASSERT_FALSE(AppLife().m_standbyState);
    frame->close();
    ASSERT_TRUE(PumpUntil([&] { return !frame->isVisible(); }, 10));
    EXPECT_TRUE(AppLife().m_standbyState);
}

TEST_F(CReportFrameWindowTest, TranscriptionCardClosesIntoStandbyAndStaysUnminimised)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* frame = dynamic_cast<CReportFrame*>(AppCards().m_pTranscribePanel->GetFrame());
    ASSERT_NE(frame, nullptr);
    AppCards().ShowCard(AppCards().m_pTranscribePanel, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return frame->isVisible(); }, 10));
    frame->showMinimized();
    Wait(300);
    EXPECT_FALSE(frame->isMinimized());

    ASSERT_FALSE(AppLife().m_standbyState);
    frame->close();
    ASSERT_TRUE(PumpUntil([&] { return !frame->isVisible(); }, 10));
    EXPECT_TRUE(AppLife().m_standbyState);

    // The report card's close box only hides it.
    ASSERT_TRUE(AppLife().SetStandbyMode(FALSE));
    CReportFrame* report = ShowReportCard();
    ASSERT_TRUE(PumpUntil([&] { return report->isVisible(); }, 10));
    report->close();
    ASSERT_TRUE(PumpUntil([&] { return !report->isVisible(); }, 10));
    EXPECT_FALSE(AppLife().m_standbyState);
}

TEST_F(CReportFrameWindowTest, BarsComeBackWhereTheyWereDocked)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CReportFrame* frame = ShowReportCard();
    ASSERT_TRUE(PumpUntil([&] { return frame->isVisible(); }, 10));
    // The Formatting bar moves to the bottom; the layout is written as the card hides.
    QDockWidget* dock = frame->GetFormattingBar()->GetDock();
    ASSERT_NE(dock, nullptr);
    frame->addDockWidget(Qt::BottomDockWidgetArea, dock);
    Settle();
    ASSERT_EQ(frame->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    AppCards().ShowCard(AppCards().m_pReportPanel, FALSE);

    CCardFrame* made = AppCards().CreateCardFrame(new CReportFrame, 139, FALSE);
    auto* again = dynamic_cast<CReportFrame*>(made);
    ASSERT_NE(again, nullptr);
    QDockWidget* restored = again->GetFormattingBar()->GetDock();
    EXPECT_EQ(again->dockWidgetArea(restored), Qt::BottomDockWidgetArea);
    EXPECT_EQ(again->dockWidgetArea(again->GetAudioBar()->GetDock()),
        frame->dockWidgetArea(frame->GetAudioBar()->GetDock()));
    delete made;
}
