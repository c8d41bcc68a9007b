#include "server/ActivitySignRequest.h"

#include "app/QBApp.h"
#include "base/TextEncoding.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "server/AnswerHeaders.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerRequest.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

constexpr LONG kActivitySignPriority = 500;

} // namespace

std::string ActivitySignBody(const std::string& viewSessionId, const std::string& word, time_t now)
{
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

CActivitySignRequest::CActivitySignRequest(std::string text, std::string scheme,
                                           std::string host, WORD port, std::string user)
    : CScheduledJob(kActivitySignPriority)
    , m_text(std::move(text))
    , m_scheme(std::move(scheme))
    , m_host(std::move(host))
    , m_port(port)
    , m_user(std::move(user))
{
}

CActivitySignRequest::~CActivitySignRequest()
{
    g_app.m_activityRequestState = 0;
}

DWORD CActivitySignRequest::Run()
{
    if (IsAborted() || m_host.empty())
        return 1;
    std::string lower = m_scheme;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool secure = lower == "https";
    CServerClient& client = g_app.ServerClient();
    std::shared_ptr<CInternetSession> internet = client.NewInternetSession();
    if (!internet)
        return 1;
    const std::string sessionId = g_app.GetSessionId();
    if (!sessionId.empty())
        SetSessionCookies(sessionId, secure ? "https" : "http", m_host, m_port);
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE
        | (secure ? INTERNET_FLAG_SECURE : 0);
    auto request = internet->OpenRequest(m_host, m_port, "POST", "/cases/activitysign.jsp", flags);
    if (!request)
        return 1;
    if (!sessionId.empty())
        request->AddHeaders(BuildRequestHeaders(sessionId, NewRequestId(), 0));
    const std::string body = ActivitySignBody(g_app.GetViewSessionId(), m_text, std::time(nullptr));
    if (!SendRequestWithProxyAuth(*request, *internet, {}, body.data(), body.size()))
        return 1;
    std::string answer;
    char buffer[2048];
    DWORD read = 0;
    while (request->Read(buffer, sizeof buffer, read) && read > 0)
        answer.append(buffer, read);
    if (request->StatusCode() != 200)
        return 1;
    std::string word;
    if (!GetAuthenticationWord(request->RawHeaders(), word)) {
        std::string changes;
        if (FindChangeNotice(answer, changes))
            g_app.OnServerChanges(changes.c_str());
    }
    return 0;
}

BOOL FindChangeNotice(const std::string& answer, std::string& changes)
{
    static const char kMarker[] = "Changed:";
    const size_t at = answer.find(kMarker);
    if (at == std::string::npos)
        return FALSE;
    size_t from = at + sizeof kMarker - 1;
    while (from < answer.size() && std::isspace(static_cast<unsigned char>(answer[from])))
        ++from;
    const size_t end = answer.find_first_of(" \n\r", from);
    changes = answer.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return TRUE;
}
