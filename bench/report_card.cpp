// The report card while the user types: a keystroke in OBSERVATION of a 5,000-word report (the
// change marks, the word count and the repaint of its line), and a relayout of the page with
// ten addenda. Each should fit in one frame at 60 Hz (16.7 ms).
#include "TimeKeepingReporter.h"

#include "app/QBApp.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "report/Report.h"
#include "report/ReportPanel.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{

constexpr double kFrameMs = 1000.0 / 60.0;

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

// One open study whose report the card shows, locked by this user.
struct CShownReport {
    CShownReport()
    {
        study = new CDcvStudy;
        study->Attach(&document, "1.2.3.bench");
        document.AddStudy(study);
        g_app.m_pStudyDoc = &document;
        CReport* report = study->GetReport();
        report->SetLockState(nullptr, "locked", 0);
        std::string answer = "status=50\nint0_typeid=REPORT\nint0_statid=TRANSCRIBED\n";
        for (int i = 1; i <= 10; ++i) {
            const std::string n = std::to_string(i);
            answer += "int" + n + "_typeid=AMENDMENT\nint" + n + "_statid=APPROVED\nint" + n
                + "_text=addendum+" + n + "\n";
        }
        report->ParseServerReport(answer.c_str(), FALSE);
        report->SetInterpretationText(Words(5000), 0);
        panel.resize(1000, 800);
        panel.show();
        g_app.m_pReportPanel = &panel;
        panel.RefreshCard();
        QApplication::processEvents();
    }
    ~CShownReport()
    {
        g_app.m_pReportPanel = nullptr;
        g_app.m_pStudyDoc = nullptr;
    }
    CDicomDoc document;
    CDcvStudy* study = nullptr;
    CReportPanel panel;
};

CShownReport& Shown()
{
    static CShownReport* shown = new CShownReport;
    return *shown;
}

void BM_KeystrokeInLongObservation(benchmark::State& state)
{
    CShownReport& shown = Shown();
    CEditReport* editor = shown.panel.GetSectionEditor(kSectionObservation);
    if (!editor->IsEditable()) {
        state.SkipWithError("the observation is not open");
        return;
    }
    editor->SetSel(-1, -1);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(editor, &press);
        shown.panel.viewport()->repaint();
    }
}
BENCHMARK(BM_KeystrokeInLongObservation)->Unit(benchmark::kMillisecond);

void BM_RelayoutWithTenAddenda(benchmark::State& state)
{
    CShownReport& shown = Shown();
    for (auto _ : state) {
        shown.panel.Layout();
        shown.panel.viewport()->repaint();
    }
    state.counters["blocks"] = double(shown.panel.GetInterpretationViews().size());
}
BENCHMARK(BM_RelayoutWithTenAddenda)->Unit(benchmark::kMillisecond);

class CReportCardReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        for (const char* name : { "BM_KeystrokeInLongObservation", "BM_RelayoutWithTenAddenda" })
            if (const double ms = Time(name); ms > 0)
                std::printf("%s / one 60 Hz frame (goal: at most 1.00): %.2f\n", name, ms / kFrameMs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_app.CreateLocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CReportCardReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
