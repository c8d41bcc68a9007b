// The statistics of a window/level region, printed as a ratio to one 60 Hz frame (goal: at
// least 1.0, so that a region follows the mouse): a 512 x 512 region of 16-bit samples spread
// over the whole 65536-bin histogram, whose narrowest range is searched from end to end.
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "data/MonoImage16.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/PanelRoi.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

namespace
{

constexpr int kSide = 512;
constexpr double kFrameTimeUs = 1e6 / 60.0;

// Soft tissue around 1040 with a spread of samples over the whole word range.
tiletest::ImagePtr<CMonoImage16> MakeWideCt()
{
    auto image = tiletest::MakeRamp16(kSide, kSide);
    CScopedDataLock hold(image.get());
    auto* samples = reinterpret_cast<std::uint16_t*>(image->GetData());
    std::uint32_t seed = 12345;
    for (int i = 0; i < kSide * kSide; ++i) {
        seed = seed * 1664525u + 1013904223u;
        samples[i] = (seed >> 28) == 0 ? std::uint16_t(seed >> 8)
                                       : std::uint16_t(1040 + int((seed >> 20) % 40) - 20);
    }
    return image;
}

void BM_RegionStatistics512(benchmark::State& state)
{
    auto image = MakeWideCt();
    const RECT whole { 0, 0, kSide, kSide };
    CRegionRange range;
    for (auto _ : state) {
        CPanelRoi::FindWindowRange(image.get(), whole, FALSE, 90, &range);
        benchmark::DoNotOptimize(range);
    }
}

BENCHMARK(BM_RegionStatistics512)->Unit(benchmark::kMicrosecond);

class CRegionRatioReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        std::printf("\n60 Hz frame time / time (goal: at least 1.0):\n");
        const double us = Time("BM_RegionStatistics512");
        if (us > 0)
            std::printf(
                "  %-28s %8.2f  (%.1f us)\n", "BM_RegionStatistics512", kFrameTimeUs / us, us);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CRegionRatioReporter>(argc, argv);
}
