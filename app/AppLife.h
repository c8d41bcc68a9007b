// Start-up and end, standby and tray, the command line and the timers of the application.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "app/DdeStopService.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CLocalService;
class CProgressDlg;
class CQBWnd;
class CStudyLockAnswer;
class QTimer;
class QWidget;

class CAppLife
{
public:
    // ---- Start and end (app/QBApp.cpp; the start-up fills these in) ----
    // Called by main() once the QApplication exists, on the thread that runs its loop.
    virtual BOOL InitInstance() = 0;
    virtual int ExitInstance() = 0;
    // Start-up and shutdown (app/QBAppStart.cpp). Each step done is named in the trace.
    virtual BOOL StartUp(const std::vector<std::string>& arguments) = 0;
    std::vector<std::string> m_startTrace;
    std::vector<std::string> m_exitTrace;
    std::string m_cacheFolder;
    virtual BOOL CheckFileVersion(LPCSTR library, WORD major, WORD minor, WORD build, WORD revision)
        = 0;
    static BOOL HasUnregServer(const std::string& rawCommandLine);
    virtual std::string GetProductName() = 0;
    // Cache folder, settings and byte budgets (app/QBAppCache.cpp).
    virtual void EmptyCache(QWidget* owner = nullptr, BOOL quiet = FALSE) = 0;
    virtual void ResetCacheSettings(BOOL reset) = 0;
    virtual BOOL CreateCacheFolder(std::string& folder) = 0;
    std::atomic<unsigned long long> m_cacheBudgets[2] = { 0, 0 };
    // Standby window, tray and private messages (app/QBWnd.cpp, app/QBAppStandby.cpp).
    std::unique_ptr<class CQBWnd> m_pStandbyWnd;
    BOOL m_standbyModeSetting = FALSE; // the user's setting
    BOOL m_standbyMode = FALSE; // in effect: the tray icon is shown
    BOOL m_standbyState = FALSE; // frames hidden
    BOOL m_exitRequested = FALSE;
    BOOL m_studiesClosing = FALSE;
    BOOL m_commandInProgress = FALSE;
    BOOL m_firstCommand = FALSE;
    BOOL m_forcedEnd = FALSE;
    BOOL m_fromDescriptorText = FALSE;
    virtual BOOL SetStandbyModeSetting(BOOL on) = 0;
    virtual BOOL SetStandbyMode(BOOL enter) = 0;
    virtual BOOL ToggleStandby() = 0;
    virtual BOOL RequestExit() = 0;
    // RequestExit for a command or close box of the master frame, which the exit deletes.
    virtual void RequestExitFromFrame() = 0;
    virtual BOOL TrayExit() = 0;
    void MarkForcedEnd() { m_forcedEnd = TRUE; }
    virtual BOOL RequestStopFromInstaller() = 0;
    virtual void RestoreFrames() = 0;
    int m_busyCount = 0; // raised around long work with the wait cursor
    BOOL m_ddeCommandRunning = FALSE;
    // Handlers the standby window calls for the results workers post; every request result
    // is also recorded, in order.
    virtual void OnDescriptorText(const std::string& text) = 0;
    virtual void OnStudyLocked(const std::string& key) = 0;
    // What the server said to a "Lock" of an open study (0xA010).
    virtual void OnStudyLockAnswer(const struct CStudyLockAnswer& answer) = 0;
    virtual void NotifyAllTiles(int code) = 0;
    virtual void OnRequestResult(UINT message, WPARAM wParam) = 0;
    // A step of the dictation devices (0xA038): a relative seek of the dictation, after a stop
    // has completed.
    virtual void FootPedalSeek(int step) = 0;
    // The cache card shown once start-up is done; the cards come with the main window.
    virtual void ShowCacheCard() = 0;
    std::vector<UINT> m_requestResults; // messages handed to the hooks above, in order
    std::vector<std::string> m_lockedStudies;
    int m_tileNotices = 0;
    // Idle time of the message loop: the plug-ins get theirs after the framework's.
    virtual BOOL OnIdle(LONG count) = 0;
    int m_pluginIdleCalls = 0;
    // Command line and shell commands (app/QBAppCommandLine.cpp).
    std::vector<std::string> m_arguments; // without the program name
    std::vector<std::string> m_debugPlugins; // plain parameters after "dlldebug"
    std::string m_lastDdeCommand; // kept until it runs (at once, or in standby)
    std::string m_commandLineFile; // the file the start-up parse found
    virtual BOOL OnDDECommand(LPCSTR command) = 0;
    virtual BOOL ParseDdeCommand(LPCSTR command) = 0;
    virtual void ProcessCommandLine() = 0;
    // Opens a study file; the study document is given it when it exists.
    virtual BOOL OpenDocumentFile(LPCSTR path) = 0;
    std::vector<std::string> m_openedFiles; // every file opened, in order
    std::unique_ptr<class CLocalService> m_pLocalService;
    // The setup program's stop topic on that service, and the conversations ended at exit.
    CDdeStopService m_ddeStopService;
    std::unique_ptr<CDdeConversationList> m_pDdeConversations;
    static constexpr const char* kServiceName = "Quorbex Viewer";
    // Timers (app/QBAppTimers.cpp).
    virtual void StartHourlyTimer() = 0;
    virtual void StopHourlyTimer() = 0;
    virtual void RunHourlyTask() = 0;
    virtual void StartMarkerAnimation() = 0;
    virtual void StopMarkerAnimation() = 0;
    virtual void StartIdleRefreshTimer() = 0;
    virtual void StopIdleRefreshTimer() = 0;
    std::unique_ptr<class QTimer> m_pHourlyTimer;
    std::unique_ptr<QTimer> m_pMarkerTimer;
    std::unique_ptr<QTimer> m_pActivityTimer;
    int m_markerPhase = 0;
    int m_hourlyRuns = 0;
    BOOL m_purgeCache = FALSE;
    DWORD m_purgeDays = 30;
    BOOL m_userActive = FALSE;
    // The activity sign (every minute, and at once when the user comes back).
    virtual void UpdateActivityState(UINT message) = 0;
    virtual void SendRefreshState() = 0;
    // What a user message means for the activity sign; the frames' note of activity calls it.
    virtual void OnUserActivity(UINT message) = 0;
    int m_activityState = 0; // -1 idle, 0, 1 active
    BOOL m_idleMark = FALSE;
    BOOL m_signPending = FALSE; // a sign is due at the next activity
    BOOL m_noRefreshSigns = FALSE; // the session asks for no refresh signs
    std::atomic<LONG> m_activityRequestState = 0; // 7 while a sign is in flight
    std::string m_lastActivitySign; // text of the last sign queued
    int m_activitySignsQueued = 0;
    // The prefetch cycle: the first tick after 10 s, then one per cycle time. No pass is
    // started while the prefetch switch is off (it always is at start-up).
    virtual void RunPrefetchCycle() = 0;
    virtual void StopPrefetching(BOOL wait, CProgressDlg* progress = nullptr) = 0;
    virtual void StartPrefetchTimer() = 0;
    virtual BOOL StopPrefetchTimer(BOOL wait, CProgressDlg* progress) = 0;
    std::unique_ptr<QTimer> m_pPrefetchTimer;
    BOOL m_prefetchCycleRunning = FALSE;
    int m_prefetchCycleMinutes = 0; // never set here; a period of 0 is never used
    BOOL m_prefetchEnabled = FALSE; // the prefetch switch
    BOOL m_prefetchStop = TRUE;
    int m_prefetchPasses = 0; // passes started (the hook below)
    virtual void StartPrefetchPass() = 0;

protected:
    CAppLife() = default;
    ~CAppLife() = default;
    CAppLife(const CAppLife&) = delete;
    CAppLife& operator=(const CAppLife&) = delete;
};

extern CAppLife& g_appLife;
inline CAppLife& AppLife()
{
    return g_appLife;
}

// 0 usable, 1 empty or unusable, 2 could not be made, -1 the user declined to make it.
int CheckCacheFolder(const std::string& folder, BOOL quiet);
