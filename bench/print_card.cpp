// The print card with a study of 100 512 x 512 CT images served by the stand-in server and
// shown in the grid, each time printed as a ratio:
//  - a "Series" drop of the grid's panel onto the card: 100 page panels made, arranged and the
//    card painted, against one second (goal: at most 1.0);
//  - one scroll step of the filled card, painted, against one 60 Hz frame (goal: at most 1.0).
#include "ApplicationMain.h"
#include "BenchSupport.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppPlugins.h"
#include "app/AppViews.h"
#include "data/CodecRegistration.h"
#include "data/DcvImage.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/CardFrame.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "print/PrintControlDlg.h"
#include "print/PrintPanel.h"
#include "support/StandinServerProcess.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"

#include "CtSlice.h"
#include "TimeKeepingReporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

constexpr int kImages = 100;
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.96.65";
constexpr double kDropGoalSeconds = 1.0;
constexpr double kFrameSeconds = 1.0 / 60.0;

using Clock = std::chrono::steady_clock;

// The study in the grid with every image's pixels, and the print card shown.
struct CShownStudy {
    std::string root;
    CStandinServerProcess server;
    CImagePanel* series = nullptr;
    bool ready = false;

    CShownStudy()
    {
        root = WriteStudyFolder("qb-bench-print", kStudyUid, kImages);
        if (!MakeMainFrames(root + "/cache") || !AppPlugins().m_pPrintPanel)
            return;
        const std::string studyFile = root + "/study.qbs";
        if (!server.Start(root + "/images") || !server.WriteStudyFile(kStudyUid, studyFile))
            return;
        if (!AppLife().OpenDocumentFile(studyFile.c_str()))
            return;
        ready = PumpUntil(
            [this] {
                series = nullptr;
                for (CImagePanel* panel : AppViews().GetGridImagePanels())
                    if (panel->GetTiles().size() == std::size_t(kImages))
                        series = panel;
                if (!series)
                    return false;
                for (CImageTile* tile : series->GetTiles())
                    if (!tile->GetImage() || !tile->GetImage()->GetDisplayPixels(3))
                        return false;
                return true;
            },
            180);
        AppPlugins().ShowPrintCard(TRUE, FALSE);
        // A card a few cells wide and high, as it opens.
        AppPlugins().m_pPrintPanel->GetFrame()->resize(700, 500);
        Settle();
    }

    ~CShownStudy()
    {
        if (AppPlugins().m_pPrintPanel)
            AppPlugins().m_pPrintPanel->ClearAll();
        Settle();
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppJobs().DestroyJobsAndCache();
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The grid's panel dragged onto the card and dropped there, as the tile view drops it.
    bool DropSeries()
    {
        CPrintPanel* print = AppPlugins().m_pPrintPanel;
        if (!series->BeginDrag(5, 5))
            return false;
        const QPoint local
            = series->GetWindow()->mapFromGlobal(print->viewport()->mapToGlobal(QPoint(10, 10)));
        series->m_dragResult = 1;
        CQBPanel* displaced = nullptr;
        CImagePanel* replaced = nullptr;
        CImagePanel* arrived = nullptr;
        return series->EndDrag(POINT { local.x(), local.y() }, print->GetOwner(), &displaced,
                   &replaced, &arrived)
            && print->m_imagePanels.size() == std::size_t(kImages);
    }
};

// Made, arranged and painted: the drop, then the card's window drawn with every page panel.
void BM_SeriesDrop(benchmark::State& state)
{
    CShownStudy& study = Fixture<CShownStudy>();
    if (!study.ready) {
        state.SkipWithError("the study could not be shown");
        return;
    }
    CPrintPanel* print = AppPlugins().m_pPrintPanel;
    print->GetControlDialog()->SetDropMode(kDropSeries);
    for (auto _ : state) {
        state.PauseTiming();
        print->ClearAll();
        Settle();
        state.ResumeTiming();
        if (!study.DropSeries()) {
            state.SkipWithError("the drop made no page");
            break;
        }
        QImage painted = print->GetFrame()->grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
    }
}

// One step of the scroll bar over the filled card, painted.
void BM_ScrollStep(benchmark::State& state)
{
    CShownStudy& study = Fixture<CShownStudy>();
    if (!study.ready) {
        state.SkipWithError("the study could not be shown");
        return;
    }
    CPrintPanel* print = AppPlugins().m_pPrintPanel;
    if (print->m_imagePanels.size() != std::size_t(kImages)) {
        print->ClearAll();
        Settle();
        if (!study.DropSeries()) {
            state.SkipWithError("the drop made no page");
            return;
        }
    }
    Settle();
    QScrollBar* bar = print->verticalScrollBar();
    if (bar->maximum() <= 0) {
        state.SkipWithError("the filled card does not scroll");
        return;
    }
    int direction = 1;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum())
            direction = -1;
        else if (bar->value() <= bar->minimum())
            direction = 1;
        bar->triggerAction(direction > 0 ? QAbstractSlider::SliderSingleStepAdd
                                         : QAbstractSlider::SliderSingleStepSub);
        print->viewport()->repaint();
        QImage painted = print->viewport()->grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
    }
}

class CRatioReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        std::printf("series drop of %d images to 1 s: %.3f (goal <= 1)\n", kImages,
            Seconds("BM_SeriesDrop") / kDropGoalSeconds);
        std::printf("scroll step to one 60 Hz frame: %.3f (goal <= 1)\n",
            Seconds("BM_ScrollStep") / kFrameSeconds);
    }
};

} // namespace

BENCHMARK(BM_SeriesDrop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    CRatioReporter reporter;
    return RunApplicationBenchmarks<CShownStudy>(
        argc, argv, &reporter, [&] { reporter.PrintRatios(); });
}
