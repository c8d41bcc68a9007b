// The thumbnail pane with a study of 40 series of 300 images, offscreen:
//  - laying out and painting the pane (goal: one 60 Hz frame);
//  - one scroll step of the pane, repainted (goal: one 60 Hz frame);
//  - what an arriving image repaints: only its progress strips (counted in pixels).
#include "OffscreenMain.h"
#include "ThumbPane.h"
#include "TimeKeepingReporter.h"
#include "app/AppLayouts.h"
#include "frames/StudyPanel.h"
#include "frames/ThumbContainer.h"
#include "tests/viewer/PanelTestStudy.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <QRegion>
#include <QScrollBar>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// About 16,667 microseconds, the unit in which the benchmarks below report.
constexpr double kFrameTimeUs = 1e6 / 60.0;

// The pane listing a study of 40 series of 300 images.
class CPane : public CThumbPane
{
public:
    CPane()
        : CThumbPane("1.2.840.77", std::vector<int>(40, 300))
    {
    }
};

void BM_LayoutAndPaintThePane(benchmark::State& state)
{
    CPane pane;
    CThumbPanel* panel = pane.Panel();
    // Returning before the loop is allowed once SkipWithError has been called; the run is then
    // reported as an error instead of a time.
    if (!panel) {
        state.SkipWithError("no thumbnail panel");
        return;
    }
    for (auto _ : state) {
        panel->LayoutItems(FALSE);
        // grab() renders the viewport into a pixmap at once, so painting falls inside the
        // iteration without an event loop having to deliver it.
        benchmark::DoNotOptimize(panel->viewport()->grab());
    }
    state.counters["thumbnails"] = static_cast<double>(panel->GetItems().size());
}

void BM_ScrollStepOfThePane(benchmark::State& state)
{
    CPane pane;
    CThumbPanel* panel = pane.Panel();
    if (!panel) {
        state.SkipWithError("no thumbnail panel");
        return;
    }
    QScrollBar* bar = panel->verticalScrollBar();
    int direction = 1;
    for (auto _ : state) {
        // The direction turns before a step would pass either end. With a step of 20 and a maximum
        // of 1000, a bar at 990 would reach 1010, so it goes back to 970. Without this the bar
        // would stop at its end and later iterations would repaint an unmoved pane.
        if (bar->value() + direction * bar->singleStep() > bar->maximum()
            || bar->value() + direction * bar->singleStep() < 0)
            direction = -direction;
        bar->triggerAction(direction > 0 ? QAbstractSlider::SliderSingleStepAdd
                                         : QAbstractSlider::SliderSingleStepSub);
        benchmark::DoNotOptimize(panel->viewport()->grab());
    }
    // A range of 0 shows that the pane had nothing to scroll, so the time is then for repainting
    // alone.
    state.counters["range"] = bar->maximum();
}

void BM_RepaintOfAnArrivingImage(benchmark::State& state)
{
    CPane pane;
    CThumbPanel* panel = pane.Panel();
    if (!panel) {
        state.SkipWithError("no thumbnail panel");
        return;
    }
    CDcvImage* image = pane.FirstImage();
    QRegion strips;
    for (auto _ : state) {
        // Starting from an empty region makes the pixel count after the loop describe one arriving
        // image, not a union over the iterations.
        strips = QRegion();
        panel->GetStudyRegion(image, strips, TRUE);
        // No grab() follows here, unlike in the two benchmarks above: the work measured is finding
        // the strips and invalidating them.
        panel->InvalidateRegion(strips);
    }
    long long pixels = 0;
    // The rectangles of a QRegion do not overlap, so adding their areas counts each pixel once:
    // two strips of 100 x 4 give 800.
    for (const QRect& r : strips)
        pixels += static_cast<long long>(r.width()) * r.height();
    state.counters["strip pixels"] = static_cast<double>(pixels);
    state.counters["pane pixels"]
        = static_cast<double>(panel->viewport()->width()) * panel->viewport()->height();
}

BENCHMARK(BM_LayoutAndPaintThePane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollStepOfThePane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintOfAnArrivingImage)->Unit(benchmark::kMicrosecond);

class CGoalReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        std::printf("\nGoals (ratio at least 1.0):\n");
        // The names must match the benchmark functions, because Time() is asked by name. The
        // arriving-image benchmark is left out, as it is judged by pixels.
        const struct {
            const char* name;
            const char* text;
        } goals[] = {
            { "BM_LayoutAndPaintThePane", "60 Hz frame / layout and paint" },
            { "BM_ScrollStepOfThePane", "60 Hz frame / scroll step     " },
        };
        for (const auto& goal : goals) {
            const double us = Time(goal.name);
            // A benchmark without a positive time gets no line, which also avoids dividing by
            // zero. A time of 8,333 us prints a ratio of 2.00.
            if (us > 0)
                std::printf("  %s %6.2f  (%.0f us)\n", goal.text, kFrameTimeUs / us, us);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CGoalReporter>(argc, argv);
}
