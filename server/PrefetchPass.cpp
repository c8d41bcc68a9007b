// The prefetch pass: asks the second server for the studies listed for prefetching, keeps the
// list in a private temporary study file and reads it twice through the descriptor reader,
// first to register and check the listed objects, then, within the measured room, to fetch.
#include "server/CacheManager.h"
#include "server/ServerHost.h"

#include "base/JobCounters.h"
#include "platform/Folders.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerRequest.h"

#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr DWORD kListAttempts = 6;
// A list longer than this is no list of studies.
constexpr size_t kMaxListBytes = 64u << 20;

// The temporary file of one pass; deleted on every way out.
class CPrefetchFile
{
public:
    ~CPrefetchFile() { Remove(); }
    bool Create()
    {
        m_path = Folders::TempFolder() + "/prefetch_" + std::to_string(GetTickCountMs()) + ".qbs";
        // Made exclusively and private: another user cannot place or read the list.
        const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_path.clear();
            return false;
        }
        m_file = fdopen(fd, "w+b");
        if (!m_file) {
            close(fd);
            Remove();
            return false;
        }
        return true;
    }
    std::FILE* Get() const { return m_file; }
    void Remove()
    {
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
        if (!m_path.empty())
            std::remove(m_path.c_str());
        m_path.clear();
    }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
};

// Copies the answer into the file as WinInet offers it; false when the transfer broke off.
bool CopyAnswer(CInternetRequest& request, std::FILE* file)
{
    size_t total = 0;
    std::vector<char> buffer;
    for (;;) {
        DWORD available = 0;
        if (!request.QueryDataAvailable(available))
            return false;
        if (available == 0)
            return true;
        total += available;
        if (total > kMaxListBytes)
            return false;
        buffer.resize(available + 1);
        DWORD read = 0;
        if (!request.Read(buffer.data(), available, read))
            return false;
        if (read && std::fwrite(buffer.data(), 1, read, file) != read)
            return false;
    }
}

int RunPrefetchPass()
{
    // Idle priority, best effort: the pass must not take time from the user's study.
    sched_param idle {};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);

    // The session cookie is added by the open, for the server it reaches.
    const std::string headers = BuildRequestHeaders({}, NewRequestId(), 0);
    CPrefetchFile file;
    int exitCode = 1;
    try {
        DWORD error = 0;
        DWORD status = 0;
        std::unique_ptr<CInternetRequest> request = OpenServerRequest(
            "/cases/index.jsp?cPreFetch=true", headers, nullptr, 1, error, status, kListAttempts);
        if (request && status == 200 && file.Create() && CopyAnswer(*request, file.Get())
            && std::fflush(file.Get()) == 0) {
            request->Close();
            std::rewind(file.Get());
            JobHost().ResetCacheCounter(1);
            if (StudyModelHost().ReadPrefetchList(file.Get(), FALSE) == 0) {
                JobHost().MeasureCacheCounter(1);
                std::rewind(file.Get());
                StudyModelHost().ReadPrefetchList(file.Get(), TRUE);
            }
            exitCode = 0;
        }
    } catch (const CServerRequestError&) {
        exitCode = 1;
    } catch (...) {
        // Whatever the list reader or the file raises ends this pass quietly, never the program.
        exitCode = 1;
    }
    file.Remove();
    JobHost().EndPrefetchActivity();
    return exitCode;
}

} // namespace

void CCacheManager::StartPrefetch()
{
    // Counted before the thread starts, so that no second cycle starts meanwhile.
    ++g_jobCounters.prefetchActivities;
    std::thread([] { RunPrefetchPass(); }).detach();
}
