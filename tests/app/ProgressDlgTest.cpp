/*
 * Checks a progress dialog's step counting: the percentage follows from the step and the number of
 * steps alone, while the dialog object keeps step, text and window together. Create has to come
 * first; calls made before it must change nothing. Reset takes the percentage back to zero.
 */
#include "app/ProgressDlg.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

TEST(CProgressDlgTest, PercentIsFlooredAndCapped)
{
    struct Case {
        DWORD step, steps;
        int percent;
    };
    // 2 of 3 is 66.67 and must give 66. The pairs near 0xFFFFFFFF come out right only if step
    // times 100 does not overflow 32 bits, and zero steps must give 100 rather than divide by
    // zero.
    const Case cases[] = {
        {0, 3, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {7, 3, 100},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100}, {0xFFFFFFFEu, 0xFFFFFFFFu, 99}, {1, 0, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CProgressDlg::Percent(c.step, c.steps), c.percent) << c.step << "/" << c.steps;
}

TEST(CProgressDlgTest, NoStepsCountAsOneSoCompleteShowsAll)
{
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.Create("Clearing", 0));
    EXPECT_EQ(dialog.GetSteps(), 1u);
    dialog.Complete();
    EXPECT_EQ(dialog.GetPercent(), 100);
}

TEST(CProgressDlgTest, SteppingPastTheEndStaysAtAll)
{
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.Create("", 4));
    dialog.ShowCentered();
    dialog.StepBy(1);
    EXPECT_EQ(dialog.GetPercent(), 25);
    dialog.StepBy(10);
    // The step itself is not capped: 1 + 10 is kept as 11 of 4, and only the percentage stops at
    // 100.
    EXPECT_EQ(dialog.GetStep(), 11u);
    EXPECT_EQ(dialog.GetPercent(), 100);
    dialog.Reset();
    EXPECT_EQ(dialog.GetPercent(), 0);
    dialog.SetText("Stop Prefetching");
    EXPECT_EQ(dialog.GetText(), "Stop Prefetching");
    dialog.Hide();
}

TEST(CProgressDlgTest, BeforeCreateNothingHappensAndStepsAreNotCounted)
{
    CProgressDlg dialog;
    dialog.ShowCentered();
    dialog.StepBy(3);
    dialog.SetText("x");
    dialog.Hide();
    EXPECT_FALSE(dialog.HasWindow());
    EXPECT_EQ(dialog.GetStep(), 0u);
    EXPECT_EQ(dialog.GetPercent(), 0);
}

} // namespace
