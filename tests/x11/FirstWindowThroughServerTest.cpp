// The program started for the first time, with no placement saved, shows its frame within the
// screen's work area, title bar and all, bare and under a window manager that decorates it.
#include "SampleProgram.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace
{

using namespace x11test;

class CFirstWindowThroughServerTest : public CProgramOnScreenTest
{
protected:
    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        CProgramOnScreenTest::TearDown();
    }

    QProcess m_program;
    CXTestInput m_input;
};

TEST_F(CFirstWindowThroughServerTest, TheFirstFrameFillsTheWorkAreaWithItsTitleBarOnScreen)
{
    m_run->Start(m_program, ProgramPath(), {});
    ASSERT_TRUE(m_program.waitForStarted(30000));
    const std::uint32_t frame = WaitForFrame(m_program);
    ASSERT_NE(frame, 0u) << "the program showed no frame";
    const QRect work = m_screen.WorkArea();
    ASSERT_FALSE(work.isEmpty());
    // A window manager decorates the frame after it is mapped: the frame, decorations and all,
    // then fills the work area, the program's window inside it.
    QRect outer, inner;
    const bool fits = WaitUntil(
        [&] {
            outer = m_screen.Geometry(m_screen.TopLevelOf(frame));
            inner = m_screen.Geometry(frame);
            return outer == work && outer.contains(inner);
        },
        30);
    EXPECT_TRUE(fits) << "work area " << work.x() << "," << work.y() << " " << work.width() << "x"
                      << work.height() << "; frame " << outer.x() << "," << outer.y() << " "
                      << outer.width() << "x" << outer.height() << "; window " << inner.x() << ","
                      << inner.y() << " " << inner.width() << "x" << inner.height();
    KeepShot(m_screen.Grab(work), "first-window");
    ASSERT_TRUE(m_screen.Focus(frame));
    ASSERT_TRUE(m_input.Key("ctrl+q"));
    EXPECT_EQ(ExitStatusOf(m_program, 30), 0);
}

} // namespace
