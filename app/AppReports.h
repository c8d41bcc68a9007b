// Reports: the report cards, locks and uploads, local report files, placement and dictation.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CAudioController;
class CDcvImage;
class CDcvStudy;
class CImageViewState;
class CJoystick;
class CProgressDlg;
class CReport;
class QMenuBar;

class CAppReports
{
public:
    // A closing study: the report cards let go of it and of its report.
    virtual void ForgetStudyOnReportCards(const CDcvStudy* study) = 0;
    // A report comes back from its texts: dictation files re-stored, figures rebuilt; the
    // report cards follow when it is the one they show.
    virtual void RefreshReport(CReport* report) = 0;
    virtual void RefreshAllReports() = 0;
    // The report card tells every main frame's report bar its chosen state, and the current
    // interpretation with its confirmed state.
    void SetReportBarsChoice(int choice) { SetReportValue(choice); }
    void SetReportBarsState(int interpretation, int state)
    {
        SetReportValues(interpretation, state);
    }
    // The study (by default the report card's) asks for its lock again, whose answer reloads
    // the report.
    virtual void ReloadPanelReport(CDcvStudy* study = nullptr) = 0;
    // The report frames' "&Format" popup, inserted into their menu bar (the transcription
    // frame appends "&Formatting tools" to its second popup instead of inserting it).
    virtual void AppendFormatMenu(QMenuBar* menu, BOOL append) = 0;
    // The report frames' record commands need it; the dictation card's do not.
    BOOL m_dictationPermitted = TRUE;
    // A template name from the user: list 1 the server's, 0 the local ones; mode 1 names a new
    // one. Empty when cancelled.
    virtual std::string ChooseReportTemplate(int list, int mode) = 0;
    // Cleared for a study opened only to edit its report: "Final" stays out of reach.
    BOOL m_approveAllowed = TRUE;
    // The report card's converters; without the card the text comes back unchanged.
    virtual std::string ReportRtfToPlainText(const std::string& text) const = 0;
    virtual std::string ReportHtmlToPlainText(const std::string& text) const = 0;
    // The report card's HTML of a text, its plain text into plain; without the card the text
    // comes back and plain is left as it was.
    virtual std::string ReportConvertText(const std::string& text, std::string* plain) const = 0;
    // The rich text of report HTML from the server; without the card the HTML comes back.
    virtual std::string ReportHtmlToText(const std::string& html) const = 0;
    // The plain text of a rich text, under "RtfConverter"; without the card the text comes back.
    virtual std::string ReportTextToHtml(const std::string& text) const = 0;
    // A figure that left its report: the report and transcription cards drop its items and
    // the state goes.
    virtual void AttachReportToCards(CImageViewState* figure) = 0;
    virtual void RequestTemplateList() = 0;
    // Uploads, lock answers, templates and the prefetch room (app/QBAppRequests.cpp). The
    // report forms, panels and local report files come with reporting.
    virtual void OnImageSent(CDcvImage* image, BOOL success) = 0; // 0xA014
    std::vector<std::string> m_sentUids; // SOP Instance UIDs of the images sent
    std::atomic<LONG> m_profileRequestState = 0; // 28 sending, 29 failed, 30 sent
    std::atomic<CDcvStudy*> m_pPendingLockStudy = nullptr;
    virtual BOOL StartLockStudy(CDcvStudy* study, LPCSTR operation) = 0;
    // What the user is told of a study that no server holds.
    static constexpr const char* kNoServerText
        = "Opened from files, the study has no server: its report is kept on this computer "
          "(Report > Save to hard disk, Restore saved report)";
    // True when the study came from the server signed on (its report's lock, sending).
    virtual BOOL HasStudyServer(CDcvStudy* study) = 0;
    std::atomic<BOOL> m_closeAfterSend = FALSE; // the study closes once its report is sent
    CDcvStudy* m_pSendingStudy = nullptr; // whose report or template is being sent
    BOOL m_templateUpload = FALSE;
    BOOL m_saveOnFailure = FALSE;
    CDcvStudy* m_pReportStudy = nullptr; // the study the report panel shows
    virtual BOOL CheckServerReady(BOOL show) = 0;
    virtual void SendReport(CDcvStudy* study, BOOL saveOnFailure, BOOL stateOnly, LONG priority)
        = 0;
    virtual void SendReportTemplate(LPCSTR text, LPCSTR name) = 0;
    virtual void DeleteReportTemplate(LPCSTR name, LPCSTR text) = 0;
    virtual void WaitForReportUpload() = 0;
    virtual int WaitForReportUpload(CReport* report, CProgressDlg* progress) = 0;
    virtual void AddTemplateName(LPCSTR name) = 0; // any thread
    virtual void RemoveTemplateName(LPCSTR name) = 0;
    virtual std::vector<std::string> GetTemplateNames() = 0;
    virtual void RequestTemplate(LPCSTR name) = 0;
    virtual void OnTemplateAnswer(int kind, const std::string& text) = 0; // 0xA017
    virtual BOOL IsLockAnswered(CDcvStudy* study) const = 0;
    virtual int GetReportLockState(CDcvStudy* study) const = 0;
    virtual BOOL HasReportLock(CDcvStudy* study) const = 0;
    virtual BOOL IsReportEditable(CDcvStudy* study) const = 0;
    virtual BOOL IsInterpretationEditableFor(CDcvStudy* study, int interpretation) const = 0;
    virtual void ShowReportChangeError(int code) = 0;
    // Local report, dictation and template files in "QBData" of the user's data folder
    // (app/QBAppLocalReports.cpp). A study key or template name that cannot stand as a file
    // name gives an empty path: no file.
    virtual std::string GetLocalDataFolder() const = 0;
    // The spell checker's lexicons: "Spellex" in the user's data folder.
    virtual std::string GetSpellexFolder() const = 0;
    virtual BOOL CreateLocalDataFolder() = 0;
    virtual std::string GetLocalReportPath(CDcvStudy* study) const = 0;
    virtual std::string GetLocalSoundPath(CDcvStudy* study, int index) const = 0;
    virtual std::string GetTemplatePath(const std::string& name) const = 0;
    virtual BOOL HasLocalReport(CDcvStudy* study) = 0;
    virtual BOOL HasUnsentLocalReport(CDcvStudy* study) = 0;
    virtual BOOL SaveReportLocally(CDcvStudy* study) = 0;
    virtual BOOL RestoreLocalReport(CDcvStudy* study) = 0;
    virtual BOOL DeleteLocalReport(CDcvStudy* study) = 0;
    virtual BOOL SaveReportTemplate(const std::string& name) = 0;
    virtual BOOL LoadReportTemplate(const std::string& name) = 0;
    // Writes beside the path and renames, so that a failed write leaves no cut file.
    virtual BOOL WriteReportFile(
        CReport* report, const std::string& path, int soundMode, BOOL single)
        = 0;
    virtual BOOL ReadReportFile(const std::string& path, CReport* report) = 0;
    std::vector<std::string> m_localTemplateNames;
    virtual std::string GetProposedReportStates() const = 0;
    virtual void ResetCacheCounter(int which) = 0;
    virtual void MeasureCacheCounter(int which) = 0;
    std::mutex m_templateNamesMutex;
    std::vector<std::string> m_templateNames;
    virtual void CloseActiveCardFrame() = 0;
    virtual void ToggleActiveCardFrameOnTop() = 0;
    // Report placement (the monitor of the frame whose report bar holds it; -1 floating).
    int m_dockedReportFrame = -1;
    virtual BOOL IsReportDocked() const = 0;
    virtual void DockReport(BOOL check) = 0;
    virtual void UndockReport(BOOL check) = 0;
    virtual void HideReport() = 0;
    virtual int ShowReportCardWith(void* item) = 0;
    virtual void ShowReportForDictation() = 0;
    virtual void OnDictationLengthChanged(
        CDcvStudy* study, DWORD length, DWORD position, BOOL update)
        = 0;
    virtual void ReorientReportBars() = 0;
    virtual void SetReportValues(int first, int second) = 0;
    virtual void SetReportValue(int value) = 0;
    // The audio controller, or without one every dictation bar, serves the study in focus
    // again (none while the program or the studies close).
    virtual void UpdateAudioForStudy() = 0;
    virtual int CloseSpeechMike() = 0;
    virtual void ResetSpeechMike() = 0;
    CAudioController* m_pAudioController = nullptr;
    // Dictation (app/QBAppDictation.cpp). Busy bits: 1 the sound plays or records, 2 the
    // microphone is in record mode.
    UINT m_dictationBusy = 0;
    CDcvStudy* m_pDictatedStudy = nullptr;
    // The rest of the active study's dictation may be cut: its report is editable and the
    // play position lies more than 100 ms before the end.
    virtual BOOL IsActiveReportChanged() = 0;
    // The foot pedal on the joystick device ("FootPedalDevice" of "Special").
    virtual BOOL CaptureFootPedal() = 0;
    virtual BOOL ReleaseFootPedal() = 0;
    virtual void OnFootPedalDown(WPARAM buttons, DWORD timeMs) = 0;
    virtual void OnFootPedalUp(WPARAM buttons, DWORD timeMs) = 0;
    std::unique_ptr<class CJoystick> m_pFootPedal;
    BOOL m_footPedalCaptured = FALSE;

protected:
    CAppReports() = default;
    ~CAppReports() = default;
    CAppReports(const CAppReports&) = delete;
    CAppReports& operator=(const CAppReports&) = delete;
};

extern CAppReports& g_appReports;
inline CAppReports& AppReports()
{
    return g_appReports;
}
