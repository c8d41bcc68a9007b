// One mouse move of a drag over a 512 x 512 16-bit tile shown 1:1, through the tile view's own
// move handler and the repaint that follows, printed as a ratio to one 60 Hz frame (goal: each
// at least 1.0): a pan, a window/level drag and a ruler drag. Then a tile repaint with the
// magic glass shown (factor 4, 200 x 200) against one without (goal: at most 1.5).
#include "OffscreenMain.h"
#include "ShownTile.h"
#include "TimeKeepingReporter.h"
#include "annotations/AnnotationList.h"
#include "app/AppModes.h"
#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "platform/DialogService.h"
#include "tests/viewer/PanelTestStudy.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/TileView.h"

#include <QDialog>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{

constexpr int kFrame = 512;
constexpr double kFrameTimeUs = 1e6 / 60.0;
constexpr UINT kLeft = 0x0001;
constexpr UINT kRight = 0x0002;

// Presses, then moves back and forth by one pixel, each move with its repaint.
void MoveStep(benchmark::State& state, UINT button)
{
    ShownTile shown;
    const POINT start { 200, 200 };
    if (button == kLeft)
        shown.view.OnLButtonDown(kLeft, start);
    else
        shown.view.OnRButtonDown(kRight, start);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 40;
        const POINT at { start.x + (step < 20 ? step : 40 - step), start.y };
        shown.view.OnMouseMove(button, at);
        shown.Render();
        benchmark::DoNotOptimize(shown.backing.constBits());
    }
    if (button == kLeft)
        shown.view.OnLButtonUp(0, start);
    else
        shown.view.OnRButtonUp(0, start);
    if (shown.view.GetDragState() != 0)
        state.SkipWithError("the drag did not end");
}

void BM_PanMove(benchmark::State& state)
{
    AppModes().SetCursorMode(0);
    MoveStep(state, kLeft);
}

void BM_WindowLevelMove(benchmark::State& state)
{
    AppModes().SetCursorMode(0);
    MoveStep(state, kRight);
}

void BM_RulerDragMove(benchmark::State& state)
{
    // The end of the drag may ask about the ruler; nobody is there to answer.
    CDialogService::SetScripts([](const CMessageBoxRequest&) { return IDNO; },
        [](QDialog&) { return int(QDialog::Rejected); });
    AppModes().SelectAnnotationTool(2);
    AppModes().m_cursorHolds = 1; // no frames to give a cursor to
    MoveStep(state, kLeft);
    AppModes().m_cursorHolds = 0;
    if (AppModes().m_toolMode != 0)
        AppModes().SelectAnnotationTool(AppModes().m_toolMode);
}

void Repaint(benchmark::State& state, bool glassShown)
{
    ShownTile shown;
    CMagnifierWindow glass;
    if (!glass.CreateWindow(kFrame)) {
        state.SkipWithError("no glass");
        return;
    }
    glass.SetZoom(4);
    glass.resize(200, 200);
    glass.move(shown.view.mapToGlobal(QPoint(156, 156)));
    QImage magnified(200, 200, QImage::Format_RGB32);
    for (auto _ : state) {
        shown.Render();
        if (glassShown) {
            // The repaint of the glass that follows every tile repaint, drawn from the tile.
            QPainter dc(&magnified);
            glass.DrawFrom(&dc, &shown.view, POINT { 256, 256 });
        }
        benchmark::DoNotOptimize(shown.backing.constBits());
    }
}

void BM_TileRepaint(benchmark::State& state)
{
    Repaint(state, false);
}

void BM_TileRepaintWithGlass(benchmark::State& state)
{
    Repaint(state, true);
}

BENCHMARK(BM_PanMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowLevelMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RulerDragMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileRepaintWithGlass)->Unit(benchmark::kMicrosecond);

class CTileMouseReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        std::printf("\n60 Hz frame time / move time (goal: each at least 1.0):\n");
        for (const char* name : { "BM_PanMove", "BM_WindowLevelMove", "BM_RulerDragMove" }) {
            const double us = Time(name);
            if (us > 0)
                std::printf("  %-20s %8.2f  (%.1f us)\n", name, kFrameTimeUs / us, us);
        }
        const double plain = Time("BM_TileRepaint");
        const double glass = Time("BM_TileRepaintWithGlass");
        if (plain > 0 && glass > 0)
            std::printf("\nRepaint with the glass / without (goal: at most 1.50): %.2f  "
                        "(%.0f us / %.0f us)\n",
                glass / plain, glass, plain);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CTileMouseReporter>(argc, argv);
}
