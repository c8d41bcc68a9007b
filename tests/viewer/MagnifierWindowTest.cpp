// The magic glass's stored factor and size, and the limits its monitors give it.
#include "viewer/MagnifierWindow.h"
#include "data/StudyHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <string>

namespace
{

TEST(CMagnifierWindow, StoredSettingsLoadWithinTheLimitsOrFallBackToTheDefaults)
{
    struct Case {
        const char* stored;
        double factor;
        int width;
        int height;
    };
    // Largest side 320 (two 1280 x 1024 monitors), smallest 64.
    const Case cases[] = {
        { "", 2, 200, 200 },
        { "0 3.500000 150 120", 3.5, 150, 120 },
        { "1 3.500000 150 120", 2, 200, 200 }, // another version
        { "0 3.500000 0 120", 2, 200, 200 }, // a size of zero
        { "0 3.500000 150 -5", 2, 200, 200 }, // a negative size
        { "0 3.5", 2, 200, 200 }, // too few values
        { "0 0.500000 150 120", 1, 150, 120 },
        { "0 50.000000 150 120", 20, 150, 120 },
        { "0 4.000000 1000 10", 4, 320, 64 },
    };
    CMagnifierWindow glass;
    double factor = 0;
    RECT rect {};
    for (const Case& c : cases) {
        StudyHost().WriteProfileString("General", "MagicZoom", c.stored);
        ASSERT_TRUE(glass.Create(&factor, &rect, 1280 / 4));
        EXPECT_EQ(glass.GetMaxSize(), 320);
        EXPECT_EQ(glass.GetMinSize(), 64);
        EXPECT_DOUBLE_EQ(factor, c.factor) << c.stored;
        EXPECT_EQ(rect.right - rect.left + 1, c.width) << c.stored;
        EXPECT_EQ(rect.bottom - rect.top + 1, c.height) << c.stored;
    }
    StudyHost().WriteProfileString("General", "MagicZoom", "");
}

TEST(CMagnifierWindow, FactorsTypedInTheSettingsAreClampedAndSavedWithTheSize)
{
    struct Case {
        double typed;
        double kept;
    };
    const Case cases[] = { { 0.5, 1 }, { 1, 1 }, { 2.5, 2.5 }, { 20, 20 }, { 50, 20 } };
    CMagnifierWindow glass;
    ASSERT_TRUE(glass.CreateWindow(320));
    for (const Case& c : cases) {
        glass.SetZoom(c.typed);
        EXPECT_DOUBLE_EQ(glass.GetFactor(), c.kept);
        // What was saved reads back as the same factor and window.
        double factor = 0;
        int width = 0;
        int height = 0;
        glass.LoadSettings(&factor, &width, &height);
        EXPECT_DOUBLE_EQ(factor, c.kept);
        EXPECT_EQ(width, glass.frameGeometry().width());
        EXPECT_EQ(height, glass.frameGeometry().height());
    }
    StudyHost().WriteProfileString("General", "MagicZoom", "");
}

TEST(CMagnifierWindow, ShowAndHideFollowTheStateAndTheWindow)
{
    CMagnifierWindow glass;
    ASSERT_TRUE(glass.CreateWindow(320));
    EXPECT_FALSE(glass.IsShown());
    glass.Show();
    EXPECT_TRUE(glass.IsShown());
    EXPECT_TRUE(glass.isVisible());
    glass.Hide();
    EXPECT_FALSE(glass.IsShown());
    EXPECT_FALSE(glass.isVisible());
}

// Sizing by the border where the window system does not: the held edges follow the mouse,
// the opposite ones stay, the sides stay within 64 and 320, and the size is what is saved.
TEST(CMagnifierWindow, ItsBorderSizesItWithinItsLimits)
{
    struct Case {
        const char* name;
        QPoint press; // in the 200 x 200 window
        QPoint moved;
        QRect after; // relative to the window's place before
    };
    const Case cases[] = {
        { "right edge", { 198, 100 }, { 30, 9 }, { 0, 0, 230, 200 } },
        { "bottom edge", { 100, 199 }, { -7, -50 }, { 0, 0, 200, 150 } },
        { "top-left corner", { 1, 2 }, { 20, 40 }, { 20, 40, 180, 160 } },
        { "left edge past the largest side", { 0, 100 }, { -300, 0 }, { -120, 0, 320, 200 } },
        { "top edge past the smallest side", { 100, 0 }, { 0, 190 }, { 0, 136, 200, 64 } },
        { "inside moves, not sizes", { 100, 100 }, { 10, 10 }, { 10, 10, 200, 200 } },
    };
    for (const Case& c : cases) {
        StudyHost().WriteProfileString("General", "MagicZoom", "0 2.000000 200 200");
        CMagnifierWindow glass;
        ASSERT_TRUE(glass.CreateWindow(320));
        glass.Show();
        const QRect before = glass.geometry();
        auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button,
                        Qt::MouseButtons held) {
            QMouseEvent event(type, local, glass.mapToGlobal(local), button, held, Qt::NoModifier);
            QApplication::sendEvent(&glass, &event);
        };
        const QPoint global = glass.mapToGlobal(c.press);
        send(QEvent::MouseButtonPress, c.press, Qt::LeftButton, Qt::LeftButton);
        // The move is given in screen terms: the glass may already have changed.
        const QPoint to = glass.mapFromGlobal(global + c.moved);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, glass.mapFromGlobal(global + c.moved), Qt::LeftButton,
            Qt::NoButton);
        EXPECT_FALSE(glass.IsSizing()) << c.name;
        EXPECT_EQ(glass.geometry(), c.after.translated(before.topLeft())) << c.name;
        double factor = 0;
        int width = 0;
        int height = 0;
        glass.LoadSettings(&factor, &width, &height);
        EXPECT_EQ(width, c.after.width()) << c.name;
        EXPECT_EQ(height, c.after.height()) << c.name;
        glass.Hide();
    }
    StudyHost().WriteProfileString("General", "MagicZoom", "");
}

} // namespace
