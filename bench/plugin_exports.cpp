// The plug-in interface's pixel services against what they stand on, the two sides alternating
// in one run:
//  - QBImageDraw of a 512 x 512 16-bit image through an 8-bit table at twice its size, with
//    interpolation, vs the clip step and the enlarging blitter called directly
//    (goal: at most 1.1 times the blitter's time);
//  - filling the slices of a 300-slice 512 x 512 16-bit stack as QBUpdateVolume does (samples
//    plus the slice's offset, with the highest value) vs memcpy of the same bytes
//    (goal: at least half memcpy's speed, i.e. at most 2 times its time).
// The ratios (export time / base time) are printed at the end.
#include "data/Blitters.h"
#include "plugins/QBPlugin.h"
#include "plugins/VolumeSlices.h"

#include "TurnTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr int kFrame = 512;
constexpr int kSlices = 300;

struct CComparison {
    double ratio = 0;
    double exportUs = 0;
    double baseUs = 0;
};
std::map<std::string, CComparison>& Comparisons()
{
    static std::map<std::string, CComparison> results;
    return results;
}

template <class Export, class Base>
void Alternate(benchmark::State& state, const char* name, int reps, Export&& ours, Base&& base)
{
    const CTurnTimes times = TimeInTurns(
        state, reps, [&](int) { ours(); }, [&](int) { base(); });
    CComparison result { MedianRatio(times.first, times.second), MedianOf(times.first),
        MedianOf(times.second) };
    Comparisons()[name] = result;
    state.counters["export_over_base"] = result.ratio;
}

void BM_ImageDrawAtTwice(benchmark::State& state)
{
    std::vector<uint16_t> source(size_t(kFrame) * kFrame);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint16_t((i * 2654435761u) >> 20);
    std::vector<uint8_t> table(4096);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint8_t(i >> 4);
    const int out = 2 * kFrame;
    std::vector<uint8_t> viaExport(size_t(out) * out);
    std::vector<uint8_t> direct(viaExport.size());
    SImageDrawRequest request;
    request.src = source.data();
    request.srcW = request.srcH = kFrame;
    request.srcType = 1;
    request.dst = direct.data();
    request.dstW = request.dstH = out;
    request.w = request.h = out;
    request.table = table.data();
    request.interpolate = TRUE;
    Alternate(
        state, "QBImageDraw 2x", 3,
        [&] {
            benchmark::DoNotOptimize(QBImageDraw(source.data(), kFrame, kFrame, 1, viaExport.data(),
                out, out, 0, 0, 0, out, out, 0, 0, 0, table.data(), 1));
        },
        [&] {
            SBlitPlan plan;
            if (ClipImageDraw(request, &plan))
                BlitSrc16Enlarge(request.src, request.srcW, request.srcH, plan.wP, plan.hP,
                    request.table, FALSE, plan.zoom, plan);
            benchmark::DoNotOptimize(direct.data());
        });
}

void BM_VolumeSlices(benchmark::State& state)
{
    const size_t slice = size_t(kFrame) * kFrame;
    std::vector<std::vector<uint16_t>> images(kSlices, std::vector<uint16_t>(slice));
    for (int k = 0; k < kSlices; ++k)
        for (size_t i = 0; i < slice; ++i)
            images[size_t(k)][i] = uint16_t((i + size_t(k) * 7) & 0x0FFF);
    std::vector<uint16_t> volume(slice * kSlices);
    Alternate(
        state, "volume fill / memcpy", 1,
        [&] {
            uint16_t highest = 0;
            for (int k = 0; k < kSlices; ++k)
                highest = std::max(highest,
                    CopySamplesWithOffset(images[size_t(k)].data(),
                        volume.data() + size_t(k) * slice, slice, uint16_t(k & 7)));
            benchmark::DoNotOptimize(highest);
        },
        [&] {
            for (int k = 0; k < kSlices; ++k)
                std::memcpy(volume.data() + size_t(k) * slice, images[size_t(k)].data(),
                    slice * sizeof(uint16_t));
            benchmark::DoNotOptimize(volume.data());
        });
}

BENCHMARK(BM_ImageDrawAtTwice)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VolumeSlices)->Unit(benchmark::kMillisecond)->Iterations(1);

void PrintComparisons()
{
    std::printf("\nexport time / base time, median of alternating turns:\n");
    for (const auto& [name, c] : Comparisons())
        std::printf("  %-22s %6.2f  (export %.1f us, base %.1f us)\n", name.c_str(), c.ratio,
            c.exportUs, c.baseUs);
    std::printf("goals: QBImageDraw 2x at most 1.10; volume fill at most 2.00\n");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintComparisons();
    benchmark::Shutdown();
    return 0;
}
