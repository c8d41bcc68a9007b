// A study whose report lies in its own DICOM objects, served by the stand-in server and opened
// as a user opens it: at the end of the load its report card shows the report, the addenda in
// Instance Number order, the other source's report with its references, and a dictation that
// plays; the card is read-only ("cd_report").
#include "support/ServedStudyScreen.h"

#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppModes.h"
#include "app/AppPlugins.h"
#include "app/AppReports.h"
#include "data/DcvStudy.h"
#include "platform/DialogService.h"
#include "report/DicomReportStore.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "report/audio/WaveFile.h"
#include "tools/report_study/ReportStudy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace
{

class CDicomReportScreenTest : public CServedStudyScreenTest
{
protected:
    void BeforeOpening() override
    {
        m_panel = std::make_unique<CReportPanel>();
        m_panel->resize(900, 1000);
        m_panel->show();
        // The report card the frames made stands aside; it goes with the frames.
        m_cardPanel = std::exchange(AppCards().m_pReportPanel, m_panel.get());
        AppModes().m_transcriptionMode = FALSE;
        // The store the start-up makes.
        m_previousStore
            = std::exchange(AppPlugins().m_pReportStore, std::make_unique<CDicomReportStore>());
    }

    void TearDown() override
    {
        AppCards().m_pReportPanel = m_cardPanel;
        m_panel.reset();
        CServedStudyScreenTest::TearDown();
        AppReports().m_pReportStudy = nullptr;
        AppPlugins().m_pReportStore = std::move(m_previousStore);
    }

    CDcvStudy* Study() const
    {
        const std::vector<CDcvStudy*> studies = AppDocument().m_pStudyDoc->GetStudies();
        return studies.empty() ? nullptr : studies.front();
    }

    CScriptedDialogs m_dialogs;
    std::unique_ptr<CReportPanel> m_panel;
    CReportPanel* m_cardPanel = nullptr;
    std::unique_ptr<CDicomReportStore> m_previousStore;
};

} // namespace

TEST_F(CDicomReportScreenTest, TheStudysOwnObjectsFillItsReportCard)
{
    ASSERT_NO_FATAL_FAILURE(OpenServedStudy("report_study", ReportStudy::kStudyUid));
    CDcvStudy* study = Study();
    ASSERT_NE(study, nullptr);
    CReport* report = study->GetReport();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->m_dicom);
    EXPECT_EQ(report->GetLockState(), "cd_report");

    // The report first, then the addenda by Instance Number (2 before 10), though they came
    // 10, 2, 1.
    ASSERT_EQ(report->GetInterpretationCount(), 3);
    EXPECT_EQ(report->GetKind(0), "REPORT");
    EXPECT_EQ(report->GetInterpretationPlainText(0), ReportStudy::kFinding);
    EXPECT_EQ(report->GetImpression(), ReportStudy::kImpression);
    EXPECT_EQ(report->GetInterpretationPlainText(1), ReportStudy::kSecondAddendum);
    EXPECT_EQ(report->GetInterpretationPlainText(2), ReportStudy::kTenthAddendum);
    EXPECT_EQ(report->GetAuthorName(0), "Smith, Ann");
    // The states decide the status (the lowest, "RECORDED", gives "Read"); the other source's
    // author, whose name holds a line break and "status=100", is only a name.
    EXPECT_EQ(report->GetStatusCode(), 50);
    ASSERT_EQ(report->GetExternalReportCount(), 1);
    const CExternalReport* external = report->GetExternalReport(0);
    EXPECT_EQ(external->m_authorName.rfind("Evil, Eve\r\nstatus", 0), 0u);
    EXPECT_NE(external->m_text.find(ReportStudy::kForeignFinding), std::string::npos);
    std::string reference = "[CTImageStorage/";
    reference.append(ReportStudy::kImageUid).append("]");
    EXPECT_NE(external->m_text.find(reference), std::string::npos);

    // The dictation of the tenth addendum plays from its working file.
    EXPECT_EQ(report->GetDictationUid(2), ReportStudy::kDictationUid);
    EXPECT_EQ(report->GetSoundLength(2), ReportStudy::kDictationMs);
    CWaveFile wave;
    ASSERT_TRUE(wave.Open(report->GetSoundFileName(2)));
    EXPECT_EQ(wave.GetLengthMs(), static_cast<DWORD>(ReportStudy::kDictationMs));
    wave.Close();

    // The card shows it, read-only.
    ASSERT_EQ(m_panel->GetReport(), report);
    ASSERT_EQ(m_panel->GetExternalReportViews().size(), 1u);
    EXPECT_NE(m_panel->GetExternalReportViews()[0]->m_pEditor->GetPlainText().find(
                  ReportStudy::kForeignFinding),
        std::string::npos);
    EXPECT_EQ(m_panel->GetSectionEditor(kSectionImpression)->GetPlainText(), ReportStudy::kImpression);
    EXPECT_FALSE(m_panel->CanEdit());
}
