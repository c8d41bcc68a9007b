/*
 * Carries one upload through its attempts and reduces the outcome to a result code, an error code
 * and an error text. Run has the derived class fill each exchange, sends it with RunJobExchange,
 * and asks the derived class about the answer only after the shared checks have passed. A derived
 * destructor may call QueueSignOn, which only stores the request; the base destructor, running
 * afterwards, creates the sign-on job.
 */
#include "server/RequestJob.h"

#include "base/JobCounters.h"
#include "server/AnswerHeaders.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/LoginRequest.h"
#include "server/RequestHeaders.h"
#include "server/RequestJobExchange.h"
#include "server/ServerHost.h"

#include <atomic>

namespace
{

std::atomic<MsgTarget> g_resultReceiver { 0 };

} // namespace

void CRequestJob::SetReceiver(MsgTarget target)
{
    g_resultReceiver = target;
}

MsgTarget CRequestJob::ResultTarget()
{
    // One load serves both the test and the return, so a SetReceiver call in between cannot turn a
    // tested target into 0.
    const MsgTarget target = g_resultReceiver.load();
    return target ? target : JobHost().GetStandbyTarget();
}

CRequestJob::CRequestJob(LONG priority, const CJobResultCodes& codes, bool activitySign)
    : CScheduledJob(priority)
    , m_codes(codes)
    , m_activitySign(activitySign)
{
    if (m_activitySign)
        ++g_jobCounters.activitySigns;
    else
        JobHost().ChangeRunningJobCount(g_jobCounters.requestJobs, +1);
}

CRequestJob::~CRequestJob()
{
    if (m_signOn) {
        CJobScheduler* scheduler
            = JobHost().CacheManager() ? JobHost().CacheManager()->GetScheduler() : nullptr;
        auto* login = new CLoginRequest(m_signOn->prompt.c_str(), m_signOn->again, scheduler,
            m_signOn->scheme.c_str(), m_signOn->host.c_str(), m_signOn->port,
            m_signOn->user.c_str(), FALSE);
        if (scheduler) {
            scheduler->AddJob(login);
        } else {
            login->Discard();
            delete login;
        }
    }
    if (m_activitySign)
        --g_jobCounters.activitySigns;
    else
        JobHost().ChangeRunningJobCount(g_jobCounters.requestJobs, -1);
}

DWORD CRequestJob::Run()
{
    // All attempts are given the same id, so a repeat can go out under the RequestID of the first
    // try.
    const std::string requestId = NewRequestId();
    const DWORD errorAtStart = m_errorCode;
    DWORD result = m_codes.start;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            WaitBeforeNextAttempt(attempt);
        // Asked after the pause, so a job discarded while waiting sends nothing more and returns
        // the previous attempt's result.
        if (IsDiscarded())
            break;
        ++m_attempts;
        // Each attempt starts from the same codes, so an earlier status does not survive. With
        // kUploadResultCodes and no error code at the start, a kept status 503 leaves error code
        // 503 and result 20; if the next attempt cannot open its request, both become 20.
        result = m_codes.start;
        m_errorCode = errorAtStart;
        m_answer.clear();
        CJobExchange x;
        if (PrepareAttempt(x, requestId)) {
            RunJobExchange(x);
            const bool last = attempt == kAttempts - 1;
            std::string word;
            if (!x.finished) {
                // Refused connection, broken upload or answer: nothing counts as delivered.
                result = x.opened ? m_codes.failed : m_codes.opened;
            } else if (IsBareOkAnswer(x.rawHeaders, last ? TRUE : FALSE)) {
                result = m_codes.refused;
            } else if (GetAuthenticationWord(x.rawHeaders, word)) {
                m_errorText = word;
                result = m_codes.authentication;
            } else if (x.status == 200) {
                // The move comes before JudgeAnswer, so a job that keeps its answer must judge
                // m_answer, not x.answer.
                if (KeepsAnswer())
                    m_answer = std::move(x.answer);
                if (JudgeAnswer(x)) {
                    m_success = TRUE;
                    return 0;
                }
                result = m_codes.refused;
            } else {
                result = m_codes.opened;
                if (KeepsStatus())
                    m_errorCode = x.status;
            }
        }
        if (m_errorCode == 0)
            m_errorCode = result;
    }
    return result;
}

void CRequestJob::PreparePost(CJobExchange& x, const std::string& requestId,
    const std::string& scheme, const std::string& host, WORD port, const std::string& sessionId,
    const char* object)
{
    x.scheme = scheme;
    x.host = host;
    x.port = port;
    // The exchange holds the unfiltered id because SetSessionCookies applies SessionIdFor itself;
    // the header block below gets the filtered one.
    x.sessionId = sessionId.empty() ? SessionHost().GetSessionId() : sessionId;
    x.verb = "POST";
    x.object = object;
    x.headers = BuildRequestHeaders(SessionIdFor(x.sessionId, scheme, host, port), requestId, 0);
}

const char* CRequestJob::SignOnPrompt(const std::string& errorText, const char* ownPrompt)
{
    return errorText == "timeout" ? "Password expired. Please relogin." : ownPrompt;
}

bool CRequestJob::JudgeLockAnswer(
    const std::string& rawHeaders, std::string& lockId, std::string& errorText, DWORD& lockAge)
{
    std::string id;
    std::string word;
    DWORD age = lockAge;
    // Without lock headers none of the caller's values change. Otherwise the lock id is taken even
    // when the lock is refused, while error text and age are written only on refusal.
    if (!ParseLockAnswer(rawHeaders, id, word, age))
        return true;
    lockId = id;
    if (word == "locked")
        return true;
    errorText = word;
    lockAge = age;
    return false;
}

void CRequestJob::QueueSignOn(const char* prompt, CScheduledJob* again, const std::string& scheme,
    const std::string& host, WORD port, const std::string& user)
{
    m_signOn = std::make_unique<CPendingSignOn>(
        CPendingSignOn { prompt ? prompt : "", again, scheme, host, port, user });
}
