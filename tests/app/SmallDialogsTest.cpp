// The overlay font size dialog, the About box and the opened-studies dialog that the dictation
// start runs.
#include "app/AboutDlg.h"
#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "app/OpenedStudiesDlg.h"
#include "app/OverlayFontSize.h"
#include "app/OverlayFontSizeDlg.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/CmdUI.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "platform/DialogService.h"
#include "report/Report.h"
#include "report/audio/AudioController.h"
#include "settings/IntRangeEdit.h"
#include "viewer/ImagePanel.h"

#include "data/DcvTestRecords.h"
#include "report/DictationFixture.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace
{

void Press(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(which)->click();
}

class CSmallDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        m_size = AppProfile().GetProfileInt("General", "OverlayFontSize", kOverlayFontSizeDefault);
        m_product = AppProfile().GetProfileString("General", "ProductName", "Quorbex");
    }
    void TearDown() override
    {
        StoreOverlayFontSize(m_size);
        AppProfile().WriteProfileString("General", "ProductName", m_product.c_str());
    }

    int m_size = 0;
    std::string m_product;
    CScriptedDialogs m_dialogs;
};

TEST_F(CSmallDialogsTest, OverlayFontSizeStoresTheTypedSizeWithinItsRange)
{
    const struct {
        const char* typed;
        int stored;
    } cases[] = { { "20", 15 }, { "", 5 }, { "9", 9 }, { "4", 5 }, { "x", 5 }, { "12", 12 } };
    for (const auto& c : cases) {
        StoreOverlayFontSize(7);
        COverlayFontSizeDlg dialog;
        EXPECT_EQ(dialog.GetEdit()->text(), "7");
        dialog.GetEdit()->setText(c.typed);
        Press(dialog, QDialogButtonBox::Ok);
        EXPECT_EQ(AppProfile().GetProfileInt("General", "OverlayFontSize", 0), c.stored) << c.typed;
    }
    StoreOverlayFontSize(11);
    COverlayFontSizeDlg dialog;
    dialog.GetEdit()->setText("6");
    Press(dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(AppProfile().GetProfileInt("General", "OverlayFontSize", 0), 11);
    // The edit takes two characters.
    EXPECT_EQ(dialog.GetEdit()->maxLength(), 2);
}

TEST_F(CSmallDialogsTest, OverlayFontSizeArrowsStepWithinTheRange)
{
    StoreOverlayFontSize(14);
    COverlayFontSizeDlg dialog;
    dialog.GetUpButton()->click();
    EXPECT_EQ(dialog.GetEdit()->text(), "15");
    dialog.GetUpButton()->click();
    EXPECT_EQ(dialog.GetEdit()->text(), "15");
    dialog.GetEdit()->setText("6");
    dialog.GetDownButton()->click();
    dialog.GetDownButton()->click();
    EXPECT_EQ(dialog.GetEdit()->text(), "5");
    EXPECT_EQ(dialog.OnDeltaPos(-3), 0);
    EXPECT_EQ(dialog.GetEdit()->text(), "8");
}

TEST_F(CSmallDialogsTest, AboutBoxNamesProductVersionAndTheAddressForTheName)
{
    {
        AppProfile().WriteProfileString("General", "ProductName", "Quorbex Pro");
        CAboutDlg dialog;
        EXPECT_EQ(dialog.windowTitle(), "About Quorbex Pro");
        EXPECT_EQ(dialog.Control(CAboutDlg::kVersionId)->text(), "Version 5.1 (Build 06.3)");
        EXPECT_EQ(dialog.Control(CAboutDlg::kProductId)->text(),
            QString("Quorbex Pro") + QChar(0xAE) + " CD Edition");
        EXPECT_EQ(dialog.Control(CAboutDlg::kAddressId)->text(), CAboutDlg::kOwnAddress);
        auto* address = static_cast<CHyperlinkStatic*>(dialog.Control(CAboutDlg::kAddressId));
        EXPECT_TRUE(address->IsUnderline());
        EXPECT_FALSE(address->IsItalic());
        auto* notice = static_cast<CHyperlinkStatic*>(dialog.Control(CAboutDlg::kNoticeId));
        EXPECT_TRUE(notice->IsItalic());
    }
    AppProfile().WriteProfileString("General", "ProductName", "Partner View");
    CAboutDlg dialog;
    EXPECT_EQ(dialog.Control(CAboutDlg::kAddressId)->text(), CAboutDlg::kPartnerAddress);
}

TEST_F(CSmallDialogsTest, AboutBoxWidensForLongNoticesAndNeverNarrows)
{
    // Its own notices fit: the dialog keeps its width.
    CAboutDlg fitting;
    EXPECT_EQ(fitting.width(), CAboutDlg::kDialogWidth);
    auto* ok = fitting.findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    EXPECT_LE(std::abs(ok->geometry().center().x() - fitting.width() / 2), 1);

    CAboutDlg dialog;
    const int margin
        = CAboutDlg::kDialogWidth - dialog.Control(CAboutDlg::kRightEdgeId)->geometry().right();
    QLabel* notice = dialog.Control(CAboutDlg::kNoticeTwoId);
    notice->setText(QString(120, 'W'));
    dialog.OnInitDialog();
    EXPECT_GT(dialog.width(), CAboutDlg::kDialogWidth);
    EXPECT_EQ(dialog.width(), notice->geometry().right() + margin);
    ok = dialog.findChild<QPushButton*>("1");
    EXPECT_LE(std::abs(ok->geometry().center().x() - dialog.width() / 2), 1);
}

class CDictationStudyTest : public CSmallDialogsTest
{
protected:
    void SetUp() override
    {
        CSmallDialogsTest::SetUp();
        AppDocument().m_pStudyDoc = &m_document;
        AppModality().SetEnableRecordWarning(TRUE);
        for (int i = 0; i < 3; ++i) {
            CImageRecord record = dcvtest::Slice("1.2.3." + std::to_string(i) + ".1", "1", 1);
            record.studyInstanceUid = "1.2.3." + std::to_string(i);
            record.patientName = "Patient^" + std::string(1, char('A' + i));
            record.studyDate = "2024010" + std::to_string(i + 1);
            CDcvStudy* study = m_document.CreateStudy(&record);
            study->SetStudyTexts(&record);
            m_images.push_back(dcvtest::File(*study, record));
            study->GetReport()->SetLockState(nullptr, "locked", 0);
            m_studies.push_back(study);
        }
    }
    void TearDown() override
    {
        AppActive().SelectImage(nullptr, TRUE, FALSE);
        m_document.DeleteContents();
        AppDocument().m_pStudyDoc = nullptr;
        CSmallDialogsTest::TearDown();
    }

    CDicomDoc m_document;
    std::vector<CDcvStudy*> m_studies;
    std::vector<CDcvImage*> m_images;
};

// The eight columns share the list's width exactly; OK without a choice starts no dictation.
TEST_F(CDictationStudyTest, OkWithoutAChoiceReturnsNoStudy)
{
    bool checked = false;
    m_dialogs.AnswerDialog([&](QDialog& shown) {
        auto* dialog = dynamic_cast<COpenedStudiesDlg*>(&shown);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return int(IDCANCEL);
        COpenedStudiesList* list = dialog->GetList();
        EXPECT_EQ(list->GetRowCount(), 3);
        int widths = 0;
        for (int c = 0; c < kOpenedStudyColumns; ++c) {
            widths += list->GetColumnWidth(c);
            EXPECT_EQ(dialog->GetHeader(c)->geometry().left(),
                list->GetColumnX(c) + list->geometry().left());
        }
        const int gap = list->GetGap();
        EXPECT_EQ(widths, list->GetClientWidth() - 10 * gap - list->GetRadioWidth());
        EXPECT_EQ(list->GetColumnX(7) + list->GetColumnWidth(7), list->GetClientWidth() - gap);
        EXPECT_EQ(dialog->GetChosenIndex(), -1);
        checked = true;
        Press(*dialog, QDialogButtonBox::Ok);
        return dialog->result();
    });
    EXPECT_FALSE(AppStudyDoc().SelectStudyForDictation());
    EXPECT_TRUE(checked);
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
}

TEST_F(CDictationStudyTest, AChosenRowBecomesTheCurrentStudy)
{
    AppActive().SelectImage(m_images[0], TRUE, FALSE);
    ASSERT_EQ(AppStudyDoc().GetCurrentStudy(), m_studies[0]);
    CDcvStudy* offered = nullptr;
    m_dialogs.AnswerDialog([&](QDialog& shown) {
        auto& dialog = dynamic_cast<COpenedStudiesDlg&>(shown);
        // The current study is preselected; another row is chosen.
        const int current = m_document.GetStudyIndex(m_studies[0]);
        EXPECT_EQ(dialog.GetChosenIndex(), current);
        auto* radio = dialog.findChild<QRadioButton*>(current == 0 ? "3301" : "3300");
        EXPECT_NE(radio, nullptr);
        if (radio)
            radio->click();
        offered = dialog.GetChosenStudy();
        Press(dialog, QDialogButtonBox::Ok);
        return dialog.result();
    });
    EXPECT_TRUE(AppStudyDoc().SelectStudyForDictation());
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(AppStudyDoc().GetCurrentStudy(), offered);
    EXPECT_NE(offered, m_studies[0]);

    m_dialogs.AnswerDialog(IDCANCEL);
    EXPECT_FALSE(AppStudyDoc().SelectStudyForDictation());
}

TEST_F(CDictationStudyTest, NoDialogWithoutACandidateToChooseFrom)
{
    m_studies[1]->GetReport()->SetLockState(nullptr, "failed other", 0);
    m_studies[2]->GetReport()->SetLockState(nullptr, "norights", 0);
    EXPECT_TRUE(AppStudyDoc().SelectStudyForDictation());
    AppModality().SetEnableRecordWarning(FALSE);
    m_studies[1]->GetReport()->SetLockState(nullptr, "locked", 0);
    EXPECT_TRUE(AppStudyDoc().SelectStudyForDictation());
    EXPECT_EQ(m_dialogs.DialogCount(), 0);
}

// The frame's record command asks for the study before any recording.
TEST_F(CDictationStudyTest, TheRecordCommandAsksWhichStudyTheDictationIsFor)
{
    AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
    ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
    CQBMainFrm* frame = AppMainFrames().m_pMasterFrame;
    ASSERT_NE(frame, nullptr);
    m_dialogs.AnswerDialog(IDCANCEL);
    EXPECT_TRUE(frame->OnCmdMsg(1105, nullptr));
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
    // With the warning off nothing is asked.
    AppModality().SetEnableRecordWarning(FALSE);
    EXPECT_TRUE(frame->OnCmdMsg(1105, nullptr));
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
    AppDocument().m_pStudyDoc = nullptr; // the frames go without the test's document
    AppMainFrames().CloseAllStudies();
    AppMainFrames().m_testScreens.clear();
    AppDocument().m_pStudyDoc = &m_document;
}

// The study a dictation goes into: the study itself while its report may be changed; else the
// newest open study of the patient whose report may be; none (and a box) across patients.
TEST_F(CDictationStudyTest, ADictationGoesIntoTheNewestChangeableStudyOfThePatient)
{
    for (CDcvStudy* study : m_studies)
        study->m_lockRequestFlag = 2; // the server answered every lock
    ASSERT_TRUE(AppReports().IsReportEditable(m_studies[0]));
    EXPECT_EQ(AppStudyDoc().GetDictationStudy(m_studies[0], FALSE), m_studies[0]);
    EXPECT_TRUE(m_dialogs.Boxes().empty());

    m_studies[0]->GetReport()->SetLockState(nullptr, "failed other", 0);
    ASSERT_FALSE(AppReports().IsReportEditable(m_studies[0]));
    EXPECT_EQ(AppStudyDoc().GetDictationStudy(m_studies[0], FALSE), nullptr);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "Please select a patient");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Dictate");

    // One patient, studies of the first, second and third of January.
    for (CDcvStudy* study : m_studies) {
        study->ClearPatientNames();
        study->AddPatientName("Doe^Jane");
    }
    EXPECT_EQ(AppStudyDoc().GetDictationStudy(m_studies[0], FALSE), m_studies[2]);
    m_studies[2]->GetReport()->SetLockState(nullptr, "norights", 0);
    EXPECT_EQ(AppStudyDoc().GetDictationStudy(m_studies[0], FALSE), m_studies[1]);
    EXPECT_EQ(AppStudyDoc().GetDictationStudy(nullptr, FALSE), m_studies[1]);
    // Forced, a study that may be changed is not taken for itself.
    m_studies[0]->GetReport()->SetLockState(nullptr, "locked", 0);
    EXPECT_EQ(AppStudyDoc().GetDictationStudy(m_studies[0], TRUE), m_studies[1]);
    for (CDcvStudy* study : m_studies)
        study->GetReport()->SetLockState(nullptr, "failed other", 0);
    EXPECT_EQ(AppStudyDoc().GetDictationStudy(m_studies[0], FALSE), nullptr);
    EXPECT_EQ(m_dialogs.Boxes().size(), 1u);
}

// "Record audio" on a study whose report the user may not change records into the newest study
// of the patient whose report he may: its series becomes active, the bars serve it, and the
// recording starts there without a word.
TEST_F(CDictationStudyTest, RecordingPastAReportThatMayNotChangeGoesIntoTheNewestThatMay)
{
    for (CDcvStudy* study : m_studies) {
        study->ClearPatientNames();
        study->AddPatientName("Doe^Jane");
        study->m_lockRequestFlag = 2;
    }
    m_studies[0]->GetReport()->SetLockState(nullptr, "failed other", 0);
    m_studies[2]->GetReport()->SetLockState(nullptr, "norights", 0);
    AppModality().SetEnableRecordWarning(FALSE);
    // Each report holds a dictation of two seconds.
    const std::string tone = (MakeTestFolder("dictationstudy") / "tone.wav").string();
    audiotest::WriteGsmTone(tone, 2000, 400);
    for (CDcvStudy* study : m_studies)
        audiotest::PlaceDictation(study->GetReport(), tone);
    audiotest::CTestAudioDevices devices;
    CAudioController controller;
    AppReports().m_pAudioController = &controller;
    AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
    ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
    CQBMainFrm* frame = AppMainFrames().m_pMasterFrame;
    ASSERT_NE(frame, nullptr);
    // The study card lists the studies; the user takes the first study's series.
    CStudyPanel* card = AppCards().m_pStudyPanels[0];
    ASSERT_NE(card, nullptr);
    card->Refresh(TRUE, TRUE);
    CStudyItem* first = card->FindSeriesItem(m_studies[0]->GetGroup(0));
    ASSERT_NE(first, nullptr);
    AppActive().SetActivePanel(first->GetPanel(), TRUE);
    ASSERT_EQ(AppStudyDoc().GetStudyInFocus(), m_studies[0]);
    ASSERT_EQ(controller.GetSource(), m_studies[0]);

    EXPECT_TRUE(frame->OnCmdMsg(1106, nullptr));
    devices.Advance(300);
    EXPECT_EQ(AppStudyDoc().GetStudyInFocus(), m_studies[1]);
    EXPECT_EQ(controller.GetSource(), m_studies[1]);
    EXPECT_TRUE(controller.IsRecording());
    // Appended to what the study's dictation held.
    EXPECT_GT(controller.GetPosition(), 2000u);
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "box: " << box.text;

    controller.Stop(TRUE);
    controller.ClearSource(FALSE);
    AppDocument().m_pStudyDoc = nullptr; // the frames go without the test's document
    AppMainFrames().CloseAllStudies();
    AppReports().m_pAudioController = nullptr;
    AppMainFrames().m_testScreens.clear();
    AppDocument().m_pStudyDoc = &m_document;
}

// Every study of the test of one patient, Jane Doe.
void OnePatient(const std::vector<CDcvStudy*>& studies)
{
    for (CDcvStudy* study : studies) {
        study->ClearPatientNames();
        study->AddPatientName("Doe^Jane");
    }
}

// A study chosen for a dictation must take it: its own report, or else the newest report of its
// patient that may be changed. With studies of several patients open it cannot, and the
// dictation does not start; a dictation of the study in use is continued without a question.
TEST_F(CDictationStudyTest, AStudyChosenForADictationMustTakeIt)
{
    for (CDcvStudy* study : m_studies)
        study->m_lockRequestFlag = 2; // the server answered every lock
    // Locked by this user, so offered, but approved: the report may not take a dictation.
    CReport* approved = m_studies[1]->GetReport();
    approved->GetInterpretation(approved->GetCurrentInterpretation(), TRUE)
        ->SetStateText("APPROVED");
    ASSERT_FALSE(AppReports().IsReportEditable(m_studies[1]));
    AppActive().SelectImage(m_images[0], TRUE, FALSE);
    ASSERT_EQ(AppStudyDoc().GetCurrentStudy(), m_studies[0]);
    const auto chooseTheApproved = [this](QDialog& shown) {
        auto& dialog = dynamic_cast<COpenedStudiesDlg&>(shown);
        const int row = m_document.GetStudyIndex(m_studies[1]);
        if (auto* radio = dialog.findChild<QRadioButton*>(QString::fromStdString("330" + std::to_string(row))))
            radio->click();
        else
            ADD_FAILURE() << "no row " << row;
        Press(dialog, QDialogButtonBox::Ok);
        return dialog.result();
    };

    m_dialogs.AnswerDialog(chooseTheApproved);
    EXPECT_FALSE(AppStudyDoc().SelectStudyForDictation());
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "Please select a patient");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Dictate");

    // Of one patient: the newest report that may be changed takes it.
    OnePatient(m_studies);
    AppActive().SelectImage(m_images[0], TRUE, FALSE);
    m_dialogs.AnswerDialog(chooseTheApproved);
    EXPECT_TRUE(AppStudyDoc().SelectStudyForDictation());
    EXPECT_EQ(m_dialogs.DialogCount(), 2);
    EXPECT_EQ(m_dialogs.Boxes().size(), 1u);

    // The study in use is the one whose dictation the controller holds: no question.
    const std::string tone = (MakeTestFolder("dictationchoice") / "tone.wav").string();
    audiotest::WriteGsmTone(tone, 1000, 400);
    audiotest::PlaceDictation(m_studies[0]->GetReport(), tone);
    audiotest::CTestAudioDevices devices;
    CAudioController controller;
    AppReports().m_pAudioController = &controller;
    AppActive().SelectImage(m_images[0], TRUE, FALSE);
    controller.SetSource(m_studies[0], FALSE);
    ASSERT_EQ(controller.GetSource(), m_studies[0]);
    EXPECT_TRUE(AppStudyDoc().SelectStudyForDictation());
    EXPECT_EQ(m_dialogs.DialogCount(), 2);
    controller.ClearSource(FALSE);
    AppReports().m_pAudioController = nullptr;
}

// The frames of one screen with the study card listing the test's studies, the first study's
// series active; gone again with the object.
class CDictationFrames
{
public:
    CDictationFrames(CDcvStudy* active, CDicomDoc& document)
        : m_document(document)
    {
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
        EXPECT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        frame = AppMainFrames().m_pMasterFrame;
        CStudyPanel* card = AppCards().m_pStudyPanels[0];
        EXPECT_NE(card, nullptr);
        if (!frame || !card)
            return;
        card->Refresh(TRUE, TRUE);
        CStudyItem* item = card->FindSeriesItem(active->GetGroup(0));
        EXPECT_NE(item, nullptr);
        if (item)
            AppActive().SetActivePanel(item->GetPanel(), TRUE);
    }
    ~CDictationFrames()
    {
        AppDocument().m_pStudyDoc = nullptr; // the frames go without the test's document
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppDocument().m_pStudyDoc = &m_document;
    }
    CDictationFrames(const CDictationFrames&) = delete;
    CDictationFrames& operator=(const CDictationFrames&) = delete;

    CQBMainFrm* frame = nullptr;

private:
    CDicomDoc& m_document;
};

// The dictate button shows the report only for a study that takes the dictation: across
// patients nothing is shown but the box; of one patient the newest report that may be changed
// comes into focus and is docked.
TEST_F(CDictationStudyTest, TheDictateButtonShowsTheReportOfTheStudyThatTakesTheDictation)
{
    for (CDcvStudy* study : m_studies)
        study->m_lockRequestFlag = 2;
    m_studies[0]->GetReport()->SetLockState(nullptr, "failed other", 0);
    CDictationFrames frames(m_studies[0], m_document);
    ASSERT_NE(frames.frame, nullptr);
    ASSERT_EQ(AppStudyDoc().GetStudyInFocus(), m_studies[0]);
    ASSERT_FALSE(AppReports().IsReportDocked());

    AppReports().ShowReportForDictation();
    EXPECT_FALSE(AppReports().IsReportDocked());
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "Please select a patient");

    OnePatient(m_studies);
    AppReports().ShowReportForDictation();
    EXPECT_TRUE(AppReports().IsReportDocked());
    EXPECT_EQ(AppStudyDoc().GetStudyInFocus(), m_studies[2]);
    EXPECT_EQ(m_dialogs.Boxes().size(), 1u);
}

// "Record audio" is offered while the report bar's study, or else one study of its patient, may
// take a dictation; never while studies of several patients are open and its own may not.
TEST_F(CDictationStudyTest, RecordAudioIsOfferedOnlyWhenADictationHasAStudyToGoInto)
{
    for (CDcvStudy* study : m_studies)
        study->m_lockRequestFlag = 2;
    m_studies[0]->GetReport()->SetLockState(nullptr, "failed other", 0);
    audiotest::CTestAudioDevices devices;
    CDictationFrames frames(m_studies[0], m_document);
    ASSERT_NE(frames.frame, nullptr);
    const auto offered = [&frames] {
        CCmdUI ui(1106);
        EXPECT_TRUE(frames.frame->OnCmdMsg(1106, &ui));
        return ui.m_handled && ui.m_enabled;
    };
    EXPECT_FALSE(offered()) << "studies of three patients";
    OnePatient(m_studies);
    EXPECT_TRUE(offered());
    for (CDcvStudy* study : m_studies)
        study->GetReport()->SetLockState(nullptr, "norights", 0);
    EXPECT_FALSE(offered()) << "no report of the patient may be changed";
    // Its own report may: whoever else is open.
    m_studies[2]->ClearPatientNames();
    m_studies[2]->AddPatientName("Roe^Richard");
    m_studies[0]->GetReport()->SetLockState(nullptr, "locked", 0);
    EXPECT_TRUE(offered());
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(CDictationStudyTest, OnlyTheFirstHundredStudiesGetRows)
{
    std::vector<std::unique_ptr<COpenedStudyRow>> rows;
    std::vector<COpenedStudyRow*> list;
    for (int i = 0; i < 101; ++i) {
        rows.push_back(std::make_unique<COpenedStudyRow>(m_studies[i % 3]));
        list.push_back(rows.back().get());
    }
    COpenedStudiesDlg dialog;
    dialog.SetStudyList(list);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetList()->GetRowCount(), 100);
    EXPECT_NE(rows[99]->m_pRadio, nullptr);
    EXPECT_EQ(rows[100]->m_pRadio, nullptr);
    // A hundred rows need more than the list's height: it scrolls.
    EXPECT_NE(dialog.GetList()->GetScrollBar(), nullptr);
}

} // namespace
