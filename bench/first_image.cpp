// Time to the first image on screen: a study of 300 512 x 512 CT images, already in the cache
// (fetched once from the stand-in server, which is then stopped), opened through the
// application with its main frame; the clock runs from the open command until a tile view of
// the grid has painted an image. Reported in milliseconds, as a share of the 0.3 s goal and as
// the ratio to one load of one of the images by the toolkit's DicomImage.
#include "ApplicationMain.h"
#include "BenchSupport.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppViews.h"
#include "data/CodecRegistration.h"
#include "data/DcvImage.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "data/DicomImage.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "support/StandinServerProcess.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include "CtSlice.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kImages = 300;
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.96.2";
constexpr double kGoalSeconds = 0.3;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool FullImageShown()
{
    for (CImagePanel* panel : AppViews().GetGridImagePanels())
        for (CTileView* view : panel->GetTileViews())
            if (view->GetTile() && view->GetTile()->GetImage()
                && view->GetTile()->GetImage()->HasFullImage())
                return true;
    return false;
}

// What the shown images hold, for a run that painted none.
std::string ShownImagesState()
{
    std::string text;
    for (CImagePanel* panel : AppViews().GetGridImagePanels())
        for (CTileView* view : panel->GetTileViews()) {
            CDcvImage* image = view->GetTile() ? view->GetTile()->GetImage() : nullptr;
            text += "[painted " + std::to_string(view->m_paintedRects);
            if (image) {
                const CDicomImage* pixels = image->GetPixelImage();
                text += ", mark " + std::to_string(image->GetTransferMark()) + ", \""
                    + image->GetCompressionText() + "\", pixels "
                    + (pixels ? std::to_string(pixels->m_progress1) + "/"
                                + std::to_string(pixels->m_progress2)
                              : std::string("none"))
                    + (AppViews().IsStudyOfOpenDocument(image->GetStudy()) ? ""
                                                                           : ", study not open");
            }
            text += "] ";
        }
    return text;
}

bool ImagePainted()
{
    for (CImagePanel* panel : AppViews().GetGridImagePanels())
        for (CTileView* view : panel->GetTileViews())
            if (view->m_paintedRects > 0 && view->GetTile() && view->GetTile()->GetImage()
                && view->GetTile()->GetImage()->HasFullImage())
                return true;
    return false;
}

// The study, written and fetched once into the cache; the server is stopped afterwards.
struct CCachedStudy {
    std::string root;
    std::string studyFile;
    std::string firstImage;
    bool ready = false;

    CCachedStudy()
    {
        root = WriteStudyFolder("qb-bench-first", kStudyUid, kImages);
        firstImage = root + "/images/1.dcm";
        if (!MakeMainFrames(root + "/cache"))
            return;
        CStandinServerProcess server;
        studyFile = root + "/study.qbs";
        if (!server.Start(root + "/images") || !server.WriteStudyFile(kStudyUid, studyFile))
            return;
        const int loaded = AppMainFrames().m_pMasterFrame->GetStudyLoadedCount();
        if (!AppLife().OpenDocumentFile(studyFile.c_str()))
            return;
        ready = PumpUntil(
            [&] { return AppMainFrames().m_pMasterFrame->GetStudyLoadedCount() > loaded; }, 120);
    }

    ~CCachedStudy()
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

// Made by the first benchmark that needs it and given back by main while the application
// still exists: a study left to the static destructors outlives the application and leaves
// its folders behind.
double SingleToolkitLoad(const std::string& path)
{
    const auto start = Clock::now();
    DicomImage image(path.c_str());
    if (image.getStatus() != EIS_Normal || !image.getInterData())
        return -1;
    benchmark::DoNotOptimize(image.getInterData());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration opens the cached study again and measures until its first image is painted;
// the toolkit's single load is measured in the same iteration, under the same load.
void BM_FirstImageFromCache(benchmark::State& state)
{
    CCachedStudy& study = Fixture<CCachedStudy>();
    if (!study.ready) {
        state.SkipWithError("the study could not be fetched into the cache");
        return;
    }
    double firstTotal = 0;
    double toolkitTotal = 0;
    double openTotal = 0;
    double fullTotal = 0;
    for (auto _ : state) {
        const int loaded = AppMainFrames().m_pMasterFrame->GetStudyLoadedCount();
        const auto start = Clock::now();
        if (!AppLife().OpenDocumentFile(study.studyFile.c_str())) {
            state.SkipWithError("the open failed");
            break;
        }
        const double openMs = MsSince(start);
        // The image's full pixels are there (the tile may not have drawn them yet).
        const bool full = PumpUntil(FullImageShown, 60);
        const double fullMs = MsSince(start);
        if (!full || !PumpUntil(ImagePainted, 60)) {
            state.SkipWithError(("no image was painted: " + ShownImagesState()).c_str());
            break;
        }
        const double first = MsSince(start) / 1000.0;
        state.SetIterationTime(first);
        openTotal += openMs;
        fullTotal += fullMs;
        // The rest of the study arrives before the next open.
        PumpUntil(
            [&] { return AppMainFrames().m_pMasterFrame->GetStudyLoadedCount() > loaded; }, 120);
        const double toolkit = SingleToolkitLoad(study.firstImage);
        if (toolkit <= 0) {
            state.SkipWithError("the toolkit could not load the image");
            break;
        }
        firstTotal += first;
        toolkitTotal += toolkit;
    }
    const double runs = double(state.iterations());
    if (runs > 0 && toolkitTotal > 0) {
        state.counters["first_image_ms"] = firstTotal / runs * 1000.0;
        state.counters["toolkit_one_image_ms"] = toolkitTotal / runs * 1000.0;
        // Where the time goes: the open command itself, then the full pixels of a shown
        // image, then its paint.
        state.counters["open_ms"] = openTotal / runs;
        state.counters["full_pixels_ms"] = fullTotal / runs;
        // Goals: first_to_goal at most 1.
        state.counters["first_to_goal"] = firstTotal / runs / kGoalSeconds;
        state.counters["first_to_toolkit_one_image"] = firstTotal / toolkitTotal;
    }
}

} // namespace

BENCHMARK(BM_FirstImageFromCache)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    return RunApplicationBenchmarks<CCachedStudy>(argc, argv);
}
