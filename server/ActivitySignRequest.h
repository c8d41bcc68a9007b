// The activity sign: a job that tells the signed-on server whether the user is working, by
// posting "/cases/activitysign.jsp" with the sign's text as the field set to "ON".
#pragma once

#include "platform/WinTypes.h"
#include "server/ScheduledJob.h"

#include <ctime>
#include <string>

// The form the sign posts: the view session, the sign's word set to "ON" and the local date
// and time of `now`.
std::string ActivitySignBody(const std::string& viewSessionId, const std::string& word, time_t now);

class CActivitySignRequest : public CScheduledJob
{
public:
    CActivitySignRequest(std::string text, std::string scheme, std::string host, WORD port,
                         std::string user);
    // Sets the application's activity request state back, whether the sign went out or not.
    ~CActivitySignRequest() override;

    DWORD Run() override;
    const std::string& GetText() const { return m_text; }

private:
    std::string m_text;
    std::string m_scheme;
    std::string m_host;
    WORD m_port;
    std::string m_user;
};

// The change list of an activity answer: the text after its first "Changed:", leading white
// space removed, up to the first blank, LF or CR. FALSE when the answer has no such marker.
BOOL FindChangeNotice(const std::string& answer, std::string& changes);
