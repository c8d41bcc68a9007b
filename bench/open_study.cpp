// Opening a study of 300 512 x 512 CT images from local storage: the descriptor, the load
// jobs, the loader and the filing into the study document, until every image is filed;
// beside a single-threaded loop of the toolkit's DicomImage over the same files. The time
// until the first image was filed is reported as a counter of the open; the combined run
// gives both as shares of the loop's time measured under the same load.
#include "app/QBApp.h"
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

#include "CtSlice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kImages = 300;

struct CStudyFiles {
    std::string folder;
    std::vector<std::string> paths;
    ~CStudyFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const CStudyFiles& Files()
{
    static CStudyFiles files = [] {
        CStudyFiles made;
        made.folder = (std::filesystem::temp_directory_path()
            / ("qb-bench-open-" + std::to_string(getpid())))
                          .string();
        std::filesystem::create_directories(made.folder);
        for (int i = 1; i <= kImages; ++i) {
            made.paths.push_back(made.folder + "/" + std::to_string(i) + ".dcm");
            WriteCtSlice(made.paths.back(), "1.2.826.0.1.3680043.2.93.97.2", i, false);
        }
        return made;
    }();
    return files;
}

int FiledImages(const CDicomDoc& document)
{
    // The worker files images meanwhile.
    CAppLockHolder lock(g_app.m_pImageListMutex);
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
    g_app.m_pStudyDoc = &document;
    g_app.ClearSessionNames();
    const auto start = std::chrono::steady_clock::now();
    first = -1;
    ParseStudyDescriptor(text.c_str(), &document, 0, FALSE);
    while (g_app.m_pStartScheduler->GetJobCount() > 0) {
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
        : text(StudyText())
        , cache(Files().folder + "-cache")
    {
        g_app.CreateLocks();
        CCodecRegistration::RegisterDecoders();
        g_app.CreateJobsAndCache(cache, 0, 1u << 30);
    }
    void Close()
    {
        g_app.DestroyJobsAndCache();
        std::error_code ignored;
        std::filesystem::remove_all(cache, ignored);
    }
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

// The open and the toolkit loop one after the other in every iteration, so that both see the
// same load of the machine: the open's time and its first image as shares of the loop's.
void BM_OpenStudyBesideToolkit(benchmark::State& state)
{
    COpenSetup setup;
    const std::string& text = setup.text;

    double openTotal = 0;
    double firstTotal = 0;
    double loopTotal = 0;
    // Processor time of the whole process (every thread): what each side costs whatever else
    // runs on the machine.
    double openCpu = 0;
    double loopCpu = 0;
    for (auto _ : state) {
        double first = 0;
        const std::clock_t c0 = std::clock();
        const double open = OpenOnce(text, first);
        const std::clock_t c1 = std::clock();
        const double loop = ToolkitLoopOnce();
        const std::clock_t c2 = std::clock();
        if (open < 0 || loop < 0)
            state.SkipWithError("a load failed");
        openTotal += open;
        firstTotal += first;
        loopTotal += loop;
        openCpu += double(c1 - c0);
        loopCpu += double(c2 - c1);
        state.SetIterationTime(open);
    }
    setup.Close();
    const double runs = double(state.iterations());
    state.counters["open_ms"] = openTotal / runs * 1000.0;
    state.counters["toolkit_ms"] = loopTotal / runs * 1000.0;
    // Goals: at most 1, and the first image below 0.1.
    state.counters["open_to_toolkit"] = loopTotal > 0 ? openTotal / loopTotal : 0.0;
    state.counters["first_to_toolkit"] = loopTotal > 0 ? firstTotal / loopTotal : 0.0;
    state.counters["open_cpu_to_toolkit_cpu"] = loopCpu > 0 ? openCpu / loopCpu : 0.0;
}

void BM_ToolkitLoop(benchmark::State& state)
{
    const CStudyFiles& files = Files();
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

BENCHMARK(BM_OpenStudy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolkitLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenStudyBesideToolkit)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
