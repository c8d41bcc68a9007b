// How the open of a study grows with its size: 300, 1,000 and 3,000 CT slices of 512 x 512 and
// one object of 3,000 frames, opened through the application with its main frame (offscreen),
// first through the stand-in server into an empty cache (cold), then again from the cache with
// the server stopped (warm); beside eight threads of the toolkit's DicomImage that load the
// same files and keep every image; the object of many frames also as a server that keeps the
// pixels apart serves it, frame by frame. Printed per size: the time to the first image filed, to
// every image filed and to the last thumbnail (every image has complete pixels to show), the
// peak resident memory of each, and the load average of the machine.
// Goals: first image at most 0.1 s at every size; all filed and peak memory grow at most
// linearly (10x the images at most 11x); peak memory at most 1.3x the pixel bytes held; all
// filed at most 1.0x the eight toolkit threads cold and 0.5x warm.
#include "ApplicationMain.h"
#include "BenchSupport.h"
#include "LargeStudy.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "app/QBAppStudyCloseTrim.h"
#include "base/LockHolder.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "data/ReleaseWorker.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "server/CacheManager.h"
#include "support/StandinServerProcess.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of this process in bytes: the peak since the last ResetPeak, or now.
std::uint64_t StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::strtoull(line.c_str() + key.size(), nullptr, 10) * 1024;
    }
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// The images of the open document that are filed, and (once all are) how many of them have
// complete pixels for their thumbnail. The count of a study of thousands must not take the
// interface thread's time from the open it measures: filed images are counted per series, and
// the images found complete are passed over at the next count (pixels, once complete, stay).
struct CImageCount {
    size_t group = 0; // the first image not yet seen complete: its series
    size_t image = 0; // and its place there
    int shown = 0; // the images before it
    std::vector<CDcvGroup*> seen; // the series walked: when they change, the walk starts over

    void Count(int images, int& filed, int& complete)
    {
        filed = complete = 0;
        CDicomDoc* document
            = AppDocument().m_pDocTemplate ? AppDocument().m_pDocTemplate->GetDocument() : nullptr;
        if (!document)
            return;
        CAppLockHolder lock(AppLocks().m_pImageListMutex);
        std::vector<CDcvGroup*> groups;
        for (CDcvStudy* study : document->GetStudies())
            for (CDcvGroup* each : study->GetGroups())
                groups.push_back(each);
        for (CDcvGroup* each : groups)
            filed += each->GetImageCount();
        if (filed < images)
            return;
        if (groups != seen) {
            seen = groups;
            group = image = 0;
            shown = 0;
        }
        for (; group < groups.size(); ++group, image = 0) {
            const std::vector<CDcvImage*> list = groups[group]->GetImages();
            for (; image < list.size(); ++image, ++shown)
                if (!list[image]->HasCompletePixels()) {
                    complete = shown;
                    return;
                }
        }
        // A series sorted again meanwhile may have moved an image behind the walk: all are
        // complete only when a whole walk says so.
        for (CDcvGroup* each : groups)
            for (CDcvImage* one : each->GetImages())
                if (!one->HasCompletePixels()) {
                    seen.clear();
                    complete = 0;
                    return;
                }
        complete = shown;
    }
};

struct COpenTimes {
    double first = -1; // seconds to the first image filed
    double all = -1; // to every image filed
    double thumbnails = -1; // to every image with pixels to show
    std::uint64_t peak = 0; // resident bytes above those of the application before any study
    double faults = 0; // minor page faults of the open
};

// Settles, and lets what a study closed before gives back go first, as between a user's opens
// in a row (its pixel blocks stay kept for the next study: the trim of an idle workstation
// comes later): a release or trim still running would be timed with what follows.
void SettleMemory()
{
    Settle();
    CReleaseWorker::Instance().WaitIdle();
    CIdleMemoryTrim::Application().WaitUntilDone(std::chrono::seconds(5));
}

// Opens the study file and waits until every image shows; false when that took too long.
// Memory is counted from the baseline: what a study closed before leaves for the next to
// reuse is part of what the open holds.
bool OpenAndTime(
    const std::string& studyFile, int images, std::uint64_t baseline, COpenTimes& times)
{
    SettleMemory();
    ResetPeak();
    struct rusage usage0;
    getrusage(RUSAGE_SELF, &usage0);
    const auto start = Clock::now();
    if (!AppLife().OpenDocumentFile(studyFile.c_str()))
        return false;
    auto counted = Clock::now();
    bool overfiled = false;
    CImageCount count;
    const bool done = PumpUntil(
        [&] {
            // Counting walks every image under the lock the filing takes: not at every turn.
            if (Clock::now() - counted < std::chrono::milliseconds(2))
                return false;
            counted = Clock::now();
            int filed = 0, shown = 0;
            count.Count(images, filed, shown);
            // More images than the study holds: frames named wrongly, which never all come.
            if (filed > images) {
                overfiled = true;
                return true;
            }
            if (times.first < 0 && filed > 0)
                times.first = SecondsSince(start);
            if (times.all < 0 && filed >= images)
                times.all = SecondsSince(start);
            if (times.thumbnails < 0 && filed >= images && shown >= images)
                times.thumbnails = SecondsSince(start);
            return times.thumbnails >= 0;
        },
        600);
    struct rusage usage1;
    getrusage(RUSAGE_SELF, &usage1);
    times.faults = double(usage1.ru_minflt - usage0.ru_minflt);
    const std::uint64_t peak = StatusBytes("VmHWM");
    times.peak = peak > baseline ? peak - baseline : 0;
    return done && !overfiled;
}

// Eight threads of the toolkit, each loading every eighth file and keeping what it loaded
// until all are done; an object of many frames is loaded whole by one of them.
bool ToolkitThreads(const CLargeStudy& study, double& seconds, std::uint64_t& peak)
{
    constexpr int kThreads = 8;
    const std::vector<std::string>& paths = study.paths;
    std::atomic<bool> failed { false };
    const std::uint64_t before = StatusBytes("VmRSS");
    ResetPeak();
    const auto start = Clock::now();
    {
        std::vector<std::vector<std::unique_ptr<DicomImage>>> kept(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (size_t i = size_t(t); i < paths.size(); i += kThreads) {
                    auto image = std::make_unique<DicomImage>(paths[i].c_str(), 0, 0, 0);
                    if (image->getStatus() != EIS_Normal || !image->getInterData())
                        failed = true;
                    kept[size_t(t)].push_back(std::move(image));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        seconds = SecondsSince(start);
        const std::uint64_t high = StatusBytes("VmHWM");
        peak = high > before ? high - before : 0;
    }
    return !failed;
}

// The application with its main frame and a cache of its own, made once.
struct CApplication {
    std::string root;
    bool ready = false;
    std::uint64_t baseline = 0; // resident bytes with the main frame and no study
    CApplication()
    {
        root = (std::filesystem::temp_directory_path()
            / ("qb-bench-large-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(root + "/cache");
        CCodecRegistration::RegisterDecoders();
        AppJobs().CreateJobsAndCache(root + "/cache", 2, 0); // 8 GB: nothing is evicted
        AppMainFrames().m_testScreens
            = { { RECT { 0, 0, 1280, 1024 }, RECT { 0, 0, 1280, 1024 } } };
        ready = AppMainFrames().CreateMainFrames(FALSE) != FALSE;
        Settle();
        baseline = StatusBytes("VmRSS");
    }
    ~CApplication()
    {
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppJobs().DestroyJobsAndCache();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// One size: the study written, opened cold through the server, warm from the cache, and
// loaded by the toolkit's threads; each figure once per iteration, medians reported.
void OpenLargeStudy(
    benchmark::State& state, CLargeStudy::Kind kind, std::vector<std::string> serverOptions = {})
{
    CApplication& app = Fixture<CApplication>();
    if (!app.ready) {
        state.SkipWithError("the main frame could not be made");
        return;
    }
    const int count = int(state.range(0));
    static int serial = 0;
    const std::string uid = "1.2.826.0.1.3680043.2.93.74." + std::to_string(++serial) + "."
        + std::to_string(count);
    CLargeStudy study("qb-bench-large-study", uid, kind, count);
    if (!study.ok) {
        state.SkipWithError("the study could not be written");
        return;
    }
    std::vector<COpenTimes> colds, warms;
    std::vector<double> toolkits;
    std::vector<std::uint64_t> toolkitPeaks;
    int round = 0;
    for (auto _ : state) {
        // Without the master frame the pixels of frames fetched one by one reach no image.
        if (!AppMainFrames().m_pMasterFrame) {
            state.SkipWithError("the main frames are gone");
            break;
        }
        // A study of its own each round, so that the cold open finds nothing in the cache.
        const std::string studyFile = app.root + "/study-" + std::to_string(count) + "-"
            + std::to_string(round++) + ".qbs";
        COpenTimes cold, warm;
        {
            CStandinServerProcess server;
            if (!server.Start(study.folder, serverOptions)
                || !server.WriteStudyFile(uid, studyFile)) {
                state.SkipWithError("the stand-in server did not serve the study");
                break;
            }
            if (!OpenAndTime(studyFile, study.Images(), app.baseline, cold)) {
                state.SkipWithError("the study did not arrive from the server");
                break;
            }
        }
        if (!OpenAndTime(studyFile, study.Images(), app.baseline, warm)) {
            state.SkipWithError("the study did not open from the cache");
            break;
        }
        // Closed as the user closes it: its loads and downloads end, so the cache can be cleared.
        // The main frames stay: the next round's images are bound to their pixels through the
        // master frame, as when the user opens the next study.
        AppStudyDoc().CloseStudy(TRUE);
        SettleMemory();
        double toolkit = 0;
        std::uint64_t toolkitPeak = 0;
        if (!ToolkitThreads(study, toolkit, toolkitPeak)) {
            state.SkipWithError("the toolkit could not load the study");
            break;
        }
        state.SetIterationTime(cold.all);
        colds.push_back(cold);
        warms.push_back(warm);
        toolkits.push_back(toolkit);
        toolkitPeaks.push_back(toolkitPeak);
        // The next round's cold open must not find this one's objects.
        AppJobs().m_pCacheManager->ClearCache();
    }
    if (colds.empty())
        return;
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    auto of = [&](const std::vector<COpenTimes>& runs, double COpenTimes::*field) {
        std::vector<double> values;
        for (const COpenTimes& run : runs)
            values.push_back(run.*field);
        return median(values);
    };
    auto peakOf = [&](const std::vector<COpenTimes>& runs) {
        std::vector<double> values;
        for (const COpenTimes& run : runs)
            values.push_back(double(run.peak));
        return median(values);
    };
    const double pixelBytes = double(study.PixelBytes());
    const double toolkit = median(toolkits);
    std::vector<double> toolkitPeakValues(toolkitPeaks.begin(), toolkitPeaks.end());
    state.counters["images"] = study.Images();
    state.counters["cold_first_ms"] = of(colds, &COpenTimes::first) * 1e3;
    state.counters["cold_all_ms"] = of(colds, &COpenTimes::all) * 1e3;
    state.counters["cold_thumbs_ms"] = of(colds, &COpenTimes::thumbnails) * 1e3;
    state.counters["warm_first_ms"] = of(warms, &COpenTimes::first) * 1e3;
    state.counters["warm_all_ms"] = of(warms, &COpenTimes::all) * 1e3;
    state.counters["warm_thumbs_ms"] = of(warms, &COpenTimes::thumbnails) * 1e3;
    state.counters["toolkit8_ms"] = toolkit * 1e3;
    state.counters["cold_to_toolkit8"] = of(colds, &COpenTimes::all) / toolkit;
    state.counters["warm_to_toolkit8"] = of(warms, &COpenTimes::all) / toolkit;
    state.counters["cold_peak_MB"] = peakOf(colds) / 1e6;
    state.counters["warm_peak_MB"] = peakOf(warms) / 1e6;
    state.counters["toolkit8_peak_MB"] = median(toolkitPeakValues) / 1e6;
    state.counters["pixel_MB"] = pixelBytes / 1e6;
    state.counters["cold_peak_to_pixels"] = peakOf(colds) / pixelBytes;
    state.counters["warm_peak_to_pixels"] = peakOf(warms) / pixelBytes;
    state.counters["cold_faults_per_image"] = of(colds, &COpenTimes::faults) / study.Images();
    state.counters["warm_faults_per_image"] = of(warms, &COpenTimes::faults) / study.Images();
    state.counters["load_average"] = LoadAverage();
}

void BM_OpenSlices(benchmark::State& state)
{
    OpenLargeStudy(state, CLargeStudy::Kind::Slices);
}

void BM_OpenMultiFrame(benchmark::State& state)
{
    OpenLargeStudy(state, CLargeStudy::Kind::MultiFrame);
}

// The same object as a server that keeps the pixels apart serves it: the object names its
// frames, and each frame (and its thumbnail) is fetched on its own.
void BM_OpenMultiFrameByReference(benchmark::State& state)
{
    OpenLargeStudy(state, CLargeStudy::Kind::MultiFrame, { "--frames" });
}

} // namespace

BENCHMARK(BM_OpenSlices)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_OpenMultiFrame)->Arg(3000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenMultiFrameByReference)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

int main(int argc, char** argv)
{
    return RunApplicationBenchmarks<CApplication>(argc, argv);
}
