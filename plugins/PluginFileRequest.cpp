/*
 * Fetches one plug-in library and hands the saved file on. Run refuses a record that MayDownload
 * rejects, opens the address from BuildPluginUrl, gathers the answer in memory, lets SaveDownload
 * write it and then posts the record to the result target. An early return of 1 posts nothing. The
 * request holds its own reference on the record from construction to destruction, so the record
 * outlives the transfer.
 */
#include "plugins/PluginFileRequest.h"

#include "app/AppSessions.h"
#include "app/MessageHolders.h"
#include "platform/Folders.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "platform/PrivateMessages.h"
#include "plugins/PluginInfo.h"
#include "plugins/PluginListRequest.h"
#include "server/RequestHeaders.h"
#include "server/RequestJob.h"
#include "server/ServerClient.h"
#include "server/ServerRequest.h"

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

CPluginFileRequest::CPluginFileRequest(CPluginInfo* plugin)
    : CScheduledJob(kPluginFilePriority)
    , m_pPlugin(plugin)
{
    if (m_pPlugin)
        m_pPlugin->AddRef();
}

CPluginFileRequest::~CPluginFileRequest()
{
    if (m_pPlugin)
        m_pPlugin->Release();
}

bool CPluginFileRequest::MayDownload(const CPluginInfo& plugin)
{
    return plugin.m_scheme == "https" && CPluginInfo::IsSafeFileName(plugin.m_file)
        && !plugin.m_host.empty();
}

bool CPluginFileRequest::SaveDownload(CPluginInfo& plugin, const std::string& bytes)
{
    // Cleared first, so that a failure below cannot leave the path of an earlier download on the
    // record.
    plugin.m_downloadFile.clear();
    if (bytes.empty())
        return false;
    const std::string folder = PluginFolder();
    if (!Folders::CreatePrivateFolders(folder))
        return false;
    // mkstemp replaces the six X in place, so path names the real file afterwards.
    std::string path = Folders::JoinPath(folder, "plgXXXXXX");
    const int fd = mkstemp(path.data()); // a new file, 0600
    if (fd < 0)
        return false;
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an error
    // or 0 leaves the count short.
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    const bool closed = close(fd) == 0;
    // A write error can show up as late as close, so both tests must pass before the path is kept;
    // a partial file is removed.
    if (written != bytes.size() || !closed) {
        unlink(path.c_str());
        return false;
    }
    plugin.m_downloadFile = path;
    return true;
}

DWORD CPluginFileRequest::Run()
{
    if (!m_pPlugin || IsAborted() || !MayDownload(*m_pPlugin))
        return 1;
    std::string scheme, host, object;
    WORD port = 0;
    if (!CrackInternetUrl(BuildPluginUrl(*m_pPlugin), scheme, host, port, object))
        return 1;
    // A session of its own: no certificate exception that the user allowed for the images
    // reaches the code the program will load.
    std::shared_ptr<CInternetSession> internet = AppSessions().ServerClient().NewInternetSession();
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE;
    auto request = internet->OpenRequest(host, port, "GET", object, flags);
    if (!request)
        return 1;
    const std::string sessionId = SessionIdFor(AppSessions().GetSessionId(), scheme, host, port);
    if (!sessionId.empty())
        request->AddHeaders(BuildRequestHeaders(sessionId, NewRequestId(), 0));
    if (!request->Send() || request->StatusCode() != 200)
        return 1;
    std::string bytes;
    char buffer[16384];
    DWORD read = 0;
    while (request->Read(buffer, sizeof buffer, read) && read > 0) {
        // Tested before appending, so bytes never grows past the limit: 67108864 bytes still pass,
        // one more ends the request.
        if (bytes.size() + read > kPluginFileLimit)
            return 1;
        bytes.append(buffer, read);
    }
    if (IsAborted() || !SaveDownload(*m_pPlugin, bytes))
        return 1;
    CPrivateMessages::PostOwned(CRequestJob::ResultTarget(), kPluginFileMessage, 0,
        std::make_unique<CPluginHolder>(m_pPlugin));
    return 0;
}
