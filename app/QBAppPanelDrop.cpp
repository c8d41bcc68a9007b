// A panel copy that arrived in a grid cell by a drag.
#include "annotations/SpineLabelModel.h"
#include "app/QBApp.h"
#include "data/DcvStudy.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"

void CQBApp::CloneIntoCell(CImagePanel* panel)
{
    if (!panel)
        return;
    panel->ActivateAndFocus(TRUE);
    if (CGridPage* page = panel->GetPage())
        page->Repaint();
    // Labels are projected only when something changes; the new views must show theirs.
    if (CDcvStudy* study = GetCurrentStudy())
        if (CSpineLabelModel* model = study->GetSpineLabelModel())
            model->ReprojectAll();
}
