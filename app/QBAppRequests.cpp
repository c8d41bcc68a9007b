// The application's side of the upload jobs, the lock answers and the report templates: what
// starts them and what the standby window hands back on the user-interface thread.
#include "app/LockResult.h"
#include "app/ReportAnswer.h"
#include "app/QBApp.h"

#include "base/JobCounters.h"
#include "base/TextCompare.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/LockStudyRequest.h"
#include "data/PutDicomFileRequest.h"
#include "platform/PrivateMessages.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "report/ReportTemplatesDlg.h"
#include "server/AnswerHeaders.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/ReportRequest.h"
#include "server/StudyLockDlg.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

// Gives null while there is no cache manager, so callers have to test the result before they use
// it.
CJobScheduler* CacheScheduler()
{
    return g_app.m_pCacheManager ? g_app.m_pCacheManager->GetScheduler() : nullptr;
}

// Hands the job to "CacheScheduler"; without one (the program ends) it is dropped unrun.
void QueueOnCacheScheduler(CScheduledJob* job)
{
    if (CJobScheduler* scheduler = CacheScheduler()) {
        scheduler->AddJob(job);
        return;
    }
    // No scheduler takes the job on this path, so it ends here. The pointer is dead once the
    // function returns, and callers must not touch a job they have handed over.
    job->Discard();
    delete job;
}

// Cuts white space from both ends, and a line of blanks gives an empty string. "  ab \r" has its
// first kept character at 2 and its last at 3, so two characters are copied. The carriage return
// matters because OnTemplateAnswer splits its text at the line feed alone.
std::string TrimmedLine(const std::string& line)
{
    const char* blank = " \t\r\n\v\f";
    const size_t from = line.find_first_not_of(blank);
    if (from == std::string::npos)
        return {};
    return line.substr(from, line.find_last_not_of(blank) - from + 1);
}

} // namespace

// ---- Viewer-made images ----

void CQBApp::OnImageSent(CDcvImage* image, BOOL success)
{
    // An answer counts only for an image still waiting in m_sendList. For another image neither
    // the lists nor the status text change.
    auto pending = std::find(m_sendList.begin(), m_sendList.end(), image);
    if (pending == m_sendList.end())
        return;
    m_sendList.erase(pending);
    if (success && image) {
        // A failed send keeps the image unsent, so it can be sent again.
        if (image->m_creationSendState == 2)
            image->m_creationSendState = 0;
        // The removal erases the entry in m_viewerImages and leaves the image itself alone, so its
        // UID can still be read on the next line.
        RemoveInsertedImage(image); // an image is listed once
        m_sentUids.push_back(image->GetSopInstanceUid());
    }
    // The pending mark and the status text change only when the last waiting image has been
    // answered. Until then the earlier text stays.
    if (m_sendList.empty()) {
        m_sendPending = FALSE;
        SetStatusText(0, success ? "Dicom files sent" : "", 0);
    }
}

// ---- Study locks ----

BOOL CQBApp::HasStudyServer(CDcvStudy* study)
{
    // StartLockStudy and SendReport both pass through this test. It needs a signed-on server as
    // well as a study whose scheme is http or https, compared in lower case.
    if (!study || GetServerHost().empty())
        return FALSE;
    // Opened from files, the study came from no server: the one signed on holds other studies.
    const std::string scheme = study->GetScheme();
    return scheme == "http" || scheme == "https" ? TRUE : FALSE;
}

// TRUE means that the request was handed on, not that the lock is held. Until an answer sets
// m_lockRequestFlag to 2, the lock checks at the end of the file treat the study as unanswered.
BOOL CQBApp::StartLockStudy(CDcvStudy* study, LPCSTR operation)
{
    if (!HasStudyServer(study))
        return FALSE;
    // The pending study and its request state are set before the job is handed over, so they are
    // in place whenever it runs.
    m_pPendingLockStudy = study;
    study->m_lockRequestState = 16;
    QueueOnCacheScheduler(new CLockStudyRequest(study, operation));
    return TRUE;
}

namespace
{

// Finds a study by its key, ignoring case, and returns the first match. Null means that no open
// study has this key, for example because it was closed while the request was under way; the
// callers then drop the answer.
CDcvStudy* FindOpenStudy(CDicomDoc* document, const std::string& key)
{
    if (!document)
        return nullptr;
    for (CDcvStudy* study : document->GetStudies())
        if (study && EqualsNoCase(study->GetStudyKey(), key))
            return study;
    return nullptr;
}

} // namespace

void CQBApp::OnStudyLocked(const std::string& key)
{
    CDcvStudy* study = FindOpenStudy(m_pStudyDoc, key);
    if (!study)
        return;
    if (CReport* report = study->GetReport())
        report->SetLockState(nullptr, "locked", 0);
    // The study's own spelling of the key is stored, because the lookup ignores case and the
    // answer may spell it differently.
    m_lockedStudies.push_back(study->GetStudyKey());
    // The card that shows the study becomes editable at once.
    if (study == m_pReportStudy)
        UpdateReportPanels(0, 1, 0);
}

void CQBApp::OnStudyLockAnswer(const CStudyLockAnswer& answer)
{
    CDcvStudy* study = FindOpenStudy(m_pStudyDoc, answer.studyKey);
    if (!study || !study->GetReport())
        return;
    // The number is read at this moment, so the generation test in OnStudyLockResult accepts the
    // result: the study was just found in the document now open.
    auto* result = new CLockResult(
        m_studyGeneration.load(), study->GetReport(), answer.lockWord == "locked" ? TRUE : FALSE);
    // Marks the lock as expressly requested. This makes OnStudyLockResult explain a refusal, using
    // the server's own word stored on the next line, or confirm a granted lock in the status bar.
    result->m_asked = TRUE;
    result->m_lockWord = answer.lockWord;
    OnStudyLockResult(result, TRUE, FALSE);
}

// Takes ownership of the result and frees it on every return path. It marks the study as answered,
// refreshes the cards if the document is still the same one, and then tells the user how the
// request ended. A result whose report no longer has a study is dropped without a message.
void CQBApp::OnStudyLockResult(CLockResult* result, BOOL, BOOL quiet)
{
    std::unique_ptr<CLockResult> owned(result);
    CReport* report = result ? result->m_report : nullptr;
    CDcvStudy* study = report ? report->GetOwner() : nullptr;
    if (!study)
        return;
    // The value 2 is what IsLockAnswered tests. From here on the editability checks go by the real
    // lock word instead of their permissive default, so it has to be set before the cards are
    // refreshed.
    study->m_lockRequestFlag = 2;
    if (CCollabManager* collab = GetCollabManager())
        collab->GetReportChannel()->SendReportData(report);
    // A result numbered 4 that arrives when the generation is already 5 belongs to an earlier
    // document: it refreshes no card and raises none of the lock messages below.
    if (m_pStudyDoc && result->m_documentNumber == m_studyGeneration.load()) {
        // The lock answer brings no text of the server's: words typed and not yet sent are
        // still the card's, and stay to be sent.
        if (report->GetUnsentChanged() == 0)
            report->SetChanged(0, 127);
        else
            report->SetUnsavedChanged(127);
        report->m_loadedLocally = FALSE;
        RefreshReport(report);
        // The typist's card is ready for typing at the end of the current text.
        if (m_transcriptionMode && m_pTranscribePanel) {
            m_pTranscribePanel->RefreshCard();
            m_pTranscribePanel->UpdateTranscriptionBarButtons();
            m_pTranscribePanel->FocusCurrentInterpretation();
        }
        // The word comes from the report, where OnReportAnswer or OnStudyLocked put it. The word
        // inside the result serves only to explain a refusal.
        const std::string word = report->GetLockState();
        if (word != "locked" && !quiet) {
            // Tests for a prefix, including the blank. The owner follows it, as in "failed desk2",
            // the form that OnReportAnswer builds.
            if (word.rfind("failed ", 0) == 0) {
                std::string owner;
                std::string age;
                FormatLockOwnerAndAge(word, report->GetLockAge(), owner, age);
                std::string patient = study->GetPatientNames();
                if (patient.empty())
                    patient = "[name not available]";
                CStudyLockDlg dialog(
                    "Locked study", "The study of " + patient, "has been locked by " + owner, age);
                if (DoModalDialog(&dialog) == IDOK) {
                    // The lock is asked for, not taken: the report stays read-only until
                    // the server grants it (the granted lock marks the report "locked").
                    StartLockStudy(study, "Lock");
                }
            } else if (word == "interrupted") {
                MessageBoxOwned(
                    nullptr, "Master server unavailable", "Lock error", MB_ICONHAND);
            } else if (result->m_asked) {
                // Reached for the remaining words, and only when the lock was expressly requested.
                // Otherwise the refusal passes without a message.
                TellLockRefused(result->m_lockWord);
            }
        } else if (word == "locked" && result->m_asked) {
            SetStatusText(0, "Report locked", 0);
        }
    }
    // Stands outside the generation test, so the search for a local file depends on the result's
    // own flag and not on the document number.
    if (result->m_checkLocalReport && HasLocalReport(study)) {
        study->m_localReportFound = TRUE;
        MessageBoxOwned(nullptr,
            "Locally saved report file found.\nYou can load it on the report panel.",
            study->GetTitle(), MB_ICONEXCLAMATION);
    }
}

void CQBApp::TellLockRefused(const std::string& word)
{
    // The report stays read-only: say why, whatever the server answered.
    if (word == "norights") {
        // The numbers passed here index the texts in ShowReportChangeError and agree with
        // GetReportLockState, where "norights" is 4 and "uneditable" is 3.
        ShowReportChangeError(4);
    } else if (word == "uneditable") {
        ShowReportChangeError(3);
    } else if (word.empty()) {
        MessageBoxOwned(nullptr,
            "The report lock could not be requested:\nthe server gave no answer.", "Lock error",
            MB_ICONHAND);
    } else {
        MessageBoxOwned(nullptr, "The server refused the report lock (" + word + ").",
            "Lock error", MB_ICONHAND);
    }
}

// ---- Report uploads ----

BOOL CQBApp::CheckServerReady(BOOL show)
{
    // The first problem found is the one reported, and a missing server comes before a running
    // upload. With "show" off the answer is the same but no message appears.
    const char* problem = nullptr;
    if (GetServerHost().empty())
        problem = "Server not found   ";
    else if (m_pSendingStudy)
        problem = m_templateUpload ? "Report template sending in progress"
                                   : "Report sending in progress";
    if (!problem)
        return TRUE;
    if (show)
        MessageBoxOwned(nullptr, problem, "", MB_ICONHAND);
    return FALSE;
}

// Blocks until the running upload has been answered. m_pSendingStudy is cleared by
// OnReportSendResult and OnReportTemplateSent, which are delivered on the user-interface thread,
// so the loop must pump the private messages itself; without that it would wait for a handler that
// cannot run.
void CQBApp::WaitForReportUpload()
{
    while (m_pSendingStudy) {
        CPrivateMessages::Pump();
        // Tested again because the pump may just have delivered the answer; the last pause of 10
        // ms is then skipped.
        if (m_pSendingStudy)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CQBApp::SendReport(CDcvStudy* study, BOOL saveOnFailure, BOOL stateOnly, LONG priority)
{
    if (GetServerHost().empty() || !study || !study->GetReport())
        return;
    // The server signed on holds other studies: this report would land among them.
    if (!HasStudyServer(study)) {
        MessageBoxOwned(nullptr, kNoServerText, "Send report", MB_ICONHAND);
        return;
    }
    // The wait must come before the fields below are set. The handler of the previous upload
    // clears m_pSendingStudy and m_templateUpload, and would wipe the values of this one.
    WaitForReportUpload();
    m_templateUpload = FALSE;
    m_pSendingStudy = study;
    SetStatusText(0, "Report sending in progress", 0);
    CReport* report = study->GetReport();
    report->m_uploadState = 19;
    // Kept until the answer comes: OnReportSendResult reads it to decide whether to offer a local
    // copy after a failure.
    m_saveOnFailure = saveOnFailure;
    QueueOnCacheScheduler(new CReportRequest(
        report, m_closeAfterSend.load(), stateOnly, CReportRequest::kReport, nullptr, priority));
}

void CQBApp::SendReportTemplate(LPCSTR text, LPCSTR name)
{
    CDcvStudy* study = m_pReportStudy;
    if (GetServerHost().empty() || !text || !*text || !study || !study->GetReport())
        return;
    WaitForReportUpload();
    // Selects the wording in CheckServerReady, which otherwise could not tell a template upload
    // from a report upload, since both set m_pSendingStudy.
    m_templateUpload = TRUE;
    m_pSendingStudy = study;
    SetStatusText(0, "Report template sending in progress", 0);
    study->GetReport()->m_uploadState = 19;
    // A template has no local copy to fall back on, so the flag of an earlier report upload is
    // cleared.
    m_saveOnFailure = FALSE;
    QueueOnCacheScheduler(new CReportRequest(study->GetReport(), FALSE, FALSE,
        CReportRequest::kSaveTemplate, name, kReportUploadPriority, text));
}

void CQBApp::DeleteReportTemplate(LPCSTR name, LPCSTR)
{
    if (GetServerHost().empty() || !name || !*name || !m_pReportStudy)
        return;
    SetStatusText(0, "Report template delete", 0);
    m_saveOnFailure = FALSE;
    // The request carries no report, only the template's name. m_pSendingStudy stays untouched, so
    // WaitForReportUpload does not wait for a deletion.
    QueueOnCacheScheduler(new CReportRequest(
        nullptr, FALSE, FALSE, CReportRequest::kDeleteTemplate, name, kReportUploadPriority));
}

void CQBApp::OnReportSendResult(CDcvStudy* study, BOOL success)
{
    // Cleared first, which ends the loop in WaitForReportUpload and lets CheckServerReady pass
    // while the questions below are open.
    m_pSendingStudy = nullptr;
    m_templateUpload = FALSE;
    CReport* report = study ? study->GetReport() : nullptr;
    if (success && report)
        report->SetLocalChanged(0);
    SetStatusText(0, success ? "Report sent" : "", 0);
    if (!study)
        return;
    // The card of the sent study takes the report's new states and numbering.
    for (CReportPanel* panel : { m_pReportPanel, static_cast<CReportPanel*>(m_pTranscribePanel) })
        if (panel && panel->ActsInRole() && panel->GetStudy() == study)
            panel->ReloadFromReport();
    // After a successful send, a local file that holds unsent work is deleted only with the user's
    // consent. A local file without unsent work is deleted without a question.
    if (success) {
        if (HasUnsentLocalReport(study)) {
            if (MessageBoxOwned(nullptr,
                    "The report is sent to the server.\nLocally saved report file found on your "
                    "hard disk.\nDelete it?",
                    study->GetTitle(), MB_YESNO | MB_ICONQUESTION)
                == IDYES)
                DeleteLocalReport(study);
        } else if (HasLocalReport(study)) {
            DeleteLocalReport(study);
        }
    } else if (m_closingStudies.load() > 0 && m_saveOnFailure) {
        // Asked only while studies are closing and the sender wanted a copy on failure. Answering
        // No also deletes an existing local file, unless that file holds unsent work.
        if (MessageBoxOwned(nullptr,
                "The report couldn't be sent to the server.\nDo you want to save it locally to "
                "the hard disk?",
                study->GetTitle(), MB_YESNO | MB_ICONQUESTION)
            == IDYES)
            SaveReportLocally(study);
        else if (!HasUnsentLocalReport(study))
            DeleteLocalReport(study);
    }
}

void CQBApp::OnReportTemplateSent(BOOL success)
{
    m_pSendingStudy = nullptr;
    m_templateUpload = FALSE;
    SetStatusText(0, success ? "Report template sent" : "", 0);
}

void CQBApp::OnReportTemplateDeleted(BOOL success)
{
    // m_pSendingStudy is left alone because DeleteReportTemplate does not set it; an upload
    // running at the same time keeps its mark.
    SetStatusText(0, success ? "Report template deleted" : "", 0);
}

// ---- Report templates ----

void CQBApp::AddTemplateName(LPCSTR name)
{
    if (!name || !*name)
        return;
    // The search and the append share one lock, so two threads adding the same name cannot both
    // find it missing. Names that differ in case count as different.
    std::lock_guard lock(m_templateNamesMutex);
    if (std::find(m_templateNames.begin(), m_templateNames.end(), name) == m_templateNames.end())
        m_templateNames.emplace_back(name);
}

void CQBApp::RemoveTemplateName(LPCSTR name)
{
    if (!name)
        return;
    std::lock_guard lock(m_templateNamesMutex);
    m_templateNames.erase(
        std::remove(m_templateNames.begin(), m_templateNames.end(), name), m_templateNames.end());
}

// Returns a copy made under the lock, so the caller can walk through it while other threads add or
// remove names.
std::vector<std::string> CQBApp::GetTemplateNames()
{
    std::lock_guard lock(m_templateNamesMutex);
    return m_templateNames;
}

// Kind 1 brings a list of template names, one to a line; kind 2 brings the content of one template
// for the report now shown.
void CQBApp::OnTemplateAnswer(int kind, const std::string& text)
{
    if (kind == 1) {
        size_t from = 0;
        // The test includes the end of the text so that a last line without a line feed is read
        // too. For "A\nB" the lines start at 0 and 2; the next start is 4, beyond the size of 3,
        // and the loop ends.
        while (from <= text.size()) {
            size_t end = text.find('\n', from);
            if (end == std::string::npos)
                end = text.size();
            const std::string name = TrimmedLine(text.substr(from, end - from));
            if (!name.empty())
                AddTemplateName(name.c_str());
            from = end + 1;
        }
    } else if (kind == 2 && m_pReportStudy && m_pReportStudy->GetReport()) {
        CReport* report = m_pReportStudy->GetReport();
        report->ParseStatusAnswer(text);
        // The card that shows the report takes the template's texts into its editors.
        for (CReportPanel* panel :
            { m_pReportPanel, static_cast<CReportPanel*>(m_pTranscribePanel) })
            if (panel && panel->ActsInRole() && panel->GetReport() == report)
                panel->ReloadEditors();
    }
}

void CQBApp::OnReportAnswer(CReportAnswer* answer)
{
    std::unique_ptr<CReportAnswer> owned(answer);
    if (!answer || !answer->m_report)
        return;
    CReport* report = answer->m_report;
    std::string word = answer->m_lockWord;
    // "failed" has six characters, seven with a blank, so a word this short names no owner. The
    // owner from the answer is then appended, giving "failed desk2", which OnStudyLockResult takes
    // apart. A longer word is kept as it came.
    if (word.rfind("failed", 0) == 0 && word.size() <= 7)
        word = "failed " + answer->m_owner;
    report->SetLockState(answer->m_lockId.c_str(), word, answer->m_lockValue);
    // A report whose study closed meanwhile is held by the answer alone: nothing shows it.
    if (!report->GetOwner())
        return;
    report->ParseServerReport(answer->m_text.c_str(), FALSE);
    UpdateReportPanels(1, 1, 1);
}

std::string CQBApp::ChooseReportTemplate(int list, int mode)
{
    CReportTemplatesDlg dialog;
    // A nonzero "list" picks the shared names, copied under their lock; zero picks the local ones.
    // The vector outlives the dialog, which receives its address.
    const std::vector<std::string> names = list ? GetTemplateNames() : m_localTemplateNames;
    dialog.SetList(&names, mode ? TRUE : FALSE);
    if (DoModalDialog(&dialog) != IDOK)
        return std::string();
    return dialog.GetChosenName();
}

// ---- Report lock checks ----

BOOL CQBApp::IsLockAnswered(CDcvStudy* study) const
{
    return study && study->m_lockRequestFlag == 2;
}

// Returns 0 when nothing forbids a change, which includes a study whose lock is not yet answered.
// The other values are the codes that ShowReportChangeError turns into texts.
int CQBApp::GetReportLockState(CDcvStudy* study) const
{
    if (!study || !IsLockAnswered(study) || !study->GetReport())
        return 0;
    CReport* report = study->GetReport();
    const std::string word = report->GetLockState();
    // With "timeout" the report is judged like a locked one: the current interpretation decides
    // between 0 and 1.
    if (word == "locked" || word == "timeout")
        return report->IsInterpretationEditable(report->GetCurrentInterpretation()) ? 0 : 1;
    if (word == "uneditable")
        return 3;
    if (word == "norights")
        return 4;
    if (word == "interrupted")
        return 5;
    // Takes in the remaining words, "failed desk2" and an empty one among them; the text for 2
    // speaks of an unlocked report.
    return 2;
}

// Until the lock is answered this says TRUE. Afterwards only "locked" counts, so "timeout" gives
// FALSE here although GetReportLockState may still return 0 for it.
BOOL CQBApp::HasReportLock(CDcvStudy* study) const
{
    if (!study)
        return FALSE;
    if (!IsLockAnswered(study))
        return TRUE;
    return study->GetReport() && study->GetReport()->GetLockState() == "locked";
}

BOOL CQBApp::IsReportEditable(CDcvStudy* study) const
{
    CReport* report = study ? study->GetReport() : nullptr;
    return IsInterpretationEditableFor(study, report ? report->GetCurrentInterpretation() : 0);
}

// An unanswered lock permits editing; after the answer the report decides for the given
// interpretation.
BOOL CQBApp::IsInterpretationEditableFor(CDcvStudy* study, int interpretation) const
{
    if (!study)
        return FALSE;
    if (!IsLockAnswered(study))
        return TRUE;
    return study->GetReport() && study->GetReport()->IsInterpretationEditable(interpretation);
}

void CQBApp::ShowReportChangeError(int code)
{
    // The position in the table is the code, so the order must stay in step with
    // GetReportLockState. Slot 0 is a placeholder that the range test keeps from being shown.
    static const char* const kTexts[] = { nullptr, "Cannot change an approved report",
        "Cannot change an unlocked report", "Cannot change an archived report",
        "You have no right to change the report\n(or this report may have been archived)",
        "Master server unavailable" };
    if (code < 1 || code > 5)
        return;
    MessageBoxOwned(nullptr, kTexts[code], code == 5 ? "Lock error" : "", MB_ICONHAND);
}
