// A mouse move over a 512 x 512 16-bit tile shown 1:1, through the application's input filter
// and the tile view's own handler, the repaint and the idle pass that follow, with no plug-in
// and with ten plug-ins that hook pre-translation and idle time (goal: at most 1.10 times the
// time without them).
#include "OffscreenMain.h"
#include "ShownTile.h"
#include "TimeKeepingReporter.h"
#include "app/AppLife.h"
#include "app/AppModes.h"
#include "app/AppPlugins.h"
#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "plugins/PluginManager.h"
#include "tests/viewer/PanelTestStudy.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{

constexpr int kPlugins = 10;

// Ten copies of the test plug-in, each a library of its own in a private folder.
struct TenPlugins {
    // The process id keeps two runs at the same time out of each other's folder. The initializer
    // runs before the constructor body, which already needs the path.
    std::string folder
        = (std::filesystem::temp_directory_path() / ("qbbench-" + std::to_string(getpid())))
              .string();
    TenPlugins()
    {
        std::filesystem::create_directories(folder);
        // Replaces the mode rather than adding to it, so group and others lose all access before a
        // library is copied in.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        AppPlugins().m_pPluginManager = std::make_unique<CPluginManager>();
        for (int i = 0; i < kPlugins; ++i) {
            const std::string copy = folder + "/plugin" + std::to_string(i) + ".so";
            // A separate file for each load, because the dynamic loader hands back the module it
            // already holds when the same file is opened again. copy_file throws if the target
            // exists.
            std::filesystem::copy_file(QB_BENCH_PLUGIN, copy);
            AppPlugins().m_pPluginManager->LoadPluginByPath(copy, TRUE);
        }
    }
    ~TenPlugins()
    {
        // The manager goes before the folder, so the library files are still on disk while it is
        // torn down.
        AppPlugins().m_pPluginManager.reset();
        std::filesystem::remove_all(folder);
    }
};

void Move(benchmark::State& state, bool plugins)
{
    AppModes().SetCursorMode(0);
    AppModes().InstallInputFilter();
    // Declared ahead of the tile and so destroyed after it: the view is gone before the manager is
    // reset. Stays null in the run without plug-ins.
    std::unique_ptr<TenPlugins> loaded;
    if (plugins) {
        loaded = std::make_unique<TenPlugins>();
        // With fewer modules, or none hooking pre-translation, the run would time less than the
        // ratio claims.
        if (AppPlugins().m_pPluginManager->Modules().size() != std::size_t(kPlugins)
            || !AppPlugins().m_pPluginManager->HasPreTranslation()) {
            state.SkipWithError("the plug-ins did not load");
            return;
        }
    }
    ShownTile shown;
    shown.view.show();
    QWindow* window = shown.view.windowHandle();
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 40;
        // Sweeps x from 200 to 220 and back, one pixel an iteration: step 19 gives 219, 20 gives
        // 220, 21 gives 219, 39 gives 201. No two successive moves share a position.
        const QPointF at(200 + (step < 20 ? step : 40 - step), 200);
        QMouseEvent move(QEvent::MouseMove, at, shown.view.mapToGlobal(at), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        // Sent to the window rather than the widget, so Qt's own dispatch to the view is timed
        // too. Delivery is synchronous, so the event can live on the stack.
        QApplication::sendEvent(window, &move);
        shown.Render();
        AppLife().OnIdle(0);
        benchmark::DoNotOptimize(shown.backing.constBits());
    }
}

void BM_MoveWithoutPlugins(benchmark::State& state)
{
    Move(state, false);
}

void BM_MoveWithTenPlugins(benchmark::State& state)
{
    Move(state, true);
}

BENCHMARK(BM_MoveWithoutPlugins)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveWithTenPlugins)->Unit(benchmark::kMicrosecond);

class CPluginReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        const double without = Time("BM_MoveWithoutPlugins");
        const double with = Time("BM_MoveWithTenPlugins");
        // Prints nothing unless both times are positive, which also keeps the division valid. As
        // an example, 11 us against 10 us prints 1.100.
        if (without > 0 && with > 0)
            std::printf("\nMove with ten plug-ins / without (goal: at most 1.10): %.3f  "
                        "(%.1f us / %.1f us)\n",
                with / without, with, without);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CPluginReporter>(argc, argv);
}
