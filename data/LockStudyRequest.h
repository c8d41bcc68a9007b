// Locks or unlocks a study's report on the server ("/cases/lockstudy.jsp"). The outcome is
// stored on the study (16 asking, 17 failed, 18 granted) and its report's lock id; a granted
// "Lock" also tells the standby window with the study's key, and every answered "Lock" tells it
// what the server said, so that a refusal reaches the user.
#pragma once

#include "server/RequestJob.h"

#include <memory>
#include <string>

class CDcvStudy;
struct CStudyLife;

constexpr UINT kStudyLockedMessage = 0xA036;
constexpr UINT kStudyLockAnswerMessage = 0xA010;

// The end of a "Lock" job, for the user-interface thread.
struct CStudyLockAnswer {
    std::string studyKey;
    // "locked" when granted, else the server's refusal word; empty when no answer came.
    std::string lockWord;
};
constexpr LONG kLockStudyPriority = 450;

class CLockStudyRequest : public CRequestJob
{
public:
    // `operation` is "Lock" or "Unlock".
    CLockStudyRequest(CDcvStudy* study, const char* operation);
    ~CLockStudyRequest() override;

    DWORD Run() override;
    const std::string& GetLockId() const { return m_lockId; }
    DWORD GetLockAge() const { return m_lockAge; }

    // The lock form: the study key (form-encoded) and the operation.
    static std::string LockBody(const std::string& studyKey, const char* operation);

protected:
    bool PrepareAttempt(CJobExchange& x, const std::string& requestId) override;
    bool JudgeAnswer(const CJobExchange& x) override;
    bool KeepsAnswer() const override { return false; }
    bool KeepsStatus() const override { return false; }

private:
    // The study is reached through its life record: it may close while the job runs.
    std::shared_ptr<CStudyLife> m_life;
    std::string m_studyKey;
    const char* m_operation;
    std::string m_lockId;
    DWORD m_lockAge = 0;
};
