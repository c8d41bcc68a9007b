#include <gtest/gtest.h>

#include <QApplication>

// The test harness itself: one application object on the offscreen platform.
TEST(Harness, ApplicationExistsOffscreen)
{
    ASSERT_NE(qApp, nullptr);
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_NE(qgetenv("QUORBEX_HOME"), QByteArray());
}
