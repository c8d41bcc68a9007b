// Sign-on: a job that asks for the password in the sign-on dialog and posts it to
// "/main/login.jsp"; after a successful sign-on its follow-up job (a refused download to
// repeat) is queued.
#pragma once

#include "platform/WinTypes.h"
#include "server/ScheduledJob.h"

#include <string>

class CJobScheduler;
class CInternetRequest;
class CInternetSession;

constexpr LONG kSignOnPriority = 450;

class CLoginRequest : public CScheduledJob
{
public:
    CLoginRequest(const char* message, CScheduledJob* followUp, CJobScheduler* followUpScheduler,
        const char* scheme, const char* host, WORD port, const char* userName, BOOL nameEditable);
    ~CLoginRequest() override;

    DWORD Run() override;
    void Discard() override;

    BOOL IsSignedOn() const { return m_signedOn; }
    const std::string& GetMessage() const { return m_message; }
    const std::string& GetEnteredUserName() const { return m_enteredUserName; }

private:
    enum class DialogStep { Cancelled, SignOn, Again };
    // One dialog round; the form body when the user signed on.
    DialogStep AskUser(std::string& body);
    // Sends the form and judges the answer; false when the server refused the sign-on.
    // Reads the session cookie and whether the server refused the sign-on.
    void JudgeAnswer(const std::string& rawHeaders, DWORD status, bool& refused);

    BOOL m_signedOn = FALSE;
    std::string m_scheme;
    std::string m_host;
    WORD m_port = 0;
    std::string m_givenUserName;
    std::string m_enteredUserName;
    BOOL m_nameEditable = FALSE;
    std::string m_message;
    CScheduledJob* m_followUp = nullptr;
    bool m_hadFollowUp = false;
    CJobScheduler* m_followUpScheduler = nullptr;
    BOOL m_discarded = FALSE;
};
