// The activity sign: a job that tells the signed-on server whether the user is working, by
// posting "/cases/activitysign.jsp" with the sign's text as the field set to "ON". The answer
// may name objects of the open study that changed on the server.
#pragma once

#include "server/RequestJob.h"

#include <ctime>
#include <string>

constexpr LONG kActivitySignPriority = 210;

// The application's activity request state: in flight, then ended or sent.
constexpr LONG kActivitySignInFlight = 7;
constexpr LONG kActivitySignEnded = 8;
constexpr LONG kActivitySignSent = 9;

// The form the sign posts: the view session, the sign's word set to "ON" and the local date
// and time of `now`.
std::string ActivitySignBody(const std::string& viewSessionId, const std::string& word, time_t now);

class CActivitySignRequest : public CRequestJob
{
public:
    // An empty session id asks with the application's session at each attempt.
    CActivitySignRequest(std::string text, std::string scheme, std::string host, WORD port,
        std::string sessionId, std::string user);
    // Sets the application's activity request state: sent, ended, or still in flight while a
    // sign-on the server asked for runs the sign again.
    ~CActivitySignRequest() override;

    const std::string& GetText() const { return m_text; }

protected:
    bool PrepareAttempt(CJobExchange& x, const std::string& requestId) override;
    bool JudgeAnswer(const CJobExchange& x) override;
    bool KeepsStatus() const override { return false; }

private:
    std::string m_text;
    std::string m_scheme;
    std::string m_host;
    WORD m_port;
    std::string m_sessionId;
    std::string m_user;
};

// The change list of an activity answer: the text after its first "Changed:", leading white
// space removed, up to the first blank, LF or CR. FALSE when the answer has no such marker.
BOOL FindChangeNotice(const std::string& answer, std::string& changes);
