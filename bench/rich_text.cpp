// Report texts in the rich edit control: loading a 200 KB rich text of about 2,000 format runs
// against loading its characters as plain text, and the conversion the report upload makes of
// it (runs, plain text and report HTML).
#include "BenchSupport.h"
#include "TimeKeepingReporter.h"

#include "app/AppLocks.h"
#include "report/RichEditCtrlEx.h"
#include "report/RtfConverter.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{

// 400 paragraphs of 5 runs each: bold, italic, coloured, larger and plain words.
const std::string& ReportRtf()
{
    // Built once, on first use. Whole paragraphs are added until the text reaches 204,800 bytes,
    // so it ends slightly above that.
    static const std::string rtf = [] {
        std::string text = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}"
                           "{\\f1\\froman Times New Roman;}}{\\colortbl ;\\red255\\green0\\blue0;}";
        // Each look switches off the one before it, as \pard resets paragraph formatting but not
        // character formatting. Sizes are in half-points: \fs28 is 14 points, and \fs20 returns to
        // 10 before the next paragraph.
        const char* const looks[] = { "\\b ", "\\b0\\i ", "\\i0\\cf1 ", "\\cf0\\fs28 ", "\\fs20 " };
        const std::string words = "The heart size is normal and the lungs are clear of any "
                                  "focal consolidation, effusion or pneumothorax; ";
        while (text.size() < 200 * 1024) {
            text += "\\pard";
            // Centres paragraphs by the size reached so far: at 3,200 bytes 3 % 3 is 0 and the
            // paragraph is centred, at 4,100 it is not. The space in either branch ends the
            // control word and is not part of the text.
            text += (text.size() / 1000) % 3 == 0 ? "\\qc " : " ";
            for (const char* look : looks) {
                text += look;
                // Takes 60 to 79 characters, always within the sentence, which is longer than
                // that.
                text += words.substr(0, 60 + text.size() % 20);
            }
            text += "\\par\r\n";
        }
        return text + "}";
    }();
    return rtf;
}

// One control shared by all the benchmarks, created on first use, which must come after main has
// made the QApplication. It is never deleted, so no destructor runs for it after the QApplication
// has gone.
CRichEditCtrlEx& Control()
{
    static CRichEditCtrlEx* control = new CRichEditCtrlEx;
    return *control;
}

// Gets the characters by loading the rich text into the shared control and streaming it out as
// plain text, so both load benchmarks carry the same words. The first call therefore changes what
// the control holds.
const std::string& ReportPlain()
{
    static const std::string plain = [] {
        Control().SetStreamedText(ReportRtf());
        return Control().GetStreamedText(SF_TEXT);
    }();
    return plain;
}

void BM_LoadPlainText(benchmark::State& state)
{
    // Fetched before the loop, which keeps the one-time building of the text out of the measured
    // time.
    const std::string& plain = ReportPlain();
    for (auto _ : state)
        Control().SetStreamedText(plain);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_LoadPlainText)->Unit(benchmark::kMillisecond);

void BM_LoadRichText(benchmark::State& state)
{
    const std::string& rtf = ReportRtf();
    for (auto _ : state)
        Control().SetStreamedText(rtf);
    // Counts the markup bytes too, so this rate cannot be set against the plain text's; the ratios
    // compare times instead.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rtf.size()));
}
BENCHMARK(BM_LoadRichText)->Unit(benchmark::kMillisecond);

void BM_ConvertRichText(benchmark::State& state)
{
    const std::string& rtf = ReportRtf();
    std::size_t runs = 0;
    for (auto _ : state) {
        // The converter lives for one iteration, so creating and destroying it is part of the
        // measured time.
        auto converter = CRtfConverter::FromRtf(rtf, &Control());
        benchmark::DoNotOptimize(converter->GetPlainText());
        benchmark::DoNotOptimize(converter->GetHtml());
        runs = converter->GetRoot()->m_children.size();
    }
    state.counters["runs"] = double(runs);
}
BENCHMARK(BM_ConvertRichText)->Unit(benchmark::kMillisecond);

class CRichTextRatioReporter : public CTimeKeepingReporter
{
public:
    // Both ratios divide by the plain load, so nothing is printed without it. With 4 ms for plain
    // and 10 ms for rich text the first ratio is 2.50.
    void PrintRatios() const
    {
        const double plain = Time("BM_LoadPlainText");
        if (plain <= 0)
            return;
        if (const double rich = Time("BM_LoadRichText"); rich > 0)
            std::printf(
                "\nRich text load / plain text load (goal: at most 3.00): %.2f\n", rich / plain);
        if (const double convert = Time("BM_ConvertRichText"); convert > 0)
            std::printf("Conversion to plain text and HTML / plain text load (goal: at most 5.00): "
                        "%.2f\n",
                convert / plain);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is constructed, because Qt picks its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const CBenchRuntime runtime;
    QApplication app(argc, argv);
    AppLocks().CreateLocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CRichTextRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
