// "Save series" of an image panel of 300 CT slices of 512 x 512 (each shown 1:1 through its
// window table) against bare libjpeg-turbo compressing the same 300 rendered pictures at the
// same quality, each into new files of its own folder, in turns; the export from the OK in its
// save dialog to the last file. Printed: the export's images per second as a share of the bare
// compression's (goal: at least 0.80).
#include "BareJpeg.h"
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "platform/DialogService.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelSaveDlg.h"
#include "viewer/ImageTile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kSide = 512;
constexpr int kSlices = 300;

std::string Folder(const char* name)
{
    const auto folder = std::filesystem::temp_directory_path()
        / (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder.string();
}

// A CT-like slice: a disc of soft tissue with noise in air, 12 bits in 16.
tiletest::ImagePtr<CMonoImage16> MakeSlice(int instance)
{
    auto image = tiletest::MakeRamp16(kSide, kSide);
    CScopedDataLock hold(image.get());
    auto* samples = reinterpret_cast<std::uint16_t*>(image->GetData());
    unsigned noise = 7u + unsigned(instance);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1103515245u + 12345u;
            const double r = std::hypot(x - 256.0, y - 256.0);
            samples[std::size_t(y) * kSide + x]
                = std::uint16_t(r < 200 ? 1040 + int((noise >> 16) % 40) : 24);
        }
    return image;
}

// One panel of 300 tiles, each 1:1 in a 512 x 512 view through one 40/400-like table.
struct SeriesPanel {
    std::vector<tiletest::ImagePtr<CMonoImage16>> slices;
    std::unique_ptr<CImagePanel> panel { new CImagePanel(3) };
    CWindowLut table { 0, 1, 800, 1300, FALSE, 16, 0, 8, 8 };

    SeriesPanel()
    {
        table.Build();
        for (int i = 0; i < kSlices; ++i) {
            slices.push_back(MakeSlice(i + 1));
            auto* tile = new CImageTile;
            tile->SetImage(nullptr, panel.get());
            tile->m_imageWidth = tile->m_imageHeight = kSide;
            tile->m_roi = tile->m_clip = RECT { 0, 0, kSide, kSide };
            tile->m_onCalibratedMonitor = TRUE; // grey surfaces
            tile->SetSource(slices.back().get());
            tile->m_pWindowLut = &table;
            tile->m_zoomMode = 1;
            tile->m_displayWidth = tile->m_displayHeight = kSide;
            tile->m_viewWidth = tile->m_viewHeight = kSide;
            tile->SaveZoomState();
        }
    }
    ~SeriesPanel()
    {
        for (CImageTile* tile : panel->GetTiles()) {
            tile->m_pWindowLut = nullptr;
            tile->SetSource(nullptr);
        }
    }
    // The pictures the export composes: every sample through the window table.
    std::vector<std::vector<BYTE>> Pictures()
    {
        const BYTE* t = table.GetTable8();
        std::vector<std::vector<BYTE>> pictures;
        for (auto& slice : slices) {
            CScopedDataLock hold(slice.get());
            const auto* samples = reinterpret_cast<const std::uint16_t*>(slice->GetData());
            std::vector<BYTE> bytes(std::size_t(kSide) * kSide);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = t[samples[i] & 0xFFF];
            pictures.push_back(std::move(bytes));
        }
        return pictures;
    }
};

SeriesPanel& Shared()
{
    static SeriesPanel series;
    return series;
}

// One series written both ways per iteration, one after the other, so that whatever else the
// machine does at the time weighs on both alike. The time of an iteration is the export's;
// the bare compression's goes into the counter "bare_ms".
void BM_SaveSeriesAgainstBare(benchmark::State& state)
{
    SeriesPanel& series = Shared();
    const std::vector<std::vector<BYTE>> pictures = series.Pictures();
    const std::string savedFolder = Folder("bench-save-series");
    const std::string bareFolder = Folder("bench-bare-series");
    CScriptedDialogs dialogs;
    using Clock = std::chrono::steady_clock;
    double bareSeconds = 0;
    for (auto _ : state) {
        // Each round writes new files, as a series is saved under a new name: replacing
        // earlier files costs the file system more on both sides.
        for (const std::string& folder : { savedFolder, bareFolder }) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
        }
        // The writing is timed from the user's OK in the save dialog: how long the dialog
        // takes to open depends on the folders it shows, not on the export.
        Clock::time_point begin;
        dialogs.AnswerDialog([&](QDialog& d) {
            static_cast<CJpegSaveDlg&>(d).m_path = savedFolder + "/ct.jpg";
            begin = Clock::now();
            return IDOK;
        });
        benchmark::DoNotOptimize(series.panel->SaveAllImagesAsJpeg());
        const Clock::time_point saved = Clock::now();
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            const std::string path
                = CImagePanel::JpegFileName(bareFolder + "/ct", int(n), int(pictures.size()));
            WriteBareGreyJpeg(path, pictures[n].data(), kSide, kSide);
        }
        const Clock::time_point bare = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(saved - begin).count());
        bareSeconds += std::chrono::duration<double>(bare - saved).count();
    }
    state.SetItemsProcessed(state.iterations() * kSlices);
    state.counters["bare_ms"] = benchmark::Counter(
        bareSeconds * 1000 / double(std::max<benchmark::IterationCount>(state.iterations(), 1)));
    std::filesystem::remove_all(savedFolder);
    std::filesystem::remove_all(bareFolder);
}

BENCHMARK(BM_SaveSeriesAgainstBare)->UseManualTime()->Unit(benchmark::kMillisecond);

class CSaveSeriesReporter : public CTimeKeepingReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto it = run.counters.find("bare_ms");
            if (it == run.counters.end())
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_bareMedian = it->second.value;
            else if (run.run_type == Run::RT_Iteration)
                m_bareLast = it->second.value;
        }
        CTimeKeepingReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        const double saved = Time("BM_SaveSeriesAgainstBare");
        const double bare = m_bareMedian > 0 ? m_bareMedian : m_bareLast;
        if (saved > 0 && bare > 0)
            std::printf("\nSave series images/s as a share of bare libjpeg-turbo's (goal: at least "
                        "0.80): %.2f  (%.0f vs %.0f images/s)\n",
                bare / saved, kSlices * 1000.0 / saved, kSlices * 1000.0 / bare);
    }

private:
    double m_bareMedian = 0;
    double m_bareLast = 0;
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CSaveSeriesReporter>(argc, argv);
}
