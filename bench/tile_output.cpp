// A tile's picture out of the screen, each time printed as a ratio:
//  - the JPEG export of a 512 x 512 grey tile against a bare libjpeg-turbo compression of the
//    same picture at quality 100 (goal: at most 1.3);
//  - the report-figure check of a tile with 10 annotations against 20 figures of 10
//    annotations each, against a tenth of a 60 Hz frame (goal: at most 1.0).
#include "BareJpeg.h"
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "annotations/AnnotationList.h"
#include "annotations/RulerAnnotation.h"
#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kSide = 512;
constexpr double kTenthFrameUs = 1e6 / 60.0 / 10.0;

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path()
        / (std::string(name) + std::to_string(::getpid()) + ".jpg"))
        .string();
}

// One 512 x 512 16-bit grey tile shown 1:1 in a 512 x 512 view.
struct GreyTile {
    tiletest::ImagePtr<CMonoImage16> source = tiletest::MakeRamp16(kSide, kSide);
    std::unique_ptr<CImagePanel> panel { new CImagePanel(3) };
    CWindowLut table { 0, 1, 1500, 1800, FALSE, 16, 0, 8, 8 };
    CImageTile* tile = new CImageTile;

    GreyTile()
    {
        tile->SetImage(nullptr, panel.get());
        tile->m_imageWidth = tile->m_imageHeight = kSide;
        tile->m_roi = tile->m_clip = RECT { 0, 0, kSide, kSide };
        tile->m_onCalibratedMonitor = TRUE; // grey surfaces
        tile->SetSource(source.get());
        table.Build();
        tile->m_pWindowLut = &table;
        tile->m_zoomMode = 1;
        tile->m_displayWidth = tile->m_displayHeight = kSide;
        tile->m_viewWidth = tile->m_viewHeight = kSide;
        tile->SaveZoomState();
    }
    ~GreyTile()
    {
        tile->m_pWindowLut = nullptr;
        tile->SetSource(nullptr);
    }
    // The picture the export composes: every sample through the window table.
    std::vector<BYTE> Picture() const
    {
        std::vector<BYTE> bytes(std::size_t(kSide) * kSide);
        const BYTE* t = table.GetTable8();
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                bytes[std::size_t(y) * kSide + x] = t[(x * 7 + y * 13) % 4096];
        return bytes;
    }
};

void BM_ExportJpeg(benchmark::State& state)
{
    GreyTile shown;
    const std::string path = TempPath("bench-export");
    for (auto _ : state)
        benchmark::DoNotOptimize(shown.tile->ExportJpeg(path));
    std::filesystem::remove(path);
}

void BM_BareJpeg(benchmark::State& state)
{
    GreyTile shown;
    const std::vector<BYTE> picture = shown.Picture();
    const std::string path = TempPath("bench-bare");
    for (auto _ : state)
        WriteBareGreyJpeg(path, picture.data(), kSide, kSide);
    std::filesystem::remove(path);
}

void BM_FigureMarkCheck(benchmark::State& state)
{
    GreyTile shown;
    CAnnotationList& list = shown.tile->GetAnnotationList();
    for (int i = 0; i < 10; ++i) {
        auto* ruler = static_cast<CRulerAnnotation*>(
            list.CreateAnnotation(kRulerAnnotation, 20, 20 + 40 * i));
        ruler->m_endPoint = POINT { 300, 30 + 40 * i };
        ruler->UpdateMeasurement();
    }
    // Figures that differ from the tile only in their last annotation: every check runs to
    // the annotation comparison.
    std::vector<std::unique_ptr<CImageViewState>> figures;
    for (int f = 0; f < 20; ++f) {
        auto figure = std::make_unique<CImageViewState>(nullptr);
        figure->CaptureFrom(shown.tile);
        figure->m_annotations.back() = "ruler 20 380 301 " + std::to_string(390 + f) + "\n";
        figures.push_back(std::move(figure));
    }
    for (auto _ : state) {
        int marked = 0;
        for (const auto& figure : figures)
            marked += shown.tile->MatchesViewState(figure.get()) ? 1 : 0;
        benchmark::DoNotOptimize(marked);
    }
}

BENCHMARK(BM_ExportJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FigureMarkCheck)->Unit(benchmark::kMicrosecond);

class CTileOutputRatioReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        const double exported = Time("BM_ExportJpeg"), bare = Time("BM_BareJpeg");
        if (exported > 0 && bare > 0)
            std::printf("\nJPEG export / bare compression (goal: at most 1.30): %.2f  (%.0f us / "
                        "%.0f us)\n",
                exported / bare, exported, bare);
        if (const double check = Time("BM_FigureMarkCheck"); check > 0)
            std::printf(
                "Figure check / tenth of a 60 Hz frame (goal: at most 1.00): %.2f  (%.1f us)\n",
                check / kTenthFrameUs, check);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CTileOutputRatioReporter>(argc, argv);
}
