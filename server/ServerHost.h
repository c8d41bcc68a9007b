// What the server client needs of the program above it. The application object installs its
// hosts at start-up; the server code asks them and never the application itself, so this
// layer builds, links and tests without the windows (a test installs stubs of its own).
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

class CCacheBlock;
class CCacheManager;
class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CDicomImage;
class CHttpRequest;
class CJobScheduler;
class CMemoryManager;
class CMutex;
class CReport;
class CServerClient;
class QDialog;

// The session with the study server: its address and ids, the signed-on user, the pages the
// study came from, certificate questions and what the server reports back.
class CServerSessionHost
{
public:
    virtual CServerClient& ServerClient() = 0;
    virtual std::string GetSessionId() = 0;
    virtual void SetSessionId(const char* sessionId) = 0;
    virtual std::string GetViewSessionId() = 0;
    virtual std::string GetServerScheme() = 0;
    virtual std::string GetServerHost() = 0;
    virtual WORD GetServerPort() = 0;
    virtual std::string GetCurrentUser() = 0;
    virtual void SetUserName(const char* userName) = 0;
    virtual std::string GetThisUrl() = 0;
    virtual std::string GetNextUrl() = 0;
    virtual std::string GetPrevUrl() = 0;
    // Whether to go on after the certificate failure the request met (the user is asked).
    virtual BOOL AskCertificateError(LPCSTR host, WORD port, DWORD error) = 0;
    virtual void CloseRawSession() = 0;
    virtual void OnServerChanges(LPCSTR changes) = 0;
    virtual BOOL SendProfile(BOOL send) = 0;
    virtual void AddTemplateName(LPCSTR name) = 0;
    virtual void RemoveTemplateName(LPCSTR name) = 0;
    virtual BOOL IsMultiPart() = 0;
    virtual BOOL IsWorkOffline() = 0;
    // The states the sign, profile, lock and report requests leave for the application.
    virtual void SetActivityRequestState(LONG state) = 0;
    virtual void SetProfileRequestState(LONG state) = 0;
    virtual void ClearPendingLockStudy() = 0;
    virtual void SetCloseAfterSend(BOOL close) = 0;
    // The machine-wide settings.
    virtual std::string GetMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR defaultValue) = 0;
    virtual BOOL WriteMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR value) = 0;
    virtual int GetMachineInt(LPCSTR subKey, LPCSTR valueName, int defaultValue) = 0;

protected:
    ~CServerSessionHost() = default;
};

// The jobs of the server client: the cache and memory managers and the schedulers the
// application owns, the running-job counts, prefetching, the transfer choices in force and
// the windows that get the notices.
class CServerJobHost
{
public:
    virtual CCacheManager* CacheManager() = 0;
    virtual CMemoryManager* MemoryManager() = 0;
    virtual CJobScheduler* ProcScheduler() = 0;
    virtual CJobScheduler* StartScheduler() = 0;
    virtual CMutex* HttpPumpLock() = 0;
    virtual void HoldSchedulers(int release) = 0;
    virtual void ChangeRunningJobCount(std::atomic<LONG>& counter, LONG delta) = 0;
    // Ends a foreground job; the last one runs the cache clear the user asked for meanwhile.
    virtual void EndForegroundJob(std::atomic<LONG>& counter) = 0;
    virtual LONG GetPrefetchActivityCount() = 0;
    virtual void EndPrefetchActivity() = 0;
    virtual void AddToCacheCounter(BOOL which, unsigned long long amount) = 0;
    virtual unsigned long long GetCacheCounter(int which) = 0;
    virtual void ResetCacheCounter(int which) = 0;
    virtual void MeasureCacheCounter(int which) = 0;
    // Raised when studies close: requests of an older generation are stale.
    virtual WORD StudyGeneration() = 0;
    virtual int ClosingStudies() = 0;
    virtual bool IsGuiThread() = 0;
    virtual void PumpMessages(UINT first, UINT last) = 0;
    virtual unsigned long long MasterFrameTarget() = 0;
    virtual unsigned long long GetStandbyTarget() = 0;
    virtual std::string CompressedExtension() = 0;
    virtual std::string FramePage() = 0;
    virtual DWORD GetImageQualityFor(int index, BOOL prefetch) = 0;
    virtual DWORD ComputePacketSize(DWORD minimum, DWORD maximum, DWORD milliseconds, LONG kind)
        = 0;
    virtual void AddTransferSample(DWORD bytes, DWORD milliseconds) = 0;

protected:
    ~CServerJobHost() = default;
};

// A progress window of the user-interface thread, made by the host.
class CHostProgress
{
public:
    virtual ~CHostProgress() = default;
    virtual void Create(const std::string& text, int steps) = 0;
    virtual void ShowCentered() = 0;
    virtual void Hide() = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void Reset() = 0;
    virtual void Complete() = 0;
    virtual void StepBy(int count) = 0;
};

// What the server client shows or asks of the user's screens.
class CServerUiHost
{
public:
    virtual void SetStatusText(int pane, const char* text, int flag) = 0;
    virtual std::unique_ptr<CHostProgress> MakeProgress() = 0;
    virtual BOOL StopPrefetchTimer(BOOL wait, CHostProgress* progress) = 0;
    virtual void StartPrefetchTimer() = 0;
    virtual void ShowRangeWarning() = 0;
    virtual int DoModalDialog(QDialog* dialog) = 0;
    virtual BOOL SendImage(CDcvImage* image) = 0;
    virtual BOOL SendSeriesImages(CDcvGroup* group) = 0;
    // Dictation or transcription is under way: the study may not be left.
    virtual BOOL IsModeBlocked() = 0;
    virtual BOOL IsStandby() = 0;
    virtual BOOL HasOpenStudies() = 0;
    virtual void CloseAllStudies() = 0;
    virtual BOOL SetStandbyMode(BOOL enter) = 0;
    virtual void ShowCacheCard() = 0;

protected:
    ~CServerUiHost() = default;
};

// The study model as the requests that fill it see it: the images and their pixel objects, and
// the study lists a prefetch pass reads. The study model lies above this layer and gives its
// side (data/ServedStudyModel.h).
class CServerStudyHost
{
public:
    // A request holds the image and the pixel object it fills.
    virtual void HoldImage(CDcvImage* image) = 0;
    virtual void ReleaseImage(CDcvImage* image) = 0;
    virtual void HoldPixels(CDicomImage* pixels) = 0;
    virtual void ReleasePixels(CDicomImage* pixels) = 0;
    // The request in flight for the image's full pixels (or its thumbnail), and the priority the
    // image last asked for.
    virtual void SetImageRequest(CDcvImage* image, CHttpRequest* request, BOOL full) = 0;
    virtual void ForgetImageRequest(CDcvImage* image, CHttpRequest* request) = 0;
    virtual int LastImagePriority(CDcvImage* image, BOOL thumbnail) = 0;
    virtual CDcvStudy* StudyOf(CDcvImage* image) = 0;
    virtual CDcvGroup* GroupOf(CDcvImage* image) = 0;
    // The image's whole transfer in bytes (0: not known).
    virtual DWORD FullSizeOf(CDcvImage* image) = 0;
    // The cache block that holds the pixel object's samples.
    virtual CCacheBlock* PixelBuffer(CDicomImage* pixels) = 0;
    virtual void SetPixelBuffer(CDicomImage* pixels, CCacheBlock* block) = 0;
    // Fills what has not arrived yet of a partly loaded pixel object.
    virtual void ClampLeadingSamples(CDicomImage* pixels) = 0;
    // The pixel object's progress: the bytes arrived and the bytes of the whole.
    virtual void SetPixelsArrived(CDicomImage* pixels, int bytes) = 0;
    virtual void SetPixelsTotal(CDicomImage* pixels, int bytes) = 0;
    virtual int PixelsTotal(CDicomImage* pixels) = 0;
    // Reads the server's prefetch list: only whether its studies are cached, or fetching them.
    // 0 when the list was read whole.
    virtual int ReadPrefetchList(std::FILE* file, BOOL fetch) = 0;

protected:
    ~CServerStudyHost() = default;
};

// A study's report as the report and lock requests send it and record the server's answer in
// it. The report lies above this layer; the application gives its side.
class CServerReportHost
{
public:
    virtual void HoldReport(CReport* report) = 0;
    virtual void ReleaseReport(CReport* report) = 0;
    virtual BOOL IsNewReport(CReport* report) = 0;
    virtual std::string GetLockId(CReport* report) = 0;
    virtual std::string GetLockState(CReport* report) = 0;
    virtual DWORD GetLockAge(CReport* report) = 0;
    virtual void SetLockState(
        CReport* report, const char* lockId, const std::string& state, DWORD lockValue)
        = 0;
    virtual void SetUploadState(CReport* report, LONG state) = 0;
    // The upload forms of the report (see CReport).
    virtual std::string BuildSimpleUploadForm(CReport* report, BOOL lineForm) = 0;
    virtual std::string BuildUploadForm(
        CReport* report, BOOL lineForm, int soundMode, BOOL* statusOnly, BOOL* statesOnly)
        = 0;
    virtual BYTE* BuildMultipartUpload(CReport* report, const char* boundary, DWORD* length) = 0;
    // The report ids of a server's answer to an upload.
    virtual int CountAnswerUids(const std::string& answer) = 0;

protected:
    ~CServerReportHost() = default;
};

// Installs the hosts (the application at start-up, a test its stubs); returns what was there.
struct CServerHosts {
    CServerSessionHost* session = nullptr;
    CServerJobHost* jobs = nullptr;
    CServerUiHost* ui = nullptr;
    CServerStudyHost* studies = nullptr;
    CServerReportHost* reports = nullptr;
};
CServerHosts SetServerHosts(const CServerHosts& hosts);

// The hosts installed; calling one before start-up installed it is a fault.
CServerSessionHost& SessionHost();
CServerJobHost& JobHost();
CServerUiHost& UiHost();
CServerStudyHost& StudyModelHost();
CServerReportHost& ReportHost();
