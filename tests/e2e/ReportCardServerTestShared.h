#pragma once

// What the report card's server test files share: the fixture with its server and study.

#include "StandinStudyTest.h"
#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/QBWnd.h"
#include "app/ReportAnswer.h"
#include "frames/BarHolder.h"
#include "frames/ReportBar.h"
#include "platform/DialogService.h"
#include "report/ReportPanel.h"
#include "support/LockAnswers.h"
#include "support/StudyLoads.h"
#include "viewer/ImagePanel.h"

#include <QApplication>
#include <QRadioButton>

#include <chrono>
#include <filesystem>

namespace report_card_server_test
{

using standin_study_test::WaitUntil;

// The void helpers use ASSERT_ macros, which leave only the helper itself. A test that must stop
// on such a failure wraps the call in ASSERT_NO_FATAL_FAILURE, as SetUp does.
class CReportCardServerTest : public standin_study_test::CStandinStudyTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            StartServing("card", { { "1.dcm", "1.2.3", 1 }, { "2.dcm", "1.2.4", 1 } }));
        m_panel = std::make_unique<CReportPanel>();
        m_panel->resize(900, 1000);
        m_panel->show();
        AppCards().m_pReportPanel = m_panel.get();
        AppModes().m_transcriptionMode = FALSE;
    }

    void TearDown() override
    {
        // Loads and a running send are waited for first, because both work on the study that
        // CloseDocument is about to close.
        WaitForStudyLoads(std::chrono::seconds(60));
        WaitUntil([] { return AppReports().m_pSendingStudy == nullptr; });
        CloseDocument();
        // Cleared before the panel is destroyed, so that the application never holds a pointer to
        // a deleted panel.
        AppCards().m_pReportPanel = nullptr;
        m_panel.reset();
        StopServing();
        AppReports().m_localTemplateNames.clear();
        AppModes().m_transcriptionMode = FALSE;
        AppCards().m_pTranscribePanel = nullptr;
    }

    // The server grants the lock; its answer reaches the application.
    void Lock(CDcvStudy* study)
    {
        // Read before the request goes out, so a quick answer still counts: with 3 handled before,
        // the wait ends at 4.
        const long before = LockAnswersHandled();
        ASSERT_TRUE(AppReports().StartLockStudy(study, "Lock"));
        ASSERT_TRUE(WaitUntil([&] { return LockAnswersHandled() > before; }));
        // The counter only tells that an answer was handled; this checks that the lock was
        // granted.
        ASSERT_TRUE(AppReports().HasReportLock(study));
    }

    // The server's report answer, posted to the standby window as a request delivers it.
    void Answer(CDcvStudy* study, const std::string& text, const std::string& lock = "locked")
    {
        // The message takes ownership of the answer.
        CPrivateMessages::PostOwned(m_standby->Target(), WM_APP_REPORT_ANSWER, 0,
            std::make_unique<CReportAnswer>(study->GetReport(), text, lock, "", "lock-1"));
        // The condition never holds, so the wait ends at its limit of 0, having given the posted
        // answer its turn.
        WaitUntil([] { return false; }, 0);
    }

    void Send()
    {
        const int before = m_sent;
        m_panel->OnSendReport();
        ASSERT_TRUE(WaitUntil([] { return AppReports().m_pSendingStudy == nullptr; }));
        // Bodies are asked for by number from 0: the first Send fetches n=0 and leaves m_sent at
        // 1. A report sent without this helper would put the numbers out of step.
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
        // Declared after host, its parent widget, so it is destroyed first and the parent does not
        // delete it a second time.
        std::unique_ptr<CImagePanel> dropped;
    };
    // The panel keeps the address of f.container, so f must stay alive as long as the panel uses
    // its container.
    void ShowTwoFigures(CTwoFigures& f)
    {
        f.study = OpenStudy("1.2.3");
        ASSERT_NE(f.study, nullptr);
        ASSERT_NO_FATAL_FAILURE(Lock(f.study));
        f.image = f.study->GetGroups().front()->GetImages().front();
        AppActive().m_pActiveImage = f.image;
        Answer(f.study, "status=0\n");
        ASSERT_EQ(m_panel->GetStudy(), f.study);
        f.container.SetCardPanel(m_panel.get());
        m_panel->SetOwnerContainer(&f.container);
        f.dropped.reset(CImagePanel::CreateWithViewStates(nullptr, &f.host, { f.image }, 0, 0));
        ASSERT_TRUE(f.dropped);
        f.study->GetReport()->ApplyFigureSize(200, 200);
        ASSERT_TRUE(m_panel->DropPanel(10, 10, f.dropped.get(), nullptr));
        // The same panel is dropped again: one source gives two figures, and f.dropped still owns
        // it.
        ASSERT_TRUE(m_panel->DropPanel(10, 10, f.dropped.get(), nullptr));
        AppCards().UpdateReportPanels(1, 1, 0);
        WaitUntil([] { return false; }, 0);
        ASSERT_EQ(m_panel->GetFigureItems().size(), 2u);
    }

    // Study 1.2.3 served with a second image, opened, locked and shown in the card with its first
    // image active; a panel of each image, ready to be dropped.
    void ShowTwoImageStudy(CDcvStudy*& study, std::vector<CDcvImage*>& images,
        std::unique_ptr<CImagePanel>& first, std::unique_ptr<CImagePanel>& second)
    {
        m_server.Stop();
        // Instance 2 joins the instance 1 that SetUp wrote, which makes the two images expected
        // below.
        WriteImage(m_root + "/images/3.dcm", "1.2.3", 2);
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
        study = OpenStudy("1.2.3");
        ASSERT_NE(study, nullptr);
        ASSERT_NO_FATAL_FAILURE(Lock(study));
        images = study->GetGroups().front()->GetImages();
        ASSERT_EQ(images.size(), 2u);
        AppActive().m_pActiveImage = images[0];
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
        // EXPECT_ is used because ASSERT_ cannot be used in a function that returns a value; the
        // caller must be ready for a null list.
        EXPECT_TRUE(holder.Create(&frame, kBarHorizontal, "Report",
            CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM, TRUE, "ReportBar"));
        holder.SetSource(study, TRUE);
        auto* combo = holder.GetBar() ? holder.GetBar()->findChild<CReportCombo*>() : nullptr;
        EXPECT_NE(combo, nullptr);
        return combo;
    }

    CEditReport* Editor(int kind) const { return m_panel->GetSectionEditor(kind); }
    // The cast is unchecked, so the id must be that of a radio button.
    QRadioButton* Radio(int id) const { return static_cast<QRadioButton*>(m_panel->GetButton(id)); }

    CScriptedDialogs m_dialogs;
    std::unique_ptr<CReportPanel> m_panel;
    QWidget m_host; // the parent of panels made to be dropped
    std::string m_body;
    int m_sent = 0;
};

// The int entries count from 0: a report and two amendments. The entries are uneven: int1 has no
// date or time, int2 has no text, and ext0 has only author and text.
inline const char* const kTwoAddenda = "status=100\n"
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

} // namespace report_card_server_test
