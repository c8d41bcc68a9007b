// The calibration tool's window over the sample study as the stand-in server serves it: its
// own panel of the active image, the zoom menu's check, and the wizard's endings that keep or
// close the window (the wizard answered by script).
#include "support/ServedStudyScreen.h"

#include "annotations/CalibrationWindow.h"
#include "annotations/CalibrationWizard.h"
#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppModes.h"
#include "app/AppViews.h"
#include "platform/DialogService.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>

namespace
{

// Drives the calibration window over a served study. SetUp makes the shown panel active, keeps its
// tile for comparison and selects tool 12, which opens the window; the tests then send it commands
// through OnCommand. Answers to the wizard are scripted in m_dialogs before the command that
// raises it. Results are read from the window, from AppModes() and from GetOpen(), which gives
// null once the window has closed, so m_window is not to be used after that.
class CCalibrationWindowTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        // A failed ASSERT inside the helper leaves only the helper; this wrapper is what stops
        // SetUp from going on without a study.
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        AppModes().SetCursorMode(0);
        CImagePanel* panel = ShownImageView();
        ASSERT_NE(panel, nullptr);
        AppActive().SetActivePanel(panel, FALSE);
        m_tile = panel->GetCurrentTile();
        AppModes().SelectAnnotationTool(12);
        Settle();
        m_window = CImageCalibrationDialog::GetOpen();
        ASSERT_NE(m_window, nullptr);
    }

    void TearDown() override
    {
        // Hands the running mode back instead of 0, relying on a second selection of the same tool
        // to end it. With mode 0 there is no tool to end.
        if (AppModes().m_toolMode != 0)
            AppModes().SelectAnnotationTool(AppModes().m_toolMode);
        Settle();
        CServedStudyScreenTest::TearDown();
    }

    // Compares the whole text, mnemonic ampersand included, among the menu's direct actions only;
    // null when nothing matches.
    QAction* Item(const QString& text) const
    {
        for (QAction* action : m_window->GetMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    CImageTile* m_tile = nullptr;
    CImageCalibrationDialog* m_window = nullptr;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CCalibrationWindowTest, ItShowsTheActiveImageInItsOwnPanel)
{
    ASSERT_NE(m_window->GetPanel(), nullptr);
    ASSERT_NE(m_window->GetPanelTile(), nullptr);
    // The panels differ but the image is shared, so the window shows the image itself and not a
    // copy of it.
    EXPECT_NE(m_window->GetPanel(), m_tile->GetPanel());
    EXPECT_EQ(m_window->GetPanelTile()->GetImage(), m_tile->GetImage());
    // Leaving the tool closes it.
    AppModes().SelectAnnotationTool(1);
    EXPECT_EQ(CImageCalibrationDialog::GetOpen(), nullptr);
}

TEST_F(CCalibrationWindowTest, WhileOpenItIsOneOfTheProgramsWindows)
{
    EXPECT_TRUE(AppCards().IsProgramWindow(m_window));
    // Another dialog over the same parent is not.
    QDialog other(m_window->parentWidget());
    EXPECT_FALSE(AppCards().IsProgramWindow(&other));
}

TEST_F(CCalibrationWindowTest, TheZoomMenuChecksTheItemOfTheTileFactorExactly)
{
    m_window->OnCommand(32836); // "1 : 3"
    CImageTile* tile = m_window->GetPanelTile();
    ASSERT_NE(tile, nullptr);
    // Only the lowest bit matters here: modes 1 and 3 pass, 0 and 2 do not.
    EXPECT_EQ(tile->m_zoomMode & 1, 1);
    m_window->UpdateMenu();
    EXPECT_EQ(m_window->GetCheckedItem(), 32836);
    ASSERT_NE(Item("1 : 3"), nullptr);
    EXPECT_TRUE(Item("1 : 3")->isChecked());
    // The "&Move image" button works on an explicit zoom only.
    EXPECT_TRUE(m_window->GetButton(CImageCalibrationDialog::kMoveImage)->isEnabled());

    // 0.3 is near 1 : 3 (about 0.333) but not equal to it. A lookup that took the nearest item
    // would still report 32836 instead of 0.
    m_window->GetPanel()->MoveImgZoomFactor(1, 0.3, 0.3, TRUE, FALSE, FALSE);
    m_window->UpdateMenu();
    EXPECT_EQ(m_window->GetCheckedItem(), 0);
    for (QAction* action : m_window->GetMenu()->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();

    m_window->OnCommand(CImageCalibrationDialog::kFitToWindow);
    m_window->UpdateMenu();
    EXPECT_TRUE(Item("Fit to &window")->isChecked());
    m_window->UpdateToolButtons();
    EXPECT_FALSE(m_window->GetButton(CImageCalibrationDialog::kMoveImage)->isEnabled());
}

TEST_F(CCalibrationWindowTest, AddingRulersKeepsTheWindowAndFinishClosesIt)
{
    // The answer must be in place first: the wizard is raised and answered before OnCommand
    // returns, as the count read right after it shows.
    m_dialogs.AnswerDialog(int(CCalibrationWizard::kAddRulers));
    m_window->OnCommand(CImageCalibrationDialog::kEvaluate);
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
    EXPECT_EQ(CImageCalibrationDialog::GetOpen(), m_window);
    EXPECT_EQ(AppModes().m_toolMode, 12);

    m_dialogs.AnswerDialog(int(CCalibrationWizard::kFinish));
    m_window->OnCommand(CImageCalibrationDialog::kEvaluate);
    // The count runs on over the whole test, so the second wizard makes it 2.
    EXPECT_EQ(m_dialogs.DialogCount(), 2);
    EXPECT_EQ(CImageCalibrationDialog::GetOpen(), nullptr);
    EXPECT_NE(AppModes().m_toolMode, 12);
    Settle();
}

TEST_F(CCalibrationWindowTest, MoveImageAndSetManuallyToggleTheirSteps)
{
    // An explicit zoom comes first because the move button is disabled without one.
    m_window->OnCommand(32838); // "1 : 1"
    m_window->OnCommand(CImageCalibrationDialog::kMoveImage);
    EXPECT_EQ(AppModes().m_calibrationStep, 1);
    EXPECT_TRUE(m_window->GetButton(CImageCalibrationDialog::kMoveImage)->isChecked());
    m_window->OnCommand(CImageCalibrationDialog::kSetManually);
    EXPECT_EQ(AppModes().m_calibrationStep, 2);
    EXPECT_FALSE(m_window->GetButton(CImageCalibrationDialog::kMoveImage)->isChecked());
    EXPECT_TRUE(m_window->GetButton(CImageCalibrationDialog::kSetManually)->isChecked());
    // The same command again ends its own step and returns to 0, while a different one switched
    // straight from step 1 to step 2.
    m_window->OnCommand(CImageCalibrationDialog::kSetManually);
    EXPECT_EQ(AppModes().m_calibrationStep, 0);
}
