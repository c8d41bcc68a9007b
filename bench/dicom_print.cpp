// A 2x2 film of four 512 x 512 CT images printed from the print card to a print server
// (dcmprscp) on loopback, against storescu sending the same four images to storescp, printed
// as a ratio (goal: at most 3). The spooler's scan wait (one second per page) is taken off the
// print time.
#include "ApplicationMain.h"
#include "BenchSupport.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppPlugins.h"
#include "app/AppViews.h"
#include "app/QBWnd.h"
#include "base/ResourceStrings.h"
#include "data/CodecRegistration.h"
#include "data/DcvImage.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/CardFrame.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "print/DicomPrintServer.h"
#include "print/PrintControlDlg.h"
#include "print/PrintPanel.h"
#include "support/StandinServerProcess.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"

#include "CtSlice.h"
#include "TimeKeepingReporter.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QProcess>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

constexpr int kImages = 4;
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.96.66";
// Taken off once per click: the four images fill a single 2x2 page, so the spooler waits once for
// the whole film.
constexpr double kScanWaitSeconds = 1.0;
constexpr double kGoalRatio = 3.0;

using Clock = std::chrono::steady_clock;

// The four-image study in the grid, the print card on the DICOM road to the print server.
struct CPrintSetup {
    std::string root;
    CStandinServerProcess server;
    printtest::CDicomPrintServer printer;
    std::unique_ptr<CQBWnd> standby;
    CImagePanel* series = nullptr;
    bool ready = false;

    // The flag ready stays false unless every step up to the last poll succeeds. A failed step
    // returns at once and leaves the later ones undone, which is why the destructor tests the
    // print panel and the document before it uses them.
    CPrintSetup()
    {
        root = WriteStudyFolder("qb-bench-dcmprint", kStudyUid, kImages);
        std::filesystem::create_directories(root + "/printer");
        if (!printer.Start(root + "/printer"))
            return;
        if (!MakeMainFrames(root + "/cache") || !AppPlugins().m_pPrintPanel)
            return;
        standby = std::make_unique<CQBWnd>();
        // Two smart pointers now hold the same window. standby is the one that deletes it, so the
        // destructor has to release this one first or the window would be deleted twice.
        AppLife().m_pStandbyWnd.reset(standby.get());
        const std::string studyFile = root + "/study.qbs";
        if (!server.Start(root + "/images", { "--print-port", std::to_string(printer.Port()) })
            || !server.WriteStudyFile(kStudyUid, studyFile))
            return;
        if (!AppLife().OpenDocumentFile(studyFile.c_str()))
            return;
        CPrintControlDlg* dialog = AppPlugins().m_pPrintPanel->GetControlDialog();
        ready = PumpUntil(
            [this, dialog] {
                // Looked up again on each poll, because the grid can change while events are
                // pumped and a panel found earlier may no longer be the right one.
                series = nullptr;
                for (CImagePanel* panel : AppViews().GetGridImagePanels())
                    if (panel->GetTiles().size() == std::size_t(kImages))
                        series = panel;
                if (!series || dialog->GetPrinterList()->count() == 0)
                    return false;
                // Waiting until each tile has its pixels keeps loading the images out of the print
                // time. The image is tested first because a tile can exist before its image does.
                for (CImageTile* tile : series->GetTiles())
                    if (!tile->GetImage() || !tile->GetImage()->GetDisplayPixels(3))
                        return false;
                return true;
            },
            180);
        AppPlugins().ShowPrintCard(TRUE, FALSE);
        Settle();
    }

    ~CPrintSetup()
    {
        // Teardown goes from the users to what they use: the print card and views let go of the
        // images, then the document and the studies close, then the jobs and cache go, and the
        // servers stop last.
        if (AppPlugins().m_pPrintPanel)
            AppPlugins().m_pPrintPanel->ClearAll();
        Settle();
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppJobs().DestroyJobsAndCache();
        CPrivateMessages::Pump();
        // Gives up the borrowed pointer without deleting, so that the reset of standby below is
        // the only deletion.
        AppLife().m_pStandbyWnd.release();
        standby.reset();
        server.Stop();
        printer.Stop();
        // The error code overload does not throw for file system errors, so a file that cannot be
        // removed does not end the program from inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The series dropped on the card, the stand-in's printer and the 2x2 layout chosen.
    bool Prepare()
    {
        // Works on an empty card only: images left from an earlier film would raise the count
        // checked after the drop from 4 to 8. The benchmark therefore calls ClearAll before it.
        CPrintPanel* print = AppPlugins().m_pPrintPanel;
        CPrintControlDlg* dialog = print->GetControlDialog();
        dialog->SetDropMode(kDropSeries);
        if (!series->BeginDrag(5, 5))
            return false;
        // The drop point lies 10 pixels inside the print view but is expressed in the coordinates
        // of the series' own window, going through global coordinates.
        const QPoint local
            = series->GetWindow()->mapFromGlobal(print->viewport()->mapToGlobal(QPoint(10, 10)));
        // No mouse loop runs here, so the drag's result is set by hand before EndDrag is called.
        series->m_dragResult = 1;
        CQBPanel* displaced = nullptr;
        CImagePanel* replaced = nullptr;
        CImagePanel* arrived = nullptr;
        if (!series->EndDrag(
                POINT { local.x(), local.y() }, print->GetOwner(), &displaced, &replaced, &arrived)
            || print->m_imagePanels.size() != std::size_t(kImages))
            return false;
        Settle();
        dialog->SetRoad(true);
        QComboBox* printers = dialog->GetPrinterList();
        // findText gives -1 for a name that is not listed, and setCurrentIndex(-1) clears the
        // selection, so the test at the end catches a missing printer as well as a missing layout.
        printers->setCurrentIndex(printers->findText("STANDIN"));
        dialog->OnPrinterChanged();
        QComboBox* layouts = dialog->GetLayoutList();
        layouts->setCurrentIndex(layouts->findText("2,2"));
        return printers->currentIndex() >= 0 && layouts->currentIndex() >= 0;
    }
};

// "Print" on the card: the film rendered, stored, spooled and sent; the scan wait taken off.
void BM_DicomPrintFilm(benchmark::State& state)
{
    CPrintSetup& setup = Fixture<CPrintSetup>();
    if (!setup.ready) {
        state.SkipWithError("the study or the printer could not be set up");
        return;
    }
    auto* print = dynamic_cast<QAbstractButton*>(
        AppPlugins().m_pPrintPanel->GetControlDialog()->GetControl(CPrintControlDlg::kPrintId));
    // Clearing the card and dropping the series again happen in each iteration but outside the
    // measured span, which covers the click alone.
    for (auto _ : state) {
        state.PauseTiming();
        AppPlugins().m_pPrintPanel->ClearAll();
        Settle();
        if (!setup.Prepare()) {
            state.SkipWithError("the page could not be made");
            break;
        }
        // Has to exist before the click: it collects the message boxes that printing raises, and
        // these are checked afterwards.
        CScriptedDialogs answers;
        state.ResumeTiming();
        const auto start = Clock::now();
        print->click();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A click that takes 1.35 s is reported as 0.35 s. The lower bound of 0 keeps a click
        // shorter than the wait from giving a negative time.
        state.SetIterationTime(std::max(seconds - kScanWaitSeconds, 0.0));
        // Success is judged by the user's view of it: exactly one box, with the expected resource
        // text. Another text or a second box counts as a failed print.
        if (answers.Boxes().size() != 1 || answers.Boxes()[0].text != LoadResourceString(40181)) {
            state.SkipWithError("the film was not printed");
            break;
        }
    }
}

// storescu sending the same four images to storescp on loopback.
void BM_StoreFourImages(benchmark::State& state)
{
    CPrintSetup& setup = Fixture<CPrintSetup>();
    const std::string received = setup.root + "/stored";
    std::filesystem::create_directories(received);
    const int port = printtest::FreeLoopbackPort();
    QProcess storescp;
    storescp.start("storescp",
        { "--output-directory", QString::fromStdString(received), QString::number(port) });
    bool listening = storescp.waitForStarted(10000);
    // A started process need not have opened its port yet, so connections are tried up to 200
    // times, 25 ms apart, about 5 s in all.
    for (int i = 0; listening && i < 200 && !printtest::Accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!listening) {
        state.SkipWithError("storescp did not start");
        return;
    }
    QStringList arguments { "127.0.0.1", QString::number(port) };
    for (int i = 1; i <= kImages; ++i)
        arguments << QString::fromStdString(setup.root + "/images/" + std::to_string(i) + ".dcm");
    for (auto _ : state) {
        const auto start = Clock::now();
        // execute blocks until storescu ends and returns nonzero when it fails, crashes or cannot
        // be started. The time includes starting the process, not just the transfer.
        if (QProcess::execute("storescu", arguments) != 0) {
            state.SkipWithError("storescu failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    storescp.terminate();
    storescp.waitForFinished(5000);
}

class CRatioReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        // The guard avoids a division by zero when the store benchmark has no time, for instance
        // when it was filtered out; 0.000 is printed then.
        const double store = Seconds("BM_StoreFourImages");
        std::printf(
            "2x2 film to the print server against storescu to storescp: %.3f (goal <= %.0f)\n",
            store > 0 ? Seconds("BM_DicomPrintFilm") / store : 0.0, kGoalRatio);
    }
};

} // namespace

// Manual time makes the library use the values given to SetIterationTime, which is how the scan
// wait can be subtracted.
BENCHMARK(BM_DicomPrintFilm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_StoreFourImages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv)
{
    CRatioReporter reporter;
    return RunApplicationBenchmarks<CPrintSetup>(
        argc, argv, &reporter, [&] { reporter.PrintRatios(); });
}
