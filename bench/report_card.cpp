// The report card while the user types: a keystroke in OBSERVATION of a 5,000-word report (the
// change marks, the word count and the repaint of its line), and a relayout of the page with
// ten addenda and twenty figures of a study served by the stand-in server. Each should fit in
// one frame at 60 Hz (16.7 ms).
#include "ApplicationMain.h"
#include "BenchSupport.h"
#include "CtSlice.h"
#include "TimeKeepingReporter.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "support/StandinServerProcess.h"
#include "viewer/ImagePanel.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

// In milliseconds, the unit both benchmarks are registered with, because PrintRatios divides their
// times by it directly.
constexpr double kFrameMs = 1000.0 / 60.0;

// Cycles through the ten words and ends a line after every twelfth. As ten and twelve differ,
// lines start differently: the second begins at word index 12, which is "normal". 5,000 words give
// 416 line breaks and end in a space.
std::string Words(int count)
{
    static const char* const words[] = { "heart", "size", "normal", "lungs", "clear", "no",
        "focal", "consolidation", "effusion", "pneumothorax" };
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += words[i % 10];
        text += i % 12 == 11 ? "\r\n" : " ";
    }
    return text;
}

// Used both to write the study and to check it: the images that arrive and the figures on the card
// must each come to exactly this number.
constexpr int kFigures = 20;
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.96.61";


// One served study whose report the card shows, locked by this user, with ten addenda and a
// figure of each of its twenty images.
struct CShownReport {
    // Builds the whole scene in order: served study, opened document, arrived images, report,
    // card, figures. A failing step prints its reason and returns with "ready" still false, so the
    // benchmarks skip themselves. Since the constructor still completes, the destructor runs after
    // such a return too and has to cope with a half-built scene.
    CShownReport()
    {
        root = WriteStudyFolder("qb-bench-report", kStudyUid, kFigures);
        CCodecRegistration::RegisterDecoders();
        AppJobs().CreateJobsAndCache(root + "/cache", 0, 1u << 30);
        const std::string studyFile = root + "/study.qbs";
        if (!server.Start(root + "/images") || !server.WriteStudyFile(kStudyUid, studyFile)) {
            std::fprintf(stderr, "the stand-in server did not serve the study\n");
            return;
        }
        // The loader files the study in the background.
        if (!document.OnOpenDocument(studyFile)
            || !PumpUntil([this] { return document.GetStudyCount() > 0; }, 60)) {
            std::fprintf(stderr, "the study could not be opened\n");
            return;
        }
        AppDocument().m_pStudyDoc = &document;
        study = document.GetStudies().back();
        std::vector<CDcvImage*> images;
        if (!PumpUntil(
                [&] {
                    // The condition is evaluated again and again while images arrive, so each pass
                    // starts from an empty list. Without this, 5 images found on one pass and 20
                    // on the next would make 25, and the equality below would never hold.
                    images.clear();
                    for (CDcvGroup* group : study->GetGroups())
                        for (CDcvImage* image : group->GetImages())
                            if (image->GetDisplayPixels(3))
                                images.push_back(image);
                    return images.size() == std::size_t(kFigures);
                },
                120)) {
            std::fprintf(stderr, "the images did not arrive\n");
            return;
        }
        CReport* report = study->GetReport();
        study->m_lockRequestFlag = 2;
        report->SetLockState(nullptr, "locked", 0);
        // Form-encoded "key=value" lines, where "+" stands for a space. Index 0 is the report
        // itself and 1 to 10 are the addenda, eleven interpretations together. Index 0 has no text
        // here; its 5,000 words are set after the parse.
        std::string answer = "status=50\nint0_typeid=REPORT\nint0_statid=TRANSCRIBED\n";
        for (int i = 1; i <= 10; ++i) {
            const std::string n = std::to_string(i);
            answer += "int" + n + "_typeid=AMENDMENT\nint" + n + "_statid=APPROVED\nint" + n
                + "_text=addendum+" + n + "\n";
        }
        report->ParseServerReport(answer.c_str(), FALSE);
        report->SetInterpretationText(Words(5000), 0);
        report->ApplyFigureSize(120, 120);
        AppActive().m_pActiveImage = images.front();
        panel.resize(1000, 800);
        panel.show();
        AppCards().m_pReportPanel = &panel;
        panel.RefreshCard();
        QApplication::processEvents();
        // Each image dropped on the card, as a drag from the grid drops it.
        QWidget host;
        // The unique_ptr keeps ownership of each dropped panel and deletes it at the end of its
        // round, while "host", declared before the loop, is still alive.
        for (CDcvImage* image : images) {
            std::unique_ptr<CImagePanel> dropped(
                CImagePanel::CreateWithViewStates(nullptr, &host, { image }, 0, 0));
            if (!dropped || !panel.DropPanel(10, 100000, dropped.get(), nullptr)) {
                std::fprintf(stderr, "the card refused a figure\n");
                return;
            }
        }
        QApplication::processEvents();
        ready = panel.GetFigureItems().size() == std::size_t(kFigures);
    }
    // Clears the application-wide pointers to objects of this struct before those objects go. The
    // figures leave the card before the document closes, and the folder is removed last, after the
    // jobs, the cache and the server that work in it have ended.
    ~CShownReport()
    {
        AppActive().m_pActiveImage = nullptr;
        AppCards().m_pReportPanel = nullptr;
        panel.RemoveAllFigureItems();
        document.OnCloseDocument();
        AppDocument().m_pStudyDoc = nullptr;
        AppJobs().DestroyJobsAndCache();
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
    CStandinServerProcess server;
    CDicomDoc document;
    // Points into the document's list of studies and is not deleted here.
    CDcvStudy* study = nullptr;
    CReportPanel panel;
    bool ready = false;
};

// Nothing takes the typed letters out again, so the observation grows by one character per
// iteration.
void BM_KeystrokeInLongObservation(benchmark::State& state)
{
    CShownReport& shown = Fixture<CShownReport>();
    if (!shown.ready) {
        state.SkipWithError("the report could not be shown");
        return;
    }
    CEditReport* editor = shown.panel.GetSectionEditor(kSectionObservation);
    if (!editor->IsEditable()) {
        state.SkipWithError("the observation is not open");
        return;
    }
    editor->SetSel(-1, -1);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(editor, &press);
        // sendEvent returns only after the editor has handled the key, and repaint paints at once
        // where update would queue it, so both costs fall inside the timed iteration.
        shown.panel.viewport()->repaint();
    }
}
BENCHMARK(BM_KeystrokeInLongObservation)->Unit(benchmark::kMillisecond);

void BM_RelayoutWithTenAddendaAndTwentyFigures(benchmark::State& state)
{
    CShownReport& shown = Fixture<CShownReport>();
    if (!shown.ready) {
        state.SkipWithError("the report could not be shown");
        return;
    }
    for (auto _ : state) {
        shown.panel.Layout();
        shown.panel.viewport()->repaint();
    }
    // Reported beside the time so that a reader can tell how much content the measured page really
    // held.
    state.counters["blocks"] = double(shown.panel.GetInterpretationViews().size());
    state.counters["figures"] = double(shown.panel.GetFigureCells().size());
}
BENCHMARK(BM_RelayoutWithTenAddendaAndTwentyFigures)->Unit(benchmark::kMillisecond);

class CReportCardReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        // A benchmark without a positive time, such as one filtered out on the command line, gets
        // no line.
        for (const char* name : { "BM_KeystrokeInLongObservation", "BM_RelayoutWithTenAddendaAndTwentyFigures" })
            if (const double ms = Time(name); ms > 0)
                std::printf("%s / one 60 Hz frame (goal: at most 1.00): %.2f\n", name, ms / kFrameMs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    CReportCardReporter reporter;
    return RunApplicationBenchmarks<CShownReport>(
        argc, argv, &reporter, [&] { reporter.PrintRatios(); });
}
