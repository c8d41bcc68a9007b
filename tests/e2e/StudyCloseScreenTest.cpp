// Closing the sample study as the stand-in server serves it, on screen: what the mouse held
// of it is let go, and entering standby closes it with the frames out of sight.
#include "support/ServedStudyScreen.h"

#include "app/AppDocument.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "data/DcvStudy.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "report/Report.h"
#include "viewer/ImagePanel.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace
{

class CStudyCloseScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
    }

    void TearDown() override
    {
        if (AppLife().m_standbyState)
            AppLife().SetStandbyMode(FALSE);
        CServedStudyScreenTest::TearDown();
    }
};

} // namespace

TEST_F(CStudyCloseScreenTest, TheHotPanelAndItsDragAreLetGo)
{
    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_FALSE(panels.empty());
    AppModes().SetHotObject(panels.front(), 1);
    ASSERT_TRUE(AppModes().BeginHotDrag(5, 5, 0));
    ASSERT_EQ(AppModes().TakeHotObject(), panels.front());
    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    EXPECT_EQ(AppModes().m_pHotPanel, nullptr);
    EXPECT_EQ(AppModes().m_hotKind, 0);
    EXPECT_EQ(AppModes().m_pHotDragPanel, nullptr);
    EXPECT_EQ(AppModes().m_pHotDragObject, nullptr);
    EXPECT_EQ(AppModes().TakeHotObject(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CStudyCloseScreenTest, EnteringStandbyClosesTheStudyOutOfSight)
{
    CQBMainFrm* frame = AppMainFrames().m_pMasterFrame;
    ASSERT_TRUE(frame->isVisible() || QGuiApplication::platformName() == "offscreen");
    frame->show();
    ASSERT_TRUE(AppDocument().m_pStudyDoc);
    ASSERT_TRUE(AppLife().SetStandbyMode(TRUE));
    EXPECT_EQ(AppDocument().m_pStudyDoc, nullptr);
    EXPECT_TRUE(AppStudyDoc().m_studyClosed);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(AppMainFrames().m_hideFrames);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    ASSERT_TRUE(AppLife().SetStandbyMode(FALSE));
    EXPECT_TRUE(frame->isVisible());
}

// A close already running keeps the program out of standby, frames shown.
TEST_F(CStudyCloseScreenTest, StandbyWaitsForNoCloseThatIsRunning)
{
    CQBMainFrm* frame = AppMainFrames().m_pMasterFrame;
    frame->show();
    ++AppStudyDoc().m_closingStudies;
    EXPECT_FALSE(AppLife().SetStandbyMode(TRUE));
    --AppStudyDoc().m_closingStudies;
    EXPECT_FALSE(AppLife().m_standbyState);
    EXPECT_FALSE(AppMainFrames().m_hideFrames);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_NE(AppDocument().m_pStudyDoc, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A shell command that arrives while standby is being entered (here while the question about
// the changed report is up) waits, and is carried out once standby is reached.
TEST_F(CStudyCloseScreenTest, AShellCommandThatComesWhileEnteringStandbyRunsInStandby)
{
    AppMainFrames().m_pMasterFrame->show();
    ASSERT_TRUE(AppDocument().m_pStudyDoc);
    CReport* report = AppDocument().m_pStudyDoc->GetStudies().front()->GetReport();
    ASSERT_NE(report, nullptr);
    report->SetChanged(kChangedState, kChangedState);
    const std::string command = "[open(\"" + m_root + "/study.qbs\")]";
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    const int loaded = master->GetStudyLoadedCount();
    BOOL during = TRUE;
    {
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog([&](QDialog&) {
            during = AppLife().OnDDECommand(command.c_str());
            return 7; // "Ignore changes"
        });
        ASSERT_TRUE(AppLife().SetStandbyMode(TRUE));
        EXPECT_EQ(dialogs.DialogCount(), 1);
    }
    EXPECT_FALSE(during);
    EXPECT_TRUE(AppLife().m_lastDdeCommand.empty());
    EXPECT_FALSE(AppLife().m_standbyState);
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
    ASSERT_NE(AppDocument().m_pStudyDoc, nullptr);
    EXPECT_EQ(AppDocument().m_pStudyDoc->GetStudyCount(), 1);
}

// The exit asks about the changed report first: a Cancel there keeps the program and the study.
TEST_F(CStudyCloseScreenTest, AnExitRefusedAtTheReportQuestionKeepsTheStudy)
{
    ASSERT_TRUE(AppDocument().m_pStudyDoc);
    CReport* report = AppDocument().m_pStudyDoc->GetStudies().front()->GetReport();
    ASSERT_NE(report, nullptr);
    report->SetChanged(kChangedState, kChangedState);
    {
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog(IDCANCEL);
        EXPECT_FALSE(AppLife().RequestExit());
        EXPECT_EQ(dialogs.DialogCount(), 1);
    }
    EXPECT_NE(AppMainFrames().m_pMasterFrame, nullptr);
    ASSERT_NE(AppDocument().m_pStudyDoc, nullptr);
    EXPECT_EQ(AppDocument().m_pStudyDoc->GetStudyCount(), 1);
    EXPECT_FALSE(AppLife().m_exitRequested);
    EXPECT_FALSE(AppLife().m_studiesClosing);
    EXPECT_FALSE(AppModes().m_closing);
}
