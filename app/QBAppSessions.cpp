// The application's server sessions, sign-on and sign-off, certificate questions, study
// server addresses and server change notices.
#include "app/LayoutLearner.h"
#include "app/QBApp.h"
#include "viewer/LayoutRules.h"
#include "viewer/TagLabel.h"

#include "app/QBWnd.h"
#include "base/JobCounters.h"
#include "base/LockHolder.h"
#include "base/ProfileText.h"
#include "base/TextCompare.h"
#include "base/TextEncoding.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/PutDicomFileRequest.h"
#include "platform/Folders.h"
#include "platform/InternetErrors.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "platform/PrivateMessages.h"
#include "server/AnswerHeaders.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/LoginRequest.h"
#include "server/PutProfileRequest.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerErrorDlg.h"
#include "server/ServerGetRequest.h"
#include "server/ServerRequest.h"
#include "server/ServerWarningDlg.h"
#include "server/SignOffRequest.h"
#include "server/TemplateListRequest.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

// Waits on the GUI thread (pumping the private messages) until `done` holds.
template <typename Pred> void PumpUntil(Pred done)
{
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (CPrivateMessages::IsGuiThread())
            CPrivateMessages::Pump();
    }
}

const char* CertificateQuestion(DWORD error)
{
    switch (error) {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        return "SSL certificate is expired.";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        return "SSL certificate common name is incorrect.";
    case ERROR_INTERNET_SEC_INVALID_CERT:
        return "SSL certificate is invalid";
    case ERROR_INTERNET_SEC_CERT_REVOKED:
        return "SSL certificate was revoked.";
    // These two were once let through unasked; an untrusted authority is the commonest
    // sign of a server that is not the one it claims to be.
    case ERROR_INTERNET_INVALID_CA:
        return "SSL certificate authority is not trusted.";
    case ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR:
        return "The connection is being redirected to a secure server.";
    default:
        return nullptr;
    }
}

std::string SilencedKey(DWORD error)
{
    return "DisableError" + std::to_string(error);
}

// Items of a change text: '<', a key, '|', the rest ignored.
std::vector<std::string> ChangeKeys(const std::string& text)
{
    std::vector<std::string> keys;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string::npos) {
        size_t bar = text.find('|', pos + 1);
        if (bar == std::string::npos)
            break;
        keys.push_back(text.substr(pos + 1, bar - pos - 1));
        pos = bar + 1;
    }
    return keys;
}

int ValidRow(int index)
{
    return index >= 0 && index < CQBApp::kModalityCount ? index : 0;
}

} // namespace

CServerClient& CQBApp::ServerClient()
{
    std::call_once(
        m_serverClientOnce, [this] { m_pServerClient = std::make_shared<CServerClient>(); });
    return *m_pServerClient;
}

std::string CQBApp::GetSessionId()
{
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    return c.sessionId;
}

void CQBApp::SetSessionId(const char* sessionId)
{
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    c.sessionId = sessionId ? sessionId : "";
}

void CQBApp::SetUserName(const char* userName)
{
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    c.userName = userName ? userName : "";
}

std::string CQBApp::GetCurrentUser()
{
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    return c.userName;
}

std::string CQBApp::GetServerScheme()
{
    return ServerClient().Info(false).scheme;
}
std::string CQBApp::GetServerHost()
{
    return ServerClient().Info(false).host;
}
WORD CQBApp::GetServerPort()
{
    return ServerClient().Info(false).port;
}

BOOL CQBApp::SignOn(LPCSTR message, LPCSTR scheme, LPCSTR host, WORD port, LPCSTR userName,
    BOOL async, BOOL nameEditable)
{
    if (!host || !*host)
        return FALSE;
    CServerClient& c = ServerClient();
    auto job = std::make_unique<CLoginRequest>(
        message, nullptr, nullptr, scheme, host, port, userName, nameEditable);
    CJobScheduler* scheduler = m_pCacheManager ? m_pCacheManager->GetScheduler() : nullptr;
    if (async && scheduler) {
        c.signOnState = 1;
        scheduler->AddJob(job.release());
        PumpUntil([&] { return c.signOnState.load() != 1; });
    } else {
        job->Run();
    }
    return c.signOnState.load() == 3 ? TRUE : FALSE;
}

BOOL CQBApp::SignOff(BOOL async)
{
    CServerClient& c = ServerClient();
    auto job = std::make_unique<CSignOffRequest>();
    CJobScheduler* scheduler = m_pCacheManager ? m_pCacheManager->GetScheduler() : nullptr;
    if (async && scheduler) {
        c.signOnState = 31;
        scheduler->AddJob(job.release());
        PumpUntil([&] { return c.signOnState.load() != 31; });
    } else {
        job->Run();
    }
    return c.signOnState.load() == 33 ? TRUE : FALSE;
}

BOOL CQBApp::IsErrorDisabled(LPCSTR key, DWORD error)
{
    if (!key)
        return FALSE;
    std::string list = GetProfileString("Local", SilencedKey(error).c_str(), "");
    size_t pos = 0;
    while ((pos = list.find('[', pos)) != std::string::npos) {
        size_t end = list.find(']', pos + 1);
        if (end == std::string::npos)
            break;
        if (EqualsNoCase(list.substr(pos + 1, end - pos - 1), key))
            return TRUE;
        pos = end + 1;
    }
    return FALSE;
}

void CQBApp::DisableError(LPCSTR key, DWORD error)
{
    if (!key)
        return;
    std::string name = SilencedKey(error);
    std::string list = GetProfileString("Local", name.c_str(), "");
    list += "[" + std::string(key) + "]";
    WriteProfileString("Local", name.c_str(), list.c_str());
}

BOOL CQBApp::AskCertificateError(LPCSTR host, WORD port, DWORD error)
{
    const char* question = CertificateQuestion(error);
    if (!question)
        return FALSE;
    std::string key = std::string(host ? host : "") + ":" + std::to_string(port);
    if (IsErrorDisabled(key.c_str(), error))
        return TRUE;
    bool dontShow = false;
    int result = RunOnGuiThread([&] {
        CServerErrorDlg dialog;
        dialog.SetTexts(key, question);
        int r = DoModalDialog(&dialog);
        if (r == IDOK) {
            dialog.Exchange();
            dontShow = dialog.DontShowAgain();
        }
        return r;
    });
    if (result != IDOK)
        return FALSE;
    if (dontShow)
        DisableError(key.c_str(), error);
    return TRUE;
}

void CQBApp::ShowRangeWarning()
{
    CServerClient& c = ServerClient();
    if (GetMachineBool("Special", "DisableRangeWarning", FALSE))
        return;
    if (c.rangeWarningShown.exchange(true))
        return;
    bool dontShow = false;
    RunOnGuiThread([&] {
        CServerWarningDlg dialog;
        int r = DoModalDialog(&dialog);
        if (r == IDOK)
            dialog.Exchange();
        dontShow = dialog.DontShowAgain();
        return r;
    });
    WriteMachineBool("Special", "DisableRangeWarning", dontShow ? TRUE : FALSE);
}

void CQBApp::SplitStudyUrl(LPCSTR url)
{
    CServerClient& c = ServerClient();
    std::string text = url ? url : "";
    std::lock_guard lock(c.Mutex());
    if (text.empty()) {
        c.studyHost.clear();
        return;
    }
    std::string scheme;
    if (text.rfind("http://", 0) == 0)
        scheme = "http";
    else if (text.rfind("https://", 0) == 0)
        scheme = "https";
    else if (text.rfind("file://", 0) == 0)
        scheme = "file";
    else
        return;
    std::string s, host, path;
    WORD port = 0;
    c.studyScheme = scheme;
    if (CrackInternetUrl(text, s, host, port, path)) {
        c.studyHost = host;
        c.studyPort = port;
        c.studyPath = path;
    }
}

void CQBApp::ParseServerUrl(
    LPCSTR url, std::string& scheme, std::string& host, WORD& port, std::string& path)
{
    std::string text = url ? url : "";
    std::string s;
    if (text.rfind("http://", 0) == 0)
        s = "http";
    else if (text.rfind("https://", 0) == 0)
        s = "https";
    else if (text.rfind("file://", 0) == 0)
        s = "file";
    else
        return;
    std::string crackedScheme, crackedHost, object;
    WORD crackedPort = 0;
    if (!CrackInternetUrl(text, crackedScheme, crackedHost, crackedPort, object))
        return;
    scheme = s;
    host = crackedHost;
    port = crackedPort;
    if (s == "file") {
        path = text;
    } else {
        size_t cgi = object.find(".cgi");
        size_t cache = object.find("cache");
        if (cgi != std::string::npos) {
            object.erase(cgi);
            size_t slash = object.rfind('/');
            path = slash == std::string::npos ? std::string() : object.substr(0, slash + 1);
        } else if (cache != std::string::npos) {
            path = object.substr(0, cache) + "cases";
        }
    }
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    if (c.studyHost.empty()) {
        c.studyScheme = scheme;
        c.studyHost = host;
        c.studyPort = port;
        c.studyPath = path;
    }
}

namespace
{

// Opens a session: the activity-sign page answers the session test. True when it answered
// 200 without an authentication word.
bool TestSession(CInternetSession& internet, const std::string& scheme, const std::string& host,
    WORD port, const std::string& sessionId, const std::string& viewSessionId)
{
    const bool secure = EqualsNoCase(scheme, "https");
    const DWORD flags
        = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (secure ? INTERNET_FLAG_SECURE : 0);
    const std::string body = "ViewSessionID=" + FormEncode(viewSessionId);
    std::unique_ptr<CInternetRequest> request;
    // A connection that the server or the network drops before any answer is tried once more,
    // as the transfers are: one dropped connection must not end the open of a study.
    for (int attempt = 0; attempt < 2; ++attempt) {
        request = internet.OpenRequest(host, port, "POST", "/cases/activitysign.jsp", flags);
        if (!request)
            return false;
        request->AddHeaders(BuildRequestHeaders(sessionId, NewRequestId(), 0));
        bool sent = SendRequestWithProxyAuth(*request, internet, {}, body.data(), body.size());
        if (!sent && g_app.AskCertificateError(host.c_str(), port, request->LastError())) {
            internet.RememberSecurityFlags(host, port, 0x3380);
            request->SetSecurityFlags(0x3380);
            sent = SendRequestWithProxyAuth(*request, internet, {}, body.data(), body.size());
        }
        if (sent)
            break;
        const DWORD error = request->LastError();
        if (attempt > 0
            || (error != ERROR_INTERNET_CONNECTION_RESET
                && error != ERROR_INTERNET_CONNECTION_ABORTED))
            return false;
    }
    char buffer[2048];
    DWORD read = 0;
    while (request->Read(buffer, sizeof buffer, read) && read > 0) { }
    std::string word;
    const std::string& raw = request->RawHeaders();
    if (IsBareOkAnswer(raw, FALSE) || GetAuthenticationWord(raw, word))
        return false;
    return request->StatusCode() == 200;
}

BOOL OpenSession(bool second, LPCSTR scheme, LPCSTR host, WORD port, LPCSTR user, LPCSTR sessionId,
    DWORD connection)
{
    CServerClient& c = g_app.ServerClient();
    std::string viewSessionId;
    {
        std::lock_guard lock(c.Mutex());
        viewSessionId = c.viewSessionId;
    }
    auto internet = c.NewInternetSession();
    if (!host || !*host
        || !TestSession(*internet, scheme ? scheme : "http", host, port, sessionId ? sessionId : "",
            viewSessionId))
        return FALSE;
    CServerSessionInfo info;
    info.scheme = scheme ? scheme : "";
    info.host = host;
    info.port = port;
    info.user = user ? user : "";
    info.sessionId = sessionId ? sessionId : "";
    info.connection = connection;
    c.SetSession(second, info, internet);
    ++c.Session(second).useCount;
    return TRUE;
}

} // namespace

BOOL CQBApp::OpenStudySession(
    LPCSTR scheme, LPCSTR host, WORD port, LPCSTR user, LPCSTR sessionId, DWORD connection)
{
    return OpenSession(false, scheme, host, port, user, sessionId, connection);
}

BOOL CQBApp::OpenSecondSession(
    LPCSTR scheme, LPCSTR host, WORD port, LPCSTR user, LPCSTR sessionId, DWORD connection)
{
    return OpenSession(true, scheme, host, port, user, sessionId, connection);
}

void CQBApp::CloseRawSession()
{
    CServerClient& c = ServerClient();
    if (c.Session(false).useCount.load() > 0)
        --c.Session(false).useCount;
    c.ClearSession(false);
    c.signOnRefused = 0;
}

void CQBApp::CloseMfcSession()
{
    CServerClient& c = ServerClient();
    if (c.Session(true).useCount.load() > 0)
        --c.Session(true).useCount;
    c.ClearSession(true);
}

BOOL CQBApp::ConnectToServer(DWORD connection)
{
    CServerClient& c = ServerClient();
    std::string scheme, host, user, sessionId;
    WORD port = 0;
    {
        std::lock_guard lock(c.Mutex());
        scheme = c.studyScheme;
        host = c.studyHost;
        port = c.studyPort;
        user = c.userName;
        sessionId = c.sessionId;
    }
    CServerSession& a = c.Session(false);
    // Local files need no server: the session and the settings stay as they are.
    if (scheme == "file") {
        a.state = 1;
        return TRUE;
    }
    CServerSessionInfo open = c.Info(false);
    bool wasOpen;
    std::string openSessionId;
    {
        std::lock_guard lock(c.Mutex());
        wasOpen = a.internet != nullptr && !a.host.empty();
        openSessionId = a.sessionId;
    }
    const bool differs = !EqualsNoCase(host, open.host) || port != open.port
        || connection != open.connection || user != open.user || sessionId != openSessionId;
    if (differs) {
        a.state = -1;
        SaveWindowPositions();
        SaveSettings(TRUE);
        CloseRawSession();
        ResetTransferStatistics();
        if (host.empty()) {
            a.state = 0;
            return FALSE;
        }
        m_workOffline = FALSE;
        if (sessionId.empty()) {
            // Without a session id nothing on the server can be reached: sign on first.
            if (!SignOn("Password required.", scheme.c_str(), host.c_str(), port, user.c_str(),
                    TRUE, FALSE)
                || c.signOnRefused.load() || c.notSignedOn.load()) {
                a.state = 0;
                return FALSE;
            }
            sessionId = GetSessionId();
            user = GetCurrentUser();
        }
        if (!OpenStudySession(
                scheme.c_str(), host.c_str(), port, user.c_str(), sessionId.c_str(), connection)) {
            a.state = 0;
            return FALSE;
        }
        RequestPrintConfig();
        ReloadPlugins(FALSE);
        RequestTemplateList();
    } else if (!wasOpen) {
        a.state = 0;
        return FALSE;
    }
    a.state = 1;
    if (IsProfileStoreInUse())
        return TRUE;
    const bool reading = m_studyReadingCount > 0;
    if (reading && !differs && m_profileReadWhileReading)
        return TRUE;
    m_profileReadWhileReading = reading ? TRUE : FALSE;
    if (LoadProfileIni())
        ReloadProfileSettings();
    return TRUE;
}

BOOL CQBApp::CheckSessionServer(DWORD connection)
{
    CServerClient& c = ServerClient();
    CServerSession& b = c.Session(true);
    // The second server is the one the prefetch settings name.
    std::string scheme, host;
    WORD port = 0;
    {
        std::lock_guard lock(c.Mutex());
        scheme = c.secondScheme;
        host = c.secondHost;
        port = c.secondPort;
    }
    CServerSessionInfo open = c.Info(true);
    if (EqualsNoCase(scheme, open.scheme) && EqualsNoCase(host, open.host) && port == open.port
        && connection == open.connection) {
        b.state = open.host.empty() ? 0 : 1;
        return b.state.load() == 1 ? TRUE : FALSE;
    }
    b.state = -1;
    CloseMfcSession();
    BOOL ok = !host.empty()
        && OpenSecondSession(scheme.c_str(), host.c_str(), port, GetCurrentUser().c_str(),
            GetSessionId().c_str(), connection);
    b.state = ok ? 1 : 0;
    return ok;
}

void CQBApp::OnServerChanges(LPCSTR changes)
{
    CServerClient& c = ServerClient();
    std::string text = changes ? changes : "";
    std::vector<std::string> fresh;
    {
        std::lock_guard lock(c.Mutex());
        if (text == c.lastChanges)
            return;
        for (const std::string& key : ChangeKeys(c.lastChanges)) {
            if (std::find(c.reportedKeys.begin(), c.reportedKeys.end(), key)
                == c.reportedKeys.end())
                c.reportedKeys.push_back(key);
        }
        c.lastChanges = text;
        std::vector<std::string> setAside;
        for (const std::string& key : ChangeKeys(text)) {
            if (std::find(c.reportedKeys.begin(), c.reportedKeys.end(), key)
                != c.reportedKeys.end())
                setAside.push_back(key);
            else
                fresh.push_back(key);
        }
        for (const std::string& key : setAside)
            c.reportedKeys.erase(std::remove(c.reportedKeys.begin(), c.reportedKeys.end(), key),
                c.reportedKeys.end());
    }
    if (fresh.empty())
        return;
    std::string names;
    std::vector<std::string> titles;
    for (const std::string& key : fresh) {
        std::string title = FindStudyTitleWhere(
            [&](const CDcvImage& image) { return image.GetImageID() == key; });
        if (title.empty() || std::find(titles.begin(), titles.end(), title) != titles.end())
            continue;
        titles.push_back(title);
        if (!names.empty())
            names += "\n";
        names += title;
    }
    std::string message
        = "The loaded study has been changed on the server\nDo you want to refresh?";
    if (!names.empty())
        message = names + "\n\n" + message;
    if (MessageBoxOwned(nullptr, message, "Warning", MB_YESNO | MB_ICONQUESTION)
        == IDYES)
        StartServerGet(0);
}

void CQBApp::AddSessionName(LPCSTR name)
{
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    c.sessionNames.emplace_back(name ? name : "");
}

BOOL CQBApp::FindSessionName(LPCSTR name)
{
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    return std::find(c.sessionNames.begin(), c.sessionNames.end(), name ? name : "")
            != c.sessionNames.end()
        ? TRUE
        : FALSE;
}

void CQBApp::ClearSessionNames()
{
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    c.sessionNames.clear();
}

unsigned long long CQBApp::GetStandbyTarget() const
{
    return m_pStandbyWnd ? m_pStandbyWnd->Target() : 0;
}

std::string CQBApp::GetViewSessionId()
{
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    return c.viewSessionId;
}

void CQBApp::StartServerGet(LONG direction)
{
    CServerSessionInfo a = ServerClient().Info(false);
    if (a.host.empty() || !m_pProcScheduler)
        return;
    m_pProcScheduler->AddJob(new CServerGetRequest(
        a.scheme.c_str(), a.host.c_str(), a.port, a.sessionId.c_str(), a.user.c_str(), direction));
}

// ---- Per-modality lookups ----

DWORD CQBApp::GetCompressionFor(int index, BOOL prefetch, DWORD connection)
{
    const CModalitySettings& t = m_modalityTables;
    auto pick = [&](int row) {
        if (prefetch)
            return t.useImageSettings[row] ? t.compression[row] : t.prefetchCompression[row];
        return m_compressionInForce[row].load();
    };
    int value = pick(ValidRow(index));
    if (value == 3)
        value = pick(0);
    if (value == 128)
        return connection ? 0 : 2;
    // A default row that itself says "as the default row" cannot be resolved: automatic.
    if (value < 0 || value > 2)
        return connection ? 0 : 2;
    return static_cast<DWORD>(value);
}

DWORD CQBApp::GetSessionCompression(int index, BOOL prefetch)
{
    return GetCompressionFor(index, prefetch, ServerClient().Info(prefetch != FALSE).connection);
}

DWORD CQBApp::GetImageQualityFor(int index, BOOL prefetch)
{
    const CModalitySettings& t = m_modalityTables;
    auto pick = [&](int row) {
        if (prefetch && !t.useImageSettings[row])
            return t.prefetchImgQuality[row];
        return m_imgQualityInForce[row].load();
    };
    int value = pick(ValidRow(index));
    if (value == -1)
        value = pick(0);
    return value >= 1 ? static_cast<DWORD>(value) : 1;
}

DWORD CQBApp::GetModalityValue(CDcvImage* image, BOOL prefetch)
{
    if (image)
        return static_cast<DWORD>(image->GetTransferKind());
    return GetSessionCompression(0, prefetch);
}

DWORD CQBApp::GetModalitySettingByName(const char* modality, BOOL prefetch, DWORD connection)
{
    return GetCompressionFor(ModalityIndex(modality), prefetch, connection);
}

int CQBApp::GetStudyModalitySetting(CDcvStudy* study)
{
    const int row = study ? ModalityIndex(study->GetFirstModality().c_str()) : 0;
    return CModalitySettings::Effective(m_modalityTables.overrideWL, row);
}

int CQBApp::GetWindowFilterPercent(int index) const
{
    return std::clamp(CModalitySettings::Effective(m_modalityTables.wlFilter, index), 55, 100);
}

// ---- Profile and the settings around a server change ----

BOOL CQBApp::SendProfile(BOOL send)
{
    if (!m_pProfileText)
        return FALSE;
    if (!m_pProfileText->IsLoaded()) {
        m_pProfileText->Release();
        m_pProfileText = nullptr;
        return FALSE;
    }
    if (!send || m_pProfileText->IsSent() || GetServerHost().empty() || GetCurrentUser().empty())
        return FALSE;
    CJobScheduler* scheduler = m_pCacheManager ? m_pCacheManager->GetScheduler() : nullptr;
    if (!scheduler)
        return FALSE;
    SetStatusText(0, "Profile sending", 0);
    m_profileRequestState = 28;
    scheduler->AddJob(new CPutProfileRequest(m_pProfileText, GetServerScheme(), GetServerHost(),
        GetServerPort(), GetSessionId(), GetCurrentUser()));
    while (m_profileRequestState.load() == 28) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PumpMessages(0, 0);
    }
    return TRUE;
}

BOOL CQBApp::LoadProfileIni()
{
    auto* store = new CProfileText;
    store->SetPath(Folders::JoinPath(Folders::UserDataFolder(), "profile.ini"));
    store->Load();
    if (!store->IsLoaded()) {
        // The store in use is no longer the user's profile: neither loaded nor sent.
        if (m_pProfileText) {
            m_pProfileText->MarkUnloaded();
            m_pProfileText->SetSent(FALSE);
        }
        store->Release();
        return FALSE;
    }
    if (m_pProfileText)
        m_pProfileText->Release();
    m_pProfileText = store;
    return TRUE;
}

void CQBApp::ReloadProfileSettings()
{
    LoadSavedLayoutNames();
    FillTemplateList(nullptr);
    CLayoutRuleList::Instance().Load();
    CLayoutLearner::Instance().LoadClusters();
    CTagSettingEnum::Instance().Reload();
    LoadAllLightPresets();
    LoadSettings();
}

void CQBApp::RequestTemplateList()
{
    RequestTemplate(nullptr);
}

void CQBApp::RequestTemplate(LPCSTR name)
{
    const std::string host = GetServerHost();
    if (host.empty() || (name && !*name))
        return;
    std::string address = GetServerScheme() + "://" + host + ":" + std::to_string(GetServerPort())
        + "/cases/reportTemplateManager.jsp?cOper=";
    address += name ? "read&cTemplate=" + UrlEncode(name) : std::string("list");
    // The request holds its own reference until it finishes.
    auto* request = new CTemplateListRequest(
        name ? CTemplateListRequest::kTemplateText : CTemplateListRequest::kNameList);
    request->Start(address.c_str());
}
