// The application's ways into image calibration over the sample study as the stand-in server
// serves it: the "Image calibration" command's wizard and the tool it leaves chosen, the mode
// steps of the calibration tool's window, and the window's end when the study closes.
#include "support/ServedStudyScreen.h"

#include "annotations/CalibrationWindow.h"
#include "annotations/CalibrationWizard.h"
#include "app/AppActive.h"
#include "app/AppCommands.h"
#include "app/AppFrames.h"
#include "app/AppModes.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "platform/DialogService.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

namespace
{

constexpr UINT kCalibrateCommand = 33112;

class CCalibrationShortcutsTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        AppModes().SetCursorMode(0);
        CImagePanel* panel = ShownImageView();
        ASSERT_NE(panel, nullptr);
        AppActive().SetActivePanel(panel, FALSE);
        m_tile = panel->GetCurrentTile();
    }

    void TearDown() override
    {
        if (AppModes().m_toolMode != 0)
            AppModes().SetCursorMode(0);
        Settle();
        CServedStudyScreenTest::TearDown();
    }

    // Opens the calibration tool's window with its image fitted or at an explicit 1:1.
    void OpenWindow(bool fitted)
    {
        AppModes().SelectAnnotationTool(12);
        Settle();
        m_window = CImageCalibrationDialog::GetOpen();
        ASSERT_NE(m_window, nullptr);
        m_window->OnCommand(fitted ? int(CImageCalibrationDialog::kFitToWindow)
                                   : int(CImageCalibrationDialog::kOneToOne));
    }

    bool Checked(int button) const { return m_window->GetButton(button)->isChecked(); }

    CImageTile* m_tile = nullptr;
    CImageCalibrationDialog* m_window = nullptr;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CCalibrationShortcutsTest, TheWizardsRulerAnswersLeaveTheCalibrationToolChosen)
{
    const struct {
        int answer;
        int toolBefore; // 0 with the magnifier as the mouse mode
        int toolAfter;
        int cursorAfter;
    } cases[] = {
        { int(CCalibrationWizard::kAddRulers), 0, 12, 0 },
        { int(CCalibrationWizard::kClear), 0, 12, 0 },
        // Chosen again while in use, it stays chosen.
        { int(CCalibrationWizard::kAddRulers), 12, 12, 0 },
        { int(CCalibrationWizard::kCancel), 0, 0, 1 },
        { int(CCalibrationWizard::kFinish), 0, 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << " with tool " << c.toolBefore);
        AppModes().SetCursorMode(c.toolBefore == 0 ? 1 : 0);
        if (c.toolBefore != 0)
            AppModes().SelectAnnotationTool(c.toolBefore);
        AppActive().SetActivePanel(m_tile->GetPanel(), FALSE);
        const int asked = m_dialogs.DialogCount();
        m_dialogs.AnswerDialog(c.answer);
        EXPECT_TRUE(AppFrames().OnCmdMsg(kCalibrateCommand, nullptr));
        EXPECT_EQ(m_dialogs.DialogCount(), asked + 1);
        EXPECT_EQ(AppModes().m_toolMode, c.toolAfter);
        EXPECT_EQ(AppFrames().m_cursorMode, c.cursorAfter);
        EXPECT_EQ(CImageCalibrationDialog::GetOpen() != nullptr, c.toolAfter == 12);
        AppModes().SetCursorMode(0);
        Settle();
    }
}

TEST_F(CCalibrationShortcutsTest, ModeStepsOfTheWindowSkipMovingAFittedImage)
{
    // Steps through the calibration tool's sub-modes: 0 none, 1 move the image, 2 set by hand.
    const struct {
        bool fitted;
        int from;
        int count;
        int to;
    } cases[] = {
        { false, 0, 1, 1 },
        { true, 0, 1, 2 },
        { false, 1, 1, 2 },
        { false, 2, 1, 0 },
        { false, 0, -1, 2 },
        { false, 1, -1, 0 },
        { false, 2, -1, 1 },
        { true, 2, -1, 0 },
        { false, 0, 2, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            testing::Message() << (c.fitted ? "fitted " : "1:1 ") << c.from << " by " << c.count);
        ASSERT_NO_FATAL_FAILURE(OpenWindow(c.fitted));
        AppCommands().SetCalibrationDialogTool(c.from);
        AppFrames().StepCursorMode(c.count);
        EXPECT_EQ(AppModes().m_calibrationStep, c.to);
        EXPECT_EQ(Checked(CImageCalibrationDialog::kMoveImage), c.to == 1);
        EXPECT_EQ(Checked(CImageCalibrationDialog::kSetManually), c.to == 2);
        AppModes().SetCursorMode(0);
        Settle();
    }
}

TEST_F(CCalibrationShortcutsTest, WithoutTheWindowNoSubModeIsKept)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false));
    AppCommands().SetCalibrationDialogTool(2);
    EXPECT_EQ(AppModes().m_calibrationStep, 2);
    AppCommands().CloseCalibrationDialog();
    EXPECT_EQ(CImageCalibrationDialog::GetOpen(), nullptr);
    EXPECT_EQ(AppModes().m_toolMode, 12);
    AppCommands().SetCalibrationDialogTool(2);
    EXPECT_EQ(AppModes().m_calibrationStep, 0);
    // Closing again finds nothing to close.
    AppCommands().CloseCalibrationDialog();
    Settle();
}

TEST_F(CCalibrationShortcutsTest, ClosingTheStudyTakesTheWindowAndItsImageAlong)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindow(false));
    ASSERT_NE(m_window->GetPanelTile(), nullptr);
    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    EXPECT_EQ(CImageCalibrationDialog::GetOpen(), nullptr);
    // The window is gone before the images it showed were freed, not at some later turn.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<CImageCalibrationDialog*>(widget), nullptr);
    Settle();
}
