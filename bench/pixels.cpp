// The pixel path against the toolkit's rendering, the two sides alternating in one run:
//  - a window/level change plus a 1:1 draw of a 512 x 512 16-bit frame into an 8-bit surface
//    (table build included) vs DicomImage::setWindow + getOutputData(8);
//  - a 4096 x 3328 16-bit mammogram reduced to 1024 x 830 with area averaging vs
//    createScaledImage (averaging reduction) + getOutputData(8);
//  - a 512 x 512 frame enlarged 2x bilinear vs createScaledImage (bilinear) + getOutputData(8);
//  - a window change on a 3328 x 4096 mammogram shown at 1024 x 1245, redrawn from the tile's
//    reduced copy vs the toolkit's kept scaled image;
//  - a window change on a 12-bit CT slice at 1:1, both sides reading the same file.
// The ratios (toolkit time / our time) are printed at the end.
#include "app/AppLocks.h"
#include "data/DcvImage.h"
#include "data/DibSurface.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadTask.h"
#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "server/CacheBlock.h"
#include "viewer/ImageTile.h"
#include "viewer/TileRaster.h"

#include "CtSlice.h"
#include "TurnTimes.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kFrame = 512;
constexpr int kMammoW = 4096, kMammoH = 3328;
constexpr int kViewW = 1024, kViewH = 830;

// Smooth anatomy-like structure with noise over the whole 16-bit range.
std::vector<Uint16> MakeSamples(int w, int h)
{
    std::vector<Uint16> samples(size_t(w) * h);
    unsigned noise = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int dx = x - w / 2, dy = y - h / 2;
            const long r2 = long(dx) * dx + long(dy) * dy;
            const long base = r2 < long(w) * w / 5 ? 30000 + (x * 7 + y * 3) % 8000 : 2000;
            samples[size_t(y) * w + x] = Uint16(base + (noise >> 20) % 512);
        }
    }
    return samples;
}

struct ReleaseImage {
    void operator()(CDicomImage* image) const { image->Release(); }
};

std::unique_ptr<CMonoImage16, ReleaseImage> MakePixelObject(
    int w, int h, const std::vector<Uint16>& samples)
{
    std::unique_ptr<CMonoImage16, ReleaseImage> image(new CMonoImage16);
    image->SetGeometry(w, h);
    auto* block = new CCacheBlock(std::uint64_t(image->GetBufferSize()) + kCacheHeaderSize);
    image->SetPixelBuffer(block);
    block->Release();
    image->SetSampleStride(1);
    image->PutWords(samples.data(), int(samples.size()));
    // Bound to an image document as the program binds every frame (kept for the whole run).
    static CDcvImage* owner = new CDcvImage();
    image->SetOwner(owner, 16, 0);
    return image;
}

std::unique_ptr<DicomImage> MakeToolkitImage(int w, int h, const std::vector<Uint16>& samples)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.93.97.1");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, Uint16(h));
    ds->putAndInsertUint16(DCM_Columns, Uint16(w));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), unsigned(samples.size()));
    auto image = std::make_unique<DicomImage>(
        &file, EXS_LittleEndianExplicit, CIF_TakeOverExternalDataset * 0);
    if (image->getStatus() != EIS_Normal) {
        std::fprintf(stderr, "toolkit image: %s\n", DicomImage::getString(image->getStatus()));
        std::abort();
    }
    return image;
}

struct Inputs {
    std::vector<Uint16> frame = MakeSamples(kFrame, kFrame);
    std::vector<Uint16> mammo = MakeSamples(kMammoW, kMammoH);
};
Inputs& Data()
{
    static Inputs inputs;
    return inputs;
}

// The tile the drawings read their flags from. Never destroyed: its destructor would pull the
// whole study model into this program for nothing.
CImageTile& BenchTile()
{
    static CImageTile* tile = new CImageTile;
    tile->m_onCalibratedMonitor = TRUE;
    tile->m_pWindowLut = nullptr;
    return *tile;
}

// Two windows, alternated so that every iteration is a real window/level change.
constexpr int kWidths[2] = { 4000, 6000 };
constexpr int kCenters[2] = { 32000, 31000 };

// Our side and the toolkit's side run in turns, each some repetitions a turn, and every turn
// gives one ratio (toolkit time / our time): what else runs on the machine weighs on both
// sides alike. The median ratio and the median times of the turns are kept for the summary.
struct CComparison {
    double ratio = 0;
    double oursUs = 0;
    double toolkitUs = 0;
};
std::map<std::string, CComparison>& Comparisons()
{
    static std::map<std::string, CComparison> results;
    return results;
}

template <class Ours, class Theirs>
void Alternate(benchmark::State& state, const char* name, int reps, Ours&& ours, Theirs&& theirs)
{
    const CTurnTimes times = TimeInTurns(state, reps, ours, theirs);
    CComparison result { MedianRatio(times.second, times.first), MedianOf(times.first),
        MedianOf(times.second) };
    Comparisons()[name] = result;
    state.counters["toolkit_over_ours"] = result.ratio;
    state.counters["ours_us"] = result.oursUs;
    state.counters["toolkit_us"] = result.toolkitUs;
}

// A window/level change plus a 1:1 draw of a 512 x 512 16-bit frame (table build included)
// against setWindow + getOutputData(8).
void BM_WindowChangeAndDraw(benchmark::State& state)
{
    auto image = MakePixelObject(kFrame, kFrame, Data().frame);
    auto toolkit = MakeToolkitImage(kFrame, kFrame, Data().frame);
    CImageTile& tile = BenchTile();
    CDibSurface surface;
    const RECT rect { 0, 0, kFrame, kFrame };
    Alternate(
        state, "WindowChangeAndDraw", 20,
        [&](int i) {
            // The tile holds the table it draws through, as on screen.
            CWindowLut lut(0, 1, kWidths[i & 1], kCenters[i & 1], FALSE, 16, 0, 8, 8);
            const BYTE* table = static_cast<const BYTE*>(lut.Build());
            tile.m_pWindowLut = &lut;
            image->Draw(0, 0, kFrame, kFrame, rect, &tile, &surface, 1, table);
            tile.m_pWindowLut = nullptr;
            benchmark::DoNotOptimize(surface.GetBits());
        },
        [&](int i) {
            toolkit->setWindow(kCenters[i & 1], kWidths[i & 1]);
            benchmark::DoNotOptimize(toolkit->getOutputData(8));
        });
}

// The mammogram reduced with area averaging against createScaledImage (averaging) +
// getOutputData(8).
void BM_ReduceAveraged(benchmark::State& state)
{
    auto image = MakePixelObject(kMammoW, kMammoH, Data().mammo);
    auto toolkit = MakeToolkitImage(kMammoW, kMammoH, Data().mammo);
    CWindowLut lut(0, 1, kWidths[0], kCenters[0], FALSE, 16, 0, 8, 8);
    lut.Build();
    CImageTile& tile = BenchTile();
    tile.m_pWindowLut = &lut;
    const RECT rect { 0, 0, kViewW, kViewH };
    Alternate(
        state, "ReduceAveraged", 2,
        [&](int) {
            CDibSurface* surface = nullptr;
            image->DrawAveraged(0, 0, kViewW, kViewH, rect, &tile, &surface, nullptr);
            benchmark::DoNotOptimize(surface->GetBits());
            delete surface;
        },
        [&](int) {
            // Algorithm 2 reduces by averaging the covered area.
            std::unique_ptr<DicomImage> scaled(toolkit->createScaledImage(
                static_cast<unsigned long>(kViewW), static_cast<unsigned long>(kViewH), 2, 0));
            scaled->setWindow(kCenters[0], kWidths[0]);
            benchmark::DoNotOptimize(scaled->getOutputData(8));
        });
    tile.m_pWindowLut = nullptr;
}

// A 512 x 512 frame enlarged 2x bilinear against createScaledImage (bilinear).
void BM_EnlargeBilinear(benchmark::State& state)
{
    auto image = MakePixelObject(kFrame, kFrame, Data().frame);
    auto toolkit = MakeToolkitImage(kFrame, kFrame, Data().frame);
    CWindowLut lut(0, 1, kWidths[0], kCenters[0], FALSE, 16, 0, 8, 8);
    const BYTE* table = static_cast<const BYTE*>(lut.Build());
    CImageTile& tile = BenchTile();
    CDibSurface surface;
    const RECT rect { 0, 0, 2 * kFrame, 2 * kFrame };
    Alternate(
        state, "EnlargeBilinear", 3,
        [&](int) {
            image->Draw(0, 0, 2 * kFrame, 2 * kFrame, rect, &tile, &surface, 2, table);
            benchmark::DoNotOptimize(surface.GetBits());
        },
        [&](int) {
            // Algorithm 3 magnifies bilinearly.
            std::unique_ptr<DicomImage> scaled(
                toolkit->createScaledImage(static_cast<unsigned long>(2 * kFrame),
                    static_cast<unsigned long>(2 * kFrame), 3, 0));
            scaled->setWindow(kCenters[0], kWidths[0]);
            benchmark::DoNotOptimize(scaled->getOutputData(8));
        });
}

// A window change on a mammogram shown minified (3328 x 4096 at 1024 x 1245): a new table and
// the redraw from the tile's kept reduced copy, against the toolkit's kept scaled image with
// setWindow + getOutputData(8).
void BM_MinifiedWindowChange(benchmark::State& state)
{
    constexpr int kW = 3328, kH = 4096, kShownW = 1024, kShownH = 1245;
    static const std::vector<Uint16> samples = MakeSamples(kW, kH);
    auto image = MakePixelObject(kW, kH, samples);
    auto toolkit = MakeToolkitImage(kW, kH, samples);
    std::unique_ptr<DicomImage> scaled(toolkit->createScaledImage(
        static_cast<unsigned long>(kShownW), static_cast<unsigned long>(kShownH), 2, 0));
    CImageTile& tile = BenchTile();
    CTileRaster* raster = CTileRaster::CreateScaled(
        image.get(), kShownW, kShownH, double(kShownW) / kW, double(kShownH) / kH);
    raster->AdoptBuffer(raster->NewScaledBuffer());
    tile.m_pRaster = raster;
    image->DrawAveraged(0, 0, kShownW, kShownH, RECT {}, &tile, nullptr, raster);
    CDibSurface surface;
    const RECT rect { 0, 0, kShownW, kShownH };
    Alternate(
        state, "MinifiedWindowChange", 20,
        [&](int i) {
            CWindowLut lut(0, 1, kWidths[i & 1], kCenters[i & 1], FALSE, 16, 0, 8, 8);
            const BYTE* table = static_cast<const BYTE*>(lut.Build());
            tile.m_pWindowLut = &lut;
            image->DrawRaster(0, 0, kShownW, kShownH, rect, &tile, raster, &surface, table);
            tile.m_pWindowLut = nullptr;
            benchmark::DoNotOptimize(surface.GetBits());
        },
        [&](int i) {
            scaled->setWindow(kCenters[i & 1], kWidths[i & 1]);
            benchmark::DoNotOptimize(scaled->getOutputData(8));
        });
    tile.m_pRaster = nullptr;
    raster->Release();
}

// The pixel object the loader makes of a file (its first frame), kept.
class CKeepingTask : public CImageLoadTask
{
public:
    CKeepingTask()
        : CImageLoadTask(nullptr, 0, 0)
    {
    }
    ~CKeepingTask() override
    {
        for (CDicomImage* pixels : m_kept)
            pixels->Release();
        for (CDcvImage* image : m_filed)
            image->Release();
    }
    CDicomImage* First() const { return m_kept.empty() ? nullptr : m_kept.front(); }

protected:
    CDcvImage* FileLoadedImage(CImageRecord*) override
    {
        m_filed.push_back(new CDcvImage());
        return m_filed.back();
    }
    void HandOverPair(CProducedPair pair, CImageRecord*) override
    {
        m_kept.push_back(pair.pixels);
        pair.image->Release();
    }

private:
    std::vector<CDcvImage*> m_filed;
    std::vector<CDicomImage*> m_kept;
};

// A window change of a 12-bit CT slice shown 1:1: the file read by the loader (12 bits, a
// table of 4096 entries) against the toolkit's DicomImage of the same file.
void BM_Ct12WindowChange(benchmark::State& state)
{
    const std::string path = (std::filesystem::temp_directory_path()
        / ("qb-bench-ct12-" + std::to_string(getpid()) + ".dcm"))
                                 .string();
    WriteCtSlice(path, "1.2.826.0.1.3680043.2.93.95.2", 1, false);
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    DicomImage toolkit(path.c_str());
    std::remove(path.c_str());
    CKeepingTask task;
    auto loader = std::make_unique<CDicomImageLoader>(bytes.data(), DWORD(bytes.size()), &task);
    CDicomImageLoader* raw = loader.get();
    task.SetLoader(std::move(loader));
    CDicomImage* image = raw->Load() == CDicomImageLoader::kLoadOk ? task.First() : nullptr;
    if (!image || toolkit.getStatus() != EIS_Normal) {
        state.SkipWithError("the slice could not be read");
        return;
    }
    const CImageRecord& record = raw->GetRecord();
    // The loader stores the samples from the smallest up: its value is added back.
    const int bits = record.bitsStored;
    const double intercept = record.rescaleIntercept
        + (record.minValues.empty() ? 0 : record.minValues.front()) * record.rescaleSlope;
    // Soft tissue and lung, in modality values; the toolkit's window is in the same values.
    constexpr int kCtWidths[2] = { 400, 1500 };
    constexpr int kCtCenters[2] = { 40, -600 };
    CImageTile& tile = BenchTile();
    CDibSurface surface;
    const RECT rect { 0, 0, kFrame, kFrame };
    Alternate(
        state, "Ct12WindowChange", 20,
        [&](int i) {
            CWindowLut lut(intercept, record.rescaleSlope, kCtWidths[i & 1], kCtCenters[i & 1],
                FALSE, bits, 0, 8, 8);
            const BYTE* table = static_cast<const BYTE*>(lut.Build());
            tile.m_pWindowLut = &lut;
            image->Draw(0, 0, kFrame, kFrame, rect, &tile, &surface, 1, table);
            tile.m_pWindowLut = nullptr;
            benchmark::DoNotOptimize(surface.GetBits());
        },
        [&](int i) {
            toolkit.setWindow(kCtCenters[i & 1], kCtWidths[i & 1]);
            benchmark::DoNotOptimize(toolkit.getOutputData(8));
        });
}

BENCHMARK(BM_WindowChangeAndDraw)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReduceAveraged)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EnlargeBilinear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MinifiedWindowChange)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ct12WindowChange)->Unit(benchmark::kMillisecond)->Iterations(1);

void PrintComparisons()
{
    std::printf("\ntoolkit time / our time, median of alternating turns (goal 2.0):\n");
    for (const auto& [name, c] : Comparisons())
        std::printf("  %-22s %6.2f  (ours %.1f us, toolkit %.1f us)\n", name.c_str(), c.ratio,
            c.oursUs, c.toolkitUs);
}

} // namespace

int main(int argc, char** argv)
{
    // The application's locks and hosts: a frame's pixel buffer locks through the job host.
    AppLocks().CreateLocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintComparisons();
    benchmark::Shutdown();
    return 0;
}
