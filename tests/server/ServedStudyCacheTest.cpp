// The server client on its own: with only a stub host installed (no application object, no
// windows) it fetches every image of a served study into its cache, byte for byte, and later
// lookups find them there complete.
#include "server/CacheDownload.h"

#include "CachedObjects.h"
#include "HttpTestSupport.h"
#include "support/StandinServerProcess.h"
#include "support/StubServerHost.h"
#include "support/TestFolder.h"
#include "tests/server/CacheTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr const char* kSampleStudyUid = "1.2.826.0.1.3680043.2.93.900.1";
constexpr DWORD kWhole = 2147483647;

std::string BuiltSampleStudy()
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "sample_study").string();
}

// The image addresses the study's descriptor lists.
std::vector<std::string> ImageAddresses(const std::string& descriptor)
{
    std::vector<std::string> addresses;
    std::istringstream lines(descriptor);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find("/cases/dcm.jsp?") != std::string::npos && line.rfind("http", 0) == 0)
            addresses.push_back(line);
    }
    return addresses;
}

class CServedStudyCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.client.proxySetting = 0; // loopback: never through a proxy
        m_host.cacheManager = std::make_unique<CCacheManager>(m_folder.string() + "/", 0, 1u << 30);
    }
    void TearDown() override
    {
        m_host.cacheManager.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    // One cached download of the address as the loader runs it.
    DWORD Fetch(const std::string& address, RecordingRequest& request)
    {
        std::string path;
        m_host.cacheManager->OpenCachedFile(address, &path, "dcm");
        request.m_cacheFileName = path;
        request.SetAddress(address.c_str());
        request.m_scheme = "http";
        request.m_host = "127.0.0.1";
        request.m_port = WORD(m_server.Port());
        CCacheDownload job(&request, TRUE, kWhole, kWhole, 1000);
        return job.Run();
    }

    std::filesystem::path m_folder = MakeTestFolder("served-cache");
    CStubServerHost m_host;
    CStandinServerProcess m_server;
};

TEST_F(CServedStudyCacheTest, FetchesAndCachesEveryImageWithOnlyAStubHost)
{
    const std::string folder = BuiltSampleStudy();
    ASSERT_TRUE(std::filesystem::exists(folder)) << folder;
    ASSERT_TRUE(m_server.Start(folder));
    cachetest::OpenSessionAt("127.0.0.1", WORD(m_server.Port()), m_server.Session());

    std::string study = "/cases/study.jsp?f=";
    study += kSampleStudyUid;
    const std::string descriptor = m_server.Get(study);
    const std::vector<std::string> addresses = ImageAddresses(descriptor);
    ASSERT_FALSE(addresses.empty()) << descriptor;

    std::vector<std::string> served;
    for (const std::string& address : addresses) {
        RecordingRequest request;
        Fetch(address, request);
        EXPECT_EQ(request.errors.load(), 0) << address << " error " << request.error;
        served.push_back(m_server.Get(address.substr(m_server.Base().size())));
        ASSERT_FALSE(served.back().empty()) << address;
    }
    // Served once, read from the cache afterwards, even with the server gone.
    m_server.Stop();
    for (size_t i = 0; i < addresses.size(); ++i) {
        const std::optional<std::string> cached
            = cachetest::ReadCached(*m_host.cacheManager, addresses[i]);
        ASSERT_TRUE(cached.has_value()) << addresses[i];
        EXPECT_EQ(*cached, served[i]) << addresses[i];
    }
    EXPECT_EQ(m_host.certificateQuestions.load(), 0);
}

} // namespace
