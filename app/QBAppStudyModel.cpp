// What the study model asks of the application, until the controller, the settings and the
// panels are built by their own issues.
#include "app/QBApp.h"

#include "frames/StudyPanel.h"
#include "viewer/ImagePanel.h"

#include <cstring>

int CAppModality::ModalityIndex(const char* modality)
{
    if (!modality)
        return 0;
    for (int i = 0; i < kModalityCount; ++i)
        if (std::strcmp(CModalitySettings::RowName(i), modality) == 0)
            return i;
    return 0;
}

void CQBApp::RefreshStudyPanel()
{
    // The layout manager's caption follows the active image; its cells repaint. Pixels arrive
    // image by image: the caption is built again only when what it says changes.
    if (CStudyPanel* panel = m_pStudyPanels[0]) {
        auto* view = dynamic_cast<CImagePanel*>(m_pActivePanel);
        if (CStudyPanel::MakeCaption(view ? view->GetCurrentTile() : nullptr)
            != panel->GetCaption())
            panel->UpdateCaption();
        panel->viewport()->update();
    }
}

void CQBApp::RefreshActiveWindowLevel()
{
    // The active image's window values or ranges changed: the bars show the active tile with
    // its new numbers, and the window/level menu of its modality is built again.
    UpdateLightBarsForActiveTile();
    UpdateLightMenuForActiveTile();
}

int CQBApp::GetAutoWindowPercent(const char* modality) const
{
    return GetWindowFilterPercent(ModalityIndex(modality));
}

void CQBApp::GetLevelRange(int modality, int* automatic, int* lower, int* upper) const
{
    const CModalitySettings& t = m_modalityTables;
    // The switch and the range come from the same row.
    int row = CModalitySettings::ValidRow(modality);
    if (t.levelRangeAuto[row] == -1)
        row = 0;
    *automatic = t.levelRangeAuto[row];
    *lower = t.levelRangeMin[row];
    *upper = t.levelRangeMax[row];
}
