// The pixel path against the toolkit's rendering, side by side in one run:
//  - a window/level change plus a 1:1 draw of a 512 x 512 16-bit frame into an 8-bit surface
//    (table build included) vs DicomImage::setWindow + getOutputData(8);
//  - a 4096 x 3328 16-bit mammogram reduced to 1024 x 830 with area averaging vs
//    createScaledImage (averaging reduction) + getOutputData(8);
//  - a 512 x 512 frame enlarged 2x bilinear vs createScaledImage (bilinear) + getOutputData(8).
// The ratios (toolkit time / our time) are printed at the end.
#include "data/DcvImage.h"
#include "data/DibSurface.h"
#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "server/CacheBlock.h"
#include "viewer/ImageTile.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "TimeKeepingReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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

void BM_Ours_WindowChangeAndDraw(benchmark::State& state)
{
    auto image = MakePixelObject(kFrame, kFrame, Data().frame);
    CImageTile& tile = BenchTile();
    CDibSurface surface;
    const RECT rect { 0, 0, kFrame, kFrame };
    int i = 0;
    for (auto _ : state) {
        CWindowLut lut(0, 1, kWidths[i & 1], kCenters[i & 1], FALSE, 16, 0, 8, 8);
        const BYTE* table = static_cast<const BYTE*>(lut.Build());
        image->Draw(0, 0, kFrame, kFrame, rect, &tile, &surface, 1, table);
        benchmark::DoNotOptimize(surface.GetBits());
        ++i;
    }
}

void BM_Toolkit_WindowChangeAndDraw(benchmark::State& state)
{
    auto image = MakeToolkitImage(kFrame, kFrame, Data().frame);
    int i = 0;
    for (auto _ : state) {
        image->setWindow(kCenters[i & 1], kWidths[i & 1]);
        benchmark::DoNotOptimize(image->getOutputData(8));
        ++i;
    }
}

void BM_Ours_ReduceAveraged(benchmark::State& state)
{
    auto image = MakePixelObject(kMammoW, kMammoH, Data().mammo);
    CWindowLut lut(0, 1, kWidths[0], kCenters[0], FALSE, 16, 0, 8, 8);
    lut.Build();
    CImageTile& tile = BenchTile();
    tile.m_pWindowLut = &lut;
    const RECT rect { 0, 0, kViewW, kViewH };
    for (auto _ : state) {
        CDibSurface* surface = nullptr;
        image->DrawAveraged(0, 0, kViewW, kViewH, rect, &tile, &surface, nullptr);
        benchmark::DoNotOptimize(surface->GetBits());
        delete surface;
    }
    tile.m_pWindowLut = nullptr;
}

void BM_Toolkit_ReduceAveraged(benchmark::State& state)
{
    auto image = MakeToolkitImage(kMammoW, kMammoH, Data().mammo);
    for (auto _ : state) {
        // Algorithm 2 reduces by averaging the covered area.
        std::unique_ptr<DicomImage> scaled(image->createScaledImage(
            static_cast<unsigned long>(kViewW), static_cast<unsigned long>(kViewH), 2, 0));
        scaled->setWindow(kCenters[0], kWidths[0]);
        benchmark::DoNotOptimize(scaled->getOutputData(8));
    }
}

void BM_Ours_EnlargeBilinear(benchmark::State& state)
{
    auto image = MakePixelObject(kFrame, kFrame, Data().frame);
    CWindowLut lut(0, 1, kWidths[0], kCenters[0], FALSE, 16, 0, 8, 8);
    const BYTE* table = static_cast<const BYTE*>(lut.Build());
    CImageTile& tile = BenchTile();
    CDibSurface surface;
    const RECT rect { 0, 0, 2 * kFrame, 2 * kFrame };
    for (auto _ : state) {
        image->Draw(0, 0, 2 * kFrame, 2 * kFrame, rect, &tile, &surface, 2, table);
        benchmark::DoNotOptimize(surface.GetBits());
    }
}

void BM_Toolkit_EnlargeBilinear(benchmark::State& state)
{
    auto image = MakeToolkitImage(kFrame, kFrame, Data().frame);
    for (auto _ : state) {
        // Algorithm 3 magnifies bilinearly.
        std::unique_ptr<DicomImage> scaled(image->createScaledImage(
            static_cast<unsigned long>(2 * kFrame), static_cast<unsigned long>(2 * kFrame), 3, 0));
        scaled->setWindow(kCenters[0], kWidths[0]);
        benchmark::DoNotOptimize(scaled->getOutputData(8));
    }
}

BENCHMARK(BM_Ours_WindowChangeAndDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Toolkit_WindowChangeAndDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_ReduceAveraged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Toolkit_ReduceAveraged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_EnlargeBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Toolkit_EnlargeBilinear)->Unit(benchmark::kMillisecond);

// Our time against the toolkit's; both sides of a pair use the same time unit.
class CRatioReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        std::printf("\ntoolkit time / our time (goal 2.0, at least 1.0):\n");
        for (const char* what : { "WindowChangeAndDraw", "ReduceAveraged", "EnlargeBilinear" }) {
            const double ours = Time(std::string("BM_Ours_") + what);
            const double theirs = Time(std::string("BM_Toolkit_") + what);
            if (ours <= 0 || theirs <= 0)
                continue;
            std::printf(
                "  %-22s %6.2f  (ours %.3g, toolkit %.3g)\n", what, theirs / ours, ours, theirs);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
