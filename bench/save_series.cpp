// "Save series" of an image panel of 300 CT slices of 512 x 512 (each shown 1:1 through its
// window table) against bare libjpeg-turbo compressing the same 300 rendered pictures at the
// same quality, both into files of one folder. Printed: the export's images per second as a
// share of the bare compression's (goal: at least 0.80).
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

void BM_SaveSeries(benchmark::State& state)
{
    SeriesPanel& series = Shared();
    const std::string folder = Folder("bench-save-series");
    CScriptedDialogs dialogs;
    for (auto _ : state) {
        dialogs.AnswerDialog([&](QDialog& d) {
            static_cast<CJpegSaveDlg&>(d).m_path = folder + "/ct.jpg";
            return IDOK;
        });
        benchmark::DoNotOptimize(series.panel->SaveAllImagesAsJpeg());
    }
    state.SetItemsProcessed(state.iterations() * kSlices);
    std::filesystem::remove_all(folder);
}

void BM_BareSeries(benchmark::State& state)
{
    const std::vector<std::vector<BYTE>> pictures = Shared().Pictures();
    const std::string folder = Folder("bench-bare-series");
    for (auto _ : state) {
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            const std::string path
                = CImagePanel::JpegFileName(folder + "/ct", int(n), int(pictures.size()));
            WriteBareGreyJpeg(path, pictures[n].data(), kSide, kSide);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSlices);
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_SaveSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSeries)->Unit(benchmark::kMillisecond);

class CSaveSeriesReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        const double saved = Time("BM_SaveSeries"), bare = Time("BM_BareSeries");
        if (saved > 0 && bare > 0)
            std::printf("\nSave series images/s as a share of bare libjpeg-turbo's (goal: at least "
                        "0.80): %.2f  (%.0f vs %.0f images/s)\n",
                bare / saved, kSlices * 1000.0 / saved, kSlices * 1000.0 / bare);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CSaveSeriesReporter>(argc, argv);
}
