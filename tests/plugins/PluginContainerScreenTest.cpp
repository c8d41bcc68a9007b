// On a real X server: right clicks given through the server's input queue to a plug-in's window
// cycle its cell through red, green and teal, as the screen shows it.
#include "PluginTestSupport.h"

#include "x11/X11Screen.h"
#include "x11/XTestInput.h"

#include "app/AppFrames.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppPlugins.h"
#include "app/MonitorInfo.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "plugins/PluginContainer.h"
#include "viewer/GridPage.h"
#include "viewer/PageCell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>

#include <functional>

namespace
{

void Spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The colour at the middle of the area, as the screen shows it (0xRRGGBB).
QRgb ShownColour(CX11Screen& screen, const QRect& area)
{
    const QImage grab = screen.Grab(area);
    return grab.isNull() ? 0 : grab.pixel(grab.width() / 2, grab.height() / 2) & 0xFFFFFF;
}

} // namespace

using CPluginContainerScreenTest = CInstalledPluginManager;

TEST_F(CPluginContainerScreenTest, RightClicksCycleTheCellsColourOnScreen)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X server";
    CX11Screen screen;
    CXTestInput input;
    ASSERT_TRUE(screen.IsOpen() && input.IsOpen());
    CQBMainFrm* frame = nullptr;
    CGridPage* page = MakeFirstFramePage(2, 1, FALSE, &frame);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    CPluginContainer* made = CreatePluginContainerInCell(page->GetCells()[0], "test.full", "x");
    ASSERT_NE(made, nullptr);
    frame->show();
    frame->raise();
    Spin(300);
    QWidget* window = made->GetWindow();
    ASSERT_TRUE(window->isVisible());
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QPoint middle = area.center();
    // The plug-in's window lies over the container and lets its clicks through.
    ASSERT_EQ(QApplication::widgetAt(middle), made->GetPluginWindow());
    EXPECT_EQ(ShownColour(screen, area), 0xAA0000u) << "red first";
    // The release brings up the frame's context menu, which this test leaves unchosen.
    int menus = 0;
    CQBMainFrm::SetPopupTracker([&menus](QMenu&, const QPoint&) -> QAction* {
        ++menus;
        return nullptr;
    });
    for (QRgb expected : { 0x00AA00u, 0x00AAAAu, 0xAA0000u }) {
        ASSERT_TRUE(input.Click(middle, 3));
        Spin(150);
        EXPECT_EQ(ShownColour(screen, area), expected);
    }
    CQBMainFrm::SetPopupTracker(nullptr);
    EXPECT_EQ(menus, 3);
    AppPlugins().CloseOpenedPlugins();
    AppMainFrames().CloseAllStudies();
    AppMainFrames().m_testScreens.clear();
}

// A key goes first to the frame's own keys and accelerators, and only what they leave to the
// plug-ins: pad plus, which steps the mouse mode, never reaches a plug-in that would take it;
// a key the frame leaves does.
TEST_F(CPluginContainerScreenTest, AKeyTheFrameTakesNeverReachesThePlugins)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X server";
    CX11Screen screen;
    CXTestInput input;
    ASSERT_TRUE(screen.IsOpen() && input.IsOpen());
    CQBMainFrm* frame = nullptr;
    ASSERT_NE(MakeFirstFramePage(1, 1, FALSE, &frame), nullptr);
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    AppModes().InstallInputFilter();
    frame->show();
    frame->raise();
    frame->activateWindow();
    const QRect area(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    ASSERT_TRUE(input.Click(area.center()));
    auto settle = [](const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == frame; }));
    TestPluginState& state = PluginState("test.full");
    state.swallowKey = 0x6B; // VK_ADD
    AppFrames().m_noDrag = TRUE;
    const int steps = AppFrames().m_cursorModeSteps;
    ASSERT_TRUE(input.Key("KP_Add"));
    EXPECT_TRUE(settle([&] { return AppFrames().m_cursorModeSteps == steps + 1; }))
        << "the plug-in took the frame's key";
    const int seen = state.preTranslated;
    ASSERT_TRUE(input.Key("b"));
    EXPECT_TRUE(settle([&] { return state.preTranslated >= seen + 2; }))
        << "a key the frame leaves reaches the plug-in";
    EXPECT_NE(state.lastPreTranslated, 0u);
    state.swallowKey = 0;
    AppPlugins().CloseOpenedPlugins();
    AppMainFrames().CloseAllStudies();
    AppMainFrames().m_testScreens.clear();
}
