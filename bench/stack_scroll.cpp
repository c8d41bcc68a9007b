// Scrolling a stack of 1,000 CT images of 512 x 512 in a 2 x 2 grid of the main frame, the
// study served by the stand-in server and opened as a user opens it, every image filed first:
//  - the wheel: one notch at a time into each of the four panels in turn, each notch followed
//    by the event loop until the panel's view painted its new image;
//  - cine: the four panels playing at once at the fastest speed for two seconds.
// Printed: images shown per second (per panel for cine) and the longest event-loop turn, beside
// the most processor time one turn took (a loaded machine lengthens turns it does not cost; goal:
// 60 a second with no turn over 16.7 ms; cine's fastest speed waits 20 ms a frame, so its
// ceiling is 50 a second per panel and it is held to showing the frame of every tick), with
// the load average.
#include "ApplicationMain.h"
#include "BenchSupport.h"
#include "LargeStudy.h"
#include "LoadAverage.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppViews.h"
#include "data/CodecRegistration.h"
#include "data/DcvImage.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "support/StandinServerProcess.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kImages = 1000;
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.96.74";
constexpr double kGoalFps = 60.0;
constexpr double kGoalTurnMs = 1000.0 / 60.0;

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The served study, every image filed, shown in four panels of a 2 x 2 page.
struct CScrollStudy {
    CLargeStudy study { "qb-bench-scroll", kStudyUid, CLargeStudy::Kind::Slices, kImages };
    std::string root;
    CStandinServerProcess server;
    std::vector<CImagePanel*> panels;
    std::string failure;

    CScrollStudy()
    {
        if (!study.ok) {
            failure = "the study could not be written";
            return;
        }
        root = (std::filesystem::temp_directory_path()
            / ("qb-bench-scroll-run-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(root);
        CCodecRegistration::RegisterDecoders();
        AppJobs().CreateJobsAndCache(root + "/cache", 0, 2u << 30);
        AppMainFrames().m_testScreens
            = { { RECT { 0, 0, 1280, 1024 }, RECT { 0, 0, 1280, 1024 } } };
        const std::string studyFile = root + "/study.qbs";
        if (!AppMainFrames().CreateMainFrames(FALSE) || !server.Start(study.folder)
            || !server.WriteStudyFile(kStudyUid, studyFile)
            || !AppLife().OpenDocumentFile(studyFile.c_str())) {
            failure = "the study could not be opened";
            return;
        }
        if (!PumpUntil(
                [] { return AppMainFrames().m_pMasterFrame->GetStudyLoadedCount() > 0; }, 600)) {
            failure = "the study did not finish loading";
            return;
        }
        Settle();
        CImagePanel* shown = nullptr;
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            if (!shown && panel->GetTiles().size() >= size_t(kImages))
                shown = panel;
        CGridPage* page = shown ? shown->GetPage() : nullptr;
        if (!page) {
            failure = "no panel shows the stack";
            return;
        }
        // The series goes to every cell of a 2 x 2 page; the page rebuilds its cells.
        std::vector<CDcvImage*> images;
        for (CImageTile* tile : shown->GetTiles())
            images.push_back(tile->GetImage());
        if (!page->ApplyGrid(2, 2)) {
            failure = "the page did not take a 2 x 2 grid";
            return;
        }
        Settle();
        for (CPageCell* cell : page->GetCells()) {
            auto* panel = dynamic_cast<CImagePanel*>(cell->GetContent());
            if (!panel || panel->GetTiles().size() != images.size()) {
                panel = CImagePanel::CreateWithViewStates(page, nullptr, images, 0, 0);
                cell->ReplaceAndDeletePanel(panel, TRUE);
            }
        }
        Settle();
        for (CPageCell* cell : page->GetCells())
            if (auto* panel = dynamic_cast<CImagePanel*>(cell->GetContent()))
                panels.push_back(panel);
        if (panels.size() != 4) {
            failure = "the page shows " + std::to_string(panels.size()) + " panels, not 4";
            return;
        }
        // Every image's pixels are in before the clock runs.
        const bool filed = PumpUntil(
            [&] {
                for (CImageTile* tile : panels.front()->GetTiles())
                    if (!tile->GetImage() || !tile->GetImage()->HasFullImage())
                        return false;
                return true;
            },
            600);
        if (!filed && failure.empty())
            failure = "not every image was filed";
    }

    ~CScrollStudy()
    {
        for (CImagePanel* panel : panels)
            panel->StopCine();
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppJobs().DestroyJobsAndCache();
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

int PaintedRects(CImagePanel* panel)
{
    int painted = 0;
    for (CTileView* view : panel->GetTileViews())
        painted += view->m_paintedRects;
    return painted;
}

// Time the calling thread ran, in milliseconds: a turn longer than its own time waited for
// the processor (a loaded machine), not for our work.
double ThreadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest turn and the most processor time any one turn took.
struct CTurns {
    double longest = 0;
    double longestCpu = 0;

    void Add(double ms, double cpuMs)
    {
        longest = std::max(longest, ms);
        longestCpu = std::max(longestCpu, cpuMs);
    }
};

// One turn of the interface thread's loop: its private messages, then Qt's events (paints).
void Turn(CTurns& turns, double startedMs = 0, double startedCpuMs = 0)
{
    const auto start = Clock::now();
    const double cpu = ThreadCpuMs();
    CPrivateMessages::Pump();
    QApplication::processEvents();
    turns.Add(startedMs + MsBetween(start, Clock::now()), startedCpuMs + ThreadCpuMs() - cpu);
}

void BM_WheelThroughTheStackIn2x2(benchmark::State& state)
{
    CScrollStudy& s = Fixture<CScrollStudy>();
    if (!s.failure.empty()) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    int shown = 0;
    CTurns turns;
    double seconds = 0;
    int direction = -120; // a notch away from the user: the next image
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int notch = 0; notch < 200; ++notch) {
            CImagePanel* panel = s.panels[size_t(notch) % s.panels.size()];
            if (panel->GetCurrentIndex() >= kImages - 1)
                direction = 120;
            else if (panel->GetCurrentIndex() <= 0)
                direction = -120;
            const int before = panel->GetCurrentIndex();
            const int painted = PaintedRects(panel);
            const auto turnStart = Clock::now();
            const double turnCpu = ThreadCpuMs();
            QWidget* window = panel->GetWindow();
            const QPointF at(window->width() / 2.0, window->height() / 2.0);
            QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, direction),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(window, &wheel);
            Turn(turns, MsBetween(turnStart, Clock::now()), ThreadCpuMs() - turnCpu);
            // The image is shown once the view painted after the step.
            while (panel->GetCurrentIndex() != before && PaintedRects(panel) == painted)
                Turn(turns);
            if (panel->GetCurrentIndex() != before)
                ++shown;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["fps"] = seconds > 0 ? shown / seconds : 0;
    state.counters["longest_turn_ms"] = turns.longest;
    state.counters["longest_turn_cpu_ms"] = turns.longestCpu;
}

void BM_CineInFourPanels(benchmark::State& state)
{
    CScrollStudy& s = Fixture<CScrollStudy>();
    if (!s.failure.empty()) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    CTurns turns;
    double seconds = 0;
    int shown = 0;
    int backlog = 0;
    long long ticks = 0;
    for (auto _ : state) {
        std::vector<int> index;
        for (CImagePanel* panel : s.panels) {
            ticks -= panel->GetCineTicks();
            panel->ApplyCineSpeed(10, FALSE, FALSE);
            panel->StartCine();
            index.push_back(panel->GetCurrentIndex());
        }
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(2);
        while (Clock::now() < end) {
            Turn(turns);
            for (size_t i = 0; i < s.panels.size(); ++i) {
                backlog = std::max(backlog, s.panels[i]->GetPendingFrames());
                if (s.panels[i]->GetCurrentIndex() != index[i]) {
                    index[i] = s.panels[i]->GetCurrentIndex();
                    ++shown;
                }
            }
            // The loop sleeps until the next message, as the event loop waits.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        for (CImagePanel* panel : s.panels) {
            panel->StopCine();
            ticks += panel->GetCineTicks();
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        CTurns after;
        Turn(after);
    }
    const double panels = double(s.panels.size());
    state.counters["fps_per_panel"] = seconds > 0 ? shown / seconds / panels : 0;
    // Every tick of the cine threads should show its frame (1.0); ticks that came while the
    // last frame was not yet shown only raised the pending count.
    state.counters["shown_per_tick"] = ticks > 0 ? double(shown) / double(ticks) : 0;
    state.counters["longest_turn_ms"] = turns.longest;
    state.counters["longest_turn_cpu_ms"] = turns.longestCpu;
    state.counters["backlog"] = backlog;
}

BENCHMARK(BM_WheelThroughTheStackIn2x2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CineInFourPanels)->Unit(benchmark::kMillisecond)->Iterations(3);

class CScrollReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto value = [&](const char* name) {
                auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : it->second.value;
            };
            const std::string name = run.run_name.function_name;
            if (name == "BM_WheelThroughTheStackIn2x2") {
                m_wheelFps = value("fps");
                m_wheelTurn = value("longest_turn_ms");
                m_wheelTurnCpu = value("longest_turn_cpu_ms");
            } else if (name == "BM_CineInFourPanels") {
                m_cineFps = value("fps_per_panel");
                m_cineShownPerTick = value("shown_per_tick");
                m_cineTurn = value("longest_turn_ms");
                m_cineTurnCpu = value("longest_turn_cpu_ms");
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintGoals() const
    {
        std::printf("\n");
        PrintLoadAverage();
        std::printf("Goals (ratio at least 1.0):\n");
        std::printf("  wheel: images a second / %.0f      %6.2f  (%.1f a second)\n", kGoalFps,
            m_wheelFps / kGoalFps, m_wheelFps);
        std::printf("  wheel: 16.7 ms / longest turn      %6.2f  (%.1f ms; at most %.1f ms of processor "
                    "time in a turn)\n",
            m_wheelTurn > 0 ? kGoalTurnMs / m_wheelTurn : 0, m_wheelTurn, m_wheelTurnCpu);
        // The fastest cine speed waits 20 ms between ticks: 50 frames a second is its
        // ceiling, so cine is measured by the share of ticks that showed their frame.
        std::printf("  cine: frames shown per tick          %6.2f  (%.1f a second per panel; the "
                    "fastest speed ticks at most 50 a second, below the %.0f asked)\n",
            m_cineShownPerTick, m_cineFps, kGoalFps);
        std::printf("  cine: 16.7 ms / longest turn       %6.2f  (%.1f ms; at most %.1f ms of processor "
                    "time in a turn)\n",
            m_cineTurn > 0 ? kGoalTurnMs / m_cineTurn : 0, m_cineTurn, m_cineTurnCpu);
    }

private:
    double m_wheelFps = 0, m_wheelTurn = 0, m_wheelTurnCpu = 0, m_cineFps = 0;
    double m_cineShownPerTick = 0, m_cineTurn = 0, m_cineTurnCpu = 0;
};

} // namespace

int main(int argc, char** argv)
{
    CScrollReporter reporter;
    return RunApplicationBenchmarks<CScrollStudy>(
        argc, argv, &reporter, [&] { reporter.PrintGoals(); });
}
