// Which open study a dictation belongs to: asked of the user when several studies with reports
// this user has locked are open.
#include "app/OpenedStudiesDlg.h"
#include "app/QBApp.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/StudyPanel.h"
#include "viewer/ImagePanel.h"
#include "report/Report.h"
#include "report/audio/AudioController.h"

#include <memory>
#include <vector>

namespace
{

// The study's first image: selecting it makes the study the current one.
CDcvImage* FirstImageOf(CDcvStudy* study)
{
    for (CDcvGroup* group : study->GetGroups())
        if (group && group->GetImageCount() > 0)
            return group->GetImage(0);
    return nullptr;
}

// Of two studies of a patient the later one sorts after the other.
std::string SortText(const CDcvStudy* study)
{
    return study->GetFirstRawStudyDate() + study->GetFirstRawStudyTime();
}

// Whether a dictation may go into the study's report.
bool MayTakeDictation(const CQBApp& app, CDcvStudy* study)
{
    CReport* report = study ? study->GetReport() : nullptr;
    return report && (report->IsAnyInterpretationEditable() || app.IsReportEditable(study));
}

// Whether the open studies are all of one patient.
bool OnePatient(const std::vector<CDcvStudy*>& studies)
{
    for (CDcvStudy* study : studies)
        if (study->GetPatientNames() != studies.front()->GetPatientNames())
            return false;
    return true;
}

} // namespace

BOOL CQBApp::SelectStudyForDictation()
{
    if (!m_enableRecordWarning || !m_pStudyDoc || m_pStudyDoc->GetStudyCount() <= 1)
        return TRUE;
    CDcvStudy* current = GetCurrentStudy();
    // A dictation going on in the study in use is simply continued.
    if (current && m_pAudioController && m_pAudioController->GetSource() == current)
        return TRUE;
    // The rows live longer than the dialog, which lets go of their controls first.
    std::vector<std::unique_ptr<COpenedStudyRow>> rows;
    std::vector<COpenedStudyRow*> list;
    for (CDcvStudy* study : m_pStudyDoc->GetStudies()) {
        CReport* report = study->GetReport();
        if (study->GetStudyKey().empty() || !report || report->GetLockState() != "locked")
            continue;
        rows.push_back(std::make_unique<COpenedStudyRow>(study, study == current));
        list.push_back(rows.back().get());
    }
    if (rows.size() <= 1)
        return TRUE;
    CDcvStudy* chosen = nullptr;
    {
        COpenedStudiesDlg dialog(GetModalOwner());
        dialog.SetStudyList(list);
        dialog.OnInitDialog();
        if (DoModalDialog(&dialog) != IDOK)
            return FALSE;
        chosen = dialog.GetChosenStudy();
    }
    if (!chosen)
        return FALSE;
    if (chosen != current) {
        CDcvImage* image = FirstImageOf(chosen);
        if (!image)
            return FALSE;
        SelectImage(image, TRUE, FALSE);
        UpdateReportPanels(0, 0, 0);
        // The study chosen must take the dictation (or lead to the study of its patient that
        // may), as a recording started without the question would find it.
        if (!GetDictationStudy(chosen, FALSE))
            return FALSE;
    }
    return TRUE;
}

BOOL CQBApp::IsAnyReportEditable(CDcvStudy* study)
{
    if (MayTakeDictation(*this, study))
        return TRUE;
    if (!m_pStudyDoc)
        return FALSE;
    const std::vector<CDcvStudy*> studies = m_pStudyDoc->GetStudies();
    if (studies.empty() || !OnePatient(studies))
        return FALSE;
    for (CDcvStudy* other : studies)
        if (MayTakeDictation(*this, other))
            return TRUE;
    return FALSE;
}

CDcvStudy* CQBApp::GetDictationStudy(CDcvStudy* study, BOOL force)
{
    if (study && !force && IsReportEditable(study))
        return study;
    if (!m_pStudyDoc)
        return nullptr;
    const std::vector<CDcvStudy*> studies = m_pStudyDoc->GetStudies();
    if (studies.empty())
        return nullptr;
    // A dictation belongs to one patient: which one is for the user to say.
    if (!OnePatient(studies)) {
        MessageBox("Please select a patient", "Dictate", MB_OK | MB_ICONHAND);
        return nullptr;
    }
    CDcvStudy* chosen = nullptr;
    for (CDcvStudy* other : studies) {
        if (!MayTakeDictation(*this, other))
            continue;
        if (!chosen || SortText(other) > SortText(chosen))
            chosen = other;
    }
    if (!chosen)
        return nullptr;
    // The study card shows the study's first series: it becomes the active panel, and the
    // dictation bars follow the study in focus.
    if (CStudyPanel* card = m_pStudyPanels[0]) {
        CDcvGroup* first = chosen->GetGroupCount() > 0 ? chosen->GetGroup(0) : nullptr;
        CStudyItem* item = first ? card->FindSeriesItem(first) : nullptr;
        if (!item || !item->GetPanel())
            return nullptr;
        SetActivePanel(item->GetPanel(), TRUE);
    }
    if (chosen->GetReport()->IsAnyInterpretationEditable())
        chosen->GetReport()->SelectEditableInterpretation(TRUE);
    return chosen;
}
