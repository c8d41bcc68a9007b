#include "app/CoreHosts.h"

#include "annotations/SpineLabelDialog.h"
#include "annotations/SpineLabelModel.h"
#include "app/ForegroundJobs.h"
#include "app/HVException.h"
#include "app/ProgressDlg.h"
#include "app/QBApp.h"
#include "data/DicomDoc.h"
#include "data/ServedStudyModel.h"
#include "data/StudyHost.h"
#include "frames/InfoPanel.h"
#include "frames/StudyHeader.h"
#include "frames/StudyPanel.h"
#include "print/PrintPanel.h"
#include "report/DicomReportStore.h"
#include "report/Report.h"
#include "server/ServerHost.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/PageCell.h"
#include "viewer/TagLabel.h"
#include "viewer/TileViews.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <utility>
#include <vector>

namespace
{

class CAppProgress final : public CHostProgress
{
public:
    void Create(const std::string& text, int steps) override { m_dialog.Create(text, steps); }
    void ShowCentered() override { m_dialog.ShowCentered(); }
    void Hide() override { m_dialog.Hide(); }
    void SetText(const std::string& text) override { m_dialog.SetText(text); }
    void Reset() override { m_dialog.Reset(); }
    void Complete() override { m_dialog.Complete(); }
    void StepBy(int count) override { m_dialog.StepBy(count); }
    CProgressDlg& Dialog() { return m_dialog; }

private:
    CProgressDlg m_dialog;
};

class CAppServerHost final : public CServerSessionHost, public CServerJobHost, public CServerUiHost
{
public:
    // The session with the study server.
    CServerClient& ServerClient() override { return g_app.ServerClient(); }
    std::string GetSessionId() override { return g_app.GetSessionId(); }
    void SetSessionId(const char* sessionId) override { g_app.SetSessionId(sessionId); }
    std::string GetViewSessionId() override { return g_app.GetViewSessionId(); }
    std::string GetServerScheme() override { return g_app.GetServerScheme(); }
    std::string GetServerHost() override { return g_app.GetServerHost(); }
    WORD GetServerPort() override { return g_app.GetServerPort(); }
    std::string GetCurrentUser() override { return g_app.GetCurrentUser(); }
    void SetUserName(const char* userName) override { g_app.SetUserName(userName); }
    std::string GetThisUrl() override { return g_app.GetThisUrl(); }
    std::string GetNextUrl() override { return g_app.GetNextUrl(); }
    std::string GetPrevUrl() override { return g_app.GetPrevUrl(); }
    BOOL AskCertificateError(LPCSTR host, WORD port, DWORD error) override
    {
        return g_app.AskCertificateError(host, port, error);
    }
    void CloseRawSession() override { g_app.CloseRawSession(); }
    void OnServerChanges(LPCSTR changes) override { g_app.OnServerChanges(changes); }
    BOOL SendProfile(BOOL send) override { return g_app.SendProfile(send); }
    void AddTemplateName(LPCSTR name) override { g_app.AddTemplateName(name); }
    void RemoveTemplateName(LPCSTR name) override { g_app.RemoveTemplateName(name); }
    BOOL IsMultiPart() override { return g_app.m_multiPart; }
    BOOL IsWorkOffline() override { return g_app.m_workOffline; }
    void SetActivityRequestState(LONG state) override { g_app.m_activityRequestState = state; }
    void SetProfileRequestState(LONG state) override { g_app.m_profileRequestState = state; }
    void ClearPendingLockStudy() override { g_app.m_pPendingLockStudy = nullptr; }
    void SetCloseAfterSend(BOOL close) override { g_app.m_closeAfterSend = close; }
    std::string GetMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR defaultValue) override
    {
        return g_app.GetMachineString(subKey, valueName, defaultValue);
    }
    BOOL WriteMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR value) override
    {
        return g_app.WriteMachineString(subKey, valueName, value);
    }
    int GetMachineInt(LPCSTR subKey, LPCSTR valueName, int defaultValue) override
    {
        return g_app.GetMachineInt(subKey, valueName, defaultValue);
    }

    // The jobs.
    CCacheManager* CacheManager() override { return g_app.m_pCacheManager.get(); }
    CMemoryManager* MemoryManager() override { return g_app.m_pMemoryManager.get(); }
    CJobScheduler* ProcScheduler() override { return g_app.m_pProcScheduler.get(); }
    CJobScheduler* StartScheduler() override { return g_app.m_pStartScheduler.get(); }
    CMutex* HttpPumpLock() override { return g_app.m_pHttpPumpMutex.get(); }
    void HoldSchedulers(int release) override { g_app.HoldSchedulers(release); }
    void ChangeRunningJobCount(std::atomic<LONG>& counter, LONG delta) override
    {
        g_app.ChangeRunningJobCount(counter, delta);
    }
    void EndForegroundJob(std::atomic<LONG>& counter) override { ::EndForegroundJob(counter); }
    LONG GetPrefetchActivityCount() override { return g_app.GetPrefetchActivityCount(); }
    void EndPrefetchActivity() override { g_app.EndPrefetchActivity(); }
    void AddToCacheCounter(BOOL which, unsigned long long amount) override
    {
        g_app.AddToCacheCounter(which, amount);
    }
    unsigned long long GetCacheCounter(int which) override { return g_app.GetCacheCounter(which); }
    void ResetCacheCounter(int which) override { g_app.ResetCacheCounter(which); }
    void MeasureCacheCounter(int which) override { g_app.MeasureCacheCounter(which); }
    WORD StudyGeneration() override { return g_app.m_studyGeneration; }
    int ClosingStudies() override { return g_app.m_closingStudies; }
    bool IsGuiThread() override { return g_app.IsGuiThread(); }
    void PumpMessages(UINT first, UINT last) override { g_app.PumpMessages(first, last); }
    unsigned long long MasterFrameTarget() override { return g_app.m_masterFrameTarget; }
    unsigned long long GetStandbyTarget() override { return g_app.GetStandbyTarget(); }
    std::string CompressedExtension() override { return g_app.m_compressedExtension; }
    std::string FramePage() override { return g_app.m_framePage; }
    DWORD GetImageQualityFor(int index, BOOL prefetch) override
    {
        return g_app.GetImageQualityFor(index, prefetch);
    }
    DWORD ComputePacketSize(DWORD minimum, DWORD maximum, DWORD milliseconds, LONG kind) override
    {
        return g_app.ComputePacketSize(minimum, maximum, milliseconds, kind);
    }
    void AddTransferSample(DWORD bytes, DWORD milliseconds) override
    {
        g_app.AddTransferSample(bytes, milliseconds);
    }

    // The screens.
    void SetStatusText(int pane, const char* text, int flag) override
    {
        g_app.SetStatusText(pane, text, flag);
    }
    std::unique_ptr<CHostProgress> MakeProgress() override
    {
        return std::make_unique<CAppProgress>();
    }
    BOOL StopPrefetchTimer(BOOL wait, CHostProgress* progress) override
    {
        // Every progress the server holds was made by MakeProgress above.
        return g_app.StopPrefetchTimer(
            wait, progress ? &static_cast<CAppProgress*>(progress)->Dialog() : nullptr);
    }
    void StartPrefetchTimer() override { g_app.StartPrefetchTimer(); }
    void ShowRangeWarning() override { g_app.ShowRangeWarning(); }
    int DoModalDialog(QDialog* dialog) override { return g_app.DoModalDialog(dialog); }
    BOOL SendImage(CDcvImage* image) override { return g_app.SendImage(image); }
    BOOL SendSeriesImages(CDcvGroup* group) override { return g_app.SendSeriesImages(group); }
    BOOL IsModeBlocked() override { return g_app.m_dictationMode || g_app.m_transcriptionMode; }
    BOOL IsStandby() override { return g_app.m_standbyState; }
    BOOL HasOpenStudies() override
    {
        return g_app.m_pStudyDoc && !g_app.m_pStudyDoc->GetStudies().empty();
    }
    void CloseAllStudies() override { g_app.CloseAllStudies(); }
    BOOL SetStandbyMode(BOOL enter) override { return g_app.SetStandbyMode(enter); }
    void ShowCacheCard() override { g_app.ShowCacheCard(); }
};

class CAppStudyHost final : public CStudyHost, public CStudyViews
{
public:
    CMutex* ImageListLock() override { return g_app.m_pImageListMutex.get(); }
    CMutex* DcvImageLock() override { return g_app.m_pDcvImageMutex.get(); }

    // The session a study file sets up.
    void SetFrameRequestPath(const char* path) override { g_app.SetFrameRequestPath(path); }
    void SetCompression(const char* name) override { g_app.SetCompression(name); }
    std::string Compression() override { return g_app.m_compression; }
    void SetViewSessionId(const char* id) override { g_app.SetViewSessionId(id); }
    void SplitStudyUrl(LPCSTR url) override { g_app.SplitStudyUrl(url); }
    void SetMultiPart(const char* text) override { g_app.SetMultiPart(text); }
    void SetThisUrl(const char* url) override { g_app.SetThisUrl(url); }
    void SetNextUrl(const char* url) override { g_app.SetNextUrl(url); }
    void SetPrevUrl(const char* url) override { g_app.SetPrevUrl(url); }
    BOOL FindSessionName(LPCSTR name) override { return g_app.FindSessionName(name); }
    void AddSessionName(LPCSTR name) override { g_app.AddSessionName(name); }
    void ClearSessionNames() override { g_app.ClearSessionNames(); }
    void ParseServerUrl(
        LPCSTR url, std::string& scheme, std::string& host, WORD& port, std::string& path) override
    {
        g_app.ParseServerUrl(url, scheme, host, port, path);
    }
    BOOL ConnectToServer(DWORD connection) override { return g_app.ConnectToServer(connection); }
    BOOL CheckSessionServer(DWORD connection) override
    {
        return g_app.CheckSessionServer(connection);
    }
    BOOL WithoutServer() override { return g_app.m_withoutServer; }
    BOOL GetTransferCompression(BOOL prefetch) override
    {
        return g_app.GetTransferCompression(prefetch);
    }
    BOOL ThumbnailStream() override { return g_app.m_thumbnailStream; }
    BOOL IsStopping() override { return g_app.m_closing || g_app.m_stopRequested; }
    bool RunLater(std::function<void()> call) override
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return false;
        // Queued on the event loop, never run by the private-message pumps of a wait.
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
        return true;
    }

    // Loading progress and the reading modes.
    void BeginLoadProgress() override { g_app.BeginLoadProgress(); }
    void StepLoadProgress(int images) override { g_app.StepLoadProgress(images); }
    void EndLoadProgress() override { g_app.EndLoadProgress(); }
    int LoadingCount() override { return g_app.m_loadingCount; }
    void LeaveReadingModes() override
    {
        g_app.m_transcriptionMode = FALSE;
        g_app.m_dictationMode = FALSE;
    }
    BOOL EnterDictationMode() override
    {
        g_app.m_transcriptionMode = FALSE;
        return g_app.EnterDictationMode();
    }
    void SetApproveAllowed(BOOL allowed) override { g_app.m_approveAllowed = allowed; }
    BOOL EnterTranscriptionMode(BOOL reportEditor) override
    {
        g_app.m_reportEditor = reportEditor;
        return g_app.EnterTranscriptionMode();
    }

    // The settings.
    int ModalityIndex(const char* modality) override { return CQBApp::ModalityIndex(modality); }
    void SelectModalitySettings(const char* modality) override
    {
        g_app.SelectModalitySettings(modality);
    }
    DWORD GetModalitySettingByName(const char* modality, BOOL prefetch, DWORD connection) override
    {
        return g_app.GetModalitySettingByName(modality, prefetch, connection);
    }
    int GetAutoWindowPercent(const char* modality) override
    {
        return g_app.GetAutoWindowPercent(modality);
    }
    void GetLevelRange(int modality, int* automatic, int* lower, int* upper) override
    {
        g_app.GetLevelRange(modality, automatic, lower, upper);
    }
    BOOL NegLevel() override { return g_app.m_negLevel; }
    BOOL CemaxKludge() override { return g_app.m_cemaxKludge; }
    std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) override
    {
        return g_app.GetProfileString(section, entry, defaultValue);
    }
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) override
    {
        return g_app.WriteProfileString(section, entry, value);
    }
    BOOL DeleteProfileSection(LPCSTR section) override
    {
        return g_app.DeleteProfileSection(section);
    }
    void RegisterAttributeTag(WORD group, WORD element) override
    {
        g_app.RegisterAttributeTag(group, element);
    }
    void ClearAttributeTags() override { g_app.ClearAttributeTags(); }

    // The open document.
    CDicomDoc* CurrentDocument() override { return g_app.m_pStudyDoc; }
    void SetCurrentDocument(CDicomDoc* document) override { g_app.SetCurrentDocument(document); }
    void ClearCurrentDocument() override { g_app.ClearCurrentDocument(); }
    void ForgetDocument(CDicomDoc* document) override
    {
        if (g_app.m_pStudyDoc == document)
            g_app.m_pStudyDoc = nullptr;
    }
    void DrainPendingLoads(BOOL stopAgain) override { g_app.DrainPendingLoads(stopAgain); }
    void ClearFocusRecords() override { g_app.ClearFocusRecords(); }
    void AdvanceStudyGeneration() override { g_app.AdvanceStudyGeneration(); }
    void ChangeStudyReadingCount(int delta) override
    {
        if (g_app.m_studyReadingCount <= 0 && delta > 0)
            g_app.m_profileReadWhileReading = FALSE;
        g_app.m_studyReadingCount += delta;
    }
    void ChangeOpenedImageCount(int delta) override { g_app.m_openedImageCount += delta; }
    void ClearReportStore() override
    {
        if (CDicomReportStore* store = g_app.GetReportStore())
            store->RemoveAll();
    }
    // A report object that cannot be read leaves the image it came with alone: the exception
    // ends here, on the loader's worker.
    void StoreSrDocument(const std::string& studyUid, DcmItem* dataset) override
    {
        if (CDicomReportStore* store = g_app.GetReportStore()) {
            try {
                store->AddSrDocument(studyUid, dataset);
            } catch (const HVException&) {
            }
        }
    }
    void StoreDictationDocument(const std::string& studyUid, DcmItem* dataset) override
    {
        if (CDicomReportStore* store = g_app.GetReportStore()) {
            try {
                store->AddDictationDocument(studyUid, dataset);
            } catch (const HVException&) {
            }
        }
    }
    CReport* NewReport(CDcvStudy* study) override { return new CReport(study); }
    void ReleaseReport(CReport* report) override
    {
        g_app.ForgetStudyOnReportCards(report->GetOwner());
        report->Release();
    }
    BOOL InsertReportFigure(CReport* report, CImageViewState* state, int position, int width,
        int height, int x, int y) override
    {
        if (width != 0 && height != 0)
            state->RescaleZoom(
                width, height, x, y, report->GetFigureWidth(), report->GetFigureHeight());
        return report->InsertFigure(state, position, report->GetCurrentInterpretation());
    }

    // The views.
    void RefreshStudyPanels() override { g_app.RefreshStudyPanels(); }
    void RefreshStudyPanel() override { g_app.RefreshStudyPanel(); }
    void TellStudyPanels(CDcvGroup* source, CDcvGroup* added, bool addAfter) override
    {
        for (int i = 0; i < 2; ++i) {
            CStudyPanel* panel = g_app.m_pStudyPanels[i];
            if (!panel)
                continue;
            g_app.m_panelRebuild = i == 1 ? TRUE : FALSE;
            panel->Refresh(1, 0);
            panel->AddSeriesItem(source, nullptr);
            if (added)
                panel->AddSeriesItem(added, addAfter ? source : nullptr);
            g_app.m_panelRebuild = FALSE;
        }
        for (CStudyPanel* panel : g_app.m_furtherStudyPanels) {
            if (!panel)
                continue;
            panel->Refresh(1, 0);
            if (!addAfter) // a join shows the joined group everywhere
                panel->AddSeriesItem(source, nullptr);
        }
    }
    void ApplyGroupColors() override { g_app.ApplyGroupColors(); }
    void RelayoutAllFrames() override { g_app.RelayoutAllFrames(); }
    void ReleaseStudyViews() override
    {
        if (g_app.m_pInfoPanel)
            g_app.m_pInfoPanel->Reset();
        // The print card's page shows the study's images: emptied with its printer lists.
        if (g_app.m_pPrintPanel)
            g_app.m_pPrintPanel->Refresh();
        g_app.RedrawThumbnails();
        for (CStudyPanel* panel : g_app.m_furtherStudyPanels)
            if (panel)
                panel->Clear();
        // A study closing while the frames keep their panels would leave the monitor card's
        // miniatures behind.
        if (CGridPageSet* mirror
            = g_app.m_pDisplayPageSet ? g_app.m_pDisplayPageSet->GetMirrorSet() : nullptr)
            for (int i = 0; i < mirror->GetPageCount(); ++i)
                if (CGridPage* page = mirror->GetPage(i))
                    for (CPageCell* cell : std::vector<CPageCell*>(page->GetCells()))
                        cell->ReplaceAndDeletePanel(nullptr, FALSE);
    }
    CDcvImage* GetActiveImage() override { return g_app.GetActiveImage(); }
    void ClearActivePanel() override { g_app.SetActivePanel(nullptr); }
    void RefreshActiveWindowLevel() override { g_app.RefreshActiveWindowLevel(); }
    void InvalidateImageThumbnails(CDcvImage* image) override
    {
        g_app.InvalidateImageThumbnails(image);
    }
    CDcvImage* CurrentImage() override { return g_app.m_pCurrentImage; }
    int AllLocalizerLines() override { return g_app.m_allLocalizerLines; }
    int AllHashMarks() override { return g_app.m_allHashMarks; }
    void ApplySpineLabelSettings() override
    {
        if (g_app.m_pSpineLabelDialog)
            g_app.m_pSpineLabelDialog->ApplyStoredSettings();
    }
    void MarkTagSettingsChanged() override { CTagSettingEnum::Instance().MarkChanged(); }
    CSpineLabelModel* NewSpineLabels() override { return new CSpineLabelModel; }
    void DeleteSpineLabels(CSpineLabelModel* labels) override
    {
        labels->RemoveAll(0);
        delete labels;
    }
    const void* HeaderPanel(CStudyHeader* header) override { return header->GetPanel(); }
};

class CAppReportHost final : public CServerReportHost
{
public:
    void HoldReport(CReport* report) override { report->AddRef(); }
    void ReleaseReport(CReport* report) override { report->Release(); }
    BOOL IsNewReport(CReport* report) override { return report->IsNew(); }
    std::string GetLockId(CReport* report) override { return report->GetLockId(); }
    std::string GetLockState(CReport* report) override { return report->GetLockState(); }
    DWORD GetLockAge(CReport* report) override { return report->GetLockAge(); }
    void SetLockState(
        CReport* report, const char* lockId, const std::string& state, DWORD lockValue) override
    {
        report->SetLockState(lockId, state, lockValue);
    }
    void SetUploadState(CReport* report, LONG state) override { report->m_uploadState = state; }
    std::string BuildSimpleUploadForm(CReport* report, BOOL lineForm) override
    {
        return report->BuildSimpleUploadForm(lineForm);
    }
    std::string BuildUploadForm(
        CReport* report, BOOL lineForm, int soundMode, BOOL* statusOnly, BOOL* statesOnly) override
    {
        return report->BuildUploadForm(lineForm, soundMode, statusOnly, statesOnly);
    }
    BYTE* BuildMultipartUpload(CReport* report, const char* boundary, DWORD* length) override
    {
        return report->BuildMultipartUpload(boundary, length);
    }
    int CountAnswerUids(const std::string& answer) override
    {
        return CReport::CountAnswerUids(answer);
    }
};

} // namespace

void InstallCoreHosts()
{
    // Made on first use: the application object installs it while statics are still made.
    static CAppServerHost server;
    static CAppStudyHost study;
    static CAppReportHost reports;
    SetServerHosts({ &server, &server, &server, &ServedStudyModel(), &reports });
    SetStudyHosts({ &study, &study, &ViewerTileViews() });
}
