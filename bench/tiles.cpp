// Re-rendering tiles after a window/level change, end to end: a new window table, then the
// tile views paint into their widget's backing image.
//  - one 512 x 512 16-bit tile shown 1:1 in a 512 x 512 view;
//  - a 4 x 4 grid of such tiles in 256 x 256 views (minified: painted from their copies).
//  - the single tile again with its four corner texts drawn from their cache.
// Each time is printed as a ratio to one 60 Hz frame (goal: the single tile at least 3); the
// corner texts as what they add to the single tile (goal: at most 15%).
#include "LoadAverage.h"
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "data/DibSurface.h"
#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "server/JobScheduler.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/OverlayText.h"
#include "viewer/TagLayout.h"
#include "viewer/TileView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kFrame = 512;
constexpr double kFrameTimeUs = 1e6 / 60.0;

struct Grid {
    std::vector<tiletest::ImagePtr<CMonoImage16>> sources;
    std::unique_ptr<CImagePanel> panel;
    std::vector<std::unique_ptr<CTileView>> views;
    std::vector<std::unique_ptr<CWindowLut>> tables;
    QImage backing;

    Grid(int count, int view)
        : panel(new CImagePanel(3))
        , backing(view * (count > 1 ? 4 : 1), view * (count > 1 ? 4 : 1), QImage::Format_RGB32)
    {
        tables.resize(count);
        for (int i = 0; i < count; ++i) {
            sources.push_back(tiletest::MakeRamp16(kFrame, kFrame));
            auto* tile = new CImageTile;
            tile->SetImage(nullptr, panel.get());
            tile->m_imageWidth = tile->m_imageHeight = kFrame;
            tile->m_roi = RECT { 0, 0, kFrame, kFrame };
            tile->SetSource(sources.back().get());
            auto v = std::make_unique<CTileView>();
            v->SetPanel(panel.get());
            v->resize(view, view);
            v->m_laidOut = TRUE;
            v->SetTile(tile, FALSE);
            views.push_back(std::move(v));
        }
        // The copies of minified tiles are made once, before any window change.
        for (auto& v : views)
            while (v->GetTile()->m_jobsInFlight.load() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Grid()
    {
        for (auto& v : views)
            v->GetTile()->m_pWindowLut = nullptr;
    }

    void ChangeWindowAndRender(int width, int centre)
    {
        QPainter dc(&backing);
        const int side = views.front()->width();
        for (size_t i = 0; i < views.size(); ++i) {
            tables[i] = std::make_unique<CWindowLut>(0, 1, width, centre, FALSE, 16, 0, 8, 8);
            tables[i]->Build();
            CImageTile* tile = views[i]->GetTile();
            tile->m_pWindowLut = tables[i].get();
            tile->m_windowWidth = width;
            tile->m_windowCentre = centre;
            const QPoint at(int(i % 4) * side, int(i / 4) * side);
            views[i]->render(&dc, at);
        }
    }
};

void RunGrid(benchmark::State& state, int count, int view)
{
    Grid grid(count, view);
    int flip = 0;
    for (auto _ : state) {
        flip ^= 1;
        grid.ChangeWindowAndRender(flip ? 400 : 1500, flip ? 2000 : 1800);
        benchmark::DoNotOptimize(grid.backing.constBits());
    }
}

void BM_OneTileWindowChange(benchmark::State& state)
{
    RunGrid(state, 1, kFrame);
}

// Corner texts of the default layouts' shape (names, sizes, zoom and index lines), as texts so
// that the tile needs no image.
void InstallCornerLayouts()
{
    auto table = std::make_unique<CTagLayoutTable>();
    table->Reset();
    const char* texts[kTagPlaceCount] = {
        "0 80 2 14 Phantom^Sample3 2 9 QB-SAMPLE",
        "0 80 2 17 Synthetic phantom3 2 7 512*5123 2 2 CT",
        "0 80 2 5 1 : 13 2 4 none3 2 4 100%",
        "0 80 2 4 7/203 2 19 Phantom soft tissue",
        "0 120 2 9 Phantom^S",
    };
    for (int place = 0; place < kTagPlaceCount; ++place)
        table->At(0, place).Parse(texts[place]);
    CTagLayoutTable::InstallApplication(std::move(table));
}

void BM_OneTileWindowChangeWithCorners(benchmark::State& state)
{
    InstallCornerLayouts();
    Grid grid(1, kFrame);
    CImageTile* tile = grid.views.front()->GetTile();
    std::unique_ptr<COverlayText> corners(CreateOverlayText(tile));
    if (!corners) {
        state.SkipWithError("no corner texts");
        return;
    }
    int flip = 0;
    for (auto _ : state) {
        flip ^= 1;
        grid.ChangeWindowAndRender(flip ? 400 : 1500, flip ? 2000 : 1800);
        QPainter dc(&grid.backing);
        corners->Draw(&dc, kFrame, kFrame, 1.0, TRUE, TRUE);
        benchmark::DoNotOptimize(grid.backing.constBits());
    }
    corners.reset();
    CTagLayoutTable::InstallApplication(nullptr);
}

void BM_GridOf16WindowChange(benchmark::State& state)
{
    RunGrid(state, 16, 256);
}

BENCHMARK(BM_OneTileWindowChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridOf16WindowChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneTileWindowChangeWithCorners)->Unit(benchmark::kMicrosecond);

class CFrameRatioReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        PrintLoadAverage();
        std::printf("\n60 Hz frame time / re-render time (goal: one tile 3.0, grid 1.0):\n");
        for (const char* name : { "BM_OneTileWindowChange", "BM_GridOf16WindowChange" }) {
            const double us = Time(name);
            if (us > 0)
                std::printf("  %-26s %6.2f  (%.0f us)\n", name, kFrameTimeUs / us, us);
        }
        const double plain = Time("BM_OneTileWindowChange");
        const double corners = Time("BM_OneTileWindowChangeWithCorners");
        if (plain > 0 && corners > 0)
            std::printf("Corner texts add %.1f%% to the single tile (goal: at most 15%%)\n",
                (corners / plain - 1) * 100);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CFrameRatioReporter>(argc, argv);
}
