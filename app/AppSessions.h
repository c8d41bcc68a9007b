// Server sessions, sign-on, transfer choices and uploads of viewer-made images.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CServerClient;

class CAppSessions
{
public:
    // Server sessions, sign-on and certificate questions (app/QBAppSessions.cpp).
    std::shared_ptr<class CServerClient> m_pServerClient;
    std::once_flag m_serverClientOnce;
    virtual CServerClient& ServerClient() = 0;
    virtual std::string GetSessionId() = 0;
    virtual void SetSessionId(const char* sessionId) = 0;
    virtual void SetUserName(const char* userName) = 0;
    virtual std::string GetCurrentUser() = 0;
    virtual std::string GetServerScheme() = 0;
    virtual std::string GetServerHost() = 0;
    virtual WORD GetServerPort() = 0;
    virtual BOOL SignOn(LPCSTR message, LPCSTR scheme, LPCSTR host, WORD port, LPCSTR userName,
        BOOL async, BOOL nameEditable)
        = 0;
    virtual BOOL SignOff(BOOL async) = 0;
    virtual void SplitStudyUrl(LPCSTR url) = 0;
    virtual void ParseServerUrl(
        LPCSTR url, std::string& scheme, std::string& host, WORD& port, std::string& path)
        = 0;
    virtual BOOL ConnectToServer(DWORD connection) = 0;
    virtual BOOL CheckSessionServer(DWORD connection) = 0;
    virtual BOOL OpenStudySession(
        LPCSTR scheme, LPCSTR host, WORD port, LPCSTR user, LPCSTR sessionId, DWORD connection)
        = 0;
    virtual BOOL OpenSecondSession(
        LPCSTR scheme, LPCSTR host, WORD port, LPCSTR user, LPCSTR sessionId, DWORD connection)
        = 0;
    virtual void CloseRawSession() = 0;
    virtual void CloseMfcSession() = 0;
    virtual BOOL AskCertificateError(LPCSTR host, WORD port, DWORD error) = 0;
    virtual BOOL IsErrorDisabled(LPCSTR key, DWORD error) = 0;
    virtual void DisableError(LPCSTR key, DWORD error) = 0;
    virtual void OnServerChanges(LPCSTR changes) = 0;
    virtual void AddSessionName(LPCSTR name) = 0;
    virtual BOOL FindSessionName(LPCSTR name) = 0;
    virtual void ClearSessionNames() = 0;
    virtual void ShowRangeWarning() = 0;
    // Fetches the open study's descriptor again (direction 0), or the next or previous one.
    virtual void StartServerGet(LONG direction) = 0;
    virtual std::string GetViewSessionId() = 0;
    virtual std::string GetThisUrl() const = 0;
    virtual std::string GetNextUrl() const = 0;
    virtual std::string GetPrevUrl() const = 0;
    virtual unsigned long long
    GetStandbyTarget() const = 0; // receiver of the standby window; 0: none
    // Per-modality transfer choices from the tables of the settings model.
    virtual DWORD GetCompressionFor(int index, BOOL prefetch, DWORD connection) = 0;
    virtual DWORD GetSessionCompression(int index, BOOL prefetch) = 0;
    virtual DWORD GetModalityValue(CDcvImage* image, BOOL prefetch) = 0;
    virtual DWORD GetModalitySettingByName(const char* modality, BOOL prefetch, DWORD connection)
        = 0;
    virtual int GetStudyModalitySetting(CDcvStudy* study) = 0;
    virtual int GetWindowFilterPercent(int index) const = 0;
    // Viewer-made images and their upload (app/QBAppSessions.cpp).
    std::vector<CDcvImage*> m_viewerImages; // images made in the viewer, not yet on the server
    std::vector<CDcvImage*> m_sendList; // what the next send job uploads
    virtual BOOL SendImage(CDcvImage* image) = 0;
    virtual BOOL SendSeriesImages(CDcvGroup* group) = 0;
    virtual BOOL StartSendImagesJob(LONG priority) = 0; // sends m_sendList, the pending-send list
    // With `send`, sends the user's profile when it is loaded, a user is signed on and it was
    // not sent yet, serving every message until the upload has ended. A store that is not
    // loaded is dropped.
    virtual BOOL SendProfile(BOOL send) = 0;

protected:
    CAppSessions() = default;
    ~CAppSessions() = default;
    CAppSessions(const CAppSessions&) = delete;
    CAppSessions& operator=(const CAppSessions&) = delete;
};

extern CAppSessions& g_appSessions;
inline CAppSessions& AppSessions()
{
    return g_appSessions;
}
