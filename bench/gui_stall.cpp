// The user-interface thread while a study of 300 512 x 512 CT images opens from local storage
// into the main frame: the longest time one turn of its loop (the private messages and the
// window events) takes, against one frame at 60 Hz, and the share of the open that the
// recording of the attribute tags costs.
#include "BenchSupport.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvLocks.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/StudyDescriptor.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImageTile.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"

#include "CtSlice.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kImages = 300;
constexpr double kFrameMs = 1000.0 / 60.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

const CCtStudyFiles& Files()
{
    static const CCtStudyFiles files(
        "qb-bench-stall", "1.2.826.0.1.3680043.2.93.97.3", kImages, true);
    return files;
}

std::string StudyText()
{
    std::string text = "#FrameRequest: /cases/frame.jsp?f=\n#SessionID: bench\n"
                       "#Compression: j2k\n#Host: file:///\n";
    for (const std::string& path : Files().paths)
        text += "file://" + path + "\n";
    return text;
}

// The processor time of the calling thread: what a turn costs apart from waiting for a processor
// on a busy machine.
double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

int FiledImages(const CDicomDoc& document)
{
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    int count = 0;
    for (CDcvStudy* study : document.GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            count += group->GetImageCount();
    return count;
}

// The tags that one open records: every element of every image.
std::vector<std::pair<WORD, WORD>> TagsOfOneImage()
{
    std::vector<std::pair<WORD, WORD>> tags;
    DcmFileFormat file;
    if (file.loadFile(Files().paths.front().c_str()).bad())
        return tags;
    for (DcmItem* item :
        { static_cast<DcmItem*>(file.getMetaInfo()), static_cast<DcmItem*>(file.getDataset()) })
        for (unsigned long i = 0; i < item->card(); ++i)
            tags.emplace_back(item->getElement(i)->getTag().getGroup(),
                item->getElement(i)->getTag().getElement());
    return tags;
}

// The program as far as an open on screen needs it: locks, decoders, jobs, an empty cache and
// the master frame that takes the loads' notices.
struct COpenSetup {
    COpenSetup()
        : text(StudyText())
        , cache(Files().folder + "-cache")
    {
        AppLocks().CreateLocks();
        CCodecRegistration::RegisterDecoders();
        AppJobs().CreateJobsAndCache(cache, 0, 1u << 30);
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1280, 1024 }, RECT { 0, 0, 1280, 984 } } };
        // As at start-up: the pages rebuild panels from records (the monitor card's mirror).
        if (!AppViewer().m_pPanelFactory)
            AppViewer().m_pPanelFactory = std::make_unique<CImagePanelFactory>();
        AppMainFrames().CreateMainFrames(FALSE);
        // The frames show and lay out before the open, as they do at start-up.
        const auto settle = Clock::now();
        while (Seconds(Clock::now() - settle) < 0.5) {
            CPrivateMessages::Pump();
            QApplication::processEvents();
        }
    }
    ~COpenSetup()
    {
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppJobs().DestroyJobsAndCache();
        std::error_code ignored;
        std::filesystem::remove_all(cache, ignored);
    }
    const std::string text;
    const std::string cache;
};

// One open; returns its seconds, the longest turn of the interface thread's loop, how many
// turns took longer than a frame and the turn in which the study was reported loaded (the
// cards, the layout and the first panels are made then).
double OpenOnce(const std::string& text, double& longestTurn, int& longTurns, double& loadedTurn,
    double& loadedTurnCpu)
{
    CDicomDoc document;
    AppDocument().m_pStudyDoc = &document;
    AppSessions().ClearSessionNames();
    longestTurn = 0;
    longTurns = 0;
    loadedTurn = 0;
    loadedTurnCpu = 0;
    const int loadedBefore = AppMainFrames().m_pMasterFrame->GetStudyLoadedCount();
    const auto start = Clock::now();
    ParseStudyDescriptor(text.c_str(), &document, 0, FALSE);
    // The loads start on the start scheduler and are read and filed on the processing workers.
    // A turn is one of the program's own loop: the window events and the private messages,
    // which the loop drains a few milliseconds' worth at a time.
    while (AppJobs().m_pStartScheduler->GetJobCount() > 0
        || AppJobs().m_pProcScheduler->GetJobCount() > 0 || CPrivateMessages::Pending() > 0) {
        const auto turn = Clock::now();
        const double turnCpu = ThreadCpuSeconds();
        QApplication::processEvents();
        const double took = Seconds(Clock::now() - turn);
        longestTurn = std::max(longestTurn, took);
        if (loadedTurn == 0
            && AppMainFrames().m_pMasterFrame->GetStudyLoadedCount() != loadedBefore) {
            loadedTurn = took;
            loadedTurnCpu = ThreadCpuSeconds() - turnCpu;
        }
        if (took * 1000.0 > kFrameMs)
            ++longTurns;
        // The loop waits for the next event instead of taking a processor from the workers.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double all = Seconds(Clock::now() - start);
    const int filed = FiledImages(document);
    AppViews().ClearAllViews();
    AppStudyDoc().ClearAttributeTags();
    // As the program's close: what still points at this study's objects sees it gone, even
    // when the next open's objects take the same addresses.
    AppStudyDoc().AdvanceStudyGeneration();
    document.DeleteContents();
    return filed == kImages ? all : -1;
}

void BM_OpenStudyOnScreen(benchmark::State& state)
{
    COpenSetup setup;
    const std::vector<std::pair<WORD, WORD>> tags = TagsOfOneImage();
    double openTotal = 0;
    double longest = 0;
    double longestLoaded = 0;
    double longestLoadedCpu = 0;
    double tagTotal = 0;
    int longTurns = 0;
    const CBlockPool::SCounters tilesBefore = CImageTile::GetBlockCounters();
    for (auto _ : state) {
        double turn = 0;
        int over = 0;
        double loaded = 0;
        double loadedCpu = 0;
        const double open = OpenOnce(setup.text, turn, over, loaded, loadedCpu);
        longestLoaded = std::max(longestLoaded, loaded);
        longestLoadedCpu = std::max(longestLoadedCpu, loadedCpu);
        longTurns += over;
        if (open < 0)
            state.SkipWithError("not every image was filed");
        openTotal += open;
        longest = std::max(longest, turn);
        // The same recordings again, from the four load workers at once.
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&tags, w] {
                for (int image = w; image < kImages; image += 4)
                    for (const auto& [group, element] : tags)
                        AppStudyDoc().RegisterAttributeTag(group, element);
            });
        for (std::thread& worker : workers)
            worker.join();
        tagTotal += Seconds(Clock::now() - start);
        AppStudyDoc().ClearAttributeTags();
        state.SetIterationTime(open);
    }
    const double runs = double(state.iterations());
    state.counters["open_ms"] = openTotal / runs * 1000.0;
    // Goals: the longest turn below one 60 Hz frame, the tags below 5 % of the open.
    state.counters["longest_turn_ms"] = longest * 1000.0;
    state.counters["longest_turn_to_frame"] = longest * 1000.0 / kFrameMs;
    state.counters["turns_over_frame"] = longTurns / runs; // per open
    state.counters["loaded_turn_ms"] = longestLoaded * 1000.0;
    state.counters["loaded_turn_cpu_ms"] = longestLoadedCpu * 1000.0;
    state.counters["tag_share"] = openTotal > 0 ? tagTotal / openTotal : 0.0;
    // Tile memory mapped on the interface thread because none was ready (per open).
    state.counters["tile_slabs_on_demand"]
        = double(CImageTile::GetBlockCounters().slabsOnDemand - tilesBefore.slabsOnDemand) / runs;
}

} // namespace

BENCHMARK(BM_OpenStudyOnScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string home
        = (std::filesystem::temp_directory_path() / ("qb-bench-home-" + std::to_string(getpid())))
              .string();
    std::filesystem::create_directories(home);
    setenv("QUORBEX_HOME", home.c_str(), 1);
    const CBenchRuntime runtime;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    CScriptedDialogs answers;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
