// The application's command map: the last stop of every frame's command routing. File, study,
// server and card commands, view, settings and tool commands; the image commands are in
// app/QBAppImageCommands.cpp.
#include "app/AboutDlg.h"
#include "app/CustomizeSettings.h"
#include "app/QBApp.h"
#include "app/ResourceStrings.h"
#include "app/ViewCommands.h"
#include "base/ZoomModeCodes.h"
#include "collab/CollabManager.h"
#include "collab/CollabStudyChannel.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/CachePanel.h"
#include "frames/CardFrame.h"
#include "frames/CmdUI.h"
#include "frames/InfoPanel.h"
#include "frames/LayoutDialogs.h"
#include "frames/MonitorCard.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "platform/WindowRegistry.h"
#include "plugins/PluginManager.h"
#include "print/ImagePrintDoc.h"
#include "print/PrintPanel.h"
#include "report/ReportPanel.h"
#include "server/SavedStudies.h"
#include "viewer/CardPanel.h"
#include "viewer/GridDialogs.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PanelContainer.h"
#include "viewer/QBPanel.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <string>

namespace
{

// The card that a show command (33012, 33013, 33015, 33016, 33394) toggles; the study list
// stands for the study panel's command.
CCardPanel* CardShownBy(const CQBApp& app, UINT id)
{
    switch (id) {
    case 33012:
        return app.m_pMonitorPanel;
    case 33013:
        return app.m_pInfoPanel;
    case 33016:
        return app.m_pArchivePanel;
    default:
        return app.m_pCachePanel;
    }
}

// The card that a keep-on-top command (33001 .. 33005) switches.
CCardPanel* CardKeptOnTopBy(const CQBApp& app, UINT id)
{
    switch (id) {
    case 33001:
        return app.m_pMonitorPanel;
    case 33002:
        return app.m_pInfoPanel;
    case 33003:
        return app.m_pReportPanel;
    case 33004:
        return app.m_pTranscribePanel;
    default:
        return app.m_pPrintPanel;
    }
}

// A command the handler took but that does nothing at this level.
constexpr UINT kFrameHandledIds[] = { 57601, 32924, 32925, 33070, 33108, 33109, 33392, 33395 };
// Printing commands: only an update handler here, the frames and views run them.
constexpr UINT kPrintIds[] = { 57607, 57609, 33033 };

template <std::size_t N> bool IsOneOf(UINT id, const UINT (&list)[N])
{
    for (UINT entry : list)
        if (entry == id)
            return true;
    return false;
}

// The print card's images on a printer, after the print dialog or through the preview.
void PrintCardPage(bool preview)
{
    CImagePrintDoc job;
    if (job.Init())
        preview ? job.Preview() : job.Print();
}

CImagePanel* ActiveImagePanel()
{
    return dynamic_cast<CImagePanel*>(g_app.m_pActivePanel);
}

int ActivePanelKind()
{
    CImagePanel* panel = ActiveImagePanel();
    return panel ? panel->GetKind() : -1;
}

bool KindIn(int kind, std::initializer_list<int> kinds)
{
    for (int k : kinds)
        if (k == kind)
            return true;
    return false;
}

std::string Format(const char* format, const std::string& value)
{
    char text[512];
    std::snprintf(text, sizeof text, format, value.c_str());
    return text;
}

// The tile layout commands 33040 to 33048: columns x rows.
constexpr int kTileLayouts[9][2]
    = { { 1, 1 }, { 2, 1 }, { 1, 2 }, { 2, 2 }, { 3, 2 }, { 2, 3 }, { 3, 3 }, { 4, 3 }, { 3, 4 } };

// Tools of the commands 1030 to 1040.
constexpr int kToolOfCommand[11] = { 1, 2, 3, 4, 5, 6, 7, 9, 8, 10, 11 };

constexpr int kCalibrationTool = 12;

} // namespace

// ---- Routing ----

BOOL CQBApp::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (OnSavedStudiesCommand(id, ui) || OnMagicGlassCommand(id, ui))
        return TRUE;
    return ui ? OnAppUpdate(*ui) : OnAppCommand(id);
}

BOOL CQBApp::UpdateMouseButtons()
{
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    m_keyState = (m_keyState & ~(kKeyLeft | kKeyRight | kKeyMiddle))
        | (buttons & Qt::LeftButton ? kKeyLeft : 0) | (buttons & Qt::RightButton ? kKeyRight : 0)
        | (buttons & Qt::MiddleButton ? kKeyMiddle : 0);
    // The commands ask while they run: a button held, or a view's press not yet released.
    return CImagePanel::s_mouseButtonHeld || (m_keyState & (kKeyLeft | kKeyRight | kKeyMiddle));
}

// ---- Commands ----

BOOL CQBApp::OnAppCommand(UINT id)
{
    if (IsOneOf(id, kFrameHandledIds))
        return TRUE;
    if (id >= 33200 && id <= 33375) {
        if (!CheckCollaborationControl())
            return TRUE;
        const int group = static_cast<int>(id - 33200) / 16;
        const int monitor = static_cast<int>(id & 15);
        if (group == 9) {
            // The dialog's OK stores the setting.
            CGridLayoutDlg dialog;
            if (DoModalDialog(&dialog) == IDOK)
                ApplyGridLayout(10, monitor);
        } else {
            ApplyGridLayout(group + 1, monitor);
        }
        return TRUE;
    }
    if (id >= 33040 && id <= 33048) {
        if (!CheckCollaborationControl())
            return TRUE;
        RememberTileLayout();
        const int* layout = kTileLayouts[id - 33040];
        ApplyTileLayout(m_pActivePanel, layout[0], layout[1], 0);
        return TRUE;
    }
    if (id >= 33052 && id <= 33059) {
        // Join right, left, up, down; then split left, right, up, down.
        static constexpr int kSides[8] = { 1, 0, 2, 3, 0, 1, 2, 3 };
        if (id <= 33055)
            JoinSelectedCell(kSides[id - 33052]);
        else
            SplitSelectedCell(kSides[id - 33052]);
        return TRUE;
    }
    if (id >= 1030 && id <= 1040) {
        if (!CheckCollaborationControl())
            return TRUE;
        SelectAnnotationTool(kToolOfCommand[id - 1030]);
        if (m_pMasterFrame)
            m_pMasterFrame->setFocus();
        return TRUE;
    }
    switch (id) {
    case 57664: {
        CAboutDlg dialog;
        DoModalDialog(&dialog);
        return TRUE;
    }
    case 57600:
        return TRUE; // the framework's new document: nothing to make here
    case 32930:
        if (m_ddeCommandRunning || !CheckCollaborationControl())
            return TRUE;
        if (CloseStudy(0) && m_pSavedStudies && m_pSavedStudies->HasSavedStudies())
            m_pSavedStudies->RestoreFirst();
        return TRUE;
    case 32931:
        ClearAllViews();
        return TRUE;
    case 1016:
        RemoveSelectedImage();
        return TRUE;
    case 32922:
    case 32923:
        if (CheckCollaborationControl())
            OnOpenNeighbourStudy(id == 32923);
        return TRUE;
    case 33103:
    case 33102:
        if (!IsModeBlocked() && CheckCollaborationControl())
            OnOpenNeighbourStudy(id == 33102);
        return TRUE;
    case 33035:
        OnSignOn();
        return TRUE;
    case 33036:
        OnSignOff();
        return TRUE;
    case 32970:
        EmptyCache();
        return TRUE;
    case 33018:
        if (!IsModeBlocked())
            TogglePrintCard(TRUE);
        return TRUE;
    case 57607:
    case 57609:
        if (!IsModeBlocked())
            PrintCardPage(id == 57609);
        return TRUE;
    case 32932:
        if (m_standbyState || !ConfirmCloseWithCollaboration())
            return TRUE;
        if (m_standbyMode)
            ToggleStandby();
        else
            RequestExitFromFrame();
        return TRUE;
    // Cards.
    case 33011:
        if (!IsModeBlocked() && CheckCollaborationControl())
            ShowThumbStrip(!m_thumbStripFixed);
        return TRUE;
    case 33012:
    case 33013:
    case 33015:
    case 33016:
    case 33394: {
        if (IsModeBlocked() || !CheckCollaborationControl() || UpdateMouseButtons())
            return TRUE;
        CCardPanel* card = CardShownBy(*this, id);
        if (card) {
            if (IsCardShown(card))
                RemoveFromPanelOrder(card->GetLetter());
            ToggleCard(card);
        }
        return TRUE;
    }
    case 33014:
        OnReportPanel();
        return TRUE;
    case 33001:
    case 33002:
    case 33003:
    case 33004:
    case 33005: {
        CCardPanel* card = CardKeptOnTopBy(*this, id);
        if (card && dynamic_cast<CCardFrame*>(card->window()))
            SetCardOnTop(card, !IsCardOnTop(card), TRUE);
        return TRUE;
    }
    case 33006:
        return TRUE; // the collaboration dialog never exists
    // View flags.
    case 33019:
        if (IsModeBlocked() || !CheckCollaborationControl())
            return TRUE;
        if (m_toolMode != 0 && m_toolMode != kCalibrationTool) {
            SetCursorMode(0);
            ApplyShowAnnotations(FALSE);
        } else {
            ToggleShowAnnotations();
        }
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifySettingChanged(1);
        return TRUE;
    case 33020:
        if (IsModeBlocked() || !CheckCollaborationControl())
            return TRUE;
        if (m_toolMode == kCalibrationTool) {
            SetCursorMode(0);
            SetShowCalibrationRulers(FALSE);
        } else {
            ToggleShowCalibrations();
        }
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifySettingChanged(2);
        return TRUE;
    case 33021:
    case 33022:
    case 33023:
        if (IsModeBlocked() || !CheckCollaborationControl())
            return TRUE;
        if (id == 33021)
            ToggleShowImageInfo();
        else if (id == 33022) {
            ToggleShowOrientation();
            if (m_pPluginManager)
                m_pPluginManager->BroadcastToolState();
        } else
            ToggleShowOrientCube();
        // Image information, orientation and the cube are items 3 to 5 of the shared settings.
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifySettingChanged(static_cast<int>(id) - 33018);
        return TRUE;
    case 33024:
        if (!IsModeBlocked())
            ToggleShowLocalizers();
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifySettingChanged(6);
        return TRUE;
    case 33025:
        if (!IsModeBlocked())
            m_showAnnLabels = !m_showAnnLabels;
        return TRUE;
    case 33026:
        if (!IsModeBlocked())
            m_showTickMarks = !m_showTickMarks;
        return TRUE;
    // Mouse modes.
    case 1020:
        if (IsModeBlocked() || (m_toolMode != 0 && !CheckCollaborationControl()))
            return TRUE;
        SetCursorMode(0);
        return TRUE;
    case 1021:
        if (!IsModeBlocked() && CheckCollaborationControl())
            SetCursorMode(1);
        return TRUE;
    case 1022:
        if (m_toolMode == 0 || CheckCollaborationControl())
            SetCursorMode(2);
        return TRUE;
    case 1023:
    case 1024:
        if (CheckCollaborationControl())
            SetCursorMode(id == 1023 ? 3 : 4);
        return TRUE;
    case 33112:
        OnCalibrateImage();
        return TRUE;
    case 33049:
        if (!CheckCollaborationControl())
            return TRUE;
        RememberTileLayout();
        {
            // The dialog's OK lays the active panel out.
            CTileLayoutDlg dialog;
            if (DoModalDialog(&dialog) != IDOK)
                ForgetTileLayout();
        }
        return TRUE;
    case 33050:
        if (!IsModeBlocked())
            ShowRulesDialog();
        return TRUE;
    case 33027:
        if (!UpdateMouseButtons() && !IsModeBlocked() && CheckCollaborationControl())
            ToggleFullScreenPanel();
        return TRUE;
    case 33400:
        if (!UpdateMouseButtons() && !IsModeBlocked() && CheckCollaborationControl()
            && m_pActivePanel && m_pActivePanel->IsFullScreen())
            ToggleFullScreenPanel();
        return TRUE;
    case 32875:
        if (CheckCollaborationControl())
            RunCustomizeSheet(0x7FF);
        return TRUE;
    // Options.
    case 32971:
        m_useProxy = !m_useProxy;
        return TRUE;
    case 32972:
        m_antMarker = !m_antMarker;
        return TRUE;
    case 32973:
        if (CheckCollaborationControl())
            m_centerZoom = !m_centerZoom;
        return TRUE;
    case 32974:
        SetNegLevel(!m_negLevel);
        return TRUE;
    case 32975:
        SetCemaxKludge(!m_cemaxKludge);
        return TRUE;
    case 32977:
        SetMiddleButtonStep(!m_middleButtonStep);
        return TRUE;
    case 32978:
        SetSlowScroll(!m_slowScroll);
        return TRUE;
    case 32979:
        SetEnableRecordWarning(!m_enableRecordWarning);
        return TRUE;
    case 32876:
        SetToolTips(!m_toolTips);
        return TRUE;
    // Monitors, localizers and series.
    case 32900:
        SetUseAllMonitors(!(m_multiMonitor && m_openSlaveFrames > 0), IsModeBlocked());
        return TRUE;
    case 32901:
        SetAutoFindLocalizers(!m_autoFindLocalizers);
        return TRUE;
    case 32904:
        SetAutoSplitGroups(!m_autoSplitGroups);
        return TRUE;
    case 32907:
        SetAutoSortGroups(!m_autoSortGroups);
        return TRUE;
    case 32902:
    case 32903:
    case 32905:
    case 32906:
    case 32908:
    case 32909:
    case 3320:
    case 3321:
    case 3322:
    case 3323:
        if (!CheckCollaborationControl())
            return TRUE;
        switch (id) {
        case 32902:
            FindAllLocalizers();
            break;
        case 32903:
            FindSeriesLocalizers();
            break;
        case 32905:
            SplitAllSeries();
            break;
        case 32906:
            SplitActiveSeries();
            break;
        case 32908:
            SortAllSeries();
            break;
        case 32909:
            SortActiveSeries();
            break;
        case 3320:
            CutActiveSeries();
            break;
        case 3321:
        case 3322:
            JoinActiveSeries(id == 3322);
            break;
        default:
            InvertActiveSeries();
            break;
        }
        if (CCollabManager* collab = GetCollabManager())
            collab->GetStudyChannel()->SendStudyState();
        return TRUE;
    case 32815:
    case 32816:
        if (!CheckCollaborationControl() || !m_pActiveImage)
            return TRUE;
        if (id == 32815)
            SetActiveLocalizerLines(!m_pActiveImage->ShowsLocalizerLines());
        else
            SetActiveHashMarks(!m_pActiveImage->ShowsHashMarks());
        if (ActivePanelKind() == kPanelPrint && m_pPrintPanel)
            m_pPrintPanel->update();
        return TRUE;
    case 32820:
    case 32821:
    case 32822:
    case 32823:
    case 32824:
    case 32825: {
        if (IsModeBlocked() || !CheckCollaborationControl())
            return TRUE;
        const BOOL hash = id == 32821 || id == 32824 || id == 32825;
        const int mode = hash ? m_allHashMarks : m_allLocalizerLines;
        int next;
        if (id == 32820 || id == 32821)
            next = (mode + 1) % 3;
        else {
            const int asked = (id == 32822 || id == 32824) ? 1 : 2;
            next = mode == asked ? 0 : asked;
        }
        SetAllLocalizerLinesMode(next, hash);
        return TRUE;
    }
    case 33120:
        if (!m_pluginContainers.empty()) {
            if (MessageBox("The opened plugins will be closed", "Update plugins",
                    MB_OKCANCEL | MB_ICONEXCLAMATION)
                != IDOK)
                return TRUE;
            CloseOpenedPlugins();
        }
        ReloadPlugins(TRUE);
        return TRUE;
    case 33100:
    case 33101:
        return TRUE; // no collaboration manager is ever made
    default:
        return OnImageCommand(id);
    }
}

// ---- Update handlers ----

BOOL CQBApp::OnAppUpdate(CCmdUI& ui)
{
    const UINT id = ui.m_nID;
    const BOOL studyOpen = m_pStudyDoc != nullptr;
    const int kind = ActivePanelKind();
    if (IsOneOf(id, kFrameHandledIds)) {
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
    if (id >= 33200 && id <= 33375) {
        ui.Enable(id < 33360 || AreMarkedMonitorsContiguous(static_cast<int>(id & 15)));
        return TRUE;
    }
    if (id >= 33040 && id <= 33049) {
        CImagePanel* panel = ActiveImagePanel();
        const BOOL viewKind = kind == kPanelMiniature || kind == kPanelImageView;
        ui.Enable(viewKind);
        if (panel && viewKind) {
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
        static constexpr int kSides[8] = { 1, 0, 2, 3, 0, 1, 2, 3 };
        ui.Enable(CanChangeSelectedCell(id <= 33055, kSides[id - 33052]));
        return TRUE;
    }
    if (id >= 1030 && id <= 1040) {
        ui.Enable(studyOpen);
        ui.SetCheck(m_toolMode == kToolOfCommand[id - 1030] ? 1 : 0);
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
        ui.SetCheck(viewKind && panel->IsFullScreen() ? 1 : 0);
        return TRUE;
    }
    case 33400:
        return FALSE; // no update handler
    case 32971:
        ui.SetCheck(m_useProxy);
        return TRUE;
    case 32972:
        ui.SetCheck(m_antMarker);
        return TRUE;
    case 32973:
        ui.SetCheck(m_centerZoom);
        return TRUE;
    case 32974:
        ui.SetCheck(m_negLevel);
        return TRUE;
    case 32975:
        ui.SetCheck(m_cemaxKludge);
        return TRUE;
    case 32977:
        ui.SetCheck(m_middleButtonStep);
        return TRUE;
    case 32978:
        ui.SetCheck(m_slowScroll);
        return TRUE;
    case 32979:
        ui.SetCheck(m_enableRecordWarning);
        return TRUE;
    case 32876:
        ui.SetCheck(m_toolTips);
        return TRUE;
    case 32900:
        ui.Enable(m_monitorCount > 1);
        ui.SetCheck(m_multiMonitor && m_openSlaveFrames > 0 ? 1 : 0);
        return TRUE;
    case 32901:
        ui.SetCheck(m_autoFindLocalizers);
        return TRUE;
    case 32904:
        ui.SetCheck(m_autoSplitGroups);
        return TRUE;
    case 32907:
        ui.SetCheck(m_autoSortGroups);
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
        ui.SetCheck(m_allLocalizerLines == (id == 32822 ? 1 : 2) ? 1 : 0);
        return TRUE;
    case 32824:
    case 32825:
        ui.SetCheck(m_allHashMarks == (id == 32824 ? 1 : 2) ? 1 : 0);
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

// ---- File, study and server ----

void CQBApp::OnOpenNeighbourStudy(BOOL next)
{
    if (!m_pCachePanel)
        return;
    const BOOL has = next ? m_pCachePanel->HasNextStudy() : m_pCachePanel->HasPreviousStudy();
    if (!has) {
        MessageBox(next ? "There is no next study in the list,\nor they cannot be downloaded."
                        : "There is no previous study in the list,\nor they cannot be downloaded.",
            nullptr, MB_ICONINFORMATION);
        return;
    }
    if (next)
        m_pCachePanel->OpenNextStudy();
    else
        m_pCachePanel->OpenPreviousStudy();
}

void CQBApp::OnSignOn()
{
    const std::string host = GetServerHost();
    if (host.empty()) {
        MessageBox(LoadResourceString(40311), LoadResourceString(40004), MB_ICONERROR);
        return;
    }
    const std::string user = GetCurrentUser();
    if (!user.empty()) {
        MessageBox(Format(LoadResourceString(40301), user).c_str(), LoadResourceString(40004),
            MB_ICONERROR);
        return;
    }
    const std::string scheme = GetServerScheme();
    const WORD port = GetServerPort();
    if (!SignOn("Welcome!", scheme.c_str(), host.c_str(), port, "", TRUE, TRUE))
        return;
    if (m_rememberedHost.empty()) {
        m_rememberedScheme = scheme;
        m_rememberedHost = host;
        m_rememberedPort = port;
    }
    if (ConnectToServer(0)) {
        MessageBox(Format(LoadResourceString(40302), GetCurrentUser()).c_str(),
            LoadResourceString(40004), MB_ICONINFORMATION);
        if (m_pSavedStudies)
            m_pSavedStudies->RestoreFirst();
    }
    if (m_pSavedStudies && m_pSavedStudies->HasSavedStudies() && !GetCurrentUser().empty())
        m_pSavedStudies->ReadRegistryList();
}

void CQBApp::OnSignOff()
{
    const char* caption = LoadResourceString(40005);
    if (GetServerHost().empty()) {
        MessageBox(LoadResourceString(40311), caption, MB_ICONERROR);
        return;
    }
    const std::string user = GetCurrentUser();
    if (user.empty()) {
        MessageBox(LoadResourceString(40304), caption, MB_ICONERROR);
        return;
    }
    if (MessageBox(
            Format(LoadResourceString(40303), user).c_str(), caption, MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    if (!CloseStudy(0) || !SignOff(TRUE))
        return;
    if (m_pSavedStudies && m_pSavedStudies->HasSavedStudies() && !user.empty())
        m_pSavedStudies->ClearList();
    SaveWindowPositions();
    SaveSettings(TRUE);
    const std::string goodBye = Format(LoadResourceString(40305), user);
    SetUserName("");
    MessageBox(goodBye.c_str(), caption, MB_ICONINFORMATION);
}

// ---- Cards ----

void CQBApp::HidePrintCard()
{
    if (!IsModeBlocked())
        TogglePrintCard(FALSE);
}

void CQBApp::OnReportPanel()
{
    if (IsModeBlocked() || !CheckCollaborationControl() || UpdateMouseButtons())
        return;
    if (m_dockedReportFrame < 0) {
        if (!m_pReportPanel)
            return;
        ToggleCard(m_pReportPanel);
        if (IsCardShown(m_pReportPanel))
            m_pReportPanel->update();
        return;
    }
    CQBMainFrm* frame = GetMainFrame(m_dockedReportFrame);
    if (frame && frame->IsReportBarShown())
        frame->ShowReportBar(FALSE);
    else
        DockReport(FALSE);
    if (CCollabManager* collab = GetCollabManager()) {
        CQBMainFrm* docked = GetMainFrame(m_dockedReportFrame);
        collab->NotifyReportShown(docked && docked->IsReportBarShown(), TRUE);
    }
}

void CQBApp::CloseActiveCardFrame()
{
    if (auto* frame = dynamic_cast<CCardFrame*>(GetModalOwner()))
        frame->Close();
}

void CQBApp::ToggleActiveCardFrameOnTop()
{
    if (auto* frame = dynamic_cast<CCardFrame*>(GetModalOwner()))
        frame->SetKeepOnTop(!frame->IsKeepOnTop(), TRUE);
}

// ---- View, tools and series ----

void CQBApp::OnCalibrateImage()
{
    if (!CheckCollaborationControl())
        return;
    CImageTile* tile = GetActiveTile();
    if (!tile || !KindIn(tile->GetPanelKind(), { 3, 5, 6, 8 })) {
        NoImageSelected(GetModalOwner());
        return;
    }
    ShowImageCalibrationInfo(tile);
}

void CQBApp::SetAllLocalizerLinesMode(int mode, BOOL hashMarks)
{
    const int current = hashMarks ? m_allHashMarks : m_allLocalizerLines;
    if (mode == current)
        return;
    if (hashMarks)
        SetHashMarksMode(mode);
    else
        SetLocalizerLinesMode(mode);
    RedrawAllImages();
    ResetSavedLayout();
}

// ---- Re-applying a tile's values ----

void CQBApp::ApplyTileWindowLevel(CImagePanel* panel, BOOL initial)
{
    CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr;
    if (!tile)
        return;
    if (initial)
        panel->ResetLightWindowLevel(TRUE, TRUE, TRUE);
    else
        panel->UseLightWindowLevel(tile->m_windowWidth, tile->m_windowCentre, TRUE, TRUE, TRUE);
}

void CQBApp::ReapplyTileInvert(CImagePanel* panel)
{
    if (CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr)
        panel->UseLightInvert(tile->m_invert, TRUE, TRUE, TRUE);
}

void CQBApp::ReapplyTileGreyscale(CImagePanel* panel)
{
    if (CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr)
        panel->UseGreyscale(tile->m_greyscale, TRUE, TRUE, TRUE);
}

void CQBApp::ReapplyTileZoom(CImagePanel* panel)
{
    CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr;
    if (!tile)
        return;
    const bool implicit = IsImplicitZoomMode(tile->m_zoomMode);
    const double x = implicit ? 1.0 : tile->m_storedZoomX;
    const double y = implicit ? 1.0 : tile->m_storedZoomY;
    if (x > 0 && y > 0)
        panel->MoveImgZoomFactor(tile->m_zoomMode, x, y, TRUE, TRUE, TRUE);
}

void CQBApp::ReapplyTileOrientation(CImagePanel* panel)
{
    if (CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr)
        panel->SetOrientation(tile->m_orientation, TRUE, TRUE, TRUE);
}

BOOL CQBApp::IsAnyReportEditable()
{
    if (!m_pStudyDoc)
        return FALSE;
    for (CDcvStudy* study : m_pStudyDoc->GetStudies())
        if (study && IsReportEditable(study))
            return TRUE;
    return FALSE;
}
