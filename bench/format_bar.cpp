// The report frame's Formatting bar as the user moves through a 5,000-word report: each
// selection change refreshes the bar from the editor (face, script and size of the selection).
// It should fit in one frame at 60 Hz (16.7 ms).
#include "BenchSupport.h"
#include "TimeKeepingReporter.h"

#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppLocks.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/ReportFormatBar.h"
#include "frames/ReportFrame.h"
#include "report/EditReport.h"
#include "report/Report.h"
#include "report/ReportPanel.h"

#include <QApplication>
#include <QFocusEvent>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{

// Floating-point operands keep the fraction: 1000.0 / 60.0 is about 16.67, where integer division
// would give 16.
constexpr double kFrameMs = 1000.0 / 60.0;

// Cycles through ten words but breaks the line after every twelfth, so each line starts two words
// further on than the last: the first with "heart", the second with "normal".
std::string Words(int count)
{
    static const char* const words[] = { "heart", "size", "normal", "lungs", "clear", "no", "focal",
        "consolidation", "effusion", "pneumothorax" };
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += words[i % 10];
        text += i % 12 == 11 ? "\r\n" : " ";
    }
    return text;
}

// The report card in its frame, showing a locked report of 5,000 words.
struct CShownFrame {
    CShownFrame()
    {
        study = new CDcvStudy;
        study->Attach(&document, "1.2.3.bench");
        document.AddStudy(study);
        AppDocument().m_pStudyDoc = &document;
        CReport* report = study->GetReport();
        report->SetLockState(nullptr, "locked", 0);
        report->ParseServerReport("status=0\nint0_typeid=REPORT\nint0_statid=CREATED\n", FALSE);
        report->SetInterpretationText(Words(5000), 0);
        frame
            = dynamic_cast<CReportFrame*>(AppCards().CreateCardFrame(new CReportFrame, 139, FALSE));
        panel = new CReportPanel;
        auto* layout = new QVBoxLayout(frame->GetClientView());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel);
        panel->AttachFrame(frame);
        AppCards().m_pReportPanel = panel;
        frame->resize(1000, 800);
        frame->show();
        panel->RefreshCard();
        // Handles the events that showing and resizing have queued, so the frame is set up before
        // the editor is looked up and the timing starts.
        QApplication::processEvents();
        editor = panel->GetSectionEditor(kSectionObservation);
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        // sendEvent delivers the focus event before it returns, without relying on the window
        // system to give the editor focus.
        QApplication::sendEvent(editor, &in);
        bar = frame->GetFormattingBar()->GetFormatBar();
    }
    CDicomDoc document;
    CDcvStudy* study = nullptr;
    CReportFrame* frame = nullptr;
    CReportPanel* panel = nullptr;
    CEditReport* editor = nullptr;
    CReportFormatBar* bar = nullptr;
};

// The frame is built on the first call, which has to come after main has made the QApplication. It
// is never deleted, so no widget destructor runs at exit, when that QApplication is already gone.
CShownFrame& Shown()
{
    static CShownFrame* shown = new CShownFrame;
    return *shown;
}

void BM_FormatBarRefreshOnSelectionChange(benchmark::State& state)
{
    CShownFrame& shown = Shown();
    if (!shown.bar || !shown.editor->IsEditable()) {
        state.SkipWithError("the report frame or its observation is not open");
        return;
    }
    // Qt's characterCount includes the final paragraph separator, which is left out here.
    const long length = shown.editor->document()->characterCount() - 1;
    long at = 0;
    for (auto _ : state) {
        // The remainder keeps all 20 selected characters inside the text, which must be longer
        // than 20. With a length of 10,020, the start goes 997, 1994 and so on to 9970, then wraps
        // to 967.
        at = (at + 997) % (length - 20);
        shown.editor->SetSel(at, at + 20);
        shown.bar->RefreshFromEditor();
    }
    state.counters["characters"] = double(length);
}
BENCHMARK(BM_FormatBarRefreshOnSelectionChange)->Unit(benchmark::kMillisecond);

class CFormatBarReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        const char* name = "BM_FormatBarRefreshOnSelectionChange";
        // Prints nothing unless a positive time was recorded; 8.33 ms would print as 0.50.
        if (const double ms = Time(name); ms > 0)
            std::printf("%s / one 60 Hz frame (goal: at most 1.00): %.2f\n", name, ms / kFrameMs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name while QApplication is constructed, so it must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application, so it is destroyed after it.
    const CBenchHome home; // settings, temporary files and runtime folder of this run only
    QApplication app(argc, argv);
    AppLocks().CreateLocks();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the benchmark library's own flags by now; any argument left over ends
    // the run with exit code 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CFormatBarReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
