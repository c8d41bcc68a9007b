// Closing a study while it still loads: a study of 300 512 x 512 CT images is opened from the
// stand-in server with an empty cache; once about half of its images have arrived, the clock
// runs over the close (stopping the downloads and waiting until none is pending). Reported in
// milliseconds, as a share of the 2 s goal, and the pending count the close left (goal 0).
#include "ApplicationMain.h"
#include "BenchSupport.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "support/StandinServerProcess.h"

#include "CtSlice.h"

#include <benchmark/benchmark.h>

#include <QApplication>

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

constexpr int kImages = 300;
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.96.7";
constexpr double kGoalSeconds = 2.0;

using Clock = std::chrono::steady_clock;

int ArrivedImages()
{
    int count = 0;
    if (CDicomDoc* doc = AppDocument().m_pStudyDoc)
        for (CDcvStudy* study : doc->GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                count += group->GetImageCount();
    return count;
}

struct CServedStudy {
    std::string root;
    std::string studyFile;
    CStandinServerProcess server;
    bool ready = false;

    CServedStudy()
    {
        root = WriteStudyFolder("qb-bench-close", kStudyUid, kImages);
        if (!MakeMainFrames(root + "/cache"))
            return;
        studyFile = root + "/study.qbs";
        ready = server.Start(root + "/images") && server.WriteStudyFile(kStudyUid, studyFile);
    }

    ~CServedStudy()
    {
        AppViews().ClearAllViews();
        if (AppDocument().m_pStudyDoc)
            AppDocument().m_pStudyDoc->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppJobs().DestroyJobsAndCache();
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

void BM_CloseWhileLoading(benchmark::State& state)
{
    CServedStudy& study = Fixture<CServedStudy>();
    if (!study.ready) {
        state.SkipWithError("the stand-in server did not serve the study");
        return;
    }
    double total = 0;
    long pendingAfter = 0;
    long pendingBefore = 0;
    for (auto _ : state) {
        AppLife().EmptyCache(nullptr, TRUE); // every image comes from the server
        if (!AppLife().OpenDocumentFile(study.studyFile.c_str())) {
            state.SkipWithError("the open failed");
            break;
        }
        if (!PumpUntil([] { return ArrivedImages() >= kImages / 2; }, 120)) {
            state.SkipWithError("half of the study never arrived");
            break;
        }
        pendingBefore += CAppStudyDoc::GetWaitCount();
        const auto start = Clock::now();
        const BOOL closed = AppStudyDoc().CloseStudy(FALSE);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!closed) {
            state.SkipWithError("the close was refused");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        pendingAfter += CAppStudyDoc::GetWaitCount();
    }
    const double runs = double(state.iterations());
    if (runs > 0) {
        state.counters["close_ms"] = total / runs * 1000.0;
        // Goals: close_to_goal at most 1, pending_after_close 0; pending_at_close shows
        // that loads were still running when the close began.
        state.counters["close_to_goal"] = total / runs / kGoalSeconds;
        state.counters["pending_after_close"] = double(pendingAfter) / runs;
        state.counters["pending_at_close"] = double(pendingBefore) / runs;
    }
}

} // namespace

BENCHMARK(BM_CloseWhileLoading)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    return RunApplicationBenchmarks<CServedStudy>(argc, argv);
}
