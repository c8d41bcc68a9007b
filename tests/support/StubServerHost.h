// A host for the server client alone: plain fields where the application keeps its state, no
// windows. Installed for its lifetime, the previous hosts come back afterwards; the study model's
// and the report's hosts stay those installed before unless one is given.
#pragma once

#include "base/JobCounters.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/MemoryManager.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A progress window nobody sees: it keeps the texts it was given.
class CStubProgress final : public CHostProgress
{
public:
    // Only a reference is kept: the list must outlive this object, and the texts stay readable
    // after the progress window is gone.
    explicit CStubProgress(std::vector<std::string>& texts)
        : m_texts(texts)
    {
    }
    // Creation and later changes append to the same list, so it shows the texts in call order, the
    // first one included.
    void Create(const std::string& text, int) override { m_texts.push_back(text); }
    void ShowCentered() override { }
    void Hide() override { }
    void SetText(const std::string& text) override { m_texts.push_back(text); }
    void Reset() override { }
    void Complete() override { }
    void StepBy(int) override { }

private:
    std::vector<std::string>& m_texts;
};

// One object plays three host roles. The session calls read and write the client's own fields, the
// job calls return public members that a test can set, and the screen calls record texts or give
// fixed answers.
class CStubServerHost final : public CServerSessionHost, public CServerJobHost, public CServerUiHost
{
public:
    // The constructing thread counts as the GUI thread. SetServerHosts returns the hosts it
    // replaces, but they are known only after the call, so this first installation passes null for
    // the reports and, when none was given, for the studies. m_previous is declared last, so the
    // client and the other fields already exist when `this` is handed out.
    explicit CStubServerHost(CServerStudyHost* studies = nullptr)
        : m_guiThread(std::this_thread::get_id())
        , m_previous(SetServerHosts({ this, this, this, studies, nullptr }))
    {
        // The second call fills those gaps: without an argument the earlier study host stays in
        // place, with one it is replaced, and the report host is kept either way.
        SetServerHosts(
            { this, this, this, studies ? studies : m_previous.studies, m_previous.reports });
    }
    // This runs before the members are destroyed, so the hosts no longer point here when the
    // client and schedulers go. Nested hosts must end in reverse order of creation, or an older
    // set would be put back too early.
    ~CStubServerHost() { SetServerHosts(m_previous); }
    CStubServerHost(const CStubServerHost&) = delete;
    CStubServerHost& operator=(const CStubServerHost&) = delete;

    // The session.
    CServerClient& ServerClient() override { return client; }
    std::string GetSessionId() override
    {
        // The copy for the return value is made while the lock is held, so another thread's
        // SetSessionId cannot change the string halfway.
        std::lock_guard lock(client.Mutex());
        return client.sessionId;
    }
    void SetSessionId(const char* sessionId) override
    {
        std::lock_guard lock(client.Mutex());
        // Null clears the id; assigning a null pointer to a std::string would be undefined.
        client.sessionId = sessionId ? sessionId : "";
    }
    std::string GetViewSessionId() override { return {}; }
    std::string GetServerScheme() override { return client.Info(false).scheme; }
    std::string GetServerHost() override { return client.Info(false).host; }
    WORD GetServerPort() override { return client.Info(false).port; }
    std::string GetCurrentUser() override
    {
        std::lock_guard lock(client.Mutex());
        return client.userName;
    }
    void SetUserName(const char* userName) override
    {
        std::lock_guard lock(client.Mutex());
        client.userName = userName ? userName : "";
    }
    std::string GetThisUrl() override { return {}; }
    std::string GetNextUrl() override { return {}; }
    std::string GetPrevUrl() override { return {}; }
    BOOL AskCertificateError(LPCSTR, WORD, DWORD) override
    {
        // Each question is counted and answered with FALSE, so a test can check that it was asked.
        ++certificateQuestions;
        return FALSE;
    }
    void CloseRawSession() override { }
    void OnServerChanges(LPCSTR) override { }
    BOOL SendProfile(BOOL) override { return FALSE; }
    void AddTemplateName(LPCSTR) override { }
    void RemoveTemplateName(LPCSTR) override { }
    BOOL IsMultiPart() override { return FALSE; }
    BOOL IsWorkOffline() override { return FALSE; }
    void SetActivityRequestState(LONG) override { }
    void SetProfileRequestState(LONG) override { }
    void ClearPendingLockStudy() override { }
    void SetCloseAfterSend(BOOL) override { }
    std::string GetMachineString(LPCSTR, LPCSTR, LPCSTR defaultValue) override
    {
        // No settings are stored: the caller gets its own default back, and null becomes an empty
        // string.
        return defaultValue ? defaultValue : "";
    }
    BOOL WriteMachineString(LPCSTR, LPCSTR, LPCSTR) override { return FALSE; }
    int GetMachineInt(LPCSTR, LPCSTR, int defaultValue) override { return defaultValue; }

    // The jobs.
    CCacheManager* CacheManager() override { return cacheManager.get(); }
    CMemoryManager* MemoryManager() override { return memoryManager.get(); }
    CJobScheduler* ProcScheduler() override { return procScheduler.get(); }
    CJobScheduler* StartScheduler() override { return startScheduler.get(); }
    CMutex* HttpPumpLock() override { return nullptr; }
    void HoldSchedulers(int) override { }
    void ChangeRunningJobCount(std::atomic<LONG>& counter, LONG delta) override
    {
        counter += delta;
    }
    void EndForegroundJob(std::atomic<LONG>& counter) override { --counter; }
    LONG GetPrefetchActivityCount() override { return g_jobCounters.prefetchActivities.load(); }
    void EndPrefetchActivity() override
    {
        // The count is kept from staying below zero: ending an activity at 0 gives -1, which is
        // set back to 0.
        if (--g_jobCounters.prefetchActivities < 0)
            g_jobCounters.prefetchActivities = 0;
    }
    void AddToCacheCounter(BOOL, unsigned long long) override { }
    // The largest 64-bit value, whichever counter is asked for.
    unsigned long long GetCacheCounter(int) override { return ~0ULL; }
    void ResetCacheCounter(int) override { }
    void MeasureCacheCounter(int) override { }
    WORD StudyGeneration() override { return studyGeneration; }
    int ClosingStudies() override { return closingStudies; }
    // True only on the thread that constructed this host, so it must be made on the thread that is
    // to act as the GUI thread.
    bool IsGuiThread() override { return std::this_thread::get_id() == m_guiThread; }
    void PumpMessages(UINT first, UINT last) override { CPrivateMessages::Pump(first, last); }
    unsigned long long MasterFrameTarget() override { return masterFrameTarget; }
    unsigned long long GetStandbyTarget() override { return 0; }
    std::string CompressedExtension() override { return "j2k"; }
    std::string FramePage() override { return {}; }
    DWORD GetImageQualityFor(int, BOOL) override { return 0; }
    DWORD ComputePacketSize(DWORD, DWORD maximum, DWORD, LONG) override
    {
        // Loaded once, so the test and the result use the same value even if another thread
        // changes it. With a maximum of 65536, a fixed size of 4096 gives 4096 and 0 gives 65536;
        // a fixed size above the maximum is not reduced.
        const DWORD fixed = fixedPacketSize.load();
        return fixed ? fixed : maximum;
    }
    void AddTransferSample(DWORD, DWORD) override { }

    // The screens: none.
    void SetStatusText(int, const char* text, int) override { statusTexts.push_back(text); }
    std::unique_ptr<CHostProgress> MakeProgress() override
    {
        // Every progress window writes to the one list of this host, so none may outlive the host.
        return std::make_unique<CStubProgress>(progressTexts);
    }
    BOOL StopPrefetchTimer(BOOL, CHostProgress*) override { return FALSE; }
    void StartPrefetchTimer() override { }
    void ShowRangeWarning() override { }
    // The dialog is not shown; 0 equals QDialog::Rejected, as if the user had dismissed it.
    int DoModalDialog(QDialog*) override { return 0; }
    BOOL SendImage(CDcvImage*) override { return FALSE; }
    BOOL SendSeriesImages(CDcvGroup*) override { return FALSE; }
    BOOL IsModeBlocked() override { return FALSE; }
    BOOL IsStandby() override { return FALSE; }
    BOOL HasOpenStudies() override { return FALSE; }
    void CloseAllStudies() override { }
    BOOL SetStandbyMode(BOOL) override { return FALSE; }
    void ShowCacheCard() override { }

    // Declared before the managers and schedulers, so it is destroyed after them.
    CServerClient client;
    // This and the next three pointers start out null, and their getters return null until a test
    // fills them.
    std::unique_ptr<CCacheManager> cacheManager;
    std::unique_ptr<CMemoryManager> memoryManager;
    std::unique_ptr<CJobScheduler> procScheduler;
    std::unique_ptr<CJobScheduler> startScheduler;
    // These values are atomic, so a test can change them while other threads read them through the
    // host.
    std::atomic<WORD> studyGeneration { 0 };
    std::atomic<int> closingStudies { 0 };
    std::atomic<unsigned long long> masterFrameTarget { 0 };
    std::atomic<DWORD> fixedPacketSize { 0 };
    std::atomic<int> certificateQuestions { 0 };
    // Neither list has a lock, so texts must not be added from two threads at once.
    std::vector<std::string> statusTexts;
    std::vector<std::string> progressTexts;

private:
    std::thread::id m_guiThread;
    // Keep this last: its initializer installs the host, which must not happen before the members
    // above are constructed.
    CServerHosts m_previous;
};
