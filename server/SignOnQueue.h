// Downloads that the server refused for an expired or missing session wait here for one
// sign-on: the first refusal asks for the password, the refusals that come while it runs
// join it, and once it has opened a new session they all run again under that session. A
// sign-on that fails or is cancelled discards them, so that their requests end as failed.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CJobScheduler;
class CScheduledJob;

class CSignOnQueue
{
public:
    static CSignOnQueue& Instance();

    // Takes the download (`job`, to be added to `scheduler`) of a request refused with the
    // result word `word` while it carried `refusedSession`. A session that has changed since
    // (another sign-on succeeded meanwhile) runs it again at once. False when no sign-on can
    // mend the refusal ("norights", which is shown, or a session whose sign-on the user has
    // just declined, which is not asked about again); the job is then the caller's again.
    bool Wait(const std::string& word, const std::string& refusedSession, CScheduledJob* job,
        CJobScheduler* scheduler);

    // The sign-on's outcome: the waiting downloads run again or are discarded.
    void Release(bool signedOn);

private:
    std::mutex m_mutex;
    bool m_signOnRunning = false;
    std::string m_signOnFor; // the refused session the running sign-on replaces
    bool m_hasDeclined = false;
    std::string m_declined; // a refused session whose sign-on did not succeed
    std::vector<std::pair<CScheduledJob*, CJobScheduler*>> m_waiting;
};
