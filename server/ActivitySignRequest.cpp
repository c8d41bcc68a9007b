/*
 * Posts the activity sign, reads change notices from the answer and records how the sign ended.
 * PrepareAttempt builds each post, JudgeAnswer passes changes on to the host, and the destructor
 * turns the final result into the application's state or a new sign-on.
 */
#include "server/ActivitySignRequest.h"

#include "base/TextEncoding.h"
#include "platform/DialogService.h"
#include "server/RequestJobExchange.h"
#include "server/ServerHost.h"

#include <cctype>
#include <cstdio>
#include <ctime>

std::string ActivitySignBody(const std::string& viewSessionId, const std::string& word, time_t now)
{
    // localtime_r fills a local structure, so concurrent jobs do not share the static buffer of
    // localtime.
    std::tm local {};
    localtime_r(&now, &local);
    char date[40];
    char clock[40];
    std::snprintf(
        date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::snprintf(clock, sizeof clock, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return "ViewSessionID=" + UrlEncode(viewSessionId) + "&" + UrlEncode(word)
        + "=ON&cLocalDate=" + date + "&cLocalTime=" + clock;
}

CActivitySignRequest::CActivitySignRequest(std::string text, std::string scheme, std::string host,
    WORD port, std::string sessionId, std::string user)
    : CRequestJob(kActivitySignPriority, kShortResultCodes, true)
    , m_text(std::move(text))
    , m_scheme(std::move(scheme))
    , m_host(std::move(host))
    , m_port(port)
    , m_sessionId(std::move(sessionId))
    , m_user(std::move(user))
{
}

CActivitySignRequest::~CActivitySignRequest()
{
    // The outcome is settled here; every branch leads to the single state call at the end. A
    // discarded job reports ended and shows nothing to the user.
    LONG state = kActivitySignEnded;
    if (IsDiscarded()) {
        m_success = FALSE;
    } else if (m_success) {
        state = kActivitySignSent;
    } else if (m_errorText == "norights") {
        CDialogService::MessageBox(
            nullptr, "You have no rights to communicate with this server", "Error", MB_ICONHAND);
    } else if (!m_errorText.empty()) {
        // The sign goes out again once the user signed on; until then it is still in flight.
        state = kActivitySignInFlight;
        const char* prompt = SignOnPrompt(m_errorText, "Password required.");
        m_errorText.clear();
        // The follow-up job gets an empty session id, so it takes the application's session at
        // that time instead of the refused one.
        QueueSignOn(prompt, new CActivitySignRequest(m_text, m_scheme, m_host, m_port, "", m_user),
            m_scheme, m_host, m_port, m_user);
    }
    SessionHost().SetActivityRequestState(state);
}

bool CActivitySignRequest::PrepareAttempt(CJobExchange& x, const std::string& requestId)
{
    if (m_host.empty())
        return false;
    PreparePost(x, requestId, m_scheme, m_host, m_port, m_sessionId, "/cases/activitysign.jsp");
    // Built anew for each attempt, so a repeated post carries the current time and view session.
    x.body = ActivitySignBody(SessionHost().GetViewSessionId(), m_text, std::time(nullptr));
    return true;
}

bool CActivitySignRequest::JudgeAnswer(const CJobExchange&)
{
    std::string changes;
    if (FindChangeNotice(GetAnswer(), changes))
        SessionHost().OnServerChanges(changes.c_str());
    // An answer without a change notice is accepted too.
    return true;
}

BOOL FindChangeNotice(const std::string& answer, std::string& changes)
{
    static const char kMarker[] = "Changed:";
    const size_t at = answer.find(kMarker);
    if (at == std::string::npos)
        return FALSE;
    // sizeof counts the closing zero, hence the - 1.
    size_t from = at + sizeof kMarker - 1;
    while (from < answer.size() && std::isspace(static_cast<unsigned char>(answer[from])))
        ++from;
    // "Changed: 12,13 end" gives "12,13".
    const size_t end = answer.find_first_of(" \n\r", from);
    changes = answer.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return TRUE;
}
