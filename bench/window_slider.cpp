// Dragging the window slider of the window/level bar over one 512 x 512 16-bit tile: each step
// goes from the slider through the bar to the tile's panel, then the tile view paints. The time
// of a step is printed as a ratio to one 60 Hz frame (goal: at least 1.0), and the steps after
// which the tile did not show the slider's value are counted (goal: 0), as are the steps whose
// painted picture stayed the same although the window changed (goal: 0).
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "app/QBApp.h"
#include "data/MonoImage16.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/LightBar.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr int kFrame = 512;
constexpr double kFrameTimeUs = 1e6 / 60.0;
long g_behind = 0;
long g_unchanged = 0;

// A few pixels along the diagonal of the painted picture: enough to see the window change.
std::vector<QRgb> SamplePicture(const QImage& image)
{
    std::vector<QRgb> samples;
    for (int i = 8; i < kFrame; i += kFrame / 16)
        samples.push_back(image.pixel(i, i));
    return samples;
}

void BM_WindowSliderDrag(benchmark::State& state)
{
    auto source = tiletest::MakeRamp16(kFrame, kFrame);
    CImagePanel panel(3);
    auto* tile = new CImageTile;
    tile->SetImage(nullptr, &panel);
    tile->m_imageWidth = tile->m_imageHeight = kFrame;
    tile->m_roi = RECT { 0, 0, kFrame, kFrame };
    tile->SetSource(source.get());
    panel.AddTile(tile);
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
    std::vector<QRgb> last;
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
        std::vector<QRgb> samples = SamplePicture(backing);
        if (samples == last)
            ++g_unchanged;
        last.swap(samples);
    }
    panel.RemoveTile(tile);
    delete tile;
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
