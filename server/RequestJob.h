// The frame shared by the jobs that upload to the server's "/cases/" pages (viewer-made
// images, reports and templates, study locks, the profile): up to three attempts of one
// exchange, 300 ms and 2000 ms apart, the answer judged by its "HV" headers and status. Each
// job reports its outcome in its destructor, on the worker right after the run.
#pragma once

#include "platform/PrivateMessages.h"
#include "platform/WinTypes.h"
#include "server/ScheduledJob.h"

#include <memory>
#include <string>

struct CJobExchange;

// Result codes of a job's run; 0 is success.
struct CJobResultCodes {
    DWORD start; // nothing exchanged (no body)
    DWORD opened;
    DWORD failed; // the exchange broke off
    DWORD authentication;
    DWORD refused; // the bare answer, or a lock held by another user
};
constexpr CJobResultCodes kUploadResultCodes { 10, 20, 31, 40, 50 };
constexpr CJobResultCodes kShortResultCodes { 3, 2, 3, 4, 5 };

class CRequestJob : public CScheduledJob
{
public:
    // Counts the job in the request-job counter (the busy cursor) until it is deleted; an
    // activity sign counts apart and leaves the cursor alone.
    CRequestJob(LONG priority, const CJobResultCodes& codes, bool activitySign = false);
    ~CRequestJob() override;

    DWORD Run() override;

    BOOL IsSuccess() const { return m_success; }
    const std::string& GetErrorText() const { return m_errorText; }
    DWORD GetErrorCode() const { return m_errorCode; }
    const std::string& GetAnswer() const { return m_answer; }
    int GetAttempts() const { return m_attempts; }

    // Where the jobs' results are posted; 0 (the default) is the standby window.
    static void SetReceiver(MsgTarget target);
    static MsgTarget ResultTarget();

protected:
    static constexpr int kAttempts = 3;

    // Fills the exchange of one attempt: server, verb, object, header block, body. False
    // when there is nothing to send; the attempt then exchanges nothing.
    virtual bool PrepareAttempt(CJobExchange& x, const std::string& requestId) = 0;
    // An answer with status 200 and no authentication word: true when the job succeeded.
    // A refusal sets the error text and returns false.
    virtual bool JudgeAnswer(const CJobExchange& x) = 0;
    // Whether the answer body is kept (else read and dropped).
    virtual bool KeepsAnswer() const { return true; }
    // Whether a non-200 status is kept as the error code.
    virtual bool KeepsStatus() const { return true; }

    // A form POST of `object` to a server the job keeps; an empty session id asks with the
    // application's session, as a copy made after a sign-on must.
    static void PreparePost(CJobExchange& x, const std::string& requestId,
        const std::string& scheme, const std::string& host, WORD port, const std::string& sessionId,
        const char* object);
    // The prompt of a sign-on after the server refused the session: "timeout" has its own.
    static const char* SignOnPrompt(const std::string& errorText, const char* ownPrompt);
    // The lock headers of an answer: none is a success that keeps the lock id; "locked"
    // takes the granted lock id; any other word becomes the error text with its age.
    static bool JudgeLockAnswer(
        const std::string& rawHeaders, std::string& lockId, std::string& errorText, DWORD& lockAge);
    // Queues a sign-on on "CacheScheduler" that runs `again` once the user signed on; with
    // no scheduler (the program ends) the copy is dropped. Called from a job's destructor: the
    // sign-on is queued only once that destructor has stored the job's outcome, so that a copy
    // that ends first (dropped, or its sign-on cancelled) is not overwritten by it.
    void QueueSignOn(const char* prompt, CScheduledJob* again, const std::string& scheme,
        const std::string& host, WORD port, const std::string& user);

    BOOL m_success = FALSE;
    DWORD m_errorCode = 0;
    std::string m_errorText;
    std::string m_answer;

private:
    struct CPendingSignOn {
        std::string prompt;
        CScheduledJob* again = nullptr;
        std::string scheme;
        std::string host;
        WORD port = 0;
        std::string user;
    };

    const CJobResultCodes m_codes;
    const bool m_activitySign;
    int m_attempts = 0;
    std::unique_ptr<CPendingSignOn> m_signOn;
};
