// The job that fetches a study descriptor from the server: the open study's again
// (direction 0), the next one (positive) or the previous one (negative). The answer goes to
// the standby window as a descriptor text, which opens it as a study.
#pragma once

#include "platform/WinTypes.h"
#include "server/ScheduledJob.h"

#include <cstdint>
#include <string>

// Posted with the descriptor text as an owned std::string payload (take it with
// TakePayload<std::string>; a message nobody takes frees it).
constexpr UINT kDescriptorTextMessage = 0xA00C;

constexpr LONG kServerGetPriority = 450;

class CServerGetRequest : public CScheduledJob
{
public:
    // Result codes of Run.
    enum : DWORD {
        kGetDone = 0,
        kGetNoAddress = 1,
        kGetOpened = 2,
        kGetFailed = 3,
        kGetAuthentication = 4,
        kGetBareAnswer = 5,
    };

    CServerGetRequest(const char* scheme, const char* host, WORD port, const char* sessionId,
        const char* userName, LONG direction);
    ~CServerGetRequest() override;

    DWORD Run() override;

    const std::string& GetErrorText() const { return m_errorText; }
    // The page asked for: the chosen descriptor address's path with "&cDontCheckLock=true";
    // empty when there is none.
    std::string ChooseObject() const;

    // Where the descriptor text goes; 0 (the default) is the standby window.
    static void SetReceiver(std::uint64_t target);

private:
    std::string m_scheme;
    std::string m_host;
    WORD m_port = 0;
    std::string m_sessionId;
    std::string m_userName;
    LONG m_direction = 0;
    std::string m_errorText;
    // The open study's descriptor addresses when the job was made.
    std::string m_thisUrl;
    std::string m_nextUrl;
    std::string m_prevUrl;
    std::string m_answer;
    BOOL m_posted = FALSE;
    // Set on the copy that a sign-on runs after a refusal: it asks with the session that
    // sign-on opened, not with the refused one it was copied with.
    BOOL m_afterSignOn = FALSE;
};
