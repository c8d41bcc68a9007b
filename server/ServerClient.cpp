/*
 * Keeps the address, id and internet session of two servers behind one mutex, and decides which
 * server a session id may be sent to. Info gives callers a copy, so they can use an address
 * without holding the lock. Internet makes a missing internet session on demand, while SetSession
 * and ClearSession replace or drop it. RunOnGuiThread stands apart from this state and carries a
 * worker's dialog to the GUI thread.
 */
#include "server/ServerClient.h"

#include "base/TextCompare.h"
#include "platform/InternetSession.h"
#include "platform/PrivateMessages.h"
#include "server/ProxyAuthDlg.h"
#include "server/RequestHeaders.h"

namespace
{

// Private message that carries work for the GUI thread (a dialog a worker asks for).
constexpr UINT kRunOnGuiThreadMessage = WM_APP + 0x3A;

using GuiWork = std::function<int()>;

CMessageReceiver& GuiWorkReceiver()
{
    static CMessageReceiver receiver([](CPrivateMessage& message) -> LRESULT {
        if (GuiWork* work = message.Payload<GuiWork>())
            return (*work)();
        return 0;
    });
    return receiver;
}

} // namespace

int RunOnGuiThread(std::function<int()> work)
{
    if (!work)
        return 0;
    // A default thread id means that no GUI thread is registered; the work then runs on the
    // caller, as there is no thread to send it to.
    if (CPrivateMessages::IsGuiThread() || CPrivateMessages::GuiThread() == std::thread::id())
        return work();
    // The caller must not hold a lock that the work needs, or the two would wait for each other.
    return static_cast<int>(CPrivateMessages::SendOwned(GuiWorkReceiver().Target(),
        kRunOnGuiThreadMessage, 0, std::make_unique<GuiWork>(std::move(work))));
}

CServerClient::CServerClient()
{
    GuiWorkReceiver();
}

CServerClient::~CServerClient() = default;

CServerSessionInfo CServerClient::Info(bool second)
{
    std::lock_guard lock(m_mutex);
    CServerSession& s = Session(second);
    CServerSessionInfo info;
    info.scheme = s.scheme;
    info.host = s.host;
    info.port = s.port;
    info.user = s.user;
    // For A the id is the client's own sessionId member, not the one SetSession stored in the
    // session; B has only the stored one.
    info.sessionId = second ? s.sessionId : sessionId;
    info.connection = s.connection;
    return info;
}

// Takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so callers must
// not hold it.
std::shared_ptr<CInternetSession> CServerClient::NewInternetSession()
{
    auto internet = std::make_shared<CInternetSession>(GetSessionAgentText(),
        proxySetting.load() ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_DIRECT,
        INTERNET_FLAG_DONT_CACHE);
    std::lock_guard lock(m_mutex);
    if (!caFile.empty())
        internet->SetCaFile(caFile);
    internet->SetProxyPrompt(proxyPrompt ? proxyPrompt : &CProxyAuthDlg::Ask);
    return internet;
}

std::shared_ptr<CInternetSession> CServerClient::Internet(bool second)
{
    {
        std::lock_guard lock(m_mutex);
        if (Session(second).internet)
            return Session(second).internet;
    }
    // Made with the lock released, so two threads can get here together. The second then finds the
    // pointer set, drops its own session and returns the first one, and both share it.
    auto made = NewInternetSession();
    std::lock_guard lock(m_mutex);
    CServerSession& s = Session(second);
    if (!s.internet)
        s.internet = made;
    return s.internet;
}

void CServerClient::SetSession(
    bool second, const CServerSessionInfo& info, std::shared_ptr<CInternetSession> internet)
{
    std::lock_guard lock(m_mutex);
    CServerSession& s = Session(second);
    s.internet = std::move(internet);
    s.scheme = info.scheme;
    s.host = info.host;
    s.port = info.port;
    s.user = info.user;
    s.sessionId = info.sessionId;
    s.connection = info.connection;
}

namespace
{

bool SameServer(const std::string& scheme, const std::string& host, WORD port,
    const std::string& ownScheme, const std::string& ownHost, WORD ownPort)
{
    // A session opened without a scheme is a plain one.
    const std::string a = scheme.empty() ? "http" : scheme;
    // Scheme and host are compared without case, the port exactly: "", "PACS", 80 matches "http",
    // "pacs", 80, but not port 8080.
    const std::string b = ownScheme.empty() ? "http" : ownScheme;
    return !ownHost.empty() && EqualsNoCase(a, b) && EqualsNoCase(host, ownHost) && port == ownPort;
}

} // namespace

bool CServerClient::SessionGoesTo(
    const std::string& id, const std::string& scheme, const std::string& host, WORD port)
{
    // Sessions that were never opened hold an empty id too, so an empty one must not reach the
    // comparisons.
    if (id.empty())
        return false;
    std::lock_guard lock(m_mutex);
    for (const CServerSession* s : { &m_a, &m_b }) {
        if (s->sessionId == id && SameServer(scheme, host, port, s->scheme, s->host, s->port))
            return true;
    }
    return m_issued.sessionId == id
        && SameServer(scheme, host, port, m_issued.scheme, m_issued.host, m_issued.port);
}

void CServerClient::NoteIssuedSession(
    const std::string& id, const std::string& scheme, const std::string& host, WORD port)
{
    std::lock_guard lock(m_mutex);
    m_issued.sessionId = id;
    m_issued.scheme = scheme;
    m_issued.host = host;
    m_issued.port = port;
}

// Scheme and port stay, but the empty host alone makes SameServer refuse the session. A caller
// that still holds the internet session keeps it alive.
void CServerClient::ClearSession(bool second)
{
    std::lock_guard lock(m_mutex);
    CServerSession& s = Session(second);
    s.internet.reset();
    s.host.clear();
    s.user.clear();
    s.sessionId.clear();
    s.connection = 0;
}
