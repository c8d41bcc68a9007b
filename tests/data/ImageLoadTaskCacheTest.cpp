// An image load of a served object looks in the cache first: a complete copy is read without
// asking the server; a copy that holds only part of the object (left by a download that broke
// off, perhaps of a version the server has replaced since) is fetched again from its first
// byte, so that the image never joins the head of one version to the tail of another. The
// object's address gives the image its name (and so the identifier that view states and report
// figures keep); an address of no known form is not fetched at all.
#include "LoaderTestImages.h"
#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/ImageLoadJob.h"
#include "data/ImageLoadTask.h"
#include "platform/MappedFile.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "support/CaseNames.h"
#include "support/FileAndDropTask.h"
#include "support/ScriptedHttpServer.h"
#include "support/StubServerHost.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr uint16_t kSide = 64;

// The object as the server keeps it: version v holds (v * 50 + i) & 0xff at sample i.
std::shared_ptr<const std::string> ObjectVersion(int version)
{
    CTestImage image;
    image.rows = image.columns = kSide;
    image.pixels.resize(size_t(kSide) * kSide);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t(version * 50 + i);
    image.attributes = { { DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7" },
        { DCM_SOPInstanceUID, "1.2.88.1.1.1" }, { DCM_StudyInstanceUID, "1.2.88" },
        { DCM_SeriesInstanceUID, "1.2.88.1" }, { DCM_Modality, "OT" } };
    const std::vector<uint8_t> bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    return std::make_shared<const std::string>(bytes.begin(), bytes.end());
}

struct CacheCase {
    const char* name;
    int cachedVersion; // 0: nothing in the cache
    size_t cachedBytes; // of the cached version's bytes, as the header says (npos: all)
    size_t expectedRequests;
};

// A cache and a server on loopback for the loads of a test.
class CImageLoadTaskServedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.client.proxySetting = 0; // loopback: never through a proxy
        std::filesystem::create_directories(m_folder / "cache");
        m_host.cacheManager
            = std::make_unique<CCacheManager>((m_folder / "cache").string() + "/", 0, 1u << 30);
        m_host.startScheduler = std::make_unique<CJobScheduler>("StartScheduler", 4, 1, 410);
        m_host.procScheduler = std::make_unique<CJobScheduler>("ProcScheduler", 2, 1, 0);
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override
    {
        m_server.Stop();
        m_host.startScheduler.reset();
        m_host.procScheduler.reset();
        m_host.cacheManager.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Writes the first `present` bytes of the object into a cache file of its whole length.
    void WriteCached(const std::string& address, const std::string& object, size_t present)
    {
        std::string path;
        ASSERT_FALSE(m_host.cacheManager->OpenCachedFile(address, &path, "dcm"));
        CCacheBlock* block = nullptr;
        ASSERT_TRUE(m_host.cacheManager->MapCachedFile(
            path.c_str(), DWORD(object.size()), kMapCreate, &block));
        ASSERT_NE(block, nullptr);
        {
            CCacheBlockRef ref(block);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            header->Init();
            header->SetName(address.c_str());
            header->SetTotalSize(DWORD(object.size()));
            std::copy(object.begin(), object.begin() + std::ptrdiff_t(present), ref.GetData());
            header->SetBytesPresent(DWORD(present));
        }
        block->Flush();
        block->Release();
    }

    std::filesystem::path m_folder = MakeTestFolder("qb-load-cache");
    CStubServerHost m_host;
    ScriptedHttpServer m_server;
};

class CImageLoadTaskCacheTest : public CImageLoadTaskServedTest,
                                public ::testing::WithParamInterface<CacheCase>
{
};

TEST_P(CImageLoadTaskCacheTest, ACompleteCopyIsReadAndAPartOneFetchedWholeAgain)
{
    const CacheCase& c = GetParam();
    // The server has the second version; ranges are honoured and no validator is given, as a
    // plain file server of the object's pages would.
    const std::shared_ptr<const std::string> served = ObjectVersion(2);
    m_server.SetHandler([served](const RecordedRequest& request) {
        return ScriptedAnswer::Object(served, request, ScriptedAnswer::RangeMode::Honour);
    });
    const std::string address = m_server.BaseUrl() + "/cases/dcm.jsp?1.2.88.1.1.1";
    if (c.cachedVersion) {
        const std::shared_ptr<const std::string> cached = ObjectVersion(c.cachedVersion);
        WriteCached(address, *cached, std::min(c.cachedBytes, cached->size()));
    }
    const std::shared_ptr<const std::string> expected
        = c.expectedRequests ? served : ObjectVersion(c.cachedVersion);

    auto* task = new CFrameKeepingTask();
    task->AddRef(); // the test's own
    task->SetServerParts("http", m_server.Host(), WORD(m_server.Port()), "");
    auto* job = new CImageLoadJob(task, address, CImageLoadJob::kForegroundPriority);
    m_host.startScheduler->AddJob(job);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (task->Frames().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::vector<std::vector<BYTE>> frames = task->Frames();
    ASSERT_EQ(frames.size(), 1u);

    EXPECT_EQ(task->GetImageName(), "1.2.88.1.1.1");
    EXPECT_EQ(task->GetBaseAddress(), m_server.BaseUrl());
    // The samples are those of one version from the first to the last.
    std::vector<BYTE> samples(size_t(kSide) * kSide);
    std::copy(expected->end() - std::ptrdiff_t(samples.size()), expected->end(), samples.begin());
    EXPECT_EQ(frames[0], samples);

    const std::vector<RecordedRequest> requests = m_server.Requests();
    EXPECT_EQ(requests.size(), c.expectedRequests);
    for (const RecordedRequest& request : requests) {
        const std::string range = request.Header("Range");
        EXPECT_TRUE(range.empty() || range.rfind("bytes=0-", 0) == 0) << range;
    }
    // The cache now holds the object the image was read from.
    std::string path;
    QbFileHandle handle = kInvalidFileHandle;
    ASSERT_TRUE(m_host.cacheManager->OpenCachedFile(address, &path, "dcm", &handle));
    MappedFile::Close(handle);
    task->Release();
}

struct AddressCase {
    const char* name;
    const char* path; // after the server's address
    const char* imageName;
    bool fetched;
};

TEST_F(CImageLoadTaskServedTest, TheAddressNamesTheImageOrIsNotFetched)
{
    const std::shared_ptr<const std::string> served = ObjectVersion(2);
    m_server.SetHandler([served](const RecordedRequest& request) {
        return ScriptedAnswer::Object(served, request, ScriptedAnswer::RangeMode::Honour);
    });
    const AddressCase cases[] = {
        { "a page of the cases", "/cases/dcm.jsp?1.2.88.1.1.1", "1.2.88.1.1.1", true },
        { "another page of the cases", "/cases/img.jsp?1.2.88.1.1.1&x=1",
            "1.2.88.1.1.1&x=1", true },
        { "the cache folder", "/cache/1/1.2.88.1.1.1.dcm", "1/1.2.88.1.1.1.dcm", true },
        { "neither", "/x.dcm", "", false },
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.ClearRequests();
        auto* task = new CFrameKeepingTask();
        task->AddRef();
        task->SetServerParts("http", m_server.Host(), WORD(m_server.Port()), "");
        const std::string address = m_server.BaseUrl() + c.path;
        auto* job = new CImageLoadJob(task, address, CImageLoadJob::kForegroundPriority);
        m_host.startScheduler->AddJob(job);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until
            && (m_host.startScheduler->GetJobCount() > 0 || m_host.procScheduler->GetJobCount() > 0
                || (c.fetched && task->Frames().empty())))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(task->Frames().size(), c.fetched ? 1u : 0u);
        EXPECT_EQ(m_server.RequestCount(), c.fetched ? 1u : 0u);
        EXPECT_EQ(task->GetImageName(), c.imageName);
        if (c.fetched) {
            EXPECT_EQ(task->GetBaseAddress(), m_server.BaseUrl());
        }
        task->Release();
    }
}

const CacheCase kCases[] = {
    { "nothing cached", 0, 0, 1 },
    { "the whole object cached", 2, std::string::npos, 0 },
    { "half of an older version cached", 1, 2600, 1 },
    { "the header of an older version cached", 1, 200, 1 },
    { "an empty copy cached", 1, 0, 1 },
};

INSTANTIATE_TEST_SUITE_P(Copies, CImageLoadTaskCacheTest, ::testing::ValuesIn(kCases),
    CaseName<CacheCase>);

} // namespace
