/*
 * Fetches the descriptor page of the open, next or previous study in up to three attempts and
 * posts the text of a 200 answer to a window. The constructor copies the addresses, so that Run on
 * its worker does not depend on which study is open by then. A refusal is only noted by Run, in
 * m_errorText; the destructor acts on it, either with a message or by giving a fresh copy of the
 * job to a sign-on. A refused fetch thus goes from Run through deletion and sign-on to the Run of
 * the copy.
 */
#include "server/ServerGetRequest.h"

#include "base/JobCounters.h"
#include "platform/DialogService.h"
#include "platform/InternetSession.h"
#include "platform/PrivateMessages.h"
#include "server/AnswerHeaders.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/LoginRequest.h"
#include "server/RequestHeaders.h"
#include "server/RequestJobExchange.h"
#include "server/ServerHost.h"

#include <atomic>
#include <memory>

namespace
{

constexpr int kAttempts = 3;
std::atomic<std::uint64_t> g_descriptorReceiver { 0 };

// The page part of a descriptor address. Only the path and query are taken from it: the job
// talks to its own server, so an address naming another host cannot send the session there.
std::string PageOf(const std::string& address)
{
    std::string scheme, host, path;
    WORD port = 0;
    if (CrackInternetUrl(address, scheme, host, port, path))
        return path;
    // Text that cannot be split into its parts is used unchanged.
    return address;
}

} // namespace

void CServerGetRequest::SetReceiver(std::uint64_t target)
{
    g_descriptorReceiver = target;
}

CServerGetRequest::CServerGetRequest(const char* scheme, const char* host, WORD port,
    const char* sessionId, const char* userName, LONG direction)
    : CScheduledJob(kServerGetPriority)
    , m_scheme(scheme ? scheme : "")
    , m_host(host ? host : "")
    , m_port(port)
    , m_sessionId(sessionId ? sessionId : "")
    , m_userName(userName ? userName : "")
    , m_direction(direction)
{
    // Made on the GUI thread, which is the one that changes the addresses.
    m_thisUrl = SessionHost().GetThisUrl();
    m_nextUrl = SessionHost().GetNextUrl();
    m_prevUrl = SessionHost().GetPrevUrl();
    // Counted from construction to destruction, so a job that is discarded without running is
    // balanced as well.
    JobHost().ChangeRunningJobCount(g_jobCounters.requestJobs, +1);
}

CServerGetRequest::~CServerGetRequest()
{
    // A discarded job stays silent: it neither shows the message nor starts a sign-on.
    if (!IsDiscarded() && !m_errorText.empty()) {
        if (m_errorText == "norights") {
            CDialogService::MessageBox(nullptr,
                "You have no rights to communicate with this server", "Error", MB_ICONHAND);
        } else {
            const char* prompt = m_errorText == "timeout" ? "Password expired. Please relogin."
                                                          : "Refresh study. Password required.";
            m_errorText.clear();
            auto* again = new CServerGetRequest(m_scheme.c_str(), m_host.c_str(), m_port,
                m_sessionId.c_str(), m_userName.c_str(), m_direction);
            // The constructor has just read the addresses as they are now, which may belong to
            // another study; the copy must ask for the same page as this job.
            again->m_thisUrl = m_thisUrl;
            again->m_nextUrl = m_nextUrl;
            again->m_prevUrl = m_prevUrl;
            again->m_afterSignOn = TRUE;
            CJobScheduler* scheduler
                = JobHost().CacheManager() ? JobHost().CacheManager()->GetScheduler() : nullptr;
            auto* login = new CLoginRequest(prompt, again, scheduler, m_scheme.c_str(),
                m_host.c_str(), m_port, m_userName.c_str(), FALSE);
            if (scheduler) {
                scheduler->AddJob(login);
            } else {
                // With no scheduler to take ownership, the login is marked as never run and
                // deleted here.
                login->Discard();
                delete login;
            }
        }
    }
    JobHost().ChangeRunningJobCount(g_jobCounters.requestJobs, -1);
}

std::string CServerGetRequest::ChooseObject() const
{
    std::string address;
    if (m_direction > 0)
        address = m_nextUrl;
    else if (m_direction < 0)
        address = m_prevUrl;
    if (address.empty())
        address = m_thisUrl;
    if (address.empty())
        return {};
    return PageOf(address) + "&cDontCheckLock=true";
}

DWORD CServerGetRequest::Run()
{
    const std::string requestId = NewRequestId();
    const std::string object = ChooseObject();
    if (object.empty())
        return kGetNoAddress;
    // Read here and not in the constructor, because the copy is made before the sign-on has opened
    // its session.
    if (m_afterSignOn)
        m_sessionId = SessionHost().GetSessionId();
    // Tells of the latest attempt only. With a refusal first and then two failed exchanges, Run
    // returns kGetFailed, yet m_errorText still holds the refusal and the destructor acts on it.
    DWORD result = kGetFailed;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            WaitBeforeNextAttempt(attempt);
        CJobExchange x;
        x.scheme = m_scheme;
        x.host = m_host;
        x.port = m_port;
        x.sessionId = m_sessionId;
        x.verb = "GET";
        x.object = object;
        x.headers = BuildRequestHeaders(
            SessionIdFor(m_sessionId, m_scheme, m_host, m_port), requestId, 0);
        x.repeatOnReset = true;
        RunJobExchange(x);
        if (!x.opened || !x.finished) {
            result = kGetFailed;
            continue;
        }
        // Stays the result when the exchange finished but none of the checks below applies, as
        // with a status other than 200.
        result = kGetOpened;
        std::string word;
        // The second argument is TRUE only on the last attempt, number 2 counted from 0.
        if (IsBareOkAnswer(x.rawHeaders, attempt == kAttempts - 1 ? TRUE : FALSE)) {
            result = kGetBareAnswer;
            continue;
        }
        if (GetAuthenticationWord(x.rawHeaders, word)) {
            m_errorText = word;
            result = kGetAuthentication;
            continue;
        }
        if (x.status == 200) {
            // A refusal of an earlier attempt must not sign on again and fetch twice.
            m_errorText.clear();
            m_answer = std::move(x.answer);
            // The receiver is read at posting time, so a SetReceiver call made while the job
            // waited or ran still counts.
            std::uint64_t target = g_descriptorReceiver.load();
            if (!target)
                target = JobHost().GetStandbyTarget();
            m_posted = CPrivateMessages::PostOwned(
                target, kDescriptorTextMessage, 0, std::make_unique<std::string>(m_answer));
            return kGetDone;
        }
    }
    return result;
}
