// What the study model asks of the application, until the controller, the settings and the
// panels are built by their own issues.
#include "app/QBApp.h"

#include "frames/StudyPanel.h"
#include "viewer/ImagePanel.h"

#include <cstring>

namespace
{

const char* const kModalityCodes[CQBApp::kModalityCount]
    = { "Default", "AS", "BI", "CD", "CP", "CR", "CS", "CT", "DD", "DG", "DM", "DR", "EC", "ES",
          "FA", "FS", "HC", "LP", "LS", "MA", "MR", "MS", "NM", "OT", "PT", "RF", "RG", "RTDOSE",
          "RTIMAGE", "RTPLAN", "RTSTRUCT", "SC", "SC DI", "ST", "TG", "US", "XA" };

int Clamp(int value, int lo, int hi)
{
    return value < lo ? lo : value > hi ? hi : value;
}

} // namespace

int CQBApp::ModalityIndex(const char* modality)
{
    if (!modality)
        return 0;
    for (int i = 0; i < kModalityCount; ++i)
        if (std::strcmp(kModalityCodes[i], modality) == 0)
            return i;
    return 0;
}

void CQBApp::SetActivePanel(CQBPanel* panel)
{
    m_pActivePanel = panel;
    auto* imagePanel = dynamic_cast<CImagePanel*>(panel);
    m_pActiveImage = imagePanel ? imagePanel->GetCurrentImage() : nullptr;
}

void CQBApp::RefreshStudyPanel()
{
    ++m_studyPanelRefreshes;
}

void CQBApp::RefreshActiveWindowLevel() { }

void CQBApp::InvalidateImageThumbnails(CDcvImage*) { }

void CQBApp::HoldSchedulers(int) { }

void CQBApp::ApplyGroupColors()
{
    ++m_groupColorPasses;
}

int CQBApp::GetAutoWindowPercent(const char* modality) const
{
    int index = ModalityIndex(modality);
    int value;
    if (m_modalityTablesLoaded) {
        value = m_autoWindowPercent[index];
        if (value == -1)
            value = m_autoWindowPercent[0];
    } else if (index == ModalityIndex("CR") || index == ModalityIndex("DR")
        || index == ModalityIndex("XA")) {
        value = 75;
    } else if (index == ModalityIndex("US")) {
        value = 100;
    } else {
        value = 95;
    }
    return Clamp(value, 55, 100);
}

void CQBApp::GetLevelRange(int modality, int* automatic, int* lower, int* upper) const
{
    if (modality < 0 || modality >= kModalityCount)
        modality = 0;
    if (m_modalityTablesLoaded) {
        int row = m_levelRangeAuto[modality] == -1 ? 0 : modality;
        *automatic = m_levelRangeAuto[row];
        *lower = m_levelRangeMin[row];
        *upper = m_levelRangeMax[row];
    } else if (modality == ModalityIndex("CT")) {
        *automatic = 0;
        *lower = -1024;
        *upper = 3072;
    } else {
        *automatic = 1;
        *lower = 0;
        *upper = 4096;
    }
}
