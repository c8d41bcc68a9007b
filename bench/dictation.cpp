// Dictation recording on clocked devices at full speed. Recording 60 s is compared with libgsm
// coding the same samples alone (goal: recording takes at most 2x the coding), and the stop of a
// recording inserted into the middle of a 10-minute dictation, which copies the rest of the
// sound, is compared with one 60 Hz frame (goal: at least 1.0).
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "platform/ClockedAudioDevice.h"
#include "platform/Folders.h"
#include "report/audio/AudioEngine.h"
#include "report/audio/WaveCodec.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{

constexpr double kFrameTimeUs = 1e6 / 60.0;
constexpr int kRate = 11025;

// The clock, in milliseconds, that both devices read. It moves only in RecordFor, so a minute of
// sound passes as fast as the code can handle it.
std::int64_t g_now = 0;
// Not an owner: the factory below stores the newest input here and hands the object to its caller.
// Use it only while that caller keeps the input alive.
CClockedAudioInput* g_input = nullptr;

// A 1,000 Hz sine with a peak of 8000, computed from the frame number alone, so the recording and
// the plain coding benchmark work on the same samples.
std::int16_t Tone(std::uint64_t frame)
{
    return static_cast<std::int16_t>(
        8000 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(frame) / kRate));
}

struct CInstalledDevices {
    CInstalledDevices()
    {
        CAudioDevices::Install(
            [] {
                auto input = std::make_unique<CClockedAudioInput>(
                    [] { return g_now; }, [](std::uint64_t frame, int) { return Tone(frame); });
                // Taken before the move, which leaves input empty.
                g_input = input.get();
                return std::unique_ptr<CAudioInput>(std::move(input));
            },
            [] { return std::make_unique<CClockedAudioOutput>([] { return g_now; }); });
    }
    ~CInstalledDevices()
    {
        // Empty factories drop the ones installed above; events still queued are then handled
        // before the benchmark returns.
        CAudioDevices::Install({}, {});
        QCoreApplication::processEvents();
    }
};

class CBenchEngine : public CAudioEngine
{
};

std::string MakeDictation(const char* name, int seconds)
{
    const std::string path = (std::filesystem::path(Folders::TempFolder()) / name).string();
    auto format = FindGsmFormat(WAVE_FORMAT_GSM610);
    CWaveFile file;
    file.Create(path, *format);
    CWaveCodec codec;
    codec.Open(*format->Get());
    // Counts whole blocks only, so a last part block is dropped and the file may be slightly
    // shorter than asked. Zero seconds gives a file with a header and no sound.
    const std::uint64_t blocks = static_cast<std::uint64_t>(seconds) * kRate / kGsmBlockSamples;
    std::vector<std::int16_t> pcm(kGsmBlockSamples);
    BYTE block[kGsmBlockBytes];
    for (std::uint64_t b = 0; b < blocks; ++b) {
        // The frame number runs on across blocks, so the tone has no jump at a block's edge.
        for (int i = 0; i < kGsmBlockSamples; ++i)
            pcm[i] = Tone(b * kGsmBlockSamples + i);
        codec.Encode(pcm.data(), block);
        file.Write(block, kGsmBlockBytes);
    }
    file.Close();
    return path;
}

// Records until the clock has moved on by ms, in 10 ms steps as a device delivers.
void RecordFor(int ms)
{
    // RecordFor(60000) pumps the input 6,000 times. A length that is no multiple of 10 is rounded
    // up: 25 ms moves the clock by 30.
    for (int t = 0; t < ms; t += 10) {
        g_now += 10;
        g_input->Pump();
    }
}

void BM_RecordSixtySeconds(benchmark::State& state)
{
    // Declared before the loop so that the devices stay installed until each engine has been
    // destroyed.
    CInstalledDevices devices;
    const std::string path = MakeDictation("bench-empty.wav", 0);
    for (auto _ : state) {
        CBenchEngine engine;
        engine.Open(path);
        if (!engine.Record(0)) {
            state.SkipWithError("no recording");
            return;
        }
        RecordFor(60000);
        engine.Stop();
        state.PauseTiming();
        engine.Close();
        // The recording went into this file, so it is made empty again; otherwise each iteration
        // would start with the sound of the one before. Closing and remaking it are not timed.
        MakeDictation("bench-empty.wav", 0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecordSixtySeconds)->Unit(benchmark::kMillisecond);

void BM_GsmCodingSixtySeconds(benchmark::State& state)
{
    CWaveCodec codec;
    codec.Open(*FindGsmFormat(WAVE_FORMAT_GSM610)->Get());
    const std::uint64_t frames = 60ull * kRate;
    std::vector<std::int16_t> pcm(frames);
    // 661,500 samples, made before the loop so that the sine is not counted as coding time.
    for (std::uint64_t i = 0; i < frames; ++i)
        pcm[i] = Tone(i);
    // Dividing first keeps to whole blocks, exactly as many as the loop below writes.
    std::vector<BYTE> coded(frames / kGsmBlockSamples * kGsmBlockBytes);
    for (auto _ : state) {
        for (std::uint64_t b = 0; b < frames / kGsmBlockSamples; ++b)
            codec.Encode(pcm.data() + b * kGsmBlockSamples, coded.data() + b * kGsmBlockBytes);
        benchmark::DoNotOptimize(coded.data());
    }
}
BENCHMARK(BM_GsmCodingSixtySeconds)->Unit(benchmark::kMillisecond);

void BM_StopRecordingInTenMinutes(benchmark::State& state)
{
    CInstalledDevices devices;
    const std::string master = MakeDictation("bench-ten-minutes.wav", 600);
    const std::string path = master + ".copy.wav";
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration changes its file, so it works on a fresh copy and the ten-minute master
        // stays as it was.
        std::filesystem::copy_file(master, path, std::filesystem::copy_options::overwrite_existing);
        CBenchEngine engine;
        engine.Open(path);
        // 300,000 ms is the middle of the 600 s, which leaves about five minutes of sound behind
        // the insertion for Stop to deal with.
        engine.Seek(300000, 0);
        if (!engine.Record(0)) {
            state.SkipWithError("no recording");
            return;
        }
        RecordFor(1000);
        // The copy, the opening and the one second of recording are left out; timing resumes for
        // Stop.
        state.ResumeTiming();
        engine.Stop();
        state.PauseTiming();
        engine.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StopRecordingInTenMinutes)->Unit(benchmark::kMicrosecond);

class CDictationReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        // Both times are in milliseconds, so their quotient needs no conversion. The stop time
        // below is in microseconds, like kFrameTimeUs: 5,000 us would give 3.33.
        const double record = Time("BM_RecordSixtySeconds");
        const double coding = Time("BM_GsmCodingSixtySeconds");
        std::printf("\nrecording 60 s / coding 60 s (goal at most 2.0): ");
        if (record > 0 && coding > 0)
            std::printf("%.2f  (%.1f ms / %.1f ms)\n", record / coding, record, coding);
        else
            std::printf("not run\n");
        const double stop = Time("BM_StopRecordingInTenMinutes");
        std::printf("60 Hz frame time / stop time in a 10-minute dictation (goal 1.0): ");
        if (stop > 0)
            std::printf("%.2f  (%.0f us)\n", kFrameTimeUs / stop, stop);
        else
            std::printf("not run\n");
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CDictationReporter>(argc, argv);
}
