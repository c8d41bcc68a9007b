// Which open study a dictation belongs to: asked of the user when several studies with reports
// this user has locked are open.
#include "app/OpenedStudiesDlg.h"
#include "app/QBApp.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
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
