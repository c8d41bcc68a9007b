// The report card against the stand-in server: a locked study's report answer fills the card
// (report proper, addenda, external report), a new user types, picks states and sends, the
// next addendum follows a final report; saving and restoring locally, local templates; the
// card lets go of a study that closes while it shows it.
#include "app/LockResult.h"
#include "app/QBApp.h"
#include "app/QBWnd.h"
#include "app/ReportAnswer.h"
#include "base/PanelKinds.h"
#include "base/TextEncoding.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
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
#include "report/ReportImageLink.h"
#include "report/ReportPanel.h"
#include "report/ReportTemplatesDlg.h"
#include "server/StudyLockDlg.h"
#include "support/LockAnswers.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/TileView.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "SmallGreyImage.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"
#include "x11/XTestInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace
{

bool WaitUntil(const std::function<bool()>& done, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CPrivateMessages::Pump();
    QApplication::processEvents();
    return done();
}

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

class CReportCardServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        m_root = Folders::JoinPath(Folders::TempFolder(), "card-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        WriteImage(m_root + "/images/1.dcm", "1.2.3", 1);
        WriteImage(m_root + "/images/2.dcm", "1.2.4", 1);
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
        g_app.CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        g_app.ClearSessionNames();
        m_standby = std::make_unique<CQBWnd>();
        g_app.m_pStandbyWnd.reset(m_standby.get());
        m_panel = std::make_unique<CReportPanel>();
        m_panel->resize(900, 1000);
        m_panel->show();
        g_app.m_pReportPanel = m_panel.get();
        g_app.m_transcriptionMode = FALSE;
    }

    void TearDown() override
    {
        WaitForStudyLoads(std::chrono::seconds(60));
        WaitUntil([] { return g_app.m_pSendingStudy == nullptr; });
        g_app.m_pStudyDoc = &m_document;
        m_document.OnCloseDocument();
        g_app.m_pReportPanel = nullptr;
        m_panel.reset();
        g_app.DestroyJobsAndCache();
        CPrivateMessages::Pump();
        g_app.m_pStandbyWnd.release();
        m_standby.reset();
        g_app.m_pReportStudy = nullptr;
        g_app.m_localTemplateNames.clear();
        g_app.m_transcriptionMode = FALSE;
        g_app.m_pTranscribePanel = nullptr;
        m_server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    CDcvStudy* OpenStudy(const std::string& uid)
    {
        const std::string path = m_root + "/" + uid + ".qbs";
        EXPECT_TRUE(m_server.WriteStudyFile(uid, path));
        EXPECT_TRUE(m_document.OnOpenDocument(path));
        WaitForStudyLoads(std::chrono::seconds(60));
        g_app.m_pStudyDoc = &m_document;
        return m_document.GetStudies().empty() ? nullptr : m_document.GetStudies().back();
    }

    // The server grants the lock; its answer reaches the application.
    void Lock(CDcvStudy* study)
    {
        const long before = LockAnswersHandled();
        ASSERT_TRUE(g_app.StartLockStudy(study, "Lock"));
        ASSERT_TRUE(WaitUntil([&] { return LockAnswersHandled() > before; }));
        ASSERT_TRUE(g_app.HasReportLock(study));
    }

    // The server's report answer, posted to the standby window as a request delivers it.
    void Answer(CDcvStudy* study, const std::string& text, const std::string& lock = "locked")
    {
        CPrivateMessages::PostOwned(m_standby->Target(), WM_APP_REPORT_ANSWER, 0,
            std::make_unique<CReportAnswer>(study->GetReport(), text, lock, "", "lock-1"));
        WaitUntil([] { return false; }, 0);
    }

    void Send()
    {
        const int before = m_sent;
        m_panel->OnSendReport();
        ASSERT_TRUE(WaitUntil([] { return g_app.m_pSendingStudy == nullptr; }));
        m_body = m_server.Get("/main/reportbody?n=" + std::to_string(before));
        ++m_sent;
    }

    // Study 1.2.3 opened, locked and answered; the card, in its container as in its frame,
    // shows two figures of the study's first image, dropped from a free panel of it.
    struct CTwoFigures {
        CDcvStudy* study = nullptr;
        CDcvImage* image = nullptr;
        CCardContainer container { nullptr };
        QWidget host;
        std::unique_ptr<CImagePanel> dropped;
    };
    void ShowTwoFigures(CTwoFigures& f)
    {
        f.study = OpenStudy("1.2.3");
        ASSERT_NE(f.study, nullptr);
        ASSERT_NO_FATAL_FAILURE(Lock(f.study));
        f.image = f.study->GetGroups().front()->GetImages().front();
        g_app.m_pActiveImage = f.image;
        Answer(f.study, "status=0\n");
        ASSERT_EQ(m_panel->GetStudy(), f.study);
        f.container.SetCardPanel(m_panel.get());
        m_panel->SetOwnerContainer(&f.container);
        f.dropped.reset(CImagePanel::CreateWithViewStates(nullptr, &f.host, { f.image }, 0, 0));
        ASSERT_TRUE(f.dropped);
        f.study->GetReport()->ApplyFigureSize(200, 200);
        ASSERT_TRUE(m_panel->DropPanel(10, 10, f.dropped.get(), nullptr));
        ASSERT_TRUE(m_panel->DropPanel(10, 10, f.dropped.get(), nullptr));
        g_app.UpdateReportPanels(1, 1, 0);
        WaitUntil([] { return false; }, 0);
        ASSERT_EQ(m_panel->GetFigureItems().size(), 2u);
    }

    // Study 1.2.3 served with a second image, opened, locked and shown in the card with its first
    // image active; a panel of each image, ready to be dropped.
    void ShowTwoImageStudy(CDcvStudy*& study, std::vector<CDcvImage*>& images,
        std::unique_ptr<CImagePanel>& first, std::unique_ptr<CImagePanel>& second)
    {
        m_server.Stop();
        WriteImage(m_root + "/images/3.dcm", "1.2.3", 2);
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
        study = OpenStudy("1.2.3");
        ASSERT_NE(study, nullptr);
        ASSERT_NO_FATAL_FAILURE(Lock(study));
        images = study->GetGroups().front()->GetImages();
        ASSERT_EQ(images.size(), 2u);
        g_app.m_pActiveImage = images[0];
        Answer(study, "status=0\n");
        ASSERT_EQ(m_panel->GetStudy(), study);
        first.reset(CImagePanel::CreateWithViewStates(nullptr, &m_host, { images[0] }, 0, 0));
        second.reset(CImagePanel::CreateWithViewStates(nullptr, &m_host, { images[1] }, 0, 0));
        ASSERT_TRUE(first && second);
    }

    // A report bar as a main frame holds it, serving the study; its state list.
    static CReportCombo* ShowReportBar(
        QMainWindow& frame, CReportBarHolder& holder, CDcvStudy* study)
    {
        EXPECT_TRUE(holder.Create(&frame, kBarHorizontal, "Report",
            CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM, TRUE, "ReportBar"));
        holder.SetSource(study, TRUE);
        auto* combo = holder.GetBar() ? holder.GetBar()->findChild<CReportCombo*>() : nullptr;
        EXPECT_NE(combo, nullptr);
        return combo;
    }

    CEditReport* Editor(int kind) const { return m_panel->GetSectionEditor(kind); }
    QRadioButton* Radio(int id) const
    {
        return static_cast<QRadioButton*>(m_panel->GetButton(id));
    }

    std::string m_root;
    CStandinServerProcess m_server;
    CDicomDoc m_document;
    CScriptedDialogs m_dialogs;
    std::unique_ptr<CQBWnd> m_standby;
    std::unique_ptr<CReportPanel> m_panel;
    QWidget m_host; // the parent of panels made to be dropped
    std::string m_body;
    int m_sent = 0;
};

const char* const kTwoAddenda = "status=100\n"
                                "int0_typeid=REPORT\nint0_statid=APPROVED\n"
                                "int0_author=Smith^Ann\nint0_recdate=20240301\n"
                                "int0_rectime=101500\nint0_text=first\n"
                                "int1_typeid=AMENDMENT\nint1_statid=APPROVED\n"
                                "int1_author=Smith^Ann\nint1_text=second\n"
                                "int1_normality=abnormal\n"
                                "int2_typeid=AMENDMENT\nint2_statid=CREATED\n"
                                "int2_author=Smith^Ann\nint2_recdate=20240302\n"
                                "int2_rectime=090000\n"
                                "ext0_author=Other^Bob\next0_text=outside+read\n";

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
    g_app.m_colors[CQBApp::kReportBackCol] = 0xE0E0E0;
    g_app.m_colors[CQBApp::kReportTextCol] = 0x800000;
    m_panel->resize(700, 800);
    WaitUntil([] { return false; }, 0);
    const QImage shot = m_panel->viewport()->grab().toImage();
    if (const char* keep = std::getenv("QB_KEEP_GRABS"))
        shot.save(QString::fromLocal8Bit(keep) + "/report-card.png");
    const QRect box = m_panel->GetStatusGroupRect().translated(-m_panel->GetScrollPosition());
    const COLORREF text = g_app.m_colors[CQBApp::kReportTextCol];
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
    g_app.UpdateReportPanels(1, 1, 1);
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

TEST_F(CReportCardServerTest, AnImageOfTheStudyDroppedOnTheCardGoesOutAsAFigure)
{
    // Two studies open; the other one's lock counts as held, and the card follows the
    // active image's study.
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    CDcvStudy* other = OpenStudy("1.2.4");
    ASSERT_EQ(m_document.GetStudies().size(), 2u);
    ASSERT_NE(other, study);
    other->m_lockRequestFlag = 2;
    other->GetReport()->SetLockState(nullptr, "locked", 0);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    CDcvImage* own = study->GetGroups().front()->GetImages().front();
    CDcvImage* foreign = other->GetGroups().front()->GetImages().front();
    g_app.m_pActiveImage = own;
    Answer(study, "status=0\n");
    ASSERT_EQ(m_panel->GetStudy(), study);

    QWidget host;
    std::unique_ptr<CImagePanel> foreignPanel(
        CImagePanel::CreateWithViewStates(nullptr, &host, { foreign }, 0, 0));
    std::unique_ptr<CImagePanel> ownPanel(
        CImagePanel::CreateWithViewStates(nullptr, &host, { own }, 0, 0));
    ASSERT_TRUE(foreignPanel && ownPanel);
    EXPECT_FALSE(m_panel->CanAcceptPanel(10, 10, foreignPanel.get()));
    EXPECT_FALSE(m_panel->DropPanel(10, 10, foreignPanel.get(), nullptr));
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 0);
    study->GetReport()->ApplyFigureSize(200, 200);
    ASSERT_TRUE(m_panel->DropPanel(10, 10, ownPanel.get(), nullptr));
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 1);
    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_NE(m_body.find("int0_figure="), std::string::npos) << m_body;

    // Three figures of 200 x 200 in a page about 450 pixels wide: two share a row, the third
    // wraps 10 pixels below.
    ASSERT_TRUE(m_panel->DropPanel(10, 10, ownPanel.get(), nullptr));
    ASSERT_TRUE(m_panel->DropPanel(10, 10, ownPanel.get(), nullptr));
    const int scrollBar = m_panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_panel->resize(m_panel->GetButtonWidth() + 30 + 450 + scrollBar + 4, 700);
    WaitUntil([] { return false; }, 0);
    g_app.UpdateReportPanels(1, 1, 0);
    ASSERT_EQ(m_panel->GetFigureItems().size(), 3u);
    const int page = m_panel->GetSectionWidth();
    ASSERT_GE(page, 410);
    ASSERT_LT(page, 620);
    const std::vector<QRect>& cells = m_panel->GetFigureCells();
    ASSERT_EQ(cells.size(), 3u);
    const int left = m_panel->GetSectionLeft();
    const int top = m_panel->GetContentBottom();
    EXPECT_EQ(cells[0], QRect(left, top, 200, 200));
    EXPECT_EQ(cells[1], QRect(left + 210, top, 200, 200));
    EXPECT_EQ(cells[2], QRect(left, top + 210, 200, 200));
    EXPECT_GE(m_panel->GetTotalSize().height(), top + 420);
    // The third figure is on screen where the card placed it: a drag starting there finds it.
    m_panel->ScrollToPosition(QPoint(0, top));
    WaitUntil([] { return false; }, 0);
    const QPoint third = m_panel->viewport()->mapToGlobal(
        cells[2].center() - m_panel->GetScrollPosition());
    EXPECT_EQ(m_panel->FigureItemAtPoint(third.x(), third.y()), m_panel->GetFigureItemPanel(2));
    foreignPanel.reset();
    ownPanel.reset();
    g_app.m_pActiveImage = nullptr;
}

// A figure dragged out of the card leaves the report; the dragged panel goes on as a free panel
// showing what the figure showed.
TEST_F(CReportCardServerTest, AFigureDraggedOutOfTheCardLeavesTheReport)
{
    CTwoFigures f;
    ASSERT_NO_FATAL_FAILURE(ShowTwoFigures(f));
    CDcvStudy* study = f.study;
    CDcvImage* own = f.image;
    CCardContainer& container = f.container;
    std::unique_ptr<CImagePanel>& dropped = f.dropped;
    auto* figure = dynamic_cast<CImagePanel*>(m_panel->GetFigureItemPanel(0));
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->GetOwner(), &container);
    // A panel the card does not hold is not the card's to give away.
    EXPECT_FALSE(container.ReleasePanel(dropped.get()));

    ASSERT_TRUE(figure->BeginDrag(5, 5));
    std::unique_ptr<CImagePanel> free(figure);
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 1);
    EXPECT_EQ(m_panel->GetFigureItems().size(), 1u);
    EXPECT_EQ(m_panel->FindFigureItemIndex(figure), -1);
    EXPECT_EQ(figure->GetOwner(), nullptr);
    EXPECT_EQ(figure->GetKind(), 0);
    EXPECT_EQ(figure->GetCurrentImage(), own);
    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_NE(m_body.find("int0_figure="), std::string::npos) << m_body;

    free.reset();
    dropped.reset();
    m_panel->SetOwnerContainer(nullptr);
    g_app.m_pActiveImage = nullptr;
}

// "Remove selected image" on a figure of the report card takes the figure out of the report,
// after the question, and the card shows the figures that are left; No keeps it.
TEST_F(CReportCardServerTest, RemovingTheSelectedFigureTakesItOutOfTheReport)
{
    CTwoFigures f;
    ASSERT_NO_FATAL_FAILURE(ShowTwoFigures(f));
    CDcvStudy* study = f.study;
    ASSERT_EQ(study->GetReport()->GetTotalFigureCount(), 2);

    auto remove = [&](int answer) {
        auto* figure = dynamic_cast<CImagePanel*>(m_panel->GetFigureItemPanel(0));
        ASSERT_NE(figure, nullptr);
        ASSERT_EQ(figure->GetKind(), kPanelReport);
        g_app.SetActivePanel(figure, TRUE);
        m_dialogs.AnswerBox(answer);
        const std::size_t asked = m_dialogs.Boxes().size();
        g_app.RemoveSelectedImage();
        WaitUntil([] { return false; }, 0);
        ASSERT_EQ(m_dialogs.Boxes().size(), asked + 1);
        EXPECT_EQ(m_dialogs.Boxes().back().text,
            "Are you sure you want to delete\nthe selected image from the report?");
    };
    ASSERT_NO_FATAL_FAILURE(remove(IDNO));
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 2);
    EXPECT_EQ(m_panel->GetFigureItems().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(remove(IDYES));
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 1);
    EXPECT_EQ(m_panel->GetFigureItems().size(), 1u);
    EXPECT_NE(g_app.m_pActivePanel, m_panel->GetFigureItemPanel(0));

    f.dropped.reset();
    m_panel->SetOwnerContainer(nullptr);
    g_app.m_pActiveImage = nullptr;
}

// A press on a figure makes the interpretation the figure belongs to the report's current one.
TEST_F(CReportCardServerTest, APressOnAFigureMakesItsInterpretationTheCurrentOne)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    CDcvImage* own = study->GetGroups().front()->GetImages().front();
    g_app.m_pActiveImage = own;
    Answer(study, kTwoAddenda);
    CReport* report = study->GetReport();
    ASSERT_EQ(m_panel->GetReport(), report);

    QWidget host;
    std::unique_ptr<CImagePanel> dropped(
        CImagePanel::CreateWithViewStates(nullptr, &host, { own }, 0, 0));
    ASSERT_TRUE(dropped);
    report->ApplyFigureSize(200, 200);
    ASSERT_TRUE(m_panel->DropPanel(10, 10, dropped.get(), nullptr));
    g_app.UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    ASSERT_EQ(m_panel->GetFigureItems().size(), 1u);
    const int owner = m_panel->GetFigureItems()[0]->GetValue();
    auto* figure = dynamic_cast<CImagePanel*>(m_panel->GetFigureItemPanel(0));
    ASSERT_NE(figure, nullptr);
    QWidget* view = figure->GetCurrentTileView();
    ASSERT_NE(view, nullptr);

    // The reader worked on another interpretation meanwhile; a press on the figure goes back.
    report->SetCurrentInterpretation(owner == 2 ? 1 : 2);
    const QPoint at(view->width() / 2, view->height() / 2);
    for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    EXPECT_EQ(report->GetCurrentInterpretation(), owner);

    dropped.reset();
    g_app.m_pActiveImage = nullptr;
}

// Where an image lands among the figures: before the first figure below the drop point or to its
// right on the same row; past the last one it is appended and its image selected.
TEST_F(CReportCardServerTest, ADroppedImageGoesBetweenTheFiguresWhereItWasDropped)
{
    CDcvStudy* study = nullptr;
    std::vector<CDcvImage*> images;
    std::unique_ptr<CImagePanel> first;
    std::unique_ptr<CImagePanel> second;
    ASSERT_NO_FATAL_FAILURE(ShowTwoImageStudy(study, images, first, second));
    study->GetReport()->ApplyFigureSize(200, 200);
    const auto shownFigures = [&] {
        std::vector<CDcvImage*> shown;
        CReport::FigurePosition at;
        for (CImageViewState* figure = study->GetReport()->GetFirstFigure(at); figure;
             figure = study->GetReport()->GetNextFigure(at))
            shown.push_back(figure->GetImage());
        return shown;
    };
    // Dropped far below the page: appended.
    ASSERT_TRUE(m_panel->DropPanel(10, 100000, first.get(), nullptr));
    ASSERT_TRUE(m_panel->DropPanel(10, 100000, first.get(), nullptr));
    g_app.UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    const std::vector<QRect> cells = m_panel->GetFigureCells();
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_EQ(cells[0].y(), cells[1].y()) << "the two figures share a row";

    // In the gap between the two: second place, and its panel becomes the active one.
    const QPoint gap = m_panel->viewport()->mapToGlobal(
        QPoint(cells[0].right() + 5, cells[0].center().y()) - m_panel->GetScrollPosition());
    ASSERT_TRUE(m_panel->DropPanel(gap.x(), gap.y(), second.get(), nullptr));
    EXPECT_EQ(shownFigures(), (std::vector<CDcvImage*> { images[0], images[1], images[0] }));
    ASSERT_EQ(m_panel->GetFigureItems().size(), 3u);
    EXPECT_EQ(g_app.m_pActivePanel, m_panel->GetFigureItemPanel(1));
    // On screen the active figure alone wears the selection frame, 3 pixels out.
    const COLORREF savedSelection = g_app.m_colors[CQBApp::kImageSelCol];
    const COLORREF savedBack = g_app.m_colors[CQBApp::kReportBackCol];
    g_app.m_colors[CQBApp::kImageSelCol] = 0x0000FF; // red
    g_app.m_colors[CQBApp::kReportBackCol] = 0xFFFFFF;
    m_panel->viewport()->update();
    WaitUntil([] { return false; }, 0);
    const std::vector<QRect> placed = m_panel->GetFigureCells();
    ASSERT_EQ(placed.size(), 3u);
    m_panel->ScrollToPosition(QPoint(0, placed[0].top() - 10));
    WaitUntil([] { return false; }, 0);
    const QImage shot = m_panel->viewport()->grab().toImage();
    const auto pixel = [&](QPoint page) -> QRgb {
        const QPoint at = page - m_panel->GetScrollPosition();
        return shot.rect().contains(at) ? shot.pixel(at) & 0xFFFFFFu : 0x1000000u;
    };
    const COLORREF selection = g_app.m_colors[CQBApp::kImageSelCol];
    const QRgb selected
        = qRgb(selection & 0xFF, (selection >> 8) & 0xFF, (selection >> 16) & 0xFF) & 0xFFFFFFu;
    EXPECT_EQ(pixel(placed[1].topLeft() - QPoint(3, 3)), selected);
    EXPECT_EQ(pixel(placed[1].bottomRight() + QPoint(3, 3)), selected);
    EXPECT_NE(pixel(placed[0].topLeft() - QPoint(3, 3)), selected);
    EXPECT_NE(pixel(placed[2].topLeft() - QPoint(3, 3)), selected);
    g_app.m_colors[CQBApp::kImageSelCol] = savedSelection;
    g_app.m_colors[CQBApp::kReportBackCol] = savedBack;
    m_panel->ScrollToPosition(QPoint(0, 0));

    // Above the first figure: first place.
    WaitUntil([] { return false; }, 0);
    const QPoint above = m_panel->viewport()->mapToGlobal(
        QPoint(cells[0].center().x(), cells[0].top() - 5) - m_panel->GetScrollPosition());
    ASSERT_TRUE(m_panel->DropPanel(above.x(), above.y(), second.get(), nullptr));
    EXPECT_EQ(shownFigures(),
        (std::vector<CDcvImage*> { images[1], images[0], images[1], images[0] }));
    first.reset();
    second.reset();
    g_app.m_pActiveImage = nullptr;
}

TEST_F(CReportCardServerTest, AFiguresMarkScrollsTheCardToTheFigureOfItsImage)
{
    CDcvStudy* study = nullptr;
    std::vector<CDcvImage*> images;
    std::unique_ptr<CImagePanel> first;
    std::unique_ptr<CImagePanel> second;
    ASSERT_NO_FATAL_FAILURE(ShowTwoImageStudy(study, images, first, second));
    study->GetReport()->ApplyFigureSize(200, 200);
    ASSERT_TRUE(m_panel->DropPanel(10, 10, second.get(), nullptr));
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(m_panel->DropPanel(10, 10, first.get(), nullptr));
    const int scrollBar = m_panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_panel->resize(m_panel->GetButtonWidth() + 30 + 450 + scrollBar + 4, 300);
    WaitUntil([] { return false; }, 0);
    g_app.UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    const std::vector<QRect>& cells = m_panel->GetFigureCells();
    ASSERT_EQ(cells.size(), 4u);
    int shown = -1;
    for (int n = 0; n < 4; ++n)
        if (m_panel->GetFigureItems()[n]->GetImagePanel()->GetCurrentImage() == images[1])
            shown = n;
    ASSERT_GE(shown, 0);
    ASSERT_GT(cells[shown].y(), 0);
    m_panel->ScrollToPosition(QPoint(0, 0));

    // Not a figure's own display: the figure of the same image is the one shown.
    CImageTile* tile = second->GetCurrentTile();
    ASSERT_NE(tile, nullptr);
    tile->m_figureMark = 0;
    EXPECT_EQ(m_panel->ShowFigure(tile), 1);
    EXPECT_EQ(m_panel->GetScrollPosition().y(),
        std::min(cells[shown].y(), m_panel->verticalScrollBar()->maximum()));
    EXPECT_GT(m_panel->GetScrollPosition().y(), 0);
    EXPECT_EQ(g_app.m_pActivePanel, m_panel->GetFigureItemPanel(shown));

    // An image of another study has no figure here: nothing moves.
    CDcvStudy* other = OpenStudy("1.2.4");
    ASSERT_NE(other, nullptr);
    std::unique_ptr<CImagePanel> foreign(CImagePanel::CreateWithViewStates(
        nullptr, &m_host, { other->GetGroups().front()->GetImages().front() }, 0, 0));
    ASSERT_TRUE(foreign);
    m_panel->ScrollToPosition(QPoint(0, 0));
    EXPECT_EQ(m_panel->ShowFigure(foreign->GetCurrentTile()), 0);
    EXPECT_EQ(m_panel->GetScrollPosition().y(), 0);
    foreign.reset();
    first.reset();
    second.reset();
    g_app.m_pActiveImage = nullptr;
}

TEST_F(CReportCardServerTest, InTranscriptionModeALockAnswerPutsTheCaretAtTheEnd)
{
    CTranscribePanel typing;
    typing.resize(900, 1000);
    typing.show();
    g_app.m_pTranscribePanel = &typing;
    struct CForget {
        ~CForget() { g_app.m_pTranscribePanel = nullptr; }
    } forget;
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    // Reading the study cleared the mode: the typist enters it again.
    g_app.m_transcriptionMode = TRUE;
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    Answer(study, "status=20\nint0_typeid=REPORT\nint0_statid=RECORDED\n");
    ASSERT_EQ(typing.GetReport(), study->GetReport());
    CEditReport* observation = typing.GetSectionEditor(kSectionObservation);
    ASSERT_TRUE(observation->IsEditable());
    Type(observation, "Heart size normal");
    const long length = observation->GetTextLength();
    ASSERT_EQ(length, 17);
    observation->SetSel(0, 0);
    g_app.OnStudyLockResult(
        new CLockResult(g_app.m_studyGeneration.load(), study->GetReport(), FALSE), 0, 0);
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
        g_app.m_pActiveImage = study->GetGroups().front()->GetImages().front();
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
        g_app.m_pActiveImage = nullptr;
        m_panel->Redraw(FALSE, TRUE, FALSE);
        m_document.OnCloseDocument();
        g_app.ClearSessionNames();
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
    ASSERT_FALSE(g_app.GetServerHost().empty());
    const std::string local = m_root + "/local";
    std::filesystem::create_directories(local);
    WriteImage(local + "/a.dcm", "1.2.9", 1);
    SetMediumFolder(local + "/");
    ASSERT_EQ(m_document.OpenStudy("a.dcm\n"), 1);
    WaitForStudyLoads(std::chrono::seconds(60));
    g_app.m_pStudyDoc = &m_document;
    ASSERT_FALSE(m_document.GetStudies().empty());
    CDcvStudy* study = m_document.GetStudies().front();
    g_app.m_pActiveImage = study->GetGroups().front()->GetImages().front();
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
    EXPECT_EQ(g_app.m_pSendingStudy, nullptr);
    ASSERT_GT(m_dialogs.Boxes().size(), boxes);
    EXPECT_NE(m_dialogs.Boxes().back().text.find("no server"), std::string::npos);
    m_panel->SaveLocally();
    EXPECT_TRUE(g_app.HasLocalReport(study));
    g_app.DeleteLocalReport(study);
}

// A study whose descriptor names only a report-editing address is approved elsewhere: the card
// keeps "Final" out of reach, and so does the report bar, by its list and by what it hands on.
TEST_F(CReportCardServerTest, AStudyOpenedToEditItsReportOffersFinalNeitherOnTheCardNorTheBar)
{
    struct CForget {
        ~CForget()
        {
            g_app.m_approveAllowed = TRUE;
            g_app.m_reportEditor = FALSE;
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
    g_app.m_pStudyDoc = &m_document;
    ASSERT_FALSE(m_document.GetStudies().empty());
    CDcvStudy* study = m_document.GetStudies().back();
    // The bar's own flag offers "Final"; the card's gate does not.
    ASSERT_TRUE(g_app.m_reportEditor);
    ASSERT_FALSE(g_app.m_approveAllowed);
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

// A figure whose text carries no window ("light" line) takes the window this program gives an
// image of the study's modality: for CT, whose images here all carry a window outside their
// values, their best window. A stored window stays as it was stored.
TEST_F(CReportCardServerTest, AFigureWithoutAStoredWindowTakesItsModalitysWindow)
{
    m_server.Stop();
    {
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
        ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.6.1.1");
        ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.6");
        ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.6.1");
        ds->putAndInsertString(DCM_SeriesNumber, "1");
        ds->putAndInsertString(DCM_InstanceNumber, "1");
        ds->putAndInsertString(DCM_Modality, "CT");
        ds->putAndInsertString(DCM_PatientName, "Doe^Jane");
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        ds->putAndInsertUint16(DCM_Rows, 16);
        ds->putAndInsertUint16(DCM_Columns, 16);
        ds->putAndInsertUint16(DCM_BitsAllocated, 16);
        ds->putAndInsertUint16(DCM_BitsStored, 12);
        ds->putAndInsertUint16(DCM_HighBit, 11);
        ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
        ds->putAndInsertString(DCM_WindowCenter, "3000");
        ds->putAndInsertString(DCM_WindowWidth, "40");
        std::vector<Uint16> pixels(256);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<Uint16>(100 + 4 * i);
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
        ASSERT_TRUE(
            file.saveFile((m_root + "/images/6.dcm").c_str(), EXS_LittleEndianExplicit).good());
    }
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    CDcvStudy* study = OpenStudy("1.2.6");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    CDcvImage* image = study->GetGroups().front()->GetImages().front();
    ASSERT_NE(image->GetWindowState(), 0);
    int bestWidth = 0, bestCentre = 0;
    image->GetBestWindow(&bestWidth, &bestCentre);
    ASSERT_NE(bestCentre, 3000);

    // The figure texts as a tile writes them, one with its "light" line taken out.
    CImageViewState written(image);
    written.m_windowWidth = 77;
    written.m_windowCentre = 555;
    const std::string stored = written.Format();
    std::string bare;
    for (std::size_t at = 0; at < stored.size();) {
        std::size_t end = stored.find('\n', at);
        end = end == std::string::npos ? stored.size() : end + 1;
        if (stored.compare(at, 6, "light ") != 0)
            bare += stored.substr(at, end - at);
        at = end;
    }
    ASSERT_NE(bare, stored);
    Answer(study,
        "status=20\nint0_typeid=REPORT\nint0_statid=RECORDED\nint0_figure=" + UrlEncode("\n" + bare)
            + "\nint1_typeid=AMENDMENT\nint1_statid=RECORDED\nint1_figure="
            + UrlEncode("\n" + stored) + "\n");
    // The lock request's end builds the figures, as after the server's answer.
    g_app.OnStudyLockResult(
        new CLockResult(g_app.m_studyGeneration.load(), study->GetReport(), FALSE), 0, 0);
    ASSERT_EQ(study->GetReport()->GetFigureCount(0), 1);
    ASSERT_EQ(study->GetReport()->GetFigureCount(1), 1);
    const std::vector<CImageViewState*> figures = study->GetReport()->GetFigures();
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0]->m_windowWidth, bestWidth);
    EXPECT_EQ(figures[0]->m_windowCentre, bestCentre);
    EXPECT_EQ(figures[1]->m_windowWidth, 77);
    EXPECT_EQ(figures[1]->m_windowCentre, 555);
}

// The report proper's figures and an addendum's never share a row: the addendum's start 14
// pixels below. A figure alone wider than the page widens the page, so it can be scrolled to.
TEST_F(CReportCardServerTest, EachInterpretationsFiguresHaveTheirRowsAndAWideFigureWidensThePage)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    CDcvImage* image = study->GetGroups().front()->GetImages().front();
    g_app.m_pActiveImage = image;
    const std::string figure = CImageViewState(image).Format();
    Answer(study,
        "status=100\nint0_typeid=REPORT\nint0_statid=APPROVED\nint0_figure="
            + UrlEncode("\n" + figure) + "\nint1_typeid=AMENDMENT\nint1_statid=CREATED\n");
    g_app.OnStudyLockResult(
        new CLockResult(g_app.m_studyGeneration.load(), study->GetReport(), FALSE), 0, 0);
    CReport* report = study->GetReport();
    ASSERT_EQ(report->GetFigureCount(0), 1);
    QWidget host;
    std::unique_ptr<CImagePanel> dropped(
        CImagePanel::CreateWithViewStates(nullptr, &host, { image }, 0, 0));
    ASSERT_TRUE(dropped);
    // The approved report proper takes no figure: the open addendum does.
    ASSERT_TRUE(m_panel->DropPanel(10, 10, dropped.get(), nullptr));
    ASSERT_EQ(report->GetFigureCount(1), 1);

    report->ApplyFigureSize(200, 200);
    g_app.UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    const int left = m_panel->GetSectionLeft();
    const int top = m_panel->GetContentBottom();
    ASSERT_EQ(m_panel->GetFigureCells().size(), 2u);
    EXPECT_EQ(m_panel->GetFigureCells()[0], QRect(left, top, 200, 200));
    EXPECT_EQ(m_panel->GetFigureCells()[1], QRect(left, top + 214, 200, 200));

    const int wide = m_panel->GetSectionWidth() + 300;
    report->ApplyFigureSize(wide, 100);
    g_app.UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    ASSERT_EQ(m_panel->GetFigureCells().size(), 2u);
    EXPECT_EQ(m_panel->GetFigureCells()[0], QRect(left, top, wide, 100));
    EXPECT_EQ(m_panel->GetFigureCells()[1], QRect(left, top + 114, wide, 100));
    EXPECT_GE(m_panel->GetTotalSize().width(), left + wide + 10);
    // Scrolled fully right, the figure's right edge is on screen.
    m_panel->ScrollToPosition(QPoint(m_panel->GetTotalSize().width(), top));
    WaitUntil([] { return false; }, 0);
    EXPECT_LE(left + wide - m_panel->GetScrollPosition().x(), m_panel->viewport()->width());
    dropped.reset();
    g_app.m_pActiveImage = nullptr;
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
    EXPECT_TRUE(g_app.IsReportEditable(study));
    QMainWindow frame;
    CReportBarHolder holder;
    CReportCombo* combo = nullptr;
    ASSERT_NO_FATAL_FAILURE(combo = ShowReportBar(frame, holder, study));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetInterpretation(), 2);
}
