// Uploads the user's profile text to "/cases/putprofile.jsp" of the server it was made for.
// The application's profile state ends 29 (failed) or 30 (sent).
#pragma once

#include "server/RequestJob.h"

class CProfileText;

constexpr LONG kPutProfilePriority = 450;

class CPutProfileRequest : public CRequestJob
{
public:
    CPutProfileRequest(CProfileText* profile, const std::string& scheme, const std::string& host,
        WORD port, const std::string& sessionId, const std::string& user);
    ~CPutProfileRequest() override;

    // "USERNAME=...&PROFILE=...", both form-encoded; blanks of the name become '_'.
    static std::string ProfileBody(const std::string& user, const std::string& profile);

protected:
    bool PrepareAttempt(CJobExchange& x, const std::string& requestId) override;
    bool JudgeAnswer(const CJobExchange& x) override;
    bool KeepsAnswer() const override { return false; }
    bool KeepsStatus() const override { return false; }

private:
    CProfileText* m_profile; // one counted reference
    std::string m_scheme;
    std::string m_host;
    WORD m_port;
    std::string m_sessionId;
    std::string m_user;
};
