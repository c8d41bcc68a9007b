#include "data/LockStudyRequest.h"

#include "base/TextEncoding.h"
#include "data/DcvStudy.h"
#include "data/StudyLife.h"
#include "server/RequestHeaders.h"
#include "server/RequestJobExchange.h"
#include "server/ServerHost.h"

#include <cstring>
#include <memory>
#include <mutex>

std::string CLockStudyRequest::LockBody(const std::string& studyKey, const char* operation)
{
    // The key comes from the descriptor: encoded, so that a '&' or '=' in it cannot add
    // fields of its own to the form.
    return "cStudy=" + UrlEncode(studyKey) + "&cOp=" + (operation ? operation : "");
}

CLockStudyRequest::CLockStudyRequest(CDcvStudy* study, const char* operation)
    : CRequestJob(kLockStudyPriority, kShortResultCodes)
    , m_life(StudyLifeOf(study))
    , m_studyKey(study ? study->GetStudyKey() : std::string())
    , m_operation(operation && std::strcmp(operation, "Unlock") == 0 ? "Unlock" : "Lock")
{
    if (study && study->GetReport())
        m_lockId = ReportHost().GetLockId(study->GetReport());
}

CLockStudyRequest::~CLockStudyRequest()
{
    // A study that closed meanwhile hears nothing of the answer.
    std::unique_lock<std::mutex> guard;
    CDcvStudy* study = nullptr;
    if (m_life) {
        guard = std::unique_lock<std::mutex>(m_life->guard);
        study = m_life->study;
    }
    CReport* report = study ? study->GetReport() : nullptr;
    const bool lockJob = std::strcmp(m_operation, "Lock") == 0;
    int state = 17;
    if (IsDiscarded()) {
        m_success = FALSE;
    } else if (m_success) {
        state = 18;
    } else if (m_errorText.empty() || m_errorText.rfind("failed ", 0) == 0
        || m_errorText == "modified" || m_errorText == "norights" || m_errorText == "interrupted") {
        // Recorded on the study only; the report code tells the user.
    } else if (study) {
        state = 16;
        const char* prompt = SignOnPrompt(m_errorText,
            lockJob ? "Locking report. Password required."
                    : "Unlocking report. Password required.");
        m_errorText.clear();
        QueueSignOn(prompt, new CLockStudyRequest(study, m_operation),
            SessionHost().GetServerScheme(), SessionHost().GetServerHost(),
            SessionHost().GetServerPort(), SessionHost().GetCurrentUser());
    }
    if (study) {
        if (report && state != 16) {
            const std::string word = ReportHost().GetLockState(report);
            if (state == 18)
                ReportHost().SetLockState(
                    report, m_lockId.c_str(), word, ReportHost().GetLockAge(report));
            else if (m_errorText.empty() || !lockJob) {
                // The lock id goes, the word stays: a report that never had one keeps none (an
                // empty word would be stored as "locked", a lock nobody granted).
                if (!word.empty())
                    ReportHost().SetLockState(report, "", word, ReportHost().GetLockAge(report));
            } else
                ReportHost().SetLockState(report, "", m_errorText, m_lockAge);
        }
        study->m_lockRequestState = state;
        // A copy of the job waits behind the sign-on and answers in its stead.
        if (lockJob && state != 16 && !IsDiscarded())
            CPrivateMessages::PostOwned(ResultTarget(), kStudyLockAnswerMessage, 0,
                std::make_unique<CStudyLockAnswer>(
                    CStudyLockAnswer { m_studyKey, m_success ? "locked" : m_errorText }));
    }
    SessionHost().ClearPendingLockStudy();
}

DWORD CLockStudyRequest::Run()
{
    const DWORD result = CRequestJob::Run();
    if (m_success && std::strcmp(m_operation, "Lock") == 0 && m_life)
        CPrivateMessages::PostOwned(
            ResultTarget(), kStudyLockedMessage, 0, std::make_unique<std::string>(m_studyKey));
    return result;
}

bool CLockStudyRequest::PrepareAttempt(CJobExchange& x, const std::string& requestId)
{
    if (!m_life)
        return false;
    x.scheme = SessionHost().GetServerScheme();
    x.host = SessionHost().GetServerHost();
    x.port = SessionHost().GetServerPort();
    x.sessionId = SessionHost().GetSessionId();
    x.verb = "POST";
    x.object = "/cases/lockstudy.jsp";
    x.headers
        = BuildRequestHeaders(SessionIdFor(x.sessionId, x.scheme, x.host, x.port), requestId, 0);
    if (!m_lockId.empty())
        x.headers += "HVLockID: " + m_lockId + "\r\n";
    x.body = LockBody(m_studyKey, m_operation);
    return true;
}

bool CLockStudyRequest::JudgeAnswer(const CJobExchange& x)
{
    return JudgeLockAnswer(x.rawHeaders, m_lockId, m_errorText, m_lockAge);
}
