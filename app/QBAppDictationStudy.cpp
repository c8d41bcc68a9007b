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

} // namespace

BOOL CQBApp::SelectStudyForDictation()
{
    if (!m_enableRecordWarning || !m_pStudyDoc || m_pStudyDoc->GetStudyCount() <= 1)
        return TRUE;
    CDcvStudy* current = GetCurrentStudy();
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
    }
    return TRUE;
}

CDcvStudy* CQBApp::GetDictationStudy(CDcvStudy* study, BOOL force)
{
    if (study && !force && IsReportEditable(study))
        return study;
    if (!m_pStudyDoc)
        return nullptr;
    const std::vector<CDcvStudy*> studies = m_pStudyDoc->GetStudies();
    // A dictation belongs to one patient: which one is for the user to say.
    for (CDcvStudy* other : studies)
        if (other->GetPatientNames() != studies.front()->GetPatientNames()) {
            MessageBox("Please select a patient", "Dictate", MB_OK | MB_ICONHAND);
            return nullptr;
        }
    CDcvStudy* chosen = nullptr;
    for (CDcvStudy* other : studies) {
        CReport* report = other->GetReport();
        if (!report || !(report->IsAnyInterpretationEditable() || IsReportEditable(other)))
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
