// The report's texts with 20 interpretations and a 10-minute GSM dictation (975,000 bytes of
// sound): the upload form with the dictation sent (sound mode 2) against the binary-text
// encoding plus form encoding of the same wave bytes; and reading that report back as a server
// answer with its dictations written to their working files, against the form decoding plus
// binary-text decoding of the same text. Each pair runs in every iteration, in alternating
// order, so that a machine whose load changes weighs on both alike. Targets: each ratio at
// most 1.5.
#include "BenchSupport.h"
#include "base/TextEncoding.h"
#include "data/DcvStudy.h"
#include "report/Report.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr std::size_t kGsmBytes = 1625 * 600; // 10 minutes of GSM 6.10 at 8 kHz

std::string GsmWave(std::size_t data)
{
    std::string wave = "RIFF";
    const auto le32 = [&](unsigned long value) {
        for (int i = 0; i < 4; ++i)
            wave += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    le32(4 + 28 + 12 + 8 + data);
    wave += "WAVEfmt ";
    le32(20);
    wave += std::string("\x31\0\x01\0\x40\x1f\0\0\x59\x06\0\0\x41\0\0\0\x02\0\x40\x01", 20);
    wave += "fact";
    le32(4);
    le32(static_cast<unsigned long>(data / 65 * 320));
    wave += "data";
    le32(data);
    for (std::size_t i = 0; i < data; ++i)
        wave += static_cast<char>((i * 131) ^ (i >> 7));
    return wave;
}

// A study's report with 20 interpretations of a few lines each and the dictation on the first.
struct ReportStand {
    CDcvStudy study;
    CReport* report = nullptr;
    std::string wave;

    ReportStand()
    {
        study.Attach(nullptr, "bench-report");
        report = study.GetReport();
        report->SetStatusCode(60);
        report->SetImpressionText("Impression of the bench report.");
        for (int n = 0; n < 20; ++n) {
            report->SetKind(n == 0 ? "REPORT" : "AMENDMENT", n);
            report->SetInterpretationState("RECORDED", n);
            report->SetInterpretationUid("1.2.826.0.1.3680043.9.7401.1." + std::to_string(n), n);
            report->SetInterpretationText("Observation " + std::to_string(n)
                    + ": lungs are clear, the heart is of normal size, no effusion.\r\n",
                n);
        }
        wave = GsmWave(kGsmBytes);
        report->StoreSoundFile(reinterpret_cast<const BYTE*>(wave.data()), wave.size(), 0);
    }
};

void BM_UploadFormAgainstEncoding(benchmark::State& state)
{
    ReportStand stand;
    double formSeconds = 0;
    double baseSeconds = 0;
    std::size_t sink = 0;
    bool formTurn = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn, formTurn = !formTurn) {
            const auto start = Clock::now();
            if (formTurn) {
                sink += stand.report->BuildUploadForm(FALSE, 2, nullptr, nullptr).size();
                formSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            } else {
                const std::string text = EncodeBinaryText(
                    reinterpret_cast<const BYTE*>(stand.wave.data()), stand.wave.size());
                sink += UrlEncode(text).size();
                baseSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
    }
    benchmark::DoNotOptimize(sink);
    state.counters["form_ms"] = formSeconds * 1e3 / double(state.iterations());
    state.counters["encode_ms"] = baseSeconds * 1e3 / double(state.iterations());
    state.counters["ratio"] = formSeconds / baseSeconds;
    std::printf("upload form / (binary text + form encoding): %.2f (target at most 1.5)\n",
        formSeconds / baseSeconds);
}
BENCHMARK(BM_UploadFormAgainstEncoding)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AnswerAgainstDecoding(benchmark::State& state)
{
    ReportStand stand;
    const std::string answer = stand.report->BuildUploadForm(TRUE, 2, nullptr, nullptr);
    const std::string encoded = UrlEncode(
        EncodeBinaryText(reinterpret_cast<const BYTE*>(stand.wave.data()), stand.wave.size()));
    double readSeconds = 0;
    double parseSeconds = 0;
    double baseSeconds = 0;
    std::size_t sink = 0;
    bool readTurn = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn, readTurn = !readTurn) {
            const auto start = Clock::now();
            if (readTurn) {
                stand.report->ParseServerReport(answer.c_str(), TRUE);
                const auto mid = Clock::now();
                parseSeconds += std::chrono::duration<double>(mid - start).count();
                sink += stand.report->RestoreAllSounds() ? 1 : 0;
                readSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            } else {
                sink += DecodeBinaryText(UrlDecode(encoded)).size();
                baseSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
    }
    benchmark::DoNotOptimize(sink);
    if (stand.report->GetSoundLength(0) != 600000)
        state.SkipWithError("the dictation did not come back whole");
    state.counters["parse_ms"] = parseSeconds * 1e3 / double(state.iterations());
    state.counters["read_ms"] = readSeconds * 1e3 / double(state.iterations());
    state.counters["decode_ms"] = baseSeconds * 1e3 / double(state.iterations());
    state.counters["ratio"] = readSeconds / baseSeconds;
    std::printf("answer read with sounds / (form + binary text decoding): %.2f (target at most "
                "1.5)\n",
        readSeconds / baseSeconds);
}
BENCHMARK(BM_AnswerAgainstDecoding)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // A home of this run's own under the temporary folder the caller chose, gone on every way
    // out, a refused argument too.
    const CBenchHome home;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
