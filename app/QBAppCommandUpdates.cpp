// The application's command update handlers: the enabling and checking of the commands
// app/QBAppCommands.cpp carries out.
#include "app/AboutDlg.h"

#include "app/QBApp.h"
#include "app/QBAppCommandsShared.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "frames/CachePanel.h"
#include "frames/CmdUI.h"
#include "report/ReportPanel.h"
#include "resources/MainMenu.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"

#include <QApplication>
#include <QGuiApplication>

using namespace app_commands_shared;

namespace
{

// Printing commands: only an update handler here, the frames and views run them.
constexpr UINT kPrintIds[] = { 57607, 57609, 33033 };

// F12 (Alt+F12 for hash marks) steps the mode on all images: shown, hidden, neither. The key
// is named on the one item of the pair whose click does what the next press does: "Show" from
// neither, "Hide" from shown (it hides) and from hidden (it clears the check).
std::string StepKeyItemText(UINT id, int mode)
{
    // ItemText may give null, which becomes an empty item here. With mode 1, item 32822 is a
    // "show" item and wants mode 0, so it loses its key, while 32823 wants a mode other than 0 and
    // keeps it. With mode 0 it is the other way round.
    const char* text = MainMenu::ItemText(id);
    std::string item = text ? text : "";
    const bool show = id == 32822 || id == 32824;
    const bool named = show ? mode == 0 : mode != 0;
    // The key name follows the tab in the menu text. An item without a tab comes through whole,
    // because find then gives npos and substr takes everything.
    if (!named)
        item = item.substr(0, item.find('\t'));
    return item;
}

} // namespace

// ---- Update handlers ----

BOOL CQBApp::OnAppUpdate(CCmdUI& ui)
{
    // Ranges and tables are tested before the switch, so an id they claim does not reach a case
    // below. TRUE means the state of the item has been settled here, and ids nobody claims go on
    // to OnImageUpdate. An id added here needs its counterpart in OnAppCommand, which tests the
    // same ranges and the same toggle table.
    const UINT id = ui.m_nID;
    const BOOL studyOpen = m_pStudyDoc != nullptr;
    const int kind = ActivePanelKind();
    if (IsOneOf(id, kFrameHandledIds)) {
        // These two are greyed while a DDE command runs or a collaboration is connected. The other
        // frame-handled ids stay enabled.
        if (id == 32924 || id == 32925)
            ui.Enable(!m_ddeCommandRunning && !IsCollaborationConnected());
        else
            ui.Enable(TRUE);
        return TRUE;
    }
    if (IsOneOf(id, kPrintIds)) {
        ui.Enable(studyOpen);
        return TRUE;
    }
    // Eleven blocks of sixteen ids, one block per grid layout, with the monitor argument in the
    // low four bits. This works because 33200 is a multiple of 16. Only the last block, from
    // 33360, has a condition: 33365 asks AreMarkedMonitorsContiguous(5).
    if (id >= 33200 && id <= 33375) {
        ui.Enable(id < 33360 || AreMarkedMonitorsContiguous(static_cast<int>(id & 15)));
        return TRUE;
    }
    if (id >= 33040 && id <= 33049) {
        CImagePanel* panel = ActiveImagePanel();
        const BOOL viewKind = kind == kPanelMiniature || kind == kPanelImageView;
        ui.Enable(viewKind);
        if (panel && viewKind) {
            // A custom layout checks 33049 alone, even when its columns and rows happen to equal
            // one of the fixed layouts. The fixed items 33040 to 33048 therefore test the flag as
            // well as the two sizes.
            const BOOL custom = panel->GetTileLayoutFlag() != 0;
            if (id == 33049)
                ui.SetCheck(custom ? 1 : 0);
            else {
                const int* layout = kTileLayouts[id - 33040];
                ui.SetCheck(
                    !custom && panel->GetColumns() == layout[0] && panel->GetRows() == layout[1]
                        ? 1
                        : 0);
            }
        } else {
            ui.SetCheck(0);
        }
        return TRUE;
    }
    if (id >= 33052 && id <= 33059) {
        // The first four ids join and the last four split. The table must stay equal to the one in
        // OnAppCommand, or an item would be enabled for one side and act on another. For example
        // 33053 asks about joining on side 0, and 33057 about splitting on side 1.
        static constexpr int kSides[8] = { 1, 0, 2, 3, 0, 1, 2, 3 };
        ui.Enable(CanChangeSelectedCell(id <= 33055, kSides[id - 33052]));
        return TRUE;
    }
    if (id >= 1030 && id <= 1040) {
        ui.Enable(studyOpen);
        ui.SetCheck(m_toolMode == kToolOfCommand[id - 1030] ? 1 : 0);
        return TRUE;
    }
    // The check mirrors the same member that OnAppCommand flips through this table, so a new
    // option needs only a table row for both.
    if (const COptionToggle* toggle = FindOptionToggle(id)) {
        ui.SetCheck(this->*toggle->flag);
        return TRUE;
    }
    switch (id) {
    case 57664:
    case 57600:
    case 33103:
    case 33102:
    case 32970:
    case 33018:
    case 33050:
    case 32875:
    case 33006:
        ui.Enable(TRUE);
        if (id == 33006)
            ui.SetCheck(0);
        return TRUE;
    case 32930:
        ui.Enable(studyOpen && !m_ddeCommandRunning);
        return TRUE;
    case 32931: {
        // Enabled as soon as one grid panel holds a tile. Null entries in the panel list are
        // skipped.
        BOOL shows = FALSE;
        for (CImagePanel* panel : GetGridImagePanels())
            if (panel && !panel->GetTiles().empty())
                shows = TRUE;
        ui.Enable(shows);
        return TRUE;
    }
    case 1016:
        ui.Enable(KindIn(kind,
            { kPanelMiniature, kPanelImageView, kPanelReport, kPanelTranscription, kPanelPrint }));
        return TRUE;
    case 32922:
    case 32923:
        ui.Enable(m_pCachePanel
            && (id == 32922 ? m_pCachePanel->HasPreviousStudy() : m_pCachePanel->HasNextStudy()));
        return TRUE;
    case 33035:
    case 33036: {
        // With a server host exactly one of the pair is enabled, 33035 while nobody is signed on
        // and 33036 while somebody is. Without a host both are greyed.
        const BOOL host = !GetServerHost().empty();
        const BOOL signedOn = !GetCurrentUser().empty();
        ui.Enable(host && (id == 33035 ? !signedOn : signedOn));
        return TRUE;
    }
    case 32932:
        // Greyed in standby: the frames are hidden then and Quit would only come back.
        ui.Enable(!m_standbyState);
        return TRUE;
    case 33011:
        ui.SetCheck(m_thumbStripFixed ? 1 : 0);
        return TRUE;
    case 33012:
    case 33013:
    case 33016:
    case 33394:
    case 33015: {
        // The study panel's mark stands for the card the command toggles, the study list.
        CCardPanel* card = CardShownBy(*this, id);
        ui.SetCheck(card && IsCardShown(card) ? 1 : 0);
        return TRUE;
    }
    case 33014:
        // The report counts as shown in either of its two places, docked in a frame or as a card
        // of its own. OnReportPanel toggles whichever is in use.
        ui.SetCheck(IsReportDocked() || (m_pReportPanel && IsCardShown(m_pReportPanel)) ? 1 : 0);
        return TRUE;
    case 33001:
    case 33002:
    case 33003:
    case 33004:
    case 33005: {
        CCardPanel* card = CardKeptOnTopBy(*this, id);
        ui.SetCheck(card && IsCardOnTop(card) ? 1 : 0);
        return TRUE;
    }
    case 33019:
        ui.SetCheck(IsToolModeActive());
        return TRUE;
    case 33020:
        ui.SetCheck(IsViewLocked());
        return TRUE;
    case 33021:
        ui.SetCheck(m_showImageInfo);
        return TRUE;
    case 33022:
        ui.SetCheck(m_showOrientation);
        return TRUE;
    case 33023:
        ui.SetCheck(m_showOrientCube);
        return TRUE;
    case 33024:
        ui.SetCheck(m_showLocalizers);
        return TRUE;
    case 33025:
        ui.SetCheck(m_showAnnLabels);
        return TRUE;
    case 33026:
        ui.SetCheck(m_showTickMarks);
        return TRUE;
    case 1020:
    case 1021:
    case 1022:
    case 1023:
    case 1024: {
        const int mode = static_cast<int>(id - 1020);
        ui.Enable(studyOpen);
        // Mode 0 is checked only while no tool is selected. With m_cursorMode 0 and m_toolMode 3,
        // item 1020 stays unchecked and the mark is left to the item of the tool.
        ui.SetCheck(m_cursorMode == mode && (mode != 0 || m_toolMode == 0) ? 1 : 0);
        return TRUE;
    }
    case 33112:
        ui.Enable(m_pActiveImage != nullptr);
        ui.SetCheck(m_toolMode == kCalibrationTool ? 1 : 0);
        return TRUE;
    case 33027: {
        CImagePanel* panel = ActiveImagePanel();
        const BOOL viewKind = kind == kPanelMiniature || kind == kPanelImageView;
        ui.Enable(viewKind || (!m_pActivePanel && IsPluginContainerActive()));
        // viewKind guards the dereference: ActivePanelKind reports -1 when the active panel is not
        // an image panel, so a view kind implies that panel is set.
        ui.SetCheck(viewKind && panel->IsFullScreen() ? 1 : 0);
        return TRUE;
    }
    case 33400:
        return FALSE; // no update handler
    case 32900:
        ui.Enable(m_monitorCount > 1);
        // Both parts are needed for the mark. If several monitors are wanted but no slave frame is
        // open, the item is unchecked, and the command tests the same pair to choose its
        // direction.
        ui.SetCheck(m_multiMonitor && m_openSlaveFrames > 0 ? 1 : 0);
        return TRUE;
    case 32902:
    case 32905:
    case 32908:
        ui.Enable(studyOpen);
        return TRUE;
    case 32903:
    case 32906:
    case 32909:
    case 3323:
        ui.Enable(m_pActiveImage != nullptr);
        return TRUE;
    case 3320: {
        CDcvGroup* group = m_pActiveImage ? m_pActiveImage->GetGroup() : nullptr;
        // A cut needs an image before the active one, so the first image of a group, at index 0,
        // leaves the item greyed.
        ui.Enable(group && group->IndexOfImage(m_pActiveImage) > 0);
        return TRUE;
    }
    case 3321:
    case 3322: {
        CDcvGroup* group = m_pActiveImage ? m_pActiveImage->GetGroup() : nullptr;
        CDcvStudy* study = group ? group->GetStudy() : nullptr;
        BOOL enable = FALSE;
        if (study) {
            const std::vector<CDcvGroup*>& groups = study->GetGroups();
            for (std::size_t i = 0; i < groups.size(); ++i) {
                // In both directions the earlier group of the pair is asked whether it is
                // joinable. With groups A, B, C and B active, 3321 asks B and needs a group after
                // it, while 3322 asks A. The first group cannot join backwards and the last cannot
                // join forwards.
                if (groups[i] != group)
                    continue;
                if (id == 3321)
                    enable = group->IsJoinable() && i + 1 < groups.size();
                else
                    enable = i > 0 && groups[i - 1]->IsJoinable();
            }
        }
        ui.Enable(enable);
        return TRUE;
    }
    case 32815:
    case 32816:
        ui.Enable(m_pActiveImage != nullptr);
        ui.SetCheck(m_pActiveImage
                    && (id == 32815 ? m_pActiveImage->ShowsLocalizerLines()
                                    : m_pActiveImage->ShowsHashMarks())
                ? 1
                : 0);
        return TRUE;
    case 32820:
    case 32821:
        ui.Enable(TRUE);
        return TRUE;
    case 32822:
    case 32823:
        // The pair behaves like radio items that can both be off: mode 1 checks 32822, mode 2
        // checks 32823 and mode 0 neither. The text is set again on every update because the key
        // name moves with the mode.
        ui.SetCheck(m_allLocalizerLines == (id == 32822 ? 1 : 2) ? 1 : 0);
        ui.SetText(StepKeyItemText(id, m_allLocalizerLines));
        return TRUE;
    case 32824:
    case 32825:
        ui.SetCheck(m_allHashMarks == (id == 32824 ? 1 : 2) ? 1 : 0);
        ui.SetText(StepKeyItemText(id, m_allHashMarks));
        return TRUE;
    case 33120:
        ui.Enable(!GetServerHost().empty());
        return TRUE;
    case 33100:
    case 33101:
        ui.Enable(FALSE);
        return TRUE;
    default:
        return OnImageUpdate(ui);
    }
}
