// Upload of an image made in the viewer: a 5120 x 5120 16-bit image (50 MB of pixels) of a
// study from the stand-in server on loopback, sent through the application's upload job (its
// form with the image's DICOM file written anew, posted to "/cases/putDicomFile.jsp"), against
// libcurl's own multipart upload of that same file to the same page, as the curl tool's "-F"
// does. Both run in every iteration, in alternating order, so that a machine whose load
// changes weighs on both alike. Printed: each one's throughput and the ratio of curl's time to
// ours (target: at least 0.70). Everything written goes with the run.
#include "BenchSupport.h"
#include "app/AppCommands.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppSessions.h"
#include "app/QBWnd.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"
#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kSide = 5120; // 5120 * 5120 * 2 bytes = 50 MB
// Written into the image, asked for in the study file and sent in curl's form, so a change here
// reaches all three.
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.96.7";

bool WriteLargeImage(const std::string& path)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    CSyntheticSlice identity;
    identity.study = kStudyUid;
    identity.modality = "OT";
    identity.patientName = "Bench^Upload";
    identity.rows = kSide;
    identity.columns = kSide;
    identity.sopClass = UID_SecondaryCaptureImageStorage;
    FillSyntheticSlice(ds, identity);
    std::vector<std::uint16_t> pixels(size_t(kSide) * kSide);
    // A fixed seed gives the same pixels in every run. The product wraps at 32 bits, which is
    // defined for unsigned values, and bits 16 to 27 are taken because the low bits of such a
    // generator repeat quickly. The first step gives 3548745448, whose upper half 54149 masks to
    // the sample 901; samples stay within 0 to 4095.
    unsigned noise = 11u;
    for (std::uint16_t& p : pixels) {
        noise = noise * 1103515245u + 12345u;
        p = std::uint16_t((noise >> 16) & 0x0FFF);
    }
    PutSyntheticPixels(ds, pixels);
    return SaveSyntheticSlice(file, path);
}


// The study opened from the stand-in server, its image taken as made in the viewer, and the
// image's DICOM file as the program writes it for an upload, kept for curl.
struct CUploadStand {
    std::string root;
    CStandinServerProcess server;
    CDicomDoc document;
    std::unique_ptr<CQBWnd> standby;
    // Not owned: it belongs to a group of the open document and is gone once the document closes.
    CDcvImage* image = nullptr;
    std::string madeFile;
    // Size in bytes of the written file, used both for the throughput and to recognise whole files
    // in the server's list.
    size_t madeSize = 0;
    // Empty when the stand is ready. The constructor reports failure here instead of throwing, so
    // the destructor also runs for a stand that was only partly set up.
    std::string error;

    CUploadStand()
    {
        // The process id keeps runs at the same time out of each other's directories.
        root = (std::filesystem::temp_directory_path()
            / ("qb-bench-upload-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(root + "/images");
        if (!WriteLargeImage(root + "/images/1.dcm")) {
            error = "the image could not be written";
            return;
        }
        CCodecRegistration::RegisterDecoders();
        if (!server.Start(root + "/images")) {
            error = "the stand-in server did not start";
            return;
        }
        AppJobs().CreateJobsAndCache(root + "/cache", 0, 1u << 30);
        standby = std::make_unique<CQBWnd>();
        // The application's pointer and standby now hold the same window; the destructor must make
        // one let go before the other deletes it.
        AppLife().m_pStandbyWnd.reset(standby.get());
        const std::string studyFile = root + "/study.qbs";
        // The order matters: the server writes the study file that the document then opens, and a
        // failed write skips the opening.
        if (!server.WriteStudyFile(kStudyUid, studyFile) || !document.OnOpenDocument(studyFile)) {
            error = "the study did not open";
            return;
        }
        // The image is looked up and written out only after the study's loads have had time to
        // end.
        WaitForStudyLoads(std::chrono::seconds(300));
        AppDocument().m_pStudyDoc = &document;
        // A missing study or group is passed on as null, so an empty document, an empty study and
        // an empty group all end in the one error below.
        CDcvStudy* study = document.GetStudies().empty() ? nullptr : document.GetStudies().front();
        CDcvGroup* group = study ? study->GetGroup(0) : nullptr;
        if (!group || group->GetImages().empty()) {
            error = "the study has no image";
            return;
        }
        image = group->GetImages().front();
        DWORD size = 0;
        BYTE* bytes = image->WriteDicomFileBytes(&size);
        // 50 << 20 is 52428800, exactly 5120 * 5120 * 2, so a file below it can't hold all the
        // uncompressed samples. The buffer is released with free on both paths, and free accepts
        // null.
        if (!bytes || size < (50u << 20)) {
            std::free(bytes);
            error = "the image's DICOM file is smaller than 50 MB";
            return;
        }
        madeFile = root + "/made.dcm";
        // The temporary stream closes at the end of this statement, so the file is flushed before
        // curl opens it.
        std::ofstream(madeFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes), size);
        std::free(bytes);
        madeSize = size;
    }

    ~CUploadStand()
    {
        // Loads and a pending send are waited for first, so that the lists and the document aren't
        // taken down while either still runs.
        WaitForStudyLoads(std::chrono::seconds(60));
        AppCommands().WaitForPendingSend(nullptr);
        // Both lists are emptied before the document closes, so neither keeps an entry for an
        // image that is gone.
        AppSessions().m_viewerImages.clear();
        AppSessions().m_sendList.clear();
        // Set again because a constructor that returned early may not have reached this
        // assignment; the closing runs with this document as the application's current one.
        AppDocument().m_pStudyDoc = &document;
        document.OnCloseDocument(); // the image and its upload copies go
        AppDocument().m_pStudyDoc = nullptr;
        AppJobs().DestroyJobsAndCache();
        // Messages still queued are handled while the standby window exists.
        CPrivateMessages::Pump();
        // Gives up the shared window without deleting it, so that the reset below is the only
        // deletion.
        AppLife().m_pStandbyWnd.release();
        standby.reset();
        server.Stop();
        // The overload with an error code doesn't throw, which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // One upload through the application's job; false when the image was not counted as sent.
    bool UploadOnce()
    {
        // Needs a stand without an error, since image is null otherwise. The image is added again
        // for every upload, before it is sent.
        AppCommands().AddViewerImage(image);
        if (!AppSessions().SendImage(image))
            return false;
        // The wait ends as soon as the state leaves 13. Only 15 counts as success; another state
        // or a wait that runs out is a failure.
        const bool ended = PumpUntil([&] { return image->m_sendState.load() != 13; }, 300);
        return ended && image->m_sendState.load() == 15;
    }

    // The upload's result message is handled outside the timing.
    void SettleUpload() { AppCommands().WaitForPendingSend(nullptr); }

    // The same file posted by libcurl alone as a multipart form.
    bool CurlOnce()
    {
        // A new handle for each upload means no connection is kept from the one before, so every
        // curl time includes connecting.
        CURL* curl = curl_easy_init();
        if (!curl)
            return false;
        curl_mime* form = curl_mime_init(curl);
        auto text = [&](const char* name, const std::string& value) {
            curl_mimepart* part = curl_mime_addpart(form);
            curl_mime_name(part, name);
            // curl copies the value here, so the temporary string may go when the call returns.
            curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
        };
        text("cStudy", kStudyUid);
        text("cModality", "SC");
        text("cSOP", image->GetSopInstanceUid());
        curl_mimepart* file = curl_mime_addpart(form);
        curl_mime_name(file, "cFile");
        // The file is read during the transfer, not here, so curl's time includes reading it from
        // disk.
        curl_mime_filedata(file, madeFile.c_str()); // curl's own file reader
        curl_mime_type(file, "application/dcm");
        // A header name without a value removes the header. Otherwise curl may announce a large
        // post with "Expect: 100-continue" and pause for the server's reply, which would lengthen
        // its time.
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");
        const std::string url = server.Base() + "/cases/putDicomFile.jsp";
        // Carries the application's own session id, so curl posts within the same session.
        const std::string cookie = "sessionid=" + AppSessions().GetSessionId();
        std::string answer;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
        // The plus turns the lambda into a plain function pointer, which a variadic call needs.
        // Returning fewer bytes than were given would make curl abort the transfer.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
                static_cast<std::string*>(user)->append(data, size * count);
                return size * count;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        const CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The handle only points to the header list and the form, so both are freed after the
        // transfer has ended.
        curl_slist_free_all(headers);
        curl_mime_free(form);
        curl_easy_cleanup(curl);
        // The exact answer is required too, so an error page sent with status 200 isn't taken for
        // an upload.
        return rc == CURLE_OK && status == 200 && answer == "OK\n";
    }

    // Every upload reached the server whole: the file part of each was the made file's size.
    bool ServerGotWholeFiles(int uploads) const
    {
        const std::string received = server.Get("/main/received");
        // The closing line break makes the size match in full, so a longer number that starts with
        // the same digits isn't counted. Uploads of both kinds count: 8 iterations of two turns
        // need 16 such lines.
        const std::string line
            = "putDicomFile " + image->GetSopInstanceUid() + " " + std::to_string(madeSize) + "\n";
        int whole = 0;
        for (size_t at = received.find(line); at != std::string::npos;
             at = received.find(line, at + 1))
            ++whole;
        return whole == uploads;
    }
};

void BM_UploadAgainstCurl(benchmark::State& state)
{
    CUploadStand& stand = Fixture<CUploadStand>();
    if (!stand.error.empty()) {
        state.SkipWithError(stand.error.c_str());
        return;
    }
    const std::string before = stand.server.Get("/main/received");
    double curlSeconds = 0, jobSeconds = 0;
    int serial = 0;
    int uploads = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            // In even rounds curl goes first (turn 0: true == true), in odd rounds the job does
            // (turn 0: true == false), and the second turn takes the other.
            const bool curlTurn = (turn == 0) == (serial % 2 == 0);
            // Each turn is timed by hand because the benchmark's own time covers both uploads and
            // the settling between them.
            const auto start = Clock::now();
            const bool ok = curlTurn ? stand.CurlOnce() : stand.UploadOnce();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (curlTurn ? curlSeconds : jobSeconds) += seconds;
            // Done after the time is taken but before the next turn, so no pending result runs
            // into curl's time.
            if (!curlTurn)
                stand.SettleUpload();
            if (!ok) {
                state.SkipWithError(curlTurn ? "curl upload failed" : "job upload failed");
                return;
            }
            ++uploads;
        }
        ++serial;
    }
    if (!stand.ServerGotWholeFiles(uploads)) {
        state.SkipWithError("the server did not get every file whole");
        return;
    }
    // Each way sends the file once per iteration, so one byte total serves both rates, and the
    // ratio of times is the job's throughput over curl's: 4 s for curl and 5 s for the job give
    // 0.80.
    const double bytes = static_cast<double>(state.iterations()) * double(stand.madeSize);
    if (curlSeconds > 0 && jobSeconds > 0) {
        state.counters["file_MB"] = double(stand.madeSize) / 1e6;
        state.counters["curl_MBps"] = bytes / curlSeconds / 1e6;
        state.counters["job_MBps"] = bytes / jobSeconds / 1e6;
        state.counters["ratio"] = curlSeconds / jobSeconds;
    }
}

// An even number of iterations lets each way go first equally often, four times. Real time is used
// because the waiting for the server costs this thread little processor time.
BENCHMARK(BM_UploadAgainstCurl)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            auto it = run.counters.find("ratio");
            // A run that was skipped has no such counter and leaves the ratio as it was; with
            // several runs the last one counts.
            if (it != run.counters.end())
                ratio = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ratio = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is made; the 0 keeps a platform already chosen in
    // the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string home = (std::filesystem::temp_directory_path()
        / ("qb-bench-upload-home-" + std::to_string(getpid())))
                                 .string();
    std::filesystem::create_directories(home);
    // The 1 replaces a value already set, so the run works in its temporary directory whatever the
    // environment says.
    setenv("QUORBEX_HOME", home.c_str(), 1);
    const CBenchRuntime runtime;
    QApplication application(argc, argv);
    // Comes after the application object, which on Unix takes the locale from the environment;
    // numbers then keep a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    AppLocks().CreateLocks();
    int result = 0;
    {
        CScriptedDialogs answers; // a message box would mean a failed upload: never wait on one
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            result = 1;
        } else {
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            if (reporter.ratio > 0)
                std::printf("upload job / curl throughput, interleaved: %.2f (target at least "
                            "0.70)\n",
                    reporter.ratio);
            for (const CMessageBoxRequest& box : answers.Boxes())
                std::printf("message shown: %s\n", box.text.c_str());
        }
        benchmark::Shutdown();
        // The stand is taken down here, while the application object and the scripted dialogs
        // still exist, as its destructor still uses the application's services.
        FixtureSlot<CUploadStand>().reset();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
