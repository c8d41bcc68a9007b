// The system version tests answer as on the newest system they know, whether asked before or
// after the start-up's detection, and the detection is done once.
#include "platform/WindowsVersion.h"

#include <gtest/gtest.h>

TEST(WindowsVersionTest, AnswersAsTheNewestSystem)
{
    // Asked before any detection: the values are there already.
    EXPECT_EQ(GetWindowsVersionWord() >> 8, 10);
    for (int round = 0; round < 2; ++round) {
        DetectWindowsVersion();
        EXPECT_EQ(GetWindowsVersionWord(), 0x0A00);
        EXPECT_FALSE(IsWindows9x());
        EXPECT_TRUE(IsWindows4OrLater());
        EXPECT_TRUE(IsProcessVersion4OrLater());
        EXPECT_TRUE(IsWindowsNT4OrLater());
    }
}
