// Opening a study of 300 512 x 512 CT images from local storage: the descriptor, the load
// jobs, the loader and the filing into the study document, until every image is filed;
// beside a single-threaded loop of the toolkit's DicomImage over the same files, and beside
// eight toolkit threads keeping every image, alternating with the open in one run.
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "app/AppSessions.h"
#include "base/LockHolder.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/StudyDescriptor.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include "BenchSupport.h"
#include "CtSlice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kImages = 300;

const CCtStudyFiles& Files()
{
    static const CCtStudyFiles files(
        "qb-bench-open", "1.2.826.0.1.3680043.2.93.97.2", kImages, false);
    return files;
}

int FiledImages(const CDicomDoc& document)
{
    // The worker files images meanwhile.
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    int count = 0;
    for (CDcvStudy* study : document.GetStudies()) {
        for (CDcvGroup* group : study->GetGroups())
            count += group->GetImageCount();
    }
    return count;
}

// Opens the study once; returns the seconds until every image was filed and sets first to
// the seconds until the first one was.
double OpenOnce(const std::string& text, double& first)
{
    CDicomDoc document;
    AppDocument().m_pStudyDoc = &document;
    AppSessions().ClearSessionNames();
    const auto start = std::chrono::steady_clock::now();
    first = -1;
    ParseStudyDescriptor(text.c_str(), &document, 0, FALSE);
    while (AppJobs().m_pStartScheduler->GetJobCount() > 0
        || AppJobs().m_pProcScheduler->GetJobCount() > 0) {
        if (first < 0 && FiledImages(document) > 0)
            first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        CPrivateMessages::Pump();
        // The interface thread sleeps between messages, as its event loop would, instead of
        // taking a processor from the worker.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double all
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (first < 0)
        first = all;
    const int filed = FiledImages(document);
    document.DeleteContents();
    return filed == kImages ? all : -1;
}

double ToolkitLoopOnce()
{
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : Files().paths) {
        DicomImage image(path.c_str());
        if (image.getStatus() != EIS_Normal || !image.getInterData())
            return -1;
        benchmark::DoNotOptimize(image.getInterData());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string StudyText()
{
    std::string text = "#FrameRequest: /cases/frame.jsp?f=\n#SessionID: bench\n"
                       "#Compression: j2k\n#Host: file:///\n";
    for (const std::string& path : Files().paths)
        text += "file://" + path + "\n";
    return text;
}

// The program's locks, decoders, jobs and an empty cache beside the study files, as an open
// needs them; Close takes the jobs and the cache away again.
struct COpenSetup {
    COpenSetup()
        : home()
        , text(StudyText())
        , cache(Files().folder + "-cache")
    {
        AppLocks().CreateLocks();
        CCodecRegistration::RegisterDecoders();
        AppJobs().CreateJobsAndCache(cache, 0, 1u << 30);
    }
    void Close()
    {
        AppJobs().DestroyJobsAndCache();
        std::error_code ignored;
        std::filesystem::remove_all(cache, ignored);
    }
    const CBenchHome home; // the temporary files of the open go with it
    const std::string text;
    const std::string cache;
};

void BM_OpenStudy(benchmark::State& state)
{
    COpenSetup setup;
    const std::string& text = setup.text;

    double firstTotal = 0;
    double allTotal = 0;
    for (auto _ : state) {
        double first = 0;
        const double all = OpenOnce(text, first);
        if (all < 0)
            state.SkipWithError("not every image was filed");
        firstTotal += first;
        allTotal += all;
    }
    setup.Close();
    const double runs = double(state.iterations());
    state.counters["first_image_ms"] = firstTotal / runs * 1000.0;
    state.counters["first_image_share"] = allTotal > 0 ? firstTotal / allTotal : 0.0;
}

// Eight threads of the toolkit's DicomImage, each loading every eighth file and keeping what
// it loaded until all are done, as the open keeps every image.
double ToolkitThreadsOnce()
{
    constexpr int kThreads = 8;
    const std::vector<std::string>& paths = Files().paths;
    std::atomic<bool> failed { false };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<std::unique_ptr<DicomImage>>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = size_t(t); i < paths.size(); i += kThreads) {
                auto image = std::make_unique<DicomImage>(paths[i].c_str());
                if (image->getStatus() != EIS_Normal || !image->getInterData())
                    failed = true;
                kept[size_t(t)].push_back(std::move(image));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return failed ? -1 : seconds;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The open and eight toolkit threads alternate, so that both see the same load of the machine;
// the ratio of each pair is kept and their median reported. The first open of the process
// meets fresh memory for every pixel buffer (cold); the later ones find the buffers of the
// images closed before them (warm). Goal: the open at most twice the toolkit's time, the first
// image filed within 0.1 s.
void BM_OpenStudyBesideToolkitThreads(benchmark::State& state)
{
    COpenSetup setup;
    const std::string& text = setup.text;
    std::vector<double> warmRatios;
    std::vector<double> opens;
    std::vector<double> firsts;
    std::vector<double> toolkits;
    double coldRatio = 0;
    bool cold = true;
    for (auto _ : state) {
        double first = 0;
        const double toolkit = ToolkitThreadsOnce();
        const double open = OpenOnce(text, first);
        if (open < 0 || toolkit <= 0) {
            state.SkipWithError("a load failed");
            break;
        }
        if (cold)
            coldRatio = open / toolkit;
        else
            warmRatios.push_back(open / toolkit);
        cold = false;
        opens.push_back(open);
        firsts.push_back(first);
        toolkits.push_back(toolkit);
        state.SetIterationTime(open);
    }
    setup.Close();
    state.counters["open_ms"] = Median(opens) * 1000.0;
    state.counters["toolkit8_ms"] = Median(toolkits) * 1000.0;
    state.counters["first_image_ms"] = Median(firsts) * 1000.0;
    state.counters["cold_open_to_toolkit8"] = coldRatio;
    state.counters["warm_open_to_toolkit8"] = Median(warmRatios);
}

void BM_ToolkitLoop(benchmark::State& state)
{
    const CCtStudyFiles& files = Files();
    for (auto _ : state) {
        for (const std::string& path : files.paths) {
            DicomImage image(path.c_str());
            if (image.getStatus() != EIS_Normal || !image.getInterData())
                state.SkipWithError("toolkit load failed");
            benchmark::DoNotOptimize(image.getInterData());
        }
    }
}

} // namespace

// First, so that its first open is the process's first.
BENCHMARK(BM_OpenStudyBesideToolkitThreads)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(11);
BENCHMARK(BM_OpenStudy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolkitLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
