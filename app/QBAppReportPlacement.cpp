// Where the open study's report is shown: docked as the report bar of one main frame, or
// floating in the report card; and the hooks through which the dictation devices reach it.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/BarHolder.h"
#include "frames/CardFrame.h"
#include "frames/DictateFrame.h"
#include "frames/ReportFrame.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "report/audio/AudioController.h"
#include "report/audio/SpeechMike.h"
#include "viewer/ImageTile.h"

namespace
{

// The study of the active image if that image has a group, otherwise the first study of the open
// document; null when there is neither.
CDcvStudy* ActiveStudy()
{
    CDcvImage* image = g_app.GetActiveImage();
    if (image && image->GetGroup())
        return image->GetGroup()->GetStudy();
    if (g_app.m_pStudyDoc && !g_app.m_pStudyDoc->GetStudies().empty())
        return g_app.m_pStudyDoc->GetStudies().front();
    return nullptr;
}

// Null for a missing frame and for a bar holder of another type, so the loops below can pass
// whatever a monitor entry holds and skip on null.
CReportBarHolderBase* ReportBarOf(CQBMainFrm* frame)
{
    return frame ? dynamic_cast<CReportBarHolderBase*>(frame->GetBarHolder(CQBMainFrm::kReportBar))
                 : nullptr;
}

// Hides the report bar of every main frame but the one given.
void HideOtherReportBars(CQBMainFrm* keep)
{
    // A null keep matches no frame, so then all the report bars go; UndockReport uses that.
    for (const auto& info : g_app.m_monitorInfos)
        if (info && info->m_pFrame && info->m_pFrame != keep && info->m_pFrame->IsReportBarShown())
            info->m_pFrame->ShowReportBar(FALSE);
}

// Peers see the report where it now stands, when the move was the user's own.
void TellPeersWhereTheReportIs(BOOL check)
{
    if (CCollabManager* collab = check ? GetCollabManager() : nullptr)
        collab->GetReportChannel()->SendShow();
}

} // namespace

// The index alone is not enough: HideReport hides the bar but leaves m_dockedReportFrame set, and
// the report then counts as not docked.
BOOL CQBApp::IsReportDocked() const
{
    if (m_dockedReportFrame < 0)
        return FALSE;
    CQBMainFrm* frame = GetMainFrame(m_dockedReportFrame);
    return frame && frame->IsReportBarShown();
}

// Moves the report from the card into the bar of the active frame, or of the master frame when
// none is active. With check set, the user must have control of the collaboration, and the peers
// are told afterwards.
void CQBApp::DockReport(BOOL check)
{
    if (check && !CheckCollaborationControl())
        return;
    // A report already docked stays where it is, even if another frame is active now.
    if (IsReportDocked())
        return;
    // The card is hidden before the bar appears, so the report isn't shown in two places.
    if (m_pReportPanel)
        ShowCard(m_pReportPanel, FALSE);
    CQBMainFrm* frame = m_pActiveFrame;
    if (!frame)
        frame = m_pMasterFrame;
    if (!frame)
        return;
    // One place only: the report bars of the other frames go.
    HideOtherReportBars(frame);
    frame->ShowReportBar(TRUE);
    m_dockedReportFrame = frame->GetMonitorIndex();
    frame->ActivateFrame();
    TellPeersWhereTheReportIs(check);
}

// The reverse of DockReport: all report bars go, the card comes up, and -1 marks the report as
// floating.
void CQBApp::UndockReport(BOOL check)
{
    if (check && !CheckCollaborationControl())
        return;
    HideOtherReportBars(nullptr);
    if (m_pReportPanel)
        ShowCard(m_pReportPanel, TRUE);
    m_dockedReportFrame = -1;
    TellPeersWhereTheReportIs(check);
}

// Hides the report where it stands. For a docked one m_dockedReportFrame is kept, and the peers
// are not told.
void CQBApp::HideReport()
{
    if (m_dockedReportFrame < 0) {
        if (m_pReportPanel && IsCardFrameVisible(m_pReportPanel))
            ShowCard(m_pReportPanel, FALSE);
        return;
    }
    CQBMainFrm* frame = GetMainFrame(m_dockedReportFrame);
    if (frame && frame->IsReportBarShown())
        frame->ShowReportBar(FALSE);
}

// The item must really be a CImageTile, as the cast from void* checks nothing.
int CQBApp::ShowReportCardWith(void* item)
{
    UndockReport(TRUE);
    // UndockReport does nothing when the user lacks control of the collaboration, so the card may
    // still be hidden; the result is then 0.
    if (m_pReportPanel && IsCardFrameVisible(m_pReportPanel))
        return m_pReportPanel->ShowFigure(static_cast<CImageTile*>(item));
    return 0;
}

void CQBApp::ShowReportForDictation()
{
    // The active study, or the study of its patient that may take the dictation.
    if (!GetDictationStudy(ActiveStudy(), FALSE))
        return;
    // In transcription mode the report belongs in the transcribe card; without that card nothing
    // is shown.
    if (m_transcriptionMode) {
        if (m_pTranscribePanel) {
            ShowCard(m_pTranscribePanel, TRUE);
            if (auto* frame = dynamic_cast<CReportFrame*>(m_pTranscribePanel->window()))
                frame->ShowAudioBar();
            if (CCollabManager* collab = GetCollabManager())
                collab->GetReportChannel()->SendTranscribeShow();
        }
        return;
    }
    // A card already on screen is brought up with its audio bar rather than docked. A hidden or
    // missing one leads to DockReport, which also checks for control of the collaboration.
    if (m_pReportPanel && IsCardFrameVisible(m_pReportPanel)) {
        ShowCard(m_pReportPanel, TRUE);
        if (auto* frame = dynamic_cast<CReportFrame*>(m_pReportPanel->window()))
            frame->ShowAudioBar();
        if (CCollabManager* collab = GetCollabManager())
            collab->GetReportChannel()->SendShow();
        return;
    }
    DockReport(TRUE);
}

void CQBApp::OnDictationLengthChanged(CDcvStudy* study, DWORD length, DWORD position, BOOL update)
{
    if (study) {
        CReport* report = study->GetReport();
        const int current = report ? report->GetCurrentInterpretation() : -1;
        // The length is kept in the study's report even if that study isn't the active one, and it
        // is set only when it differs. Without a report this step is skipped.
        if (report && report->GetSoundLength(current) != static_cast<int>(length))
            report->SetSoundLength(static_cast<int>(length), current);
    }
    // From here on it is about what the user sees, so other studies end here.
    if (!study || study != ActiveStudy())
        return;
    // The cards follow the length with their blocks laid out again; their figure items stay.
    if (update) {
        UpdateReportPanels(1, 0, 0);
        UpdateDictatePanel();
    }
    // The controller is told on every call for the active study, even without update, so the
    // position can move while the panels stay as they are.
    if (m_pAudioController)
        m_pAudioController->NotifyPosition(length, position);
}

// Reaches the report bar of each monitor's frame, shown or not; monitors without a frame or such a
// bar are skipped.
void CQBApp::ReorientReportBars()
{
    for (const auto& info : m_monitorInfos)
        if (CReportBarHolderBase* bar = ReportBarOf(info ? info->m_pFrame : nullptr))
            bar->Reorient(TRUE);
}

void CQBApp::SetReportValues(int first, int second)
{
    for (const auto& info : m_monitorInfos)
        if (CReportBarHolderBase* bar = ReportBarOf(info ? info->m_pFrame : nullptr))
            bar->SetReportValues(first, second);
}

void CQBApp::SetReportValue(int value)
{
    for (const auto& info : m_monitorInfos)
        if (CReportBarHolderBase* bar = ReportBarOf(info ? info->m_pFrame : nullptr))
            bar->SetReportValue(value);
}

// Points the audio and dictation bars at the study in focus, or at none.
void CQBApp::UpdateAudioForStudy()
{
    // While the program or the studies close the bars only let go of the study.
    CDcvStudy* study = m_closing || m_closingStudies.load() > 0 ? nullptr : GetStudyInFocus();
    // Records the study generation that this source was chosen for.
    m_audioGeneration = m_studyGeneration.load();
    if (m_pAudioController) {
        // With a controller the source is set through it alone, and the bars are not addressed
        // here.
        m_pAudioController->SetSource(study, TRUE);
        return;
    }
    // Without a controller the dictation bars are told themselves.
    for (const auto& info : m_monitorInfos)
        if (CReportBarHolderBase* bar = ReportBarOf(info ? info->m_pFrame : nullptr))
            bar->SetSource(study, TRUE);
    // Both cards are cast to their common base so that one loop serves them. A missing card or
    // frame, or a frame of another type, comes out as null and is passed over.
    for (CCardPanel* card :
        { static_cast<CCardPanel*>(m_pReportPanel), static_cast<CCardPanel*>(m_pTranscribePanel) })
        if (auto* frame = dynamic_cast<CReportFrame*>(card ? card->GetFrame() : nullptr))
            if (CAudioBarHolder* bar = frame->GetAudioBar())
                bar->SetSource(study, TRUE);
    // The dictate card has a frame class and a bar of its own, so it can't share the loop above.
    if (auto* frame
        = dynamic_cast<CDictateFrame*>(m_pDictatePanel ? m_pDictatePanel->GetFrame() : nullptr))
        if (CDictationBarHolder* bar = frame->GetTranscriptionBar())
            bar->SetSource(study, TRUE);
}

// The result of Close is taken before the object is destroyed. Without a device it is 0, so a
// second call does no harm.
int CQBApp::CloseSpeechMike()
{
    if (!m_pSpeechMike)
        return 0;
    const int result = m_pSpeechMike->Close();
    m_pSpeechMike.reset();
    return result;
}

// Resets the state but keeps the device object, unlike CloseSpeechMike.
void CQBApp::ResetSpeechMike()
{
    if (m_pSpeechMike)
        m_pSpeechMike->ResetState();
}
