// The spell check of a 5,000-word report whose one misspelling lies near the end: the report
// card's checker reads the focused editor's text and walks it to that word (what runs before
// the spell dialog opens), against hunspell's own check of the same words, already cut and
// encoded. Both run in every iteration, in alternating order. Targets: the walk within one
// 60 Hz frame (16.7 ms) and at most 2x hunspell's own check.
#include "BenchSupport.h"
#include "platform/Folders.h"
#include "report/WSpell.h"

#include <benchmark/benchmark.h>
#include <hunspell/hunspell.hxx>

#include <QApplication>
#include <QTextEdit>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kWords = 5000;
// Counted from 0, so this is the 4,991st word; nine correct words follow it in the report.
constexpr int kMisspeltAt = 4990;
const char* const kVocabulary[] = { "the", "lungs", "are", "clear", "heart", "is", "of",
    "normal", "size", "there", "no", "pleural", "effusion", "and", "small", "nodule", "in",
    "right", "lower", "lobe", "with", "mild", "changes", "compared", "to", "prior", "study",
    "stable", "appearance", "findings" };

void BM_SpellRunAgainstHunspell(benchmark::State& state)
{
    const std::string folder = Folders::SystemSpellingFolder();
    const std::string dic = folder + "/en_US.dic";
    const std::string aff = folder + "/en_US.aff";
    if (!std::filesystem::exists(dic) || !std::filesystem::exists(aff)) {
        state.SkipWithError("no en_US dictionary in the system's spelling folder");
        return;
    }
    std::string report;
    std::vector<std::string> words;
    const std::size_t vocabulary = sizeof kVocabulary / sizeof kVocabulary[0];
    for (int i = 0; i < kWords; ++i) {
        // Steps of 7 through the 30 vocabulary words visit each one before repeating, since 7 and
        // 30 share no factor: indexes 0, 7, 14, 21, 28, 5 and so on, giving "the", "normal",
        // "small", "mild".
        const std::string word = i == kMisspeltAt ? "pnemonia" : kVocabulary[(i * 7) % vocabulary];
        // The list ends with the misspelt word, so hunspell's loop covers the 4,991 words up to it
        // and not the nine after it.
        if (i <= kMisspeltAt)
            words.push_back(word);
        report += word;
        // Each twelfth word (i = 11, 23, 35) closes a sentence and a line; the others are followed
        // by a space.
        report += i % 12 == 11 ? ".\n" : " ";
    }
    QTextEdit editor;
    editor.setPlainText(QString::fromStdString(report));
    CWSpell spell;
    spell.SetMainLexicons(dic);
    // Hunspell takes the affix file first and the dictionary second. Both checkers are built
    // before the loop, so loading is not timed.
    Hunspell hunspell(aff.c_str(), dic.c_str());

    double runSeconds = 0;
    double baseSeconds = 0;
    std::size_t sink = 0;
    bool runTurn = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn, runTurn = !runTurn) {
            const auto start = Clock::now();
            if (runTurn) {
                int at = 0;
                int length = 0;
                // The search starts at offset 0 each time, and toPlainText() is inside the timed
                // span because reading the editor is part of the cost.
                if (spell.FindNextMisspelling(editor.toPlainText(), 0, at, length))
                    sink += static_cast<std::size_t>(at);
                runSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            } else {
                for (const std::string& word : words)
                    if (!hunspell.spell(word)) {
                        // Counting the hit gives the loop a result that is used after timing, so
                        // the compiler cannot drop the calls.
                        ++sink;
                        break;
                    }
                baseSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
    }
    benchmark::DoNotOptimize(sink);
    // One more untimed walk proves that the times belong to a walk that found the right word;
    // otherwise the run is marked as failed.
    int at = 0;
    int length = 0;
    if (!spell.FindNextMisspelling(editor.toPlainText(), 0, at, length)
        || editor.toPlainText().mid(at, length) != "pnemonia")
        state.SkipWithError("the walk did not stop at the misspelling");
    const double iterations = double(state.iterations());
    // Total seconds become milliseconds per iteration: 0.3 s over 30 iterations gives 10 ms. The
    // ratio needs no such division, as both checks ran equally often.
    state.counters["run_ms"] = runSeconds * 1e3 / iterations;
    state.counters["hunspell_ms"] = baseSeconds * 1e3 / iterations;
    state.counters["ratio"] = runSeconds / baseSeconds;
    std::printf("spell run to the misspelling: %.2f ms (target at most 16.7); / hunspell's own "
                "check: %.2f (target at most 2)\n",
        runSeconds * 1e3 / iterations, runSeconds / baseSeconds);
}
// A fixed count keeps the library from calling the function again with growing counts, which would
// repeat the setup and the printed line.
BENCHMARK(BM_SpellRunAgainstHunspell)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable when QApplication is constructed, so it must be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const CBenchRuntime runtime;
    QApplication app(argc, argv);
    // QApplication has already taken its own arguments out of argv, and this call removes the
    // benchmark library's; what remains is reported as unrecognized and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
