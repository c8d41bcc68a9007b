// A long multi-frame object of a served study is read while it still arrives: its first
// frames are filed while the rest of its download waits at the server, and every frame gets
// the bytes the server sent for it, also across a transfer that broke off and resumed. A
// download that fails, or a study closed, while the read waits for bytes ends that read. Other
// objects of the study are filed while it arrives, and a duplicate request gets its image.
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "app/AppSessions.h"
#include "base/JobCounters.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomImage.h"
#include "data/ImageLoadJob.h"
#include "data/ImageLoadTask.h"
#include "data/StudyDescriptor.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/StudyLoads.h"
#include "tests/data/LoaderTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kFrames = 300;
constexpr uint16_t kSide = 256;
// The first answer breaks off after this many bytes: a few dozen frames.
constexpr size_t kFirstPart = size_t(3) << 20;
constexpr const char* kLongUid = "1.2.77.1.1.1";
constexpr const char* kSliceUid = "1.2.77.1.1.2";

// Frame f holds (f + i) & 0xff at sample i: every frame has each value, so nothing is shifted,
// and a frame read from bytes that had not arrived (zeros) does not hold the pattern.
std::shared_ptr<const std::string> MultiFrameObject()
{
    CTestImage image;
    image.rows = image.columns = kSide;
    image.frames = kFrames;
    image.attributes
        = { { DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.12.1" }, { DCM_SOPInstanceUID, kLongUid },
              { DCM_StudyInstanceUID, "1.2.77" }, { DCM_SeriesInstanceUID, "1.2.77.1" },
              { DCM_Modality, "XA" }, { DCM_InstanceNumber, "1" } };
    const size_t frameSamples = size_t(kSide) * kSide;
    image.pixels.resize(frameSamples * kFrames);
    for (size_t f = 0; f < size_t(kFrames); ++f)
        for (size_t i = 0; i < frameSamples; ++i)
            image.pixels[f * frameSamples + i] = uint8_t(f + i);
    const std::vector<uint8_t> bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    return std::make_shared<const std::string>(bytes.begin(), bytes.end());
}

// A small slice of the same study and series.
std::shared_ptr<const std::string> SliceObject()
{
    CTestImage image;
    image.rows = image.columns = 16;
    image.pixels.assign(16 * 16, 7);
    image.attributes
        = { { DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.12.1" }, { DCM_SOPInstanceUID, kSliceUid },
              { DCM_StudyInstanceUID, "1.2.77" }, { DCM_SeriesInstanceUID, "1.2.77.1" },
              { DCM_Modality, "XA" }, { DCM_InstanceNumber, "2" } };
    const std::vector<uint8_t> bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    return std::make_shared<const std::string>(bytes.begin(), bytes.end());
}

class CStudyOpenArrivingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_object = MultiFrameObject(); }
    static void TearDownTestSuite() { s_object.reset(); }

    void SetUp() override
    {
        ASSERT_GT(s_object->size(), CImageLoadTask::kLeastArrivingRead);
        RegisterTestCodecs();
        CPrivateMessages::SetGuiThread();
        m_root = Folders::JoinPath(Folders::TempFolder(), "arriving-" + std::to_string(getpid()));
        Folders::CreatePrivateFolders(m_root);
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 512u << 20);
        AppSessions().ClearSessionNames();
        AppSessions().ServerClient().proxySetting = 0; // loopback: never through a proxy
        AppSessions().ServerClient().rangeDisabled = false;
        StartServer();
        AppDocument().m_pStudyDoc = &m_document;
    }

    // A new server: held answers, once released, stay released.
    void StartServer()
    {
        if (m_server)
            m_server->Stop();
        m_server = std::make_unique<ScriptedHttpServer>();
        m_requests = 0;
        ASSERT_TRUE(m_server->Start());
    }

    void TearDown() override
    {
        m_server->ReleaseHeld();
        WaitForStudyLoads(std::chrono::seconds(30));
        AppDocument().m_pStudyDoc = &m_document;
        m_document.DeleteContents();
        AppJobs().DestroyJobsAndCache();
        m_server->Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // The first request for the long object gets its beginning and a connection that breaks
    // off; later ones get what `later` answers (the request, and how many came before it).
    // Requests for other objects get what `other` answers.
    void Serve(std::function<ScriptedAnswer(const RecordedRequest&, int)> later,
        std::function<ScriptedAnswer(const RecordedRequest&)> other = nullptr)
    {
        m_server->SetHandler([this, later, other](const RecordedRequest& request) {
            // Only the objects' requests are scripted; anything else is answered empty.
            if (request.target.find("/cases/dcm.jsp?") == std::string::npos)
                return ScriptedAnswer::Text(200, "OK", "");
            if (request.target.find(kLongUid) == std::string::npos)
                return other ? other(request) : ScriptedAnswer::Text(404, "Not Found", "");
            const int seen = m_requests++;
            if (seen > 0)
                return later(request, seen);
            ScriptedAnswer answer
                = ScriptedAnswer::Object(s_object, request, ScriptedAnswer::RangeMode::Honour);
            answer.cutAfter = kFirstPart;
            return answer;
        });
    }

    // The study descriptor of the objects named, in that order.
    static std::string Descriptor(
        const std::string& base, const std::vector<std::string>& uids = { kLongUid })
    {
        std::string text = "#Host: " + base
            + "\n#SessionID: S\n#Compression: j2k\n#FrameRequest: /cases/frame.jsp?f=\n";
        for (const std::string& uid : uids)
            text += base + "/cases/dcm.jsp?" + uid + "\n";
        return text;
    }

    void Open(const std::vector<std::string>& uids = { kLongUid })
    {
        const std::string text = Descriptor(m_server->BaseUrl(), uids);
        ASSERT_EQ(ParseStudyDescriptor(text.c_str(), &m_document, 0, FALSE), 0);
    }

    std::vector<CDcvImage*> Images() const
    {
        std::vector<CDcvImage*> images;
        for (CDcvStudy* study : m_document.GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages())
                    images.push_back(image);
        return images;
    }

    int Filed() const
    {
        CAppLockHolder lock(AppLocks().m_pImageListMutex);
        return int(Images().size());
    }

    // Serves messages until the read of the object has ended (the processing workers are idle).
    static bool ReadEnded(int seconds)
    {
        return PumpUntil(
            [] {
                return !AppJobs().m_pProcScheduler
                    || AppJobs().m_pProcScheduler->GetJobCount() == 0;
            },
            seconds);
    }

    // Whether the slice (the study's second instance) was filed.
    bool SliceFiled() const
    {
        CAppLockHolder lock(AppLocks().m_pImageListMutex);
        for (CDcvImage* image : Images())
            if (image->GetInstanceNumber() == 2)
                return true;
        return false;
    }

    // Later requests for the long object get the rest of it, held until released.
    static ScriptedAnswer HeldRest(const RecordedRequest& request, int)
    {
        ScriptedAnswer answer
            = ScriptedAnswer::Object(s_object, request, ScriptedAnswer::RangeMode::Honour);
        answer.held = true;
        return answer;
    }

    static std::shared_ptr<const std::string> s_object;
    std::string m_root;
    CDicomDoc m_document;
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::atomic<int> m_requests { 0 };
};

std::shared_ptr<const std::string> CStudyOpenArrivingTest::s_object;

// Every image of the long object is filed once, with its frame's whole pattern; other images
// filed beside it are left out.
void ExpectWholeFrames(const std::vector<CDcvImage*>& images)
{
    std::vector<int> seen(kFrames, 0);
    for (CDcvImage* image : images) {
        if (image->GetInstanceNumber() != 1)
            continue;
        ASSERT_TRUE(image->HasCompletePixels());
        CDicomImage* pixels = image->GetPixelImage();
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(pixels->GetBufferSize(), int(kSide) * kSide);
        CScopedDataLock hold(pixels);
        const BYTE* data = pixels->GetData();
        ASSERT_NE(data, nullptr);
        // The frame's pattern begins at its own offset and runs through the whole frame.
        const int first = image->GetFrameNumber() - 1;
        ASSERT_GE(first, 0);
        ASSERT_LT(first, kFrames);
        ++seen[size_t(first)];
        int wrong = 0;
        for (int i = 0; i < kSide * kSide; ++i)
            wrong += data[i] != BYTE(first + i);
        EXPECT_EQ(wrong, 0) << "frame " << first + 1;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kFrames);
}

} // namespace

TEST_F(CStudyOpenArrivingTest, FirstFramesAreFiledWhileTheRestWaitsAndTheResumedRestIsRead)
{
    // The rest is asked for from where the broken transfer stopped, and held until released.
    std::atomic<size_t> resumedAt { 0 };
    Serve([&](const RecordedRequest& request, int) {
        ScriptedAnswer answer
            = ScriptedAnswer::Object(s_object, request, ScriptedAnswer::RangeMode::Honour);
        resumedAt = answer.bodyOffset;
        answer.held = true;
        return answer;
    });
    Open();
    ASSERT_TRUE(m_server->WaitForHeld(1));
    ASSERT_TRUE(PumpUntil([&] { return Filed() > 0; }, 10)) << "no frame filed before the end";
    EXPECT_LT(Filed(), kFrames);
    EXPECT_GT(resumedAt.load(), 0u);

    m_server->ReleaseHeld();
    WaitForStudyLoads(std::chrono::seconds(30));
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    const std::vector<CDcvImage*> images = Images();
    ASSERT_EQ(int(images.size()), kFrames);
    ExpectWholeFrames(images);
}

// A download that fails for good, or a study closed, while the read waits for the next
// frame's bytes: the read ends at once, with the frames read whole before kept.
TEST_F(CStudyOpenArrivingTest, TheWaitingReadEndsWhenItsDataStopComing)
{
    enum class End { DownloadFails, StudyCloses };
    for (const End end : { End::DownloadFails, End::StudyCloses }) {
        SCOPED_TRACE(end == End::DownloadFails ? "download fails" : "study closes");
        // Every later request is held; once let go, its connection closes without an answer
        // (the retries' too), and the download fails.
        Serve([&](const RecordedRequest&, int) {
            ScriptedAnswer answer = ScriptedAnswer::HangUp();
            answer.held = true;
            return answer;
        });
        Open();
        ASSERT_TRUE(m_server->WaitForHeld(1));
        ASSERT_TRUE(PumpUntil([&] { return Filed() > 0; }, 10)) << "no frame filed before the end";
        if (end == End::DownloadFails) {
            m_server->ReleaseHeld();
        } else {
            m_document.DeleteContents();
            AppDocument().m_pStudyDoc = &m_document;
        }
        EXPECT_TRUE(ReadEnded(10)) << "the read still waits";
        m_server->ReleaseHeld();
        WaitForStudyLoads(std::chrono::seconds(30));
        if (end == End::DownloadFails) {
            const int filed = Filed();
            EXPECT_GT(filed, 0);
            EXPECT_LT(filed, kFrames);
            // The frames read whole before the failure are whole.
            CAppLockHolder lock(AppLocks().m_pImageListMutex);
            for (CDcvImage* image : Images()) {
                CDicomImage* pixels = image->GetPixelImage();
                ASSERT_NE(pixels, nullptr);
                CScopedDataLock hold(pixels);
                ASSERT_NE(pixels->GetData(), nullptr);
                const int first = image->GetFrameNumber() - 1;
                EXPECT_EQ(pixels->GetData()[kSide * kSide - 1], BYTE(first + kSide * kSide - 1));
            }
        }
        m_document.DeleteContents();
        AppDocument().m_pStudyDoc = &m_document;
        AppJobs().m_pCacheManager->ClearCache();
        StartServer();
    }
}

// A slice of the study that arrives while the long object still does is filed meanwhile, not
// after the whole object: the long object's read gives its filing turn back once its image is
// filed, and files its later frames on its own.
TEST_F(CStudyOpenArrivingTest, ASliceIsFiledWhileTheLongObjectStillArrives)
{
    const std::shared_ptr<const std::string> slice = SliceObject();
    // The slice is answered once the long object's first frames are filed, so that its read
    // comes after the long one's.
    std::atomic<bool> sliceGo { false };
    Serve(HeldRest, [&](const RecordedRequest& request) {
        for (int i = 0; i < 3000 && !sliceGo; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ScriptedAnswer::Object(slice, request, ScriptedAnswer::RangeMode::Honour);
    });
    Open({ kLongUid, kSliceUid });
    ASSERT_TRUE(m_server->WaitForHeld(1));
    ASSERT_TRUE(PumpUntil([&] { return Filed() > 0; }, 10)) << "no frame filed before the end";
    sliceGo = true;
    EXPECT_TRUE(PumpUntil([&] { return SliceFiled(); }, 10))
        << "the slice waits for the whole long object";

    m_server->ReleaseHeld();
    WaitForStudyLoads(std::chrono::seconds(30));
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    const std::vector<CDcvImage*> images = Images();
    ASSERT_EQ(int(images.size()), kFrames + 1);
    ExpectWholeFrames(images);
}

// A second request for the object, made while its read waits for the rest of it, is taken
// over by that read as a duplicate of a download still running is: the image is filed once,
// whole, and the object is not fetched anew.
TEST_F(CStudyOpenArrivingTest, ADuplicateRequestOfTheArrivingObjectGetsItsImage)
{
    Serve(HeldRest);
    std::vector<CImageLoadJob*> jobs;
    SetStudyJobSink([&jobs](CImageLoadJob* job) { jobs.push_back(job); });
    const std::string text = Descriptor(m_server->BaseUrl(), { kLongUid, kLongUid });
    const int parsed = ParseStudyDescriptor(text.c_str(), &m_document, 0, FALSE);
    SetStudyJobSink(nullptr);
    ASSERT_EQ(parsed, 0);
    ASSERT_EQ(jobs.size(), 2u);
    std::unique_ptr<CImageLoadJob> duplicate(jobs[1]);
    AppJobs().m_pStartScheduler->AddJob(jobs[0]);
    ASSERT_TRUE(m_server->WaitForHeld(1));
    ASSERT_TRUE(PumpUntil([&] { return Filed() > 0; }, 10)) << "no frame filed before the end";
    // The duplicate's job is counted until it has run.
    const LONG counted = g_jobCounters.foregroundDecodeJobs.load();
    AppJobs().m_pStartScheduler->AddJob(duplicate.release());
    ASSERT_TRUE(PumpUntil([&] { return g_jobCounters.foregroundDecodeJobs.load() < counted; }, 10));

    m_server->ReleaseHeld();
    WaitForStudyLoads(std::chrono::seconds(30));
    EXPECT_EQ(m_requests.load(), 2) << "the object was fetched again";
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    const std::vector<CDcvImage*> images = Images();
    ASSERT_EQ(int(images.size()), kFrames);
    ExpectWholeFrames(images);
}
