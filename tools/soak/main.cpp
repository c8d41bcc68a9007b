// qb_soak [--opens N] [--seed S] [--bound SECONDS] [--wait SECONDS] [--fault-rates LIST]
//         [--validator etag|modified|none] [--quiet]
// Opens studies N times in one process, through the program's own study path, from stand-in
// servers that serve faults at random from the seed: each open in one of the forms the servers
// serve (whole objects; frames by reference, raw, JPEG and J2K; the streamed study), waits until
// it has loaded or shown its failure, pages through its images, closes it and opens the next.
// After each open every object of the study that the cache holds whole is read back and
// compared with the bytes a server without faults serves for it. Prints the opens and how they
// ended, hangs (opens that did not end within the bound), crashes, cache objects that differ
// from their source, threads, descriptors and resident memory after 100 and after N opens, and
// the faults served. Exits with 1 on a hang, a crash, a differing object, an image that shows
// 100 % loaded without its whole frame, or (over more than 100 opens) more threads or
// descriptors (the idle kept-alive connections closed) or more than 1.1 times the resident
// memory after N opens than after 100.
//
// The opens run in a child process of this program, so that a crash is counted, not suffered.
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "base/LockHolder.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "data/DicomImage.h"
#include "data/ReleaseWorker.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/InternetConnections.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "platform/PrivateMessages.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/LoginDlg.h"
#include "server/ServerClient.h"
#include "tests/support/StandinServerProcess.h"
#include "tools/slice_writer/SliceWriter.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

struct Options {
    int opens = 1000;
    unsigned long long seed = 1;
    int bound = 120; // seconds an open may take before it counts as hung
    int wait = 3; // the client's wait for a quiet answer, in seconds
    std::string rates;
    std::string validator = "etag";
    bool quiet = false;
    bool worker = false;
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--opens" && more)
            o.opens = std::atoi(argv[++i]);
        else if (arg == "--seed" && more)
            o.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--bound" && more)
            o.bound = std::atoi(argv[++i]);
        else if (arg == "--wait" && more)
            o.wait = std::atoi(argv[++i]);
        else if (arg == "--fault-rates" && more)
            o.rates = argv[++i];
        else if (arg == "--validator" && more)
            o.validator = argv[++i];
        else if (arg == "--quiet")
            o.quiet = true;
        else if (arg == "--worker")
            o.worker = true;
        else
            return false;
    }
    return o.opens > 0 && o.bound > 0 && o.wait > 0;
}

// ---- what the process holds ----

long CountEntries(const char* folder)
{
    std::error_code error;
    long count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct Holdings {
    long threads = 0;
    long descriptors = 0;
    // Once the sessions' idle connections are closed: the kept-alive pool holds a varying
    // number of them at a quiet moment (within its bound), so only this count tells a leak.
    long descriptorsWithoutIdle = 0;
    long residentKb = 0;
};

// ---- the studies ----

struct Study {
    std::string uid;
    int images = 0;
};

// A CT series of slices and a multi-frame angiographic run: objects of a few hundred
// kilobytes, large enough to arrive in more than one range.
bool WriteStudies(const std::string& folder, std::vector<Study>& studies)
{
    std::filesystem::create_directories(folder);
    const std::string ct = "1.2.826.0.1.3680043.2.93.104.1";
    for (int i = 1; i <= 6; ++i) {
        DcmFileFormat file;
        CSyntheticSlice slice;
        slice.study = ct;
        slice.instance = i;
        slice.rows = 256;
        slice.columns = 256;
        FillSyntheticSlice(file.getDataset(), slice);
        std::vector<std::uint16_t> samples(size_t(slice.rows) * size_t(slice.columns));
        unsigned noise = unsigned(i) * 2654435761u;
        for (size_t p = 0; p < samples.size(); ++p) {
            noise = noise * 1103515245u + 12345u;
            const int x = int(p % 256) - 128, y = int(p / 256) - 128;
            samples[p] = std::uint16_t((x * x + y * y < 90 * 90 ? 1800 : 200) + (noise >> 20) % 64);
        }
        PutSyntheticPixels(file.getDataset(), samples);
        if (!SaveSyntheticSlice(file, folder + "/ct" + std::to_string(i) + ".dcm"))
            return false;
    }
    studies.push_back({ ct, 6 });

    const std::string xa = "1.2.826.0.1.3680043.2.93.104.2";
    constexpr int kFrames = 8;
    if (!WriteMultiFrameObject(folder + "/xa.dcm", xa, kFrames, 192, 192))
        return false;
    studies.push_back({ xa, kFrames });
    return true;
}

// ---- the forms an open takes ----

enum Form { kWhole, kFramesRaw, kFramesJpeg, kFramesJ2k, kStream, kForms };
const char* const kFormNames[kForms] = { "whole", "frames-raw", "frames-jpeg", "frames-j2k",
    "stream" };

// A server with faults and one without, over the same folder with the same options: the
// second serves the source bytes of what the first served.
struct ServerPair {
    CStandinServerProcess faulty;
    CStandinServerProcess source;
    std::string log;
};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// ---- waiting ----

bool SchedulersIdle()
{
    CJobScheduler* cache
        = AppJobs().m_pCacheManager ? AppJobs().m_pCacheManager->GetScheduler() : nullptr;
    for (CJobScheduler* s :
        { cache, AppJobs().m_pStartScheduler.get(), AppJobs().m_pProcScheduler.get() })
        if (s && s->GetJobCount() > 0)
            return false;
    return true;
}

// Turns the event loop until done() holds or the seconds run out.
bool PumpUntil(const std::function<bool()>& done, double seconds)
{
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        CPrivateMessages::Pump();
    }
    return true;
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
    }
}

std::vector<CDcvImage*> OpenImages()
{
    std::vector<CDcvImage*> images;
    CDicomDoc* document
        = AppDocument().m_pDocTemplate ? AppDocument().m_pDocTemplate->GetDocument() : nullptr;
    if (!document)
        return images;
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    for (CDcvStudy* study : document->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                images.push_back(image);
    return images;
}

CDcvStudy* OpenStudy()
{
    CDicomDoc* document
        = AppDocument().m_pDocTemplate ? AppDocument().m_pDocTemplate->GetDocument() : nullptr;
    if (!document)
        return nullptr;
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    return document->GetStudies().empty() ? nullptr : document->GetStudies().front();
}

// Every panel of the shown pages steps through its images, a wheel notch at a time.
void PageThrough()
{
    for (CImagePanel* panel : AppViews().GetGridImagePanels()) {
        QWidget* window = panel ? panel->GetWindow() : nullptr;
        if (!window)
            continue;
        const int tiles = int(panel->GetTiles().size());
        for (int step = 0; step < tiles; ++step) {
            const QPointF at(window->width() / 2.0, window->height() / 2.0);
            QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(window, &wheel);
            Settle();
        }
    }
}

// ---- the cache against the source ----

struct CacheCheck {
    int compared = 0;
    int differing = 0;
    int partial = 0;
    std::map<std::string, std::string> seen; // path -> what was compared (size and time)
    std::vector<std::string> differences;
};

// Every whole object in the cache named by a faulty server's address, compared with what the
// matching source server serves for the same page; objects already compared unchanged are
// passed over.
void CheckCache(const std::string& folder, std::vector<ServerPair*> servers, CacheCheck& check)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::string path = it->path().string();
        std::ifstream in(path, std::ios::binary);
        std::vector<char> head(kCacheHeaderSize);
        if (!in.read(head.data(), std::streamsize(head.size())))
            continue;
        CCacheFileHeader header(head.data());
        if (header.CheckVersion() != 0)
            continue;
        const std::string name = header.GetName();
        ServerPair* pair = nullptr;
        for (ServerPair* s : servers)
            if (name.rfind(s->faulty.Base() + "/", 0) == 0)
                pair = s;
        if (!pair)
            continue; // a decoded frame, not a served object
        if (!header.IsComplete()) {
            ++check.partial;
            continue;
        }
        const std::string stamp = std::to_string(header.GetTotalSize()) + "@"
            + std::to_string(std::filesystem::last_write_time(path, error).time_since_epoch().count());
        auto& seen = check.seen[path];
        if (seen == stamp)
            continue;
        seen = stamp;
        std::string data(header.GetTotalSize(), '\0');
        if (!in.read(data.data(), std::streamsize(data.size())))
            continue; // deleted meanwhile
        std::string source;
        for (int tries = 0; tries < 5 && source.empty(); ++tries)
            source = pair->source.Get(name.substr(pair->faulty.Base().size()));
        ++check.compared;
        if (source != data) {
            ++check.differing;
            check.differences.push_back(name);
            if (const char* keep = std::getenv("QB_SOAK_KEEP")) {
                const std::string base = std::string(keep) + "/" + std::to_string(check.differing);
                std::ofstream(base + ".cached", std::ios::binary) << data;
                std::ofstream(base + ".source", std::ios::binary) << source;
                std::ofstream(base + ".name")
                    << name << "\n" << path << "\ntotal " << header.GetTotalSize() << " present "
                    << header.GetBytesPresent() << " source " << header.GetSourceLength()
                    << " validator " << header.GetValidator() << "\n";
            }
        }
    }
}

// ---- the open of one study ----

struct Tally {
    int opens = 0;
    int loaded = 0;
    int failedShown = 0;
    int incompleteSilent = 0; // ended with images missing and no failure shown
    int incompleteAtFull = 0; // images without their whole frame that show 100 % loaded
    int hangs = 0;
    int boxes = 0;
    int signOns = 0;
    std::map<std::string, int> boxTexts;
};

int g_boxes = 0;
int g_signOns = 0;
std::string g_descriptorPath; // the descriptor of the open under way
std::map<std::string, int> g_boxTexts;

void InstallDialogScripts()
{
    CDialogService::SetScripts(
        [](const CMessageBoxRequest& request) {
            ++g_boxes;
            std::string first = request.text.substr(0, request.text.find('\n'));
            ++g_boxTexts[request.caption + ": " + first];
            if (const char* keep = std::getenv("QB_SOAK_KEEP");
                keep && first == "Invalid study file") {
                std::error_code ignored;
                std::filesystem::copy_file(g_descriptorPath,
                    std::string(keep) + "/invalid-" + std::to_string(g_boxes) + ".qbs",
                    std::filesystem::copy_options::overwrite_existing, ignored);
            }
            return CDialogService::DefaultButton(request.flags);
        },
        [](QDialog& dialog) {
            if (auto* login = dynamic_cast<CLoginDlg*>(&dialog)) {
                ++g_signOns;
                login->NameEdit()->setText("viewer");
                login->PasswordEdit()->setText("soak");
                return int(IDOK);
            }
            return int(IDCANCEL);
        });
}

// The offscreen platform cannot raise windows; every frame that tries says so.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("does not support raise")))
        return;
    std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "",
        message.toLocal8Bit().constData());
}

Holdings Measure()
{
    // What the opens left running ends first: workers idle out, freed pixels go back.
    PumpUntil(SchedulersIdle, 30);
    CReleaseWorker::Instance().WaitIdle();
    PumpUntil([] { return false; }, 1.5);
    Settle();
    Holdings held;
    held.threads = CountEntries("/proc/self/task");
    held.descriptors = CountEntries("/proc/self/fd");
    held.residentKb = ResidentKilobytes();
    for (bool second : { false, true })
        if (std::shared_ptr<CInternetSession> internet
            = AppSessions().ServerClient().Internet(second))
            RetireConnections(*internet, false);
    held.descriptorsWithoutIdle = CountEntries("/proc/self/fd");
    return held;
}

int Worker(const Options& o)
{
    const std::string root = (std::filesystem::temp_directory_path()
        / ("qb-soak-" + std::to_string(getpid())))
                                 .string();
    std::filesystem::create_directories(root + "/home/config");
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    setenv("QUORBEX_HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "qb_soak";
    char* argv[] = { name, nullptr };
    qInstallMessageHandler(QuietMessages);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    AppLocks().CreateLocks();
    InstallDialogScripts();
    SetInternetStallSeconds(o.wait);

    std::vector<Study> studies;
    if (!WriteStudies(root + "/studies", studies)) {
        std::fprintf(stderr, "the studies could not be written\n");
        return 2;
    }
    auto start = [&](ServerPair& pair, std::vector<std::string> options, unsigned long long seed) {
        pair.log = root + "/faults-" + std::to_string(seed) + ".log";
        std::vector<std::string> faulty = options;
        faulty.insert(faulty.end(),
            { "--faults", std::to_string(seed), "--fault-wait", std::to_string(o.wait),
                "--fault-log", pair.log, "--validator", o.validator });
        if (!o.rates.empty())
            faulty.insert(faulty.end(), { "--fault-rates", o.rates });
        if (std::getenv("QB_SOAK_TRACE"))
            faulty.push_back("--fault-trace");
        return pair.faulty.Start(root + "/studies", faulty)
            && pair.source.Start(root + "/studies", options);
    };
    ServerPair whole, frames;
    if (!start(whole, {}, o.seed) || !start(frames, { "--frames" }, o.seed + 1)) {
        std::fprintf(stderr, "the stand-in servers did not start\n");
        return 2;
    }

    CCodecRegistration::RegisterDecoders();
    AppJobs().CreateJobsAndCache(root + "/cache", 0, 512u << 20);
    AppSessions().ClearSessionNames();
    AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
    AppViewer().m_pPanelFactory.reset(new CImagePanelFactory());
    if (!AppMainFrames().CreateMainFrames(FALSE)) {
        std::fprintf(stderr, "the main frames could not be made\n");
        return 2;
    }
    Settle();

    std::mt19937_64 random(o.seed);
    Tally tally;
    CacheCheck check;
    Holdings at100 {}, atEnd {};
    const auto began = Clock::now();
    for (int i = 0; i < o.opens; ++i) {
        const Form form = Form(i % kForms);
        const Study& study = studies[size_t(i / kForms) % studies.size()];
        ServerPair& pair = form == kWhole || form == kStream ? whole : frames;
        // Most opens start from an empty cache, so that they meet the servers' faults; the
        // others take what earlier opens left, whole or in part.
        if (random() % 4 != 0 && AppJobs().m_pCacheManager)
            AppJobs().m_pCacheManager->ClearCache();
        for (auto& setting : AppModality().m_compressionInForce)
            setting = form == kFramesJpeg ? 1 : form == kFramesJ2k ? 2 : 0;
        // From the server without faults: the open is what meets them.
        std::string descriptor;
        for (int tries = 0; tries < 5 && descriptor.empty(); ++tries)
            descriptor = pair.source.Get(
                "/cases/study.jsp?f=" + study.uid + (form == kStream ? "&form=section" : ""));
        descriptor = Replace(descriptor, pair.source.Base(), pair.faulty.Base());
        descriptor = Replace(descriptor, pair.source.Session(), pair.faulty.Session());
        const std::string file = root + "/open.qbs";
        g_descriptorPath = file;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << descriptor;

        ++tally.opens;
        const int boxesBefore = g_boxes;
        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        const int loadedBefore = master ? master->GetStudyLoadedCount() : 0;
        const bool opened = AppLife().OpenDocumentFile(file.c_str()) != FALSE;
        // Ended: nothing of the open runs any more, and it either counted the study loaded or
        // showed why not.
        auto quietSince = Clock::now();
        bool wasQuiet = false;
        const bool ended = PumpUntil(
            [&] {
                const bool said = !opened || g_boxes > boxesBefore
                    || (master && master->GetStudyLoadedCount() > loadedBefore);
                const bool quiet = said && SchedulersIdle();
                if (!quiet) {
                    wasQuiet = false;
                    return false;
                }
                if (!wasQuiet) {
                    wasQuiet = true;
                    quietSince = Clock::now();
                }
                return Clock::now() - quietSince > std::chrono::milliseconds(200);
            },
            o.bound);
        if (!ended) {
            ++tally.hangs;
            std::printf("open %d (%s, study %s): not ended after %d s\n", i + 1, kFormNames[form],
                study.uid.c_str(), o.bound);
        } else {
            std::vector<CDcvImage*> images = OpenImages();
            int complete = 0, failed = 0;
            // Complete: the image's own frame is whole (a whole thumbnail beside a failed frame
            // is not the image).
            for (CDcvImage* image : images) {
                const CDicomImage* full = image->GetPixelImage();
                if (image->IsLoadFailed())
                    ++failed;
                else if (full && full->HasAllBytes())
                    ++complete;
                else if (image->GetLoadPercent() >= 100) {
                    // What a reader takes for the whole image is not.
                    ++tally.incompleteAtFull;
                    std::printf(
                        "open %d (%s): image %d shows 100 %% loaded without its whole frame\n",
                        i + 1, kFormNames[form], image->GetInstanceNumber());
                }
            }
            const bool shown = g_boxes > boxesBefore || failed > 0;
            if (!images.empty() && complete == int(images.size()))
                ++tally.loaded;
            else if (shown)
                ++tally.failedShown;
            else {
                ++tally.incompleteSilent;
                if (!o.quiet)
                    std::printf("open %d (%s): %d of %zu images complete, no failure shown\n",
                        i + 1, kFormNames[form], complete, images.size());
            }
            PageThrough();
            if (CDcvStudy* open = OpenStudy()) {
                AppReports().StartLockStudy(open, "Lock");
                PumpUntil([open] { return open->m_lockRequestState != 16; }, 20);
            }
        }
        AppStudyDoc().CloseStudy(TRUE);
        if (!PumpUntil(SchedulersIdle, o.bound)) {
            ++tally.hangs;
            std::printf("open %d (%s): its work did not end after the close\n", i + 1,
                kFormNames[form]);
        }
        Settle();
        CheckCache(root + "/cache", { &whole, &frames }, check);
        if (i + 1 == 100)
            at100 = Measure();
        if (!o.quiet && (i + 1) % 50 == 0)
            std::printf("%d opens, %.0f s, %d differing, %d hangs\n", i + 1,
                std::chrono::duration<double>(Clock::now() - began).count(), check.differing,
                tally.hangs);
        std::fflush(stdout);
    }
    atEnd = Measure();
    if (o.opens < 100)
        at100 = atEnd;

    std::map<std::string, int> faults;
    for (ServerPair* pair : { &whole, &frames }) {
        std::ifstream log(pair->log);
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream words(line);
            std::string time, kind;
            words >> time >> kind;
            if (time != "trace")
                ++faults[kind];
        }
    }
    int served = 0;
    for (const auto& [kind, count] : faults)
        served += count;

    std::printf("seed %llu, %.0f s\n", o.seed,
        std::chrono::duration<double>(Clock::now() - began).count());
    std::printf("opens: %d\n", tally.opens);
    std::printf("ended loaded: %d\n", tally.loaded);
    std::printf("ended with a shown failure: %d\n", tally.failedShown);
    std::printf("ended incomplete without a failure shown: %d\n", tally.incompleteSilent);
    std::printf(
        "images shown 100 %% loaded without their whole frame: %d\n", tally.incompleteAtFull);
    std::printf("hangs: %d\n", tally.hangs);
    std::printf("cache objects compared: %d, differing from the source: %d (partial: %d)\n",
        check.compared, check.differing, check.partial);
    for (const std::string& name : check.differences)
        std::printf("  differs: %s\n", name.c_str());
    std::printf("threads after %d opens: %ld, after %d: %ld\n", std::min(o.opens, 100),
        at100.threads, o.opens, atEnd.threads);
    std::printf("descriptors after %d opens: %ld, after %d: %ld\n", std::min(o.opens, 100),
        at100.descriptors, o.opens, atEnd.descriptors);
    std::printf("descriptors with the idle connections closed after %d opens: %ld, after %d: %ld\n",
        std::min(o.opens, 100), at100.descriptorsWithoutIdle, o.opens,
        atEnd.descriptorsWithoutIdle);
    std::printf("resident memory after %d opens: %ld kB, after %d: %ld kB (%.3fx)\n",
        std::min(o.opens, 100), at100.residentKb, o.opens, atEnd.residentKb,
        at100.residentKb ? double(atEnd.residentKb) / double(at100.residentKb) : 0.0);
    // What the opens hold must not grow with them: the same threads, the same descriptors once
    // the idle connections are closed, and at most a tenth more resident memory.
    const bool compared = o.opens > 100;
    const bool held = !compared
        || (atEnd.threads == at100.threads
            && atEnd.descriptorsWithoutIdle == at100.descriptorsWithoutIdle
            && atEnd.residentKb * 10 <= at100.residentKb * 11);
    std::printf("holdings: %s\n",
        !compared  ? "not compared (100 opens or fewer)"
            : held ? "held"
                   : "grew");
    std::printf("faults served: %d", served);
    for (const auto& [kind, count] : faults)
        std::printf(", %s %d", kind.c_str(), count);
    std::printf("\nsign-ons: %d, boxes shown: %d\n", g_signOns, g_boxes);
    for (const auto& [text, count] : g_boxTexts)
        std::printf("  %dx %s\n", count, text.c_str());
    std::fflush(stdout);

    AppViews().ClearAllViews();
    AppMainFrames().CloseAllStudies();
    AppMainFrames().m_testScreens.clear();
    AppJobs().DestroyJobsAndCache();
    AppViewer().m_pPanelFactory.reset();
    whole.faulty.Stop();
    whole.source.Stop();
    frames.faulty.Stop();
    frames.source.Stop();
    std::error_code ignored;
    if (const char* keep = std::getenv("QB_SOAK_KEEP"))
        for (ServerPair* pair : { &whole, &frames })
            std::filesystem::copy_file(pair->log,
                std::string(keep) + "/" + std::filesystem::path(pair->log).filename().string(),
                std::filesystem::copy_options::overwrite_existing, ignored);
    std::filesystem::remove_all(root, ignored);
    return tally.hangs > 0 || check.differing > 0 || tally.incompleteAtFull > 0 || !held ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
            "usage: qb_soak [--opens N] [--seed S] [--bound SECONDS] [--wait SECONDS] "
            "[--fault-rates NAME=RATE,...] [--validator etag|modified|none] [--quiet]\n");
        return 2;
    }
    if (o.worker)
        return Worker(o);

    // The opens run in a child: a crash ends it, and is counted here.
    std::vector<std::string> arguments(argv, argv + argc);
    arguments[0] = std::filesystem::read_symlink("/proc/self/exe").string();
    arguments.push_back("--worker");
    std::vector<char*> childArgv;
    for (std::string& a : arguments)
        childArgv.push_back(a.data());
    childArgv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, childArgv[0], nullptr, nullptr, childArgv.data(), environ) != 0) {
        std::fprintf(stderr, "the soak could not start\n");
        return 2;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const bool crashed = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) > 1);
    std::printf("crashes: %d", crashed ? 1 : 0);
    if (WIFSIGNALED(status))
        std::printf(" (signal %d)", WTERMSIG(status));
    else if (crashed)
        std::printf(" (exit %d)", WEXITSTATUS(status));
    std::printf("\n");
    return crashed || WEXITSTATUS(status) != 0 ? 1 : 0;
}
