/*
 * Connects the server, study and report code to the application object through host interfaces.
 * Calls on a host go to the application role that holds the matter, such as sessions, jobs, cards
 * or transfers; some add a null check or a fixed order of steps. The hosts have no data members,
 * so the state they share lives in those roles, and a field written through one host is seen
 * through another. InstallCoreHosts hands them over and has to run before code calls the
 * application through them. A progress made here goes out as an interface and comes back to
 * StopPrefetchTimer, which needs the dialog inside it.
 */
#include "app/CoreHosts.h"

#include "annotations/SpineLabelDialog.h"
#include "annotations/SpineLabelModel.h"
#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDialogs.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/AppViewer.h"
#include "app/ForegroundJobs.h"
#include "app/HVException.h"
#include "app/ProgressDlg.h"
#include "data/DicomDoc.h"
#include "data/ServedStudyModel.h"
#include "data/StudyHost.h"
#include "frames/InfoPanel.h"
#include "frames/StudyHeader.h"
#include "frames/StudyPanel.h"
#include "platform/Mutex.h"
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

// Owns the progress dialog by value, so the dialog lives exactly as long as the wrapper that
// MakeProgress hands out. Dialog() is not part of the interface: it exists for StopPrefetchTimer,
// whose application side takes a CProgressDlg pointer.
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

// One object serves three interfaces, so the session, job and screen calls of the server code can
// be installed separately though they end here. It adds no locking: a call runs on the caller's
// thread, and any thread rule of the role behind it applies to the caller.
class CAppServerHost final : public CServerSessionHost, public CServerJobHost, public CServerUiHost
{
public:
    // The session with the study server.
    CServerClient& ServerClient() override { return AppSessions().ServerClient(); }
    std::string GetSessionId() override { return AppSessions().GetSessionId(); }
    void SetSessionId(const char* sessionId) override { AppSessions().SetSessionId(sessionId); }
    std::string GetViewSessionId() override { return AppSessions().GetViewSessionId(); }
    std::string GetServerScheme() override { return AppSessions().GetServerScheme(); }
    std::string GetServerHost() override { return AppSessions().GetServerHost(); }
    WORD GetServerPort() override { return AppSessions().GetServerPort(); }
    std::string GetCurrentUser() override { return AppSessions().GetCurrentUser(); }
    void SetUserName(const char* userName) override { AppSessions().SetUserName(userName); }
    std::string GetThisUrl() override { return AppSessions().GetThisUrl(); }
    std::string GetNextUrl() override { return AppSessions().GetNextUrl(); }
    std::string GetPrevUrl() override { return AppSessions().GetPrevUrl(); }
    BOOL AskCertificateError(LPCSTR host, WORD port, DWORD error) override
    {
        return AppSessions().AskCertificateError(host, port, error);
    }
    void CloseRawSession() override { AppSessions().CloseRawSession(); }
    void OnServerChanges(LPCSTR changes) override { AppSessions().OnServerChanges(changes); }
    BOOL SendProfile(BOOL send) override { return AppSessions().SendProfile(send); }
    void AddTemplateName(LPCSTR name) override { AppReports().AddTemplateName(name); }
    void RemoveTemplateName(LPCSTR name) override { AppReports().RemoveTemplateName(name); }
    BOOL IsMultiPart() override { return AppStudyDoc().m_multiPart; }
    BOOL IsWorkOffline() override { return AppTransfers().m_workOffline; }
    // This setter and the three after it write the field directly and tell nobody, so a change
    // takes effect when the code that reads the field next looks. ClearPendingLockStudy drops the
    // pointer only; the study itself is not deleted.
    void SetActivityRequestState(LONG state) override { AppLife().m_activityRequestState = state; }
    void SetProfileRequestState(LONG state) override { AppReports().m_profileRequestState = state; }
    void ClearPendingLockStudy() override { AppReports().m_pPendingLockStudy = nullptr; }
    void SetCloseAfterSend(BOOL close) override { AppReports().m_closeAfterSend = close; }
    std::string GetMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR defaultValue) override
    {
        return AppProfile().GetMachineString(subKey, valueName, defaultValue);
    }
    BOOL WriteMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR value) override
    {
        return AppProfile().WriteMachineString(subKey, valueName, value);
    }
    int GetMachineInt(LPCSTR subKey, LPCSTR valueName, int defaultValue) override
    {
        return AppProfile().GetMachineInt(subKey, valueName, defaultValue);
    }

    // The jobs.
    CCacheManager* CacheManager() override { return AppJobs().m_pCacheManager.get(); }
    // The managers, schedulers and the pump lock are lent: get() leaves ownership with the
    // application, so callers must not delete them. The result is null while the application's
    // pointer is empty.
    CMemoryManager* MemoryManager() override { return AppJobs().m_pMemoryManager.get(); }
    CJobScheduler* ProcScheduler() override { return AppJobs().m_pProcScheduler.get(); }
    CJobScheduler* StartScheduler() override { return AppJobs().m_pStartScheduler.get(); }
    CMutex* HttpPumpLock() override { return AppLocks().m_pHttpPumpMutex.get(); }
    void HoldSchedulers(int release) override { AppJobs().HoldSchedulers(release); }
    // The counter comes by reference because the change has to land in the caller's own counter; a
    // copy would leave the original count as it was.
    void ChangeRunningJobCount(std::atomic<LONG>& counter, LONG delta) override
    {
        AppJobs().ChangeRunningJobCount(counter, delta);
    }
    // The leading :: picks the free function. Without it the name would find this method again and
    // the call would recurse without end.
    void EndForegroundJob(std::atomic<LONG>& counter) override { ::EndForegroundJob(counter); }
    LONG GetPrefetchActivityCount() override { return AppJobs().GetPrefetchActivityCount(); }
    void EndPrefetchActivity() override { AppTransfers().EndPrefetchActivity(); }
    // The cache counter calls do not share one role: adding goes to the jobs, reading to the
    // transfers, and resetting and measuring to the reports. Whoever changes how the counters are
    // kept has to look at all three.
    void AddToCacheCounter(BOOL which, unsigned long long amount) override
    {
        AppJobs().AddToCacheCounter(which, amount);
    }
    unsigned long long GetCacheCounter(int which) override
    {
        return AppTransfers().GetCacheCounter(which);
    }
    void ResetCacheCounter(int which) override { AppReports().ResetCacheCounter(which); }
    void MeasureCacheCounter(int which) override { AppReports().MeasureCacheCounter(which); }
    WORD StudyGeneration() override { return AppTransfers().m_studyGeneration; }
    int ClosingStudies() override { return AppStudyDoc().m_closingStudies; }
    bool IsGuiThread() override { return AppLocks().IsGuiThread(); }
    void PumpMessages(UINT first, UINT last) override { AppLocks().PumpMessages(first, last); }
    unsigned long long MasterFrameTarget() override { return AppTransfers().m_masterFrameTarget; }
    unsigned long long GetStandbyTarget() override { return AppSessions().GetStandbyTarget(); }
    std::string CompressedExtension() override { return AppTransfers().m_compressedExtension; }
    std::string FramePage() override { return AppTransfers().m_framePage; }
    DWORD GetImageQualityFor(int index, BOOL prefetch) override
    {
        return AppTransfers().GetImageQualityFor(index, prefetch);
    }
    DWORD ComputePacketSize(DWORD minimum, DWORD maximum, DWORD milliseconds, LONG kind) override
    {
        return AppTransfers().ComputePacketSize(minimum, maximum, milliseconds, kind);
    }
    void AddTransferSample(DWORD bytes, DWORD milliseconds) override
    {
        AppTransfers().AddTransferSample(bytes, milliseconds);
    }

    // The screens.
    void SetStatusText(int pane, const char* text, int flag) override
    {
        AppJobs().SetStatusText(pane, text, flag);
    }
    // The caller owns the result and its dialog goes with it. The concrete type matters as well,
    // because StopPrefetchTimer casts back to CAppProgress.
    std::unique_ptr<CHostProgress> MakeProgress() override
    {
        return std::make_unique<CAppProgress>();
    }
    // The static_cast is not checked at run time, so another class derived from CHostProgress must
    // not be passed in here; that would need a different way to reach the dialog. A null progress
    // is allowed and goes on as a null dialog.
    BOOL StopPrefetchTimer(BOOL wait, CHostProgress* progress) override
    {
        // Every progress the server holds was made by MakeProgress above.
        return AppLife().StopPrefetchTimer(
            wait, progress ? &static_cast<CAppProgress*>(progress)->Dialog() : nullptr);
    }
    void StartPrefetchTimer() override { AppLife().StartPrefetchTimer(); }
    void ShowRangeWarning() override { AppSessions().ShowRangeWarning(); }
    int DoModalDialog(QDialog* dialog) override { return AppDialogs().DoModalDialog(dialog); }
    BOOL SendImage(CDcvImage* image) override { return AppSessions().SendImage(image); }
    BOOL SendSeriesImages(CDcvGroup* group) override
    {
        return AppSessions().SendSeriesImages(group);
    }
    // Either reading mode is enough to block: dictation alone, transcription alone or both give
    // TRUE.
    BOOL IsModeBlocked() override
    {
        return AppModes().m_dictationMode || AppModes().m_transcriptionMode;
    }
    BOOL IsStandby() override { return AppLife().m_standbyState; }
    // The document pointer is tested first, so having no document counts as having no open studies
    // and the list is not touched.
    BOOL HasOpenStudies() override
    {
        return AppDocument().m_pStudyDoc && !AppDocument().m_pStudyDoc->GetStudies().empty();
    }
    void CloseAllStudies() override { AppMainFrames().CloseAllStudies(); }
    BOOL SetStandbyMode(BOOL enter) override { return AppLife().SetStandbyMode(enter); }
    void ShowCacheCard() override { AppLife().ShowCacheCard(); }
};

// Serves the study code in two interfaces: CStudyHost and CStudyViews. Several methods here do
// more than pass a call on, mainly where panels, reports or the current document must let go of a
// study in a certain order.
class CAppStudyHost final : public CStudyHost, public CStudyViews
{
public:
    // Both locks are lent and stay owned by the application. They are handed out unlocked by this
    // code; the caller takes and releases them.
    CMutex* ImageListLock() override { return AppLocks().m_pImageListMutex.get(); }
    CMutex* DcvImageLock() override { return AppLocks().m_pDcvImageMutex.get(); }

    // The session a study file sets up.
    void SetFrameRequestPath(const char* path) override { AppStudyDoc().SetFrameRequestPath(path); }
    void SetCompression(const char* name) override { AppStudyDoc().SetCompression(name); }
    std::string Compression() override { return AppStudyDoc().m_compression; }
    void SetViewSessionId(const char* id) override { AppStudyDoc().SetViewSessionId(id); }
    void SplitStudyUrl(LPCSTR url) override { AppSessions().SplitStudyUrl(url); }
    void SetMultiPart(const char* text) override { AppStudyDoc().SetMultiPart(text); }
    void SetThisUrl(const char* url) override { AppStudyDoc().SetThisUrl(url); }
    void SetNextUrl(const char* url) override { AppStudyDoc().SetNextUrl(url); }
    void SetPrevUrl(const char* url) override { AppStudyDoc().SetPrevUrl(url); }
    BOOL FindSessionName(LPCSTR name) override { return AppSessions().FindSessionName(name); }
    void AddSessionName(LPCSTR name) override { AppSessions().AddSessionName(name); }
    void ClearSessionNames() override { AppSessions().ClearSessionNames(); }
    void ParseServerUrl(
        LPCSTR url, std::string& scheme, std::string& host, WORD& port, std::string& path) override
    {
        AppSessions().ParseServerUrl(url, scheme, host, port, path);
    }
    BOOL ConnectToServer(DWORD connection) override
    {
        return AppSessions().ConnectToServer(connection);
    }
    BOOL CheckSessionServer(DWORD connection) override
    {
        return AppSessions().CheckSessionServer(connection);
    }
    BOOL WithoutServer() override { return AppModes().m_withoutServer; }
    BOOL GetTransferCompression(BOOL prefetch) override
    {
        return AppTransfers().GetTransferCompression(prefetch);
    }
    BOOL ThumbnailStream() override { return AppTransfers().m_thumbnailStream; }
    // Closing the program and a requested stop count alike, so a loader that polls this ends its
    // work in both cases.
    BOOL IsStopping() override { return AppModes().m_closing || AppModes().m_stopRequested; }
    // Accepts a call only on the application object's thread. Without an application object, or
    // from a worker, it returns false and the call is neither queued nor run, so the caller has to
    // deal with that case itself.
    bool RunLater(std::function<void()> call) override
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return false;
        // Queued on the event loop, never run by the private-message pumps of a wait.
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
        // True means queued, not done: the call runs after control returns to the event loop, so
        // whatever it captures must still be valid then.
        return true;
    }

    // Loading progress and the reading modes.
    void BeginLoadProgress() override { AppStudyDoc().BeginLoadProgress(); }
    void StepLoadProgress(int images) override { AppStudyDoc().StepLoadProgress(images); }
    void EndLoadProgress() override { AppStudyDoc().EndLoadProgress(); }
    int LoadingCount() override { return AppStudyDoc().m_loadingCount; }
    // Clears the two mode flags and nothing else; it asks no card to change what it shows.
    void LeaveReadingModes() override
    {
        AppModes().m_transcriptionMode = FALSE;
        AppModes().m_dictationMode = FALSE;
    }
    // The transcription flag is cleared before the cards are asked, so they already see it off
    // while they switch. It is not put back here when the call returns FALSE.
    BOOL EnterDictationMode() override
    {
        AppModes().m_transcriptionMode = FALSE;
        return AppCards().EnterDictationMode();
    }
    void SetApproveAllowed(BOOL allowed) override { AppReports().m_approveAllowed = allowed; }
    // The editor choice is stored first so that it is in place while the cards enter the mode;
    // swapping the two lines would let them work with the choice of the previous call.
    BOOL EnterTranscriptionMode(BOOL reportEditor) override
    {
        AppModes().m_reportEditor = reportEditor;
        return AppCards().EnterTranscriptionMode();
    }

    // The settings.
    int ModalityIndex(const char* modality) override
    {
        return CAppModality::ModalityIndex(modality);
    }
    void SelectModalitySettings(const char* modality) override
    {
        AppModality().SelectModalitySettings(modality);
    }
    DWORD GetModalitySettingByName(const char* modality, BOOL prefetch, DWORD connection) override
    {
        return AppSessions().GetModalitySettingByName(modality, prefetch, connection);
    }
    int GetAutoWindowPercent(const char* modality) override
    {
        return AppStudyDoc().GetAutoWindowPercent(modality);
    }
    void GetLevelRange(int modality, int* automatic, int* lower, int* upper) override
    {
        AppStudyDoc().GetLevelRange(modality, automatic, lower, upper);
    }
    BOOL NegLevel() override { return AppStudyDoc().m_negLevel; }
    BOOL CemaxKludge() override { return AppStudyDoc().m_cemaxKludge; }
    std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) override
    {
        return AppProfile().GetProfileString(section, entry, defaultValue);
    }
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) override
    {
        return AppProfile().WriteProfileString(section, entry, value);
    }
    BOOL DeleteProfileSection(LPCSTR section) override
    {
        return AppProfile().DeleteProfileSection(section);
    }
    void RegisterAttributeTag(WORD group, WORD element) override
    {
        AppStudyDoc().RegisterAttributeTag(group, element);
    }
    void ClearAttributeTags() override { AppStudyDoc().ClearAttributeTags(); }

    // The open document.
    CDicomDoc* CurrentDocument() override { return AppDocument().m_pStudyDoc; }
    void SetCurrentDocument(CDicomDoc* document) override
    {
        AppStudyDoc().SetCurrentDocument(document);
    }
    void ClearCurrentDocument() override { AppStudyDoc().ClearCurrentDocument(); }
    // Clears the pointer only if it still names this document. If document A is closed after B has
    // become current, the call for A leaves B in place. The document is not deleted here.
    void ForgetDocument(CDicomDoc* document) override
    {
        if (AppDocument().m_pStudyDoc == document)
            AppDocument().m_pStudyDoc = nullptr;
    }
    void DrainPendingLoads(BOOL stopAgain) override { AppStudyDoc().DrainPendingLoads(stopAgain); }
    void ClearFocusRecords() override { AppActive().ClearFocusRecords(); }
    void AdvanceStudyGeneration() override { AppStudyDoc().AdvanceStudyGeneration(); }
    // The flag is reset when the first reader starts, not for each one. From a count of 0, a delta
    // of 1 clears it and makes the count 1; a second delta of 1 leaves the flag alone and makes it
    // 2, and a delta of -1 never touches it.
    void ChangeStudyReadingCount(int delta) override
    {
        // The old count has to be tested before the delta is added; afterwards the first reader
        // would look like a later one and the flag of the last reading would stay.
        if (AppStudyDoc().m_studyReadingCount <= 0 && delta > 0)
            AppStudyDoc().m_profileReadWhileReading = FALSE;
        AppStudyDoc().m_studyReadingCount += delta;
    }
    void ChangeOpenedImageCount(int delta) override { AppStudyDoc().m_openedImageCount += delta; }
    // No report store means there is nothing to empty, so the call is then a no-op, as it is for
    // the two storing methods below.
    void ClearReportStore() override
    {
        if (CDicomReportStore* store = AppPlugins().GetReportStore())
            store->RemoveAll();
    }
    // A report object that cannot be read leaves the image it came with alone: the exception
    // ends here, on the loader's worker.
    void StoreSrDocument(const std::string& studyUid, DcmItem* dataset) override
    {
        if (CDicomReportStore* store = AppPlugins().GetReportStore()) {
            try {
                store->AddSrDocument(studyUid, dataset);
            } catch (const HVException&) {
            }
        }
    }
    // Follows the same rule as StoreSrDocument: an HVException is dropped and loading goes on
    // without the dictation. Exceptions of other types still pass to the caller.
    void StoreDictationDocument(const std::string& studyUid, DcmItem* dataset) override
    {
        if (CDicomReportStore* store = AppPlugins().GetReportStore()) {
            try {
                store->AddDictationDocument(studyUid, dataset);
            } catch (const HVException&) {
            }
        }
    }
    // The raw pointer carries a reference the receiver has to give back. ReleaseReport below is
    // the counterpart; a plain delete would ignore other holders of the report.
    CReport* NewReport(CDcvStudy* study) override { return new CReport(study); }
    // Cuts the report's ties to its study before giving up the study's reference. The report must
    // not be null. Others may still hold it afterwards, so it can outlive the study and must not
    // point to it any more.
    void ReleaseReport(CReport* report) override
    {
        AppReports().ForgetStudyOnReportCards(report->GetOwner());
        // A posted send result may hold the report past the study.
        if (AppReports().m_pSendingStudy == report->GetOwner())
            AppReports().m_pSendingStudy = nullptr;
        // This comes after both uses of GetOwner above, which need the owner to find the cards and
        // the pending send. Release comes last because it may destroy the report, after which no
        // member may be called.
        report->ForgetOwner();
        report->Release();
    }
    // A width or height of 0 means the zoom is left as it is. Otherwise the caller's view state is
    // itself rescaled from the given area to the report's figure size before the figure is
    // inserted, so the state is changed on return.
    BOOL InsertReportFigure(CReport* report, CImageViewState* state, int position, int width,
        int height, int x, int y) override
    {
        if (width != 0 && height != 0)
            state->RescaleZoom(
                width, height, x, y, report->GetFigureWidth(), report->GetFigureHeight());
        return report->InsertFigure(state, position, report->GetCurrentInterpretation());
    }

    // The views.
    void RefreshStudyPanels() override { AppCards().RefreshStudyPanels(); }
    void RefreshStudyPanel() override { AppStudyDoc().RefreshStudyPanel(); }
    // Brings the study panels up to date after a series was split or joined. The two main panels
    // show the source and, if given, the added group; with addAfter the added group is placed
    // after the source, without it no place is named. Further panels are always refreshed but get
    // the source only when addAfter is false, and the added group is never passed to them.
    void TellStudyPanels(CDcvGroup* source, CDcvGroup* added, bool addAfter) override
    {
        for (int i = 0; i < 2; ++i) {
            CStudyPanel* panel = AppCards().m_pStudyPanels[i];
            if (!panel)
                continue;
            // The flag is shared application state that is on only while the second main panel,
            // index 1, is filled; for index 0 it is set to FALSE. The fill must stay between this
            // line and the reset below, or later panel work would run with the flag on.
            AppStudyDoc().m_panelRebuild = i == 1 ? TRUE : FALSE;
            panel->Refresh(1, 0);
            // The source goes in before the added group, because the second call may name the
            // source as the item to follow.
            panel->AddSeriesItem(source, nullptr);
            if (added)
                panel->AddSeriesItem(added, addAfter ? source : nullptr);
            AppStudyDoc().m_panelRebuild = FALSE;
        }
        for (CStudyPanel* panel : AppCards().m_furtherStudyPanels) {
            if (!panel)
                continue;
            panel->Refresh(1, 0);
            if (!addAfter) // a join shows the joined group everywhere
                panel->AddSeriesItem(source, nullptr);
        }
    }
    void ApplyGroupColors() override { AppStudyDoc().ApplyGroupColors(); }
    void RelayoutAllFrames() override { AppFrames().RelayoutAllFrames(); }
    // Makes the panels outside the frames let go of a closing study's images and series. Each
    // panel is optional and skipped when null. The last loop runs over a copy of the page's cell
    // list, so replacing panels cannot invalidate the iteration if the list changes meanwhile;
    // passing null as the new panel leaves the cell empty.
    void ReleaseStudyViews() override
    {
        if (AppCards().m_pInfoPanel)
            AppCards().m_pInfoPanel->Reset();
        // The print card's page shows the study's images: emptied with its printer lists.
        if (AppPlugins().m_pPrintPanel)
            AppPlugins().m_pPrintPanel->Refresh();
        AppCards().RedrawThumbnails();
        for (CStudyPanel* panel : AppCards().m_furtherStudyPanels)
            if (panel)
                panel->Clear();
        // A study closing while the frames keep their panels would leave the monitor card's
        // miniatures behind.
        if (CGridPageSet* mirror = AppViewer().m_pDisplayPageSet
                ? AppViewer().m_pDisplayPageSet->GetMirrorSet()
                : nullptr)
            for (int i = 0; i < mirror->GetPageCount(); ++i)
                if (CGridPage* page = mirror->GetPage(i))
                    for (CPageCell* cell : std::vector<CPageCell*>(page->GetCells()))
                        cell->ReplaceAndDeletePanel(nullptr, FALSE);
    }
    CDcvImage* GetActiveImage() override { return AppActive().GetActiveImage(); }
    // A null panel stands for no active panel, so this goes through the same path as activating
    // one and not through a direct write of a field.
    void ClearActivePanel() override { AppActive().SetActivePanel(nullptr); }
    void RefreshActiveWindowLevel() override { AppStudyDoc().RefreshActiveWindowLevel(); }
    void InvalidateImageThumbnails(CDcvImage* image) override
    {
        AppActive().InvalidateImageThumbnails(image);
    }
    CDcvImage* CurrentImage() override { return AppActive().m_pCurrentImage; }
    int AllLocalizerLines() override { return AppStudyDoc().m_allLocalizerLines; }
    int AllHashMarks() override { return AppStudyDoc().m_allHashMarks; }
    // The dialog may not exist; then nothing is applied here.
    void ApplySpineLabelSettings() override
    {
        if (AppSettings().m_pSpineLabelDialog)
            AppSettings().m_pSpineLabelDialog->ApplyStoredSettings();
    }
    void MarkTagSettingsChanged() override { CTagSettingEnum::Instance().MarkChanged(); }
    CSpineLabelModel* NewSpineLabels() override { return new CSpineLabelModel; }
    // Counterpart of NewSpineLabels, which hands out a bare pointer. The labels are removed while
    // the model is still whole, then the model is deleted. The pointer must not be null, since it
    // is used before the delete.
    void DeleteSpineLabels(CSpineLabelModel* labels) override
    {
        labels->RemoveAll(0);
        delete labels;
    }
    // The panel goes out as an untyped const pointer, good for comparing identity; the receiver
    // cannot call it without knowing its type.
    const void* HeaderPanel(CStudyHeader* header) override { return header->GetPanel(); }
};

// Lets the server code work with reports through plain calls. Every report passed in must be
// non-null, as none is tested. HoldReport and ReleaseReport belong in pairs, one release for each
// hold, so that a report stays alive while a request uses it.
class CAppReportHost final : public CServerReportHost
{
public:
    void HoldReport(CReport* report) override { report->AddRef(); }
    // Gives back one reference and leaves the owner alone, unlike the study host's method of the
    // same name, which also detaches the report from its study.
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
    // The body is raw bytes, so its size comes back through length and must not be measured as a
    // text, which would stop at the first zero byte.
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

// The hosts are local statics, so they are built on the first call and the pointers given out stay
// valid until the program's statics are destroyed. Calling again installs the same objects.
void InstallCoreHosts()
{
    // Made on first use: the application object installs it while statics are still made.
    static CAppServerHost server;
    static CAppStudyHost study;
    static CAppReportHost reports;
    // The position decides the role: the server object fills the first three places, each time as
    // another of its interfaces, followed by the served-study model and the report host. A new
    // interface has to go in at the place its receiver expects.
    SetServerHosts({ &server, &server, &server, &ServedStudyModel(), &reports });
    // The study object likewise fills two places, as host and as views; the tile views come from
    // the viewer.
    SetStudyHosts({ &study, &study, &ViewerTileViews() });
}
