// Cine and mirrored commands on the user-interface thread, offscreen:
//  - cine at speed 10 (20 ms a frame) over 300 CT-sized 512 x 512 tiles in a 1 x 1 panel: the
//    frames shown and painted per second are counted (goal: at least 45, with never more than
//    one frame message waiting);
//  - FlipX on the first panel of a 4 x 4 grid whose cells are linked in one chain, with the
//    paired miniature set: the command reaches all 32 panels and their views are painted
//    (goal: within one 60 Hz frame).
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr int kSide = 512;
constexpr int kCineImages = 300;
constexpr double kFrameTimeUs = 1e6 / 60.0;
constexpr double kCineGoalFps = 45.0;

using Source = tiletest::ImagePtr<CMonoImage16>;

// A tile of a 512 x 512 16-bit image without a document behind it.
CImageTile* AddSourceTile(CImagePanel& panel, CMonoImage16* source)
{
    auto* tile = new CImageTile; // the panel deletes it
    tile->SetImage(nullptr, &panel);
    tile->m_imageWidth = tile->m_imageHeight = kSide;
    tile->m_roi = RECT { 0, 0, kSide, kSide };
    tile->SetSource(source);
    return tile;
}

void DetachSources(CImagePanel& panel)
{
    for (CImageTile* tile : panel.GetTiles())
        tile->m_pWindowLut = nullptr;
}

// Paints every tile view of the panel into the backing image.
void PaintViews(CImagePanel& panel, QImage& backing)
{
    QPainter dc(&backing);
    for (CTileView* view : panel.GetTileViews())
        view->render(&dc);
}

void BM_CineSpeed10Over300Images(benchmark::State& state)
{
    std::vector<Source> sources;
    for (int i = 0; i < kCineImages; ++i)
        sources.push_back(tiletest::MakeRamp16(kSide, kSide));
    QWidget host;
    host.resize(kSide, kSide);
    CImagePanel panel(3);
    for (Source& source : sources)
        AddSourceTile(panel, source.get());
    panel.CreateTileViews(&host);
    panel.LayoutTileViews(kSide, kSide);
    panel.ApplyCineSpeed(10, FALSE, FALSE);
    QImage backing(kSide, kSide, QImage::Format_RGB32);
    CPrivateMessages::Pump();

    int frames = 0;
    int backlog = 0;
    double seconds = 0;
    for (auto _ : state) {
        panel.StartCine();
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(1);
        int shown = panel.GetCurrentIndex();
        while (std::chrono::steady_clock::now() < end) {
            CPrivateMessages::Pump();
            backlog = std::max(backlog, panel.GetPendingFrames());
            if (panel.GetCurrentIndex() != shown) {
                shown = panel.GetCurrentIndex();
                PaintViews(panel, backing);
                ++frames;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        panel.StopCine();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        CPrivateMessages::Pump();
    }
    state.counters["fps"] = seconds > 0 ? frames / seconds : 0;
    state.counters["backlog"] = backlog;
    DetachSources(panel);
}

// A displayed page and its miniature, 4 x 4 cells linked in one chain, an image panel in each.
struct LinkedGrid {
    Source source = tiletest::MakeRamp16(kSide, kSide);
    CGridPageSetList registry;
    CGridPageSet displayed;
    CGridPageSet miniature;
    QWidget host;
    QImage backing { 1024, 1024, QImage::Format_RGB32 };
    std::vector<CImagePanel*> panels;

    LinkedGrid()
    {
        host.resize(1024, 1024);
        displayed.Create(1, TRUE);
        miniature.Create(1, FALSE);
        displayed.CreatePage(0, nullptr, RECT { 0, 0, 1024, 1024 }, 21, 2, 0, 0, 0, 0, nullptr, 0);
        miniature.CreatePage(0, nullptr, RECT { 0, 0, 256, 256 }, 3, 1, 0, 0, 0, 0, nullptr, 1);
        registry.AddTail(&displayed);
        registry.AddTail(&miniature);
        displayed.SetMirror(&miniature);
        displayed.GetPage(0)->ApplyGrid(4, 4);
        for (CGridPageSet* set : { &displayed, &miniature }) {
            for (CPageCell* cell : set->GetPage(0)->GetCells()) {
                auto* panel = new CImagePanel(set == &displayed ? 3 : 2);
                AddSourceTile(*panel, source.get());
                const RECT r = cell->GetEdgeRect();
                panel->CreateTileViews(&host);
                panel->LayoutTileViews(r.right - r.left, r.bottom - r.top);
                cell->SetPanel(panel);
                panels.push_back(panel);
            }
        }
        const std::vector<CPageCell*>& cells = displayed.GetPage(0)->GetCells();
        for (size_t i = 0; i + 1 < cells.size(); ++i)
            displayed.LinkCells(cells[i], cells[i + 1]);
    }
    ~LinkedGrid()
    {
        for (CImagePanel* panel : panels)
            DetachSources(*panel);
    }
};

void BM_FlipXOnALinkedGridWithItsMirror(benchmark::State& state)
{
    LinkedGrid grid;
    auto* first = dynamic_cast<CImagePanel*>(grid.displayed.FindCell(0, 0)->GetContent());
    for (auto _ : state) {
        first->FlipX(TRUE, TRUE, TRUE);
        for (CImagePanel* panel : grid.panels)
            PaintViews(*panel, grid.backing);
        benchmark::DoNotOptimize(grid.backing.constBits());
    }
}

BENCHMARK(BM_CineSpeed10Over300Images)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlipXOnALinkedGridWithItsMirror)->Unit(benchmark::kMicrosecond);

class CGoalReporter : public CTimeKeepingReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_name.function_name == "BM_CineSpeed10Over300Images")
                if (auto it = run.counters.find("fps"); it != run.counters.end())
                    m_fps = it->second.value;
        CTimeKeepingReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        std::printf("\nGoals (ratio at least 1.0):\n");
        std::printf("  cine frames per second / %.0f   %6.2f  (%.1f fps)\n", kCineGoalFps,
            m_fps / kCineGoalFps, m_fps);
        const double us = Time("BM_FlipXOnALinkedGridWithItsMirror");
        if (us > 0)
            std::printf(
                "  60 Hz frame / mirrored FlipX      %6.2f  (%.0f us)\n", kFrameTimeUs / us, us);
    }

private:
    double m_fps = 0;
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CGoalReporter>(argc, argv);
}
