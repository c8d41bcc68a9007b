// The per-modality settings in force, the display switches and setters that the commands and the
// settings apply call, and the history of annotation texts.
#include "app/QBApp.h"

#include "app/MonitorInfo.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/QBMainFrm.h"
#include "plugins/PluginManager.h"
#include "report/ProposedStatesDlg.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <algorithm>

// ---- The modality in force ----

const char* CAppModality::ModalityName(int index)
{
    return CModalitySettings::RowName(index);
}

void CQBApp::SelectModalitySettings(const char* modality)
{
    // The name is stored even while the application is closing; only the settings are then left
    // unapplied.
    m_selectedModality = modality ? modality : "";
    ApplyModalitySettings(ModalityIndex(modality));
}

// Resolves each setting for the row and hands it to its setter. Where the row follows the default
// row, the setter receives the default's value.
void CQBApp::ApplyModalitySettings(int index)
{
    if (m_closing)
        return;
    const CModalitySettings& t = m_modalityTables;
    index = CModalitySettings::ValidRow(index);
    // Must be set before the setters run, because WriteBackModalityValue stores into the row of
    // m_currentModality. With the old index still in force, the new modality's values could end up
    // in the previous row.
    m_currentModality = index;
    SetAllMonitorMarks(1);
    if (!m_monitorInfos.empty())
        ApplyGridLayout(t.EffectiveGridMode(index), 15);
    m_useAllHidden = m_dictationMode || m_transcriptionMode ? TRUE : FALSE;
    SetUseAllMonitors(
        CModalitySettings::Effective(t.multiMon, index) ? TRUE : FALSE, m_useAllHidden);
    SetAutoFindLocalizers(CModalitySettings::Effective(t.autoFindLocalizers, index));
    SetLocalizerLinesMode(CModalitySettings::Effective(t.allLocalizerLines, index));
    SetHashMarksMode(CModalitySettings::Effective(t.allHashMarks, index));
    SetAutoSplitGroups(CModalitySettings::Effective(t.autoSplitGroups, index));
    SetAutoSortGroups(CModalitySettings::Effective(t.autoSortGroups, index));
    SetZoomMode(StoredCodeToZoomMode(CModalitySettings::Effective(t.zoomFit, index)));
    SetStretchMode(CModalitySettings::Effective(t.stretch, index));
    // Keeps the row's raw entry, which may be -1 for "follow the default", while SetThumbnailSize
    // gets the resolved size.
    m_thumbSizeEntry = t.thumbSize[index];
    SetThumbnailSize(CModalitySettings::Effective(t.thumbSize, index));
}

void CQBApp::WriteBackModalityValue(CModalitySettings::Table& table, int value)
{
    // A value equal to the one in effect leaves an entry of -1 following the default row.
    const int slot = CModalitySettings::ValidRow(m_currentModality);
    // With a default of 1 and an entry of -1, setting 1 changes nothing and setting 0 stores 0.
    // Setting 1 again then stores 1, so the row no longer follows the default.
    if (value != CModalitySettings::Effective(table, slot))
        table[slot] = value;
}

void CQBApp::SetAutoFindLocalizers(BOOL on)
{
    // Any nonzero value becomes TRUE, so the table receives only 0 or 1 from here.
    m_autoFindLocalizers = on ? TRUE : FALSE;
    WriteBackModalityValue(m_modalityTables.autoFindLocalizers, m_autoFindLocalizers);
}

void CQBApp::SetLocalizerLinesMode(int mode)
{
    // Modes run from 0 to 2 and anything else becomes 0. A mode of 5 is therefore kept, and
    // written back, as 0.
    m_allLocalizerLines = mode >= 0 && mode <= 2 ? mode : 0;
    WriteBackModalityValue(m_modalityTables.allLocalizerLines, m_allLocalizerLines);
}

void CQBApp::SetHashMarksMode(int mode)
{
    m_allHashMarks = mode >= 0 && mode <= 2 ? mode : 0;
    WriteBackModalityValue(m_modalityTables.allHashMarks, m_allHashMarks);
}

void CQBApp::SetAutoSplitGroups(BOOL on)
{
    m_autoSplitGroups = on ? TRUE : FALSE;
    WriteBackModalityValue(m_modalityTables.autoSplitGroups, m_autoSplitGroups);
}

void CQBApp::SetAutoSortGroups(BOOL on)
{
    m_autoSortGroups = on ? TRUE : FALSE;
    WriteBackModalityValue(m_modalityTables.autoSortGroups, m_autoSortGroups);
}

namespace
{

// The rule comes from the study's own first modality, not from m_currentModality, so open studies
// of different modalities can follow different rules. The study must not be null.
int OverrideRuleOf(const CModalitySettings::Table& table, CDcvStudy* study)
{
    return CModalitySettings::Effective(
        table, CQBApp::ModalityIndex(study->GetFirstModality().c_str()));
}

bool AllWindowsOff(const std::vector<CDcvImage*>& images)
{
    // True when no image has window state 0, and so also for an empty list, where applying the
    // best window does nothing.
    return std::all_of(images.begin(), images.end(),
        [](CDcvImage* image) { return image->GetWindowState() != 0; });
}

std::vector<CDcvImage*> ImagesOf(CDcvStudy* study)
{
    std::vector<CDcvImage*> images;
    for (CDcvGroup* group : study->GetGroups())
        for (CDcvImage* image : group->GetImages())
            images.push_back(image);
    return images;
}

} // namespace

// The rule sets how much must agree before the best window is applied: 3 judges each image alone,
// 2 a whole group, 1 the whole study. Other values leave the study as it is. For a group with
// states 1, 1 and 0, rule 3 changes the first two images and rule 2 none.
void CQBApp::ApplyOverrideWindow()
{
    if (!m_pStudyDoc)
        return;
    for (CDcvStudy* study : m_pStudyDoc->GetStudies()) {
        if (!study)
            continue;
        const int rule = OverrideRuleOf(m_modalityTables.overrideWL, study);
        const std::vector<CDcvGroup*> groups = study->GetGroups();
        auto applyBest = [](const std::vector<CDcvImage*>& images) {
            for (CDcvImage* image : images)
                image->ApplyBestWindow();
        };
        if (rule == 3) {
            for (CDcvGroup* group : groups)
                for (CDcvImage* image : group->GetImages())
                    if (image->GetWindowState() != 0)
                        image->ApplyBestWindow();
        } else if (rule == 2) {
            for (CDcvGroup* group : groups) {
                const std::vector<CDcvImage*> images = group->GetImages();
                if (AllWindowsOff(images))
                    applyBest(images);
            }
        } else if (rule == 1) {
            // The images of all groups are gathered first, because a single one with state 0 in
            // any group keeps the whole study unchanged.
            const std::vector<CDcvImage*> images = ImagesOf(study);
            if (AllWindowsOff(images))
                applyBest(images);
        }
    }
}

// Answers for one image what ApplyOverrideWindow would decide, without changing anything. The two
// must be kept in step when a rule is added or altered.
BOOL CQBApp::TakesBestWindow(CDcvImage* image) const
{
    CDcvStudy* study = image ? image->GetStudy() : nullptr;
    if (!study)
        return FALSE;
    switch (OverrideRuleOf(m_modalityTables.overrideWL, study)) {
    case 3:
        return image->GetWindowState() != 0 ? TRUE : FALSE;
    case 2:
        // An image without a group cannot meet the group rule and gets FALSE.
        return image->GetGroup() && AllWindowsOff(image->GetGroup()->GetImages()) ? TRUE : FALSE;
    case 1:
        return AllWindowsOff(ImagesOf(study)) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

// ---- Display switches ----

void CQBApp::SetShowImageInfo(BOOL on)
{
    // The argument is reduced to TRUE or FALSE before comparing, so a value such as 2 equals a
    // stored TRUE and causes no needless redraw. The switches below do the same.
    if ((on ? TRUE : FALSE) == m_showImageInfo)
        return;
    m_showImageInfo = on ? TRUE : FALSE;
    RedrawAllImages();
}

void CQBApp::ApplyShowAnnotations(BOOL on)
{
    if ((on ? TRUE : FALSE) == m_showAnnotations)
        return;
    m_showAnnotations = on ? TRUE : FALSE;
    RedrawAllImages();
}

void CQBApp::SetShowCalibrationRulers(BOOL on)
{
    if ((on ? TRUE : FALSE) == m_showCalibrations)
        return;
    m_showCalibrations = on ? TRUE : FALSE;
    RedrawAllImages();
}

void CQBApp::SetShowOrientation(BOOL on)
{
    if ((on ? TRUE : FALSE) == m_showOrientation)
        return;
    m_showOrientation = on ? TRUE : FALSE;
    RedrawAllImages();
    // Unlike the other display switches, this one also tells the plugins, if there is a plugin
    // manager.
    if (m_pPluginManager)
        m_pPluginManager->BroadcastToolState();
}

void CQBApp::SetShowOrientCube(BOOL on)
{
    if ((on ? TRUE : FALSE) == m_showOrientCube)
        return;
    m_showOrientCube = on ? TRUE : FALSE;
    RedrawAllImages();
}

void CQBApp::ToggleShowLocalizers()
{
    // A toggle always changes the state, so there is no early return and every call redraws.
    m_showLocalizers = !m_showLocalizers;
    RedrawAllImages();
}

void CQBApp::SetNegLevel(BOOL on)
{
    on = on ? TRUE : FALSE;
    if (on == m_negLevel)
        return;
    m_negLevel = on;
    for (const auto& info : m_monitorInfos)
        if (info && info->m_pFrame)
            info->m_pFrame->UpdateLightBarImage(on);
}

void CQBApp::SetCemaxKludge(BOOL on)
{
    on = on ? TRUE : FALSE;
    if (on == m_cemaxKludge)
        return;
    // The switch is kept even when no document is open; only the work on images is then left out.
    m_cemaxKludge = on;
    if (!m_pStudyDoc)
        return;
    CDcvImage* active = m_pActiveImage;
    // Images change their mode first, then the groups update their value ranges, and the active
    // image's window level is refreshed last, so each step works on the results of the one before.
    for (CDcvImage* image : GetOpenImages())
        if (image->HasCemaxIcon())
            image->SetStoredValueMode(on);
    for (CDcvStudy* study : m_pStudyDoc->GetStudies())
        if (study)
            for (CDcvGroup* group : study->GetGroups())
                group->UpdateValueRange();
    if (active && active->HasCemaxIcon())
        RefreshActiveWindowLevel();
}

void CQBApp::SetToolTips(BOOL on)
{
    on = on ? TRUE : FALSE;
    if (on == m_toolTips)
        return;
    m_toolTips = on;
    for (const auto& info : m_monitorInfos)
        if (info && info->m_pFrame)
            info->m_pFrame->SetToolTips(on);
    // The cards take it when they exist; every tile view of the open study does now.
    for (CDcvImage* image : GetOpenImages())
        for (CImageTile* tile : image->GetTiles())
            if (auto* view = static_cast<CTileView*>(tile->GetOwnerView()))
                view->SendModeToChild(TRUE);
}

void CQBApp::SetSpeechMikeSettings(BOOL support, BOOL click, BOOL tick, BOOL keepActive)
{
    // Compared before the member is overwritten, as the change could not be detected afterwards.
    const BOOL changed = (support ? TRUE : FALSE) != m_speechMikeSupport;
    m_speechMikeSupport = support ? TRUE : FALSE;
    m_speechMikeClick = click ? TRUE : FALSE;
    m_speechMikeTick = tick ? TRUE : FALSE;
    m_speechMikeKeepActive = keepActive ? TRUE : FALSE;
    // Only a change of support switches the device, and not during standby. The other three values
    // are just stored, and all four are in place before the switch.
    if (changed && !m_standbyState)
        SwitchSpeechMike();
}

void CQBApp::SetOrientPenColour(DWORD colour)
{
    if (colour == m_colors[kOrientPenCol])
        return;
    m_colors[kOrientPenCol] = colour;
    for (CDcvImage* image : GetOpenImages())
        for (CImageTile* tile : image->GetTiles())
            tile->SetOrientPenColour(colour);
}

void CQBApp::SetHashMarkColours(DWORD line, DWORD shadow)
{
    // Returns only when both colours are unchanged; a new shadow alone is enough to redraw the
    // overlays.
    if (line == m_colors[kHashLineCol] && shadow == m_colors[kHashShadCol])
        return;
    m_colors[kHashLineCol] = line;
    m_colors[kHashShadCol] = shadow;
    for (CDcvImage* image : GetOpenImages())
        RedrawLinkedOverlays(image);
}

void CQBApp::EditProposedReportStates()
{
    CProposedStatesDlg dialog;
    dialog.SetFromText(m_proposedReportStates);
    if (DoModalDialog(&dialog) != IDOK)
        return;
    // The dialog object outlives its modal run, so its fields can still be read here. Any result
    // other than IDOK has already left the stored text untouched.
    dialog.DoDataExchange(true);
    m_proposedReportStates = dialog.GetText();
}

// ---- Annotation text history ----

void CQBApp::LoadAnnotationTextHistory()
{
    // Set before any text is added, because adding trims the list to this length. A stored 5
    // becomes 10 and a stored 150 becomes 99.
    m_annotationHistoryLength = std::clamp(GetProfileInt("General", "AnnTextHistory", 20), 10, 99);
    m_annotationTexts.clear();
    std::string texts = GetProfileString("General", "TextAnnotations", "");
    // From the last line to the first, so the first line ends up at the head.
    while (!texts.empty()) {
        // For "a\nb\n" the piece after the last break is empty and ignored, then "b" and finally
        // "a" are added, which gives the list a, b.
        const std::size_t cut = texts.rfind('\n');
        if (cut == std::string::npos) {
            AddAnnotationTextHistory(texts);
            break;
        }
        AddAnnotationTextHistory(texts.substr(cut + 1));
        texts.erase(cut);
    }
}

void CQBApp::SaveAnnotationTextHistory()
{
    std::string texts;
    // Written from the head on, with a break after each text, which is the order
    // LoadAnnotationTextHistory expects.
    for (const std::string& text : m_annotationTexts)
        texts += text + "\n";
    WriteProfileString("General", "TextAnnotations", texts.c_str());
    WriteProfileInt("General", "AnnTextHistory", m_annotationHistoryLength);
}

void CQBApp::AddAnnotationTextHistory(const std::string& text)
{
    if (text.empty())
        return;
    // Removing an equal text first keeps entries unique and moves a reused one to the head: adding
    // c to a, b, c gives c, a, b.
    RemoveAnnotationText(text);
    m_annotationTexts.insert(m_annotationTexts.begin(), text);
    // New texts enter at the head, so the cut drops those used longest ago.
    if (static_cast<int>(m_annotationTexts.size()) > m_annotationHistoryLength)
        m_annotationTexts.resize(static_cast<std::size_t>(m_annotationHistoryLength));
}

void CQBApp::RemoveAnnotationText(const std::string& text)
{
    // Removes every entry that matches exactly, including case; a text that is not listed changes
    // nothing. The profile is not updated until the history is saved.
    std::erase(m_annotationTexts, text);
}

void CQBApp::SetAnnotationHistoryLength(int length)
{
    m_annotationHistoryLength = length;
    // A shorter limit takes effect at once: with five texts and a length of 3, the first three
    // stay. A longer one only makes room.
    if (length >= 0 && static_cast<int>(m_annotationTexts.size()) > length)
        m_annotationTexts.resize(static_cast<std::size_t>(length));
}
