// Dragging the window slider of the window/level bar over one 512 x 512 16-bit tile: each step
// goes from the slider through the bar to the tile's panel, then the tile view paints. The time
// of a step is printed as a ratio to one 60 Hz frame (goal: at least 1.0), and the steps after
// which the tile did not show the slider's value are counted (goal: 0), as are the steps whose
// painted picture stayed the same although the window changed (goal: 0).
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "data/DcvStudy.h"
#include "data/MonoImage16.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/LightBar.h"
#include "tests/data/DcvTestRecords.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{

constexpr int kFrame = 512;
constexpr double kFrameTimeUs = 1e6 / 60.0;
long g_behind = 0;
long g_unchanged = 0;

void BM_WindowSliderDrag(benchmark::State& state)
{
    // A filed 12-bit image with its pixels, as the loader leaves it: the tile's window table and
    // picture follow the window only for an image of a study.
    dcvtest::EnsureLocks();
    CDcvStudy study;
    study.Attach(nullptr, "slider");
    CImageRecord record = dcvtest::Slice("1.2.5.9", "1", 1);
    record.rows = record.columns = kFrame;
    CDcvImage* image = dcvtest::File(study, record);
    auto source = tiletest::MakeRamp16(kFrame, kFrame);
    if (!image || !source) {
        state.SkipWithError("no image");
        return;
    }
    source->m_progress1 = source->m_progress2 = 1; // every byte arrived
    image->SetPixelImage(source.get());
    CImagePanel panel(3);
    CImageTile* tile = panel.AddImage(image);
    if (!tile) {
        state.SkipWithError("no tile");
        return;
    }
    CTileView view;
    view.SetPanel(&panel);
    view.resize(kFrame, kFrame);
    view.m_laidOut = TRUE;
    view.SetTile(tile, FALSE);
    QImage backing(kFrame, kFrame, QImage::Format_RGB32);

    QMainWindow frame;
    CLightBarHolder holder;
    if (!holder.Create(&frame, kBarHorizontal, "Window/Level", CBRS_ALIGN_ANY, FALSE, "light")) {
        state.SkipWithError("no bar");
        return;
    }
    holder.SetTile(tile, TRUE);
    auto* bar = holder.GetLightBar();
    auto* slider = dynamic_cast<CT3Slider*>(bar->GetItem(1087));
    int position = 1;
    int step = 7;
    QImage last;
    for (auto _ : state) {
        position += step;
        if (position <= 1 || position >= bar->GetWindowMax() - 1)
            step = -step;
        slider->setSliderPosition(slider->MapPosition(position));
        if (tile->m_windowWidth != slider->GetPosition())
            ++g_behind;
        {
            QPainter dc(&backing);
            view.render(&dc);
        }
        // The whole picture is compared (a narrow window changes only a few pixels), untimed.
        state.PauseTiming();
        if (backing == last)
            ++g_unchanged;
        last = backing.copy();
        state.ResumeTiming();
    }
    // The renders still running end before the pixels go.
    while (tile->m_jobsInFlight.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    holder.SetTile(nullptr, TRUE);
    panel.RemoveTile(tile);
    delete tile;
    image->SetPixelImage(nullptr);
}

BENCHMARK(BM_WindowSliderDrag)->Unit(benchmark::kMicrosecond);

class CSliderReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        const double us = Time("BM_WindowSliderDrag");
        std::printf("\n60 Hz frame time / slider step time (goal 1.0): ");
        if (us > 0)
            std::printf("%.2f  (%.0f us)\n", kFrameTimeUs / us, us);
        else
            std::printf("not run\n");
        std::printf("steps after which the tile lagged the slider (goal 0): %ld\n", g_behind);
        std::printf("steps whose picture did not change (goal 0): %ld\n", g_unchanged);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CSliderReporter>(argc, argv);
}
