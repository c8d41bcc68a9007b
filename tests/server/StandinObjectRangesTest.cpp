// The stand-in server's object page answers every byte range a client asks for with the bytes
// of the object's file, whether they go out from the file piece by piece or from a whole read,
// and serves one client's requests over one kept connection.
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "support/StandinServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace
{

constexpr const char* kSampleStudyUid = "1.2.826.0.1.3680043.2.93.900.1";

std::string BuiltSampleStudy()
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "sample_study").string();
}

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "bytes=first-last", or "bytes=first-" without a last byte.
std::string Bytes(size_t first, size_t last = std::string::npos)
{
    std::string range = "bytes=";
    range += std::to_string(first);
    range += '-';
    if (last != std::string::npos)
        range += std::to_string(last);
    return range;
}

struct CAnswer {
    DWORD status = 0;
    std::string length; // Content-Length as sent
    std::string range; // Content-Range as sent
    std::string body;
};

class CStandinObjectRangesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = BuiltSampleStudy();
        ASSERT_TRUE(std::filesystem::exists(folder)) << folder;
        ASSERT_TRUE(m_server.Start(folder));
        std::string study = "/cases/study.jsp?f=";
        study += kSampleStudyUid;
        std::istringstream lines(m_server.Get(study));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("/cases/dcm.jsp?");
            if (at != std::string::npos && line.rfind("http", 0) == 0) {
                m_target = line.substr(at);
                break;
            }
        }
        ASSERT_FALSE(m_target.empty());
        // The object is one of the folder's files, byte for byte.
        const std::string whole = m_server.Get(m_target);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.file_size() == whole.size()
                && FileBytes(entry.path()) == whole)
                m_object = whole;
        }
        ASSERT_FALSE(m_object.empty()) << "no file of the folder holds " << m_target;
    }

    CAnswer Fetch(const std::string& range)
    {
        CAnswer answer;
        auto request
            = m_session.OpenRequest("127.0.0.1", WORD(m_server.Port()), "GET", m_target, 0);
        std::string headers = "Cookie: sessionid=" + m_server.Session() + "\r\n";
        if (!range.empty())
            headers += "Range: " + range + "\r\n";
        if (!request || !request->Send(headers))
            return answer;
        answer.status = request->StatusCode();
        request->QueryHeader("Content-Length", answer.length);
        request->QueryHeader("Content-Range", answer.range);
        std::string buffer(65536, '\0');
        for (DWORD got = 0; request->Read(buffer.data(), DWORD(buffer.size()), got) && got > 0;)
            answer.body.append(buffer.data(), got);
        return answer;
    }

    CStandinServerProcess m_server;
    CInternetSession m_session { "TestAgent/1.0", INTERNET_OPEN_TYPE_DIRECT };
    std::string m_target;
    std::string m_object;
};

// "bytes first-last/size" of an answer holding count bytes from first.
std::string Named(size_t first, size_t count, size_t size)
{
    return "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/"
        + std::to_string(size);
}

TEST_F(CStandinObjectRangesTest, EveryRangeIsAnsweredFromTheObjectsBytes)
{
    const size_t size = m_object.size();
    ASSERT_GT(size, 1000u);
    struct Case {
        std::string range;
        DWORD status;
        size_t from;
        size_t count;
    };
    // A range from the first byte to the end (or past it) answers 200 with the whole object;
    // a shorter one is partial, as any other: a 200 would tell the client its few bytes are the
    // whole object. One that runs past the end brings the rest of the object, and a partial
    // answer names the bytes it holds: a last byte past the end is the object's last (a client
    // checks the range against the length and the size).
    const Case cases[] = {
        { "", 200, 0, size },
        { "bytes=0-", 200, 0, size },
        { "bytes=0-99", 206, 0, 100 },
        { Bytes(0, size - 2), 206, 0, size - 1 },
        { Bytes(0, size - 1), 200, 0, size },
        { Bytes(0, size + 5), 200, 0, size },
        { Bytes(0, 2147483646), 200, 0, size },
        { "bytes=100-", 206, 100, size - 100 },
        { "bytes=100-199", 206, 100, 100 },
        { Bytes(size - 1, size - 1), 206, size - 1, 1 },
        { Bytes(size - 1), 206, size - 1, 1 },
        { Bytes(100, size + 5), 206, 100, size - 100 },
        { Bytes(100, size), 206, 100, size - 100 },
        { Bytes(100, 2147483646), 206, 100, size - 100 },
    };
    for (const Case& c : cases) {
        const CAnswer answer = Fetch(c.range);
        EXPECT_EQ(answer.status, c.status) << c.range;
        EXPECT_EQ(answer.length, std::to_string(c.count)) << c.range;
        EXPECT_TRUE(answer.body == m_object.substr(c.from, c.count))
            << c.range << ": " << answer.body.size() << " bytes";
        if (c.status == 206) {
            EXPECT_EQ(answer.range, Named(c.from, c.count, size)) << c.range;
        }
    }
}

} // namespace
