// Opening studies served by the stand-in server: the test starts the server on loopback over
// a folder of DICOM files it writes, fetches a descriptor from it, opens it as a study file
// and checks where the images were filed; then stops the server.
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "support/StudyLoads.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

void WriteImage(
    const std::string& path, const char* study, const char* series, int seriesNumber, int instance)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ds->putAndInsertString(
        DCM_SOPInstanceUID, (std::string(series) + "." + std::to_string(instance)).c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, study);
    ds->putAndInsertString(DCM_SeriesInstanceUID, series);
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(seriesNumber).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, 8);
    ds->putAndInsertUint16(DCM_Columns, 8);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // 64 is Rows times Columns at one byte per pixel and has to change with them. The grey value
    // follows the instance: 1 gives 20, 2 gives 40. Above instance 12 the product no longer fits a
    // byte.
    std::vector<Uint8> pixels(64, static_cast<Uint8>(instance * 20));
    ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// A plain GET on loopback; the body of the answer.
std::string HttpGet(int port, const std::string& target, const std::string& session)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection yields an empty string, the same result as an answer without a header
    // end.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return {};
    }
    // Connection: close matters because the read loop below knows no content length; it stops only
    // when the server closes its end.
    const std::string request = "GET " + target
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: sessionid=" + session
        + "\r\nConnection: close\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    std::string answer;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(got));
    close(fd);
    // The first blank line ends the headers, and the 4 skips its two CRLF pairs. The status line
    // is not looked at, so an error page's body is returned like any other.
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// Gives each test its own image folder, server process, cache and document. SetUp fills the folder
// before the server is started on it, and TearDown takes things apart in the reverse direction:
// document, jobs and cache, server, folder.
class CStudyServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        // The process id keeps test processes running side by side apart. Tests within one process
        // get the same name, so TearDown has to empty it.
        m_root = Folders::JoinPath(Folders::TempFolder(), "e2e-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        // File names run against the wanted order on purpose of the check: sorted by series and
        // instance, study 1.2.3 is 4.dcm, 2.dcm, 3.dcm, 1.dcm. An order taken from the names would
        // show up in the layout.
        WriteImage(m_root + "/images/1.dcm", "1.2.3", "1.2.3.2", 2, 2);
        WriteImage(m_root + "/images/2.dcm", "1.2.3", "1.2.3.1", 1, 2);
        WriteImage(m_root + "/images/3.dcm", "1.2.3", "1.2.3.2", 2, 1);
        WriteImage(m_root + "/images/4.dcm", "1.2.3", "1.2.3.1", 1, 1);
        WriteImage(m_root + "/images/5.dcm", "1.2.4", "1.2.4.1", 1, 1);
        StartServer();
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
    }

    void TearDown() override
    {
        // Loads must be finished before the document and the cache they work with are taken down.
        WaitForLoads();
        AppDocument().m_pStudyDoc = &m_document;
        m_document.OnCloseDocument();
        AppJobs().DestroyJobsAndCache();
        StopServer();
        // The error_code overload reports a failed removal instead of throwing, so leftovers do
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void StartServer()
    {
        // The server is found relative to the test binary: /b/tests/run goes up two levels to /b,
        // giving /b/tools/qb_standin_server.
        const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string server
            = std::filesystem::path(exe).parent_path().parent_path() / "tools/qb_standin_server";
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        m_pid = fork();
        if (m_pid == 0) {
            // The child's standard output becomes the pipe, which is how the parent learns the
            // port and session.
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            const std::string folder = m_root + "/images";
            execl(server.c_str(), server.c_str(), folder.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and stream buffers
            // copied from the test process.
            _exit(127);
        }
        // The parent must drop its own write end; otherwise a child that dies early would never
        // produce end of file and the loop below would hang.
        close(pipeFds[1]);
        std::string line;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(pipeFds[0]);
        // "http://127.0.0.1:PORT session ID"
        const size_t colon = line.rfind(':', line.find(' '));
        ASSERT_NE(colon, std::string::npos) << "server did not start: " << line;
        m_port = std::atoi(line.c_str() + colon + 1);
        m_session = line.substr(line.rfind(' ') + 1);
        ASSERT_GT(m_port, 0);
    }

    void StopServer()
    {
        // The guard lets a test stop the server itself and TearDown call this again. It also keeps
        // -1 away from kill, where it would address every process the user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Waiting reaps the child, so the server is really gone when this returns.
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    void WaitForLoads() { WaitForStudyLoads(std::chrono::seconds(60)); }

    std::string Layout() const { return StudyLayout(m_document, true); }

    std::string m_root;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_session;
    CDicomDoc m_document;
    CScriptedDialogs m_dialogs;
};

TEST_F(CStudyServerTest, AddressListOpensAndFilesInOrder)
{
    const std::string descriptor = HttpGet(m_port, "/cases/study.jsp?f=1.2.3", m_session);
    ASSERT_NE(descriptor.find("#SessionID: " + m_session), std::string::npos) << descriptor;
    const std::string path = m_root + "/first.qbs";
    // The temporary stream closes at the end of the statement, so the descriptor is fully on disk
    // before it is opened.
    std::ofstream(path, std::ios::binary) << descriptor;

    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForLoads();
    EXPECT_EQ(Layout(), "1.2.3:[1:1 1:2 ][2:1 2:2 ]");
    const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
    EXPECT_EQ(AppStudyDoc().m_thisUrl, base + "/cases/study.jsp?f=1.2.3");
    EXPECT_EQ(AppStudyDoc().m_nextUrl, base + "/cases/study.jsp?f=1.2.4");
    EXPECT_TRUE(AppStudyDoc().m_prevUrl.empty());
    // No message box is expected; one that appeared fails the test with its text.
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

TEST_F(CStudyServerTest, CachedStudyOpensWithTheServerStopped)
{
    const std::string descriptor = HttpGet(m_port, "/cases/study.jsp?f=1.2.4", m_session);
    const std::string path = m_root + "/second.qbs";
    std::ofstream(path, std::ios::binary) << descriptor;
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForLoads();
    EXPECT_EQ(Layout(), "1.2.4:[1:1 ]");

    StopServer();
    m_document.OnCloseDocument();
    // An empty document proves that the layout checked below comes from the second opening and not
    // from the first.
    EXPECT_EQ(m_document.GetStudyCount(), 0);
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForLoads();
    EXPECT_EQ(Layout(), "1.2.4:[1:1 ]");
}

// An object of the open study changes on the server: the next activity sign hears of it and
// asks whether to refresh; a sign that hears of the same change again asks nothing.
TEST_F(CStudyServerTest, ActivitySignAsksToRefreshWhenAnImageOfTheOpenStudyChanged)
{
    const std::string descriptor = HttpGet(m_port, "/cases/study.jsp?f=1.2.3", m_session);
    const std::string path = m_root + "/changed.qbs";
    std::ofstream(path, std::ios::binary) << descriptor;
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForLoads();
    ASSERT_EQ(Layout(), "1.2.3:[1:1 1:2 ][2:1 2:2 ]");
    ASSERT_FALSE(AppSessions().GetServerHost().empty());
    // Activity signs go out for a signed-on user; the descriptor names none.
    AppSessions().SetUserName("doctor");

    // Five seconds ahead guarantees a newer file time even where time stamps are coarse. 3.dcm is
    // series 2, instance 1 of the open study.
    std::filesystem::last_write_time(m_root + "/images/3.dcm",
        std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    m_dialogs.AnswerBox(IDNO);
    // Sends one activity sign, waits for its outcome and returns how many message boxes it added.
    auto sign = [&] {
        const size_t before = m_dialogs.Boxes().size();
        const int queued = AppLife().m_activitySignsQueued;
        AppLife().SendRefreshState();
        EXPECT_EQ(AppLife().m_activitySignsQueued, queued + 1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The loop ends when the state leaves 7 or after 20 seconds. Messages are pumped here
        // because the test has no other message loop running.
        while (AppLife().m_activityRequestState == 7 && std::chrono::steady_clock::now() < end) {
            CPrivateMessages::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Picks up messages posted between the last pump and the state change.
        CPrivateMessages::Pump();
        return m_dialogs.Boxes().size() - before;
    };
    ASSERT_EQ(sign(), 1u);
    const CMessageBoxRequest& box = m_dialogs.Boxes().back();
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_NE(box.text.find("The loaded study has been changed on the server\nDo you want to "
                            "refresh?"),
        std::string::npos)
        << box.text;
    EXPECT_EQ(sign(), 0u);
    AppSessions().SetUserName("");
}

} // namespace
