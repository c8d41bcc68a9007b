// Closing the open study: waiting for a report still being sent, stopping the loads and
// waiting until they have ended (serving only the private messages and dropping the user's
// input meanwhile), unlocking the reports and closing the document.
#include "app/MonitorInfo.h"
#include "app/ProgressDlg.h"
#include "app/QBApp.h"
#include "app/QBAppStudyCloseTrim.h"
#include "base/JobCounters.h"
#include "base/LockHolder.h"
#include "collab/CollabManager.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "plugins/PluginManager.h"
#include "report/CloseStudiesDlg.h"
#include "report/DicomReportStore.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <chrono>
#include <thread>

namespace
{

constexpr UINT kFirstPrivateMessage = 0x8000;
constexpr UINT kLastPrivateMessage = 0xFFFF;
constexpr int kReportSending = 19;
constexpr int kReportSent = 21;
constexpr int kLockRequestRunning = 16;
constexpr int kLockRequestFailed = 18;

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// Swallows the keyboard and mouse input that reaches the program while it is installed.
class CInputDropper : public QObject
{
public:
    CInputDropper()
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    ~CInputDropper() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Input goes to windows and widgets only; the events that workers post to the message
        // queue's drainer are never read on this thread.
        if ((!watched->isWidgetType() && !watched->isWindowType()) || !IsUserInput(event->type()))
            return false;
        ++g_app.m_droppedInput;
        return true;
    }
};

void StopLoads()
{
    if (g_app.m_pCacheManager)
        g_app.m_pCacheManager->StopDownloads(1);
    if (g_app.m_pProcScheduler)
        g_app.m_pProcScheduler->AbortJobs(kJobsForeground);
    if (g_app.m_pStartScheduler)
        g_app.m_pStartScheduler->AbortJobs(kJobsForeground);
}

// Sleeps in 10 ms steps, serving every message, while `busy` holds.
template <class F> void WaitServingAll(F busy)
{
    while (busy()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        g_app.PumpMessages(0, 0);
    }
}

} // namespace

LONG CAppStudyDoc::GetWaitCount()
{
    return CDicomDoc::PendingLoadCount();
}

void CQBApp::DrainPendingLoads(BOOL stopAgain)
{
    CInputDropper dropper;
    StopLoads();
    LONG shown = 0;
    bool waited = false;
    for (;;) {
        const LONG pending = GetWaitCount();
        if (pending != shown) {
            ShowWaitCount(pending);
            shown = pending;
        }
        if (pending < 1)
            break;
        waited = true;
        if (stopAgain)
            StopLoads();
        PumpMessages(kFirstPrivateMessage, kLastPrivateMessage);
        // Input that waits in the queue meanwhile is dropped, never dispatched.
        for (QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease, QEvent::ShortcutOverride,
                 QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                 QEvent::MouseMove, QEvent::Wheel })
            QCoreApplication::removePostedEvents(nullptr, type);
        // A quit asked for meanwhile stays queued for the main loop; the wait ends for it.
        if (m_exitRequested || CPrivateMessages::IsQuitPosted())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // What the window system delivered during the wait reaches the dropper now.
    if (waited && QCoreApplication::instance() && IsGuiThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int CQBApp::WaitForReportUpload(CReport* report, CProgressDlg* progress)
{
    if (!report && m_pSendingStudy)
        report = m_pSendingStudy->GetReport();
    if (!report)
        return kReportSent;
    int position = 0;
    int step = 1;
    while (report->m_uploadState.load() == kReportSending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PumpMessages(0, 0);
        if (progress) {
            progress->SetStep(DWORD(position));
            if (position + step > 100 || position + step < 0)
                step = -step;
            position += step;
        }
    }
    return report->m_uploadState.load();
}

BOOL CQBApp::CheckReportsBeforeClose()
{
    if (!m_pStudyDoc || GetServerHost().empty())
        return TRUE;
    // The card in use hands its edits to its report first.
    CReportPanel* card = m_transcriptionMode ? static_cast<CReportPanel*>(m_pTranscribePanel)
        : !m_dictationMode                   ? m_pReportPanel
                                             : nullptr;
    if (card && card->GetReport())
        card->SaveToReport(kStoreAll);
    std::vector<CCloseStudyEntry> entries;
    for (CDcvStudy* study : m_pStudyDoc->GetStudies()) {
        CReport* report = study ? study->GetReport() : nullptr;
        if (!report || study->GetStudyKey().empty())
            continue;
        report->RaiseStatusFromInterpretations();
        CCloseStudyEntry entry;
        entry.study = study;
        const bool locked = report->GetLockState() == "locked";
        if (!HasStudyServer(study)) {
            // No server takes this report: its file here is its only copy, so nothing is sent,
            // no status is set, and the file is never offered for deleting.
            if (report->GetUnsentChanged() != 0 && report->GetUnsavedChanged() != 0) {
                entry.canSaveLocal = 1;
                entries.push_back(entry);
            }
            continue;
        }
        // Nothing to send: a locally saved report may go. Something to send: without the lock
        // it can only be saved locally; with it, sent when not saved yet.
        if (report->GetUnsentChanged() == 0) {
            if (HasLocalReport(study))
                entry.hasLocalFile = entry.canDeleteLocal = 1;
        } else if (!locked) {
            entry.canSaveLocal = 1;
        } else if (report->GetUnsavedChanged() != 0) {
            entry.send = entry.canSend = 1;
        }
        if (locked) {
            const int proposed = report->GetProposedStatus();
            if (proposed > report->GetStatusCode()) {
                entry.setStatus = entry.canSetStatus = 1;
                entry.proposedStatus = proposed;
            }
        }
        // A new status goes out alone only when nothing else waits to be sent.
        entry.sendIndependent = (report->GetUnsentChanged() & ~kChangedState) == 0 ? 1 : 0;
        if (entry.canDeleteLocal || entry.canSaveLocal || entry.canSend || entry.canSetStatus)
            entries.push_back(entry);
    }
    if (entries.empty())
        return TRUE;
    CCloseStudiesDlg dialog(&entries);
    const int result = DoModalDialog(&dialog);
    if (result == kCloseIgnoreChanges)
        return TRUE;
    if (result != IDOK)
        return FALSE;
    return ApplyCloseChoices(entries);
}

BOOL CQBApp::ApplyCloseChoices(std::vector<CCloseStudyEntry>& entries)
{
    for (CCloseStudyEntry& entry : entries) {
        CDcvStudy* study = entry.study;
        CReport* report = study ? study->GetReport() : nullptr;
        // A study past the rows the dialog shows keeps the choices it was offered with.
        if (!report)
            continue;
        if (entry.deleteLocal && entry.canDeleteLocal)
            DeleteLocalReport(study);
        if (entry.saveLocal && entry.canSaveLocal && !SaveReportLocally(study))
            return FALSE;
        const bool setStatus = entry.setStatus && entry.canSetStatus;
        if (setStatus) {
            report->SetStatus(entry.proposedStatus);
            report->SetChanged(kChangedState, kChangedState);
        }
        if (setStatus || (entry.send && entry.canSend)) {
            SendReport(study, FALSE, entry.send ? FALSE : TRUE, 500);
            if (WaitForReportUpload(report, nullptr) == kReportSent)
                continue;
        }
        // A report that only this computer keeps was offered for saving in its row: the choice
        // made there stands.
        const bool decidedInRow = entry.canSaveLocal && !HasStudyServer(study);
        if (!decidedInRow && report->GetUnsentChanged() != 0
            && report->GetUnsavedChanged() != 0) {
            const int answer = MessageBoxOwned(nullptr,
                "The report of this study has been changed\nSave it locally?", study->GetTitle(),
                MB_ICONQUESTION | MB_YESNOCANCEL);
            if (answer == IDCANCEL || (answer == IDYES && !SaveReportLocally(study)))
                return FALSE;
        }
    }
    return TRUE;
}

void CQBApp::SendLockCommand(CDcvStudy* study, LPCSTR command)
{
    StartLockStudy(study, command);
}

void CQBApp::UnlockStudyReports()
{
    if (!m_pStudyDoc || GetServerHost().empty())
        return;
    for (CDcvStudy* study : m_pStudyDoc->GetStudies()) {
        if (!study || study->GetStudyKey().empty())
            continue;
        WaitServingAll([study] { return study->m_lockRequestState.load() == kLockRequestRunning; });
        CReport* report = study->GetReport();
        if (!report || report->GetLockState() != "locked")
            continue;
        SendLockCommand(study, "Unlock");
        WaitServingAll([study] { return study->m_lockRequestState.load() == kLockRequestRunning; });
        if (study->m_lockRequestState.load() == kLockRequestFailed)
            report->SetLockState(nullptr, "failed ", 0);
    }
}

BOOL CQBApp::CloseStudy(BOOL force)
{
    if (m_closingStudies.fetch_add(1) > 0) {
        --m_closingStudies;
        return FALSE;
    }
    CloseOpenDialogs();
    ResetSavedLayout();
    if (m_pCacheManager)
        m_pCacheManager->ClearNameList(0);
    if (m_pReportStore)
        m_pReportStore->RemoveAll();
    if (m_pStudyDoc) {
        if (m_pSendingStudy) {
            const char* what = m_templateUpload ? "Report template"
                : m_pSendingStudy->GetReport()
                    && (m_pSendingStudy->GetReport()->m_uploadState.load() & 0x10)
                ? "Dictation"
                : "Report";
            const std::string text = std::string(what) + " is still being sent. Please wait.";
            CProgressDlg progress;
            const BOOL shown = progress.Create(text, 100);
            if (shown)
                progress.ShowCentered();
            WaitForReportUpload(nullptr, shown ? &progress : nullptr);
        }
        if ((m_pPluginManager && !m_pPluginManager->MayCloseStudies())
            || (!force && !CheckReportsBeforeClose())) {
            m_closingStudies = 0;
            return FALSE;
        }
    }
    // Peers hear of the close once nothing here can refuse it any more.
    if (CCollabManager* collab = GetCollabManager())
        collab->NotifyStudiesClosing();
    if (m_pStudyDoc) {
        m_pStudyDoc->MarkClosing();
        HoldCursor();
        // Nothing of the study may stay hot or dragged: its panels are about to go.
        EndHotCursorAndOwner();
        AdvanceStudyGeneration();
        if (m_hideFrames)
            HideFramesForClose();
        ++m_busyCount;
        const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        if (widgets)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        if (m_pMasterFrame)
            m_pMasterFrame->CancelLoadProgress();
        DrainPendingLoads(TRUE);
        UnlockStudyReports();
        SetActivePanel(nullptr);
        // The views let go of the images before the document drops its studies.
        ClearAllViews();
        // So do the dictation bars of the studies.
        UpdateAudioForStudy();
        if (m_pStudyDoc)
            m_pStudyDoc->OnCloseDocument();
        // With no study open, the buffers kept for its reads, the tile blocks beyond the
        // pool's reserve and the heaps' free pages would only raise the next study's peak.
        // Giving them back takes milliseconds that grow with the study, and makes reads fault
        // their pages in again: not on this thread, and not while a next study opens or loads,
        // which would pay for both (its tiles reuse the blocks meanwhile). The pixel blocks
        // kept for the next study's images go only once the workstation stays idle a while:
        // the next study most often follows at once.
        CIdleMemoryTrim::Application().Request();
        CIdleMemoryTrim::ApplicationIdle().Request(CIdleMemoryTrim::AfterClose());
        if (m_pCacheManager)
            m_pCacheManager->ResumeDownloads();
        RefreshViews(0x30F);
        if (widgets)
            QApplication::restoreOverrideCursor();
        --m_busyCount;
        ReleaseCursor();
    }
    m_studyClosed = TRUE;
    m_closingStudies = 0;
    return TRUE;
}

void CQBApp::AdvanceStudyGeneration()
{
    CAppLockHolder lock(m_pPumpMessageDataMutex);
    ++m_studyGeneration; // 16 bits: wraps at 65536
    m_loadingCount = 0;
    // A study's session may have lowered the transfer settings in force; the next one starts
    // from the stored ones, and from its own server address.
    CopyTransferTables();
    SplitStudyUrl(nullptr);
}

void CQBApp::HideFramesForClose()
{
    HideAllCards();
    for (const auto& info : m_monitorInfos) {
        if (info && info->m_pFrame) {
            info->m_pFrame->HideAllBars();
            info->m_pFrame->hide();
        }
    }
}
