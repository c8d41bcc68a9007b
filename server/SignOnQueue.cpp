/*
 * Collects refused downloads behind a single sign-on and settles them together. Wait() stores the
 * job and, if no sign-on is running, queues a login with CResumeAfterSignOn as its follow-up. That
 * follow-up reports the outcome through Release(), which either puts the jobs back on their own
 * schedulers or discards and deletes them. One mutex guards the list and the sign-on state.
 */
#include "server/SignOnQueue.h"

#include "platform/DialogService.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/LoginRequest.h"
#include "server/ScheduledJob.h"
#include "server/ServerHost.h"

namespace
{

// The follow-up of the sign-on: hands the waiting downloads on when the sign-on succeeded,
// and discards them when it did not (or when it is dropped unrun at the program's end).
class CResumeAfterSignOn : public CScheduledJob
{
public:
    CResumeAfterSignOn()
        : CScheduledJob(kSignOnPriority)
    {
    }
    ~CResumeAfterSignOn() override
    {
        if (!m_released)
            CSignOnQueue::Instance().Release(false);
    }
    DWORD Run() override
    {
        m_released = true;
        CSignOnQueue::Instance().Release(true);
        return 0;
    }
    void Discard() override
    {
        m_released = true;
        CSignOnQueue::Instance().Release(false);
        CScheduledJob::Discard();
    }

private:
    // Set before each Release() call, so that the destructor of a job already run or discarded
    // does not report a second outcome.
    bool m_released = false;
};

} // namespace

CSignOnQueue& CSignOnQueue::Instance()
{
    static CSignOnQueue queue;
    return queue;
}

bool CSignOnQueue::Wait(const std::string& word, const std::string& refusedSession,
    CScheduledJob* job, CJobScheduler* scheduler)
{
    if (!job || !scheduler)
        return false;
    if (word == "norights") {
        CDialogService::MessageBox(
            nullptr, "You have no rights to communicate with this server", "Error", MB_ICONERROR);
        return false;
    }
    CJobScheduler* signOnScheduler
        = JobHost().CacheManager() ? JobHost().CacheManager()->GetScheduler() : nullptr;
    if (!signOnScheduler)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (SessionHost().GetSessionId() != refusedSession) {
            scheduler->AddJob(job);
            return true;
        }
        // The separate flag is needed because a refused session may itself be empty: m_declined
        // alone could not tell that case from nothing having been declined.
        if (!m_signOnRunning && m_hasDeclined && refusedSession == m_declined)
            return false;
        // From here the queue holds the job: Release() schedules or deletes it, and the caller
        // must not do either after a true result.
        m_waiting.emplace_back(job, scheduler);
        if (m_signOnRunning)
            return true;
        // Set under the same lock as the test above, so two refusals arriving together cannot both
        // start a login.
        m_signOnRunning = true;
        m_signOnFor = refusedSession;
    }
    const char* message
        = word == "timeout" ? "Password expired. Please relogin." : "Password required.";
    signOnScheduler->AddJob(new CLoginRequest(message, new CResumeAfterSignOn(), signOnScheduler,
        SessionHost().GetServerScheme().c_str(), SessionHost().GetServerHost().c_str(),
        SessionHost().GetServerPort(), SessionHost().GetCurrentUser().c_str(), FALSE));
    return true;
}

void CSignOnQueue::Release(bool signedOn)
{
    std::vector<std::pair<CScheduledJob*, CJobScheduler*>> waiting;
    {
        std::lock_guard lock(m_mutex);
        // The swap takes each waiting job out exactly once; a refusal that comes after the unlock
        // goes into a fresh list and is not touched by this outcome.
        waiting.swap(m_waiting);
        m_signOnRunning = false;
        m_hasDeclined = !signedOn;
        m_declined = signedOn ? std::string() : m_signOnFor;
    }
    for (auto& [job, scheduler] : waiting) {
        if (signedOn) {
            scheduler->AddJob(job);
        } else {
            job->Discard();
            delete job;
        }
    }
}
