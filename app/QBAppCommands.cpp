// The application's command map: the last stop of every frame's command routing. File, study,
// server and card commands, view, settings and tool commands; the image commands are in
// app/QBAppImageCommands.cpp, the update handlers in app/QBAppCommandUpdates.cpp.
#include "app/AboutDlg.h"

#include "app/QBApp.h"
#include "app/QBAppCommandsShared.h"
#include "app/ViewCommands.h"
#include "base/ResourceStrings.h"
#include "base/ZoomModeCodes.h"
#include "collab/CollabManager.h"
#include "collab/CollabStudyChannel.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/CachePanel.h"
#include "frames/CardFrame.h"
#include "frames/CmdUI.h"
#include "frames/InfoPanel.h"
#include "frames/LayoutDialogs.h"
#include "frames/MonitorCard.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "plugins/PluginManager.h"
#include "print/ImagePrintDoc.h"
#include "print/PrintPanel.h"
#include "report/ReportPanel.h"
#include "server/SavedStudies.h"
#include "viewer/CardPanel.h"
#include "viewer/GridDialogs.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <string>

namespace app_commands_shared
{

// Ids 33015 and 33394 both land in the default and give the cache panel, as would any other id, so
// callers must filter the id first. The result can be null when that card does not exist, and
// callers test for it.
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

// The default stands for 33005, the print card. As in CardShownBy, an id outside the expected
// group is not rejected, and the result can be null.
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

// Gives null both when no panel is active and when the active one is of another class, so one test
// covers the two cases.
CImagePanel* ActiveImagePanel()
{
    return dynamic_cast<CImagePanel*>(g_app.m_pActivePanel);
}

int ActivePanelKind()
{
    CImagePanel* panel = ActiveImagePanel();
    return panel ? panel->GetKind() : -1;
}

// Each row holds the command id, the flag, an optional setter and whether the change needs
// collaboration control; only 32973 does. A null setter means the caller writes the flag directly,
// so an option whose change has side effects needs a setter. The table is static, which keeps the
// returned pointer valid after the call. Null means the id is not an option.
const COptionToggle* FindOptionToggle(UINT id)
{
    static const COptionToggle kToggles[] = {
        { 32971, &CQBApp::m_useProxy, nullptr, false },
        { 32972, &CQBApp::m_antMarker, nullptr, false },
        { 32973, &CQBApp::m_centerZoom, nullptr, true },
        { 32974, &CQBApp::m_negLevel, &CQBApp::SetNegLevel, false },
        { 32975, &CQBApp::m_cemaxKludge, &CQBApp::SetCemaxKludge, false },
        { 32977, &CQBApp::m_middleButtonStep, &CQBApp::SetMiddleButtonStep, false },
        { 32978, &CQBApp::m_slowScroll, &CQBApp::SetSlowScroll, false },
        { 32979, &CQBApp::m_enableRecordWarning, &CQBApp::SetEnableRecordWarning, false },
        { 32876, &CQBApp::m_toolTips, &CQBApp::SetToolTips, false },
        { 32901, &CQBApp::m_autoFindLocalizers, &CQBApp::SetAutoFindLocalizers, false },
        { 32904, &CQBApp::m_autoSplitGroups, &CQBApp::SetAutoSplitGroups, false },
        { 32907, &CQBApp::m_autoSortGroups, &CQBApp::SetAutoSortGroups, false },
    };
    for (const COptionToggle& toggle : kToggles)
        if (toggle.id == id)
            return &toggle;
    return nullptr;
}

} // namespace app_commands_shared

using namespace app_commands_shared;

namespace
{

// The print card's images on a printer, after the print dialog or through the preview.
void PrintCardPage(bool preview)
{
    // If Init fails, nothing is printed or previewed. The job is local, so it is gone when this
    // function returns.
    CImagePrintDoc job;
    if (job.Init())
        preview ? job.Preview() : job.Print();
}

// The format must take exactly one string argument. The result is cut to 511 characters plus the
// terminator, so a very long name shortens the message instead of overrunning the buffer.
std::string Format(const char* format, const std::string& value)
{
    char text[512];
    std::snprintf(text, sizeof text, format, value.c_str());
    return text;
}

} // namespace

// ---- Routing ----

BOOL CQBApp::OnCmdMsg(UINT id, CCmdUI* ui)
{
    // Saved studies and the magic glass get each id first, for updates as well as commands, so an
    // id they claim never reaches the handlers here. A null ui means the command is to be run, and
    // a set one means only its state is wanted.
    if (OnSavedStudiesCommand(id, ui) || OnMagicGlassCommand(id, ui))
        return TRUE;
    return ui ? OnAppUpdate(*ui) : OnAppCommand(id);
}

BOOL CQBApp::UpdateMouseButtons()
{
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    // Only the three button bits are cleared and rebuilt from Qt's current state; the other bits
    // of m_keyState are kept. With the left button down, the left bit is set, the right and middle
    // bits are cleared, and the result is true.
    m_keyState = (m_keyState & ~(kKeyLeft | kKeyRight | kKeyMiddle))
        | (buttons & Qt::LeftButton ? kKeyLeft : 0) | (buttons & Qt::RightButton ? kKeyRight : 0)
        | (buttons & Qt::MiddleButton ? kKeyMiddle : 0);
    // The commands ask while they run: a button held, or a view's press not yet released.
    return CImagePanel::s_mouseButtonHeld || (m_keyState & (kKeyLeft | kKeyRight | kKeyMiddle));
}

// ---- Commands ----

BOOL CQBApp::OnAppCommand(UINT id)
{
    // Reports the command as handled without doing anything. Throughout this method TRUE means the
    // id is known, not that the action took place: a refused or blocked command returns TRUE too,
    // which keeps it from being passed on.
    if (IsOneOf(id, kFrameHandledIds))
        return TRUE;
    if (id >= 33200 && id <= 33375) {
        if (!CheckCollaborationControl())
            return TRUE;
        // Block and monitor are packed into the id. For 33365 the block is 165 / 16 = 10 and the
        // monitor 5, which gives ApplyGridLayout(11, 5). For 33349 the block is 149 / 16 = 9, so
        // the dialog comes first and its layout is applied as number 10. The low bits match the
        // monitor only because 33200 is divisible by 16.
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
    // Stops at 33048, the last id with a row of its own in kTileLayouts. The custom layout 33049
    // opens a dialog and has its own case below.
    if (id >= 33040 && id <= 33048) {
        if (!CheckCollaborationControl())
            return TRUE;
        // The old layout has to be remembered before ApplyTileLayout replaces it.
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
        // The focus goes to the master frame once the tool is selected, provided that frame
        // exists.
        if (m_pMasterFrame)
            m_pMasterFrame->setFocus();
        return TRUE;
    }
    if (const COptionToggle* toggle = FindOptionToggle(id)) {
        if (toggle->guarded && !CheckCollaborationControl())
            return TRUE;
        // The new value is worked out before the setter runs, and the setter alone is then
        // responsible for storing it. Without a setter the flag is written here and nothing else
        // happens.
        const BOOL on = !(this->*toggle->flag);
        if (toggle->set)
            (this->*toggle->set)(on);
        else
            this->*toggle->flag = on;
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
        // The running DDE command is tested again here, although the update handler greys the
        // item, because a command can arrive without its item having been updated.
        if (m_ddeCommandRunning || !CheckCollaborationControl())
            return TRUE;
        // The next saved study is restored only after CloseStudy succeeds, so a refused close
        // leaves the current study in place.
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
        // The order of this pair is the reverse of 32922 and 32923: here the lower id, 33102, goes
        // to the next study and 33103 to the previous one. A blocked mode stops these two as well.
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
        // In standby the command does nothing. Otherwise, once the collaboration prompt is passed,
        // standby mode decides whether quitting only enters standby or really asks the frame to
        // exit.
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
        // A card is not toggled while a mouse button is held or a view's press is still open.
        // UpdateMouseButtons comes last, so m_keyState is refreshed only when the other two tests
        // pass.
        if (IsModeBlocked() || !CheckCollaborationControl() || UpdateMouseButtons())
            return TRUE;
        CCardPanel* card = CardShownBy(*this, id);
        if (card) {
            // IsCardShown has to be asked before ToggleCard changes the answer. Only a card about
            // to be hidden is taken out of the panel order.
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
        // Staying on top is a matter for a card's own frame. A card whose top-level window is
        // something else is left alone.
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
        // With an annotation tool selected, the command drops the tool and hides the annotations
        // in one step. Without one, or with the calibration tool, which belongs to 33020, it just
        // toggles them.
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
        // The counterpart of 33019 for calibration: leaving the calibration tool also hides the
        // rulers, and in other modes the command toggles them.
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
            // Only the orientation change is also broadcast to the plugins.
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
        // Choosing mode 0 needs collaboration control only if it would drop a selected tool. Mode
        // 2 below follows the same rule, whereas modes 1, 3 and 4 ask for control each time.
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
        // The layout is remembered before the dialog opens because its OK applies the new one at
        // once. Cancelling changes nothing, so the remembered entry is then discarded.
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
        // This command can only leave full screen. It calls the same toggle as 33027, but only
        // after finding the active panel in full screen.
        if (!UpdateMouseButtons() && !IsModeBlocked() && CheckCollaborationControl()
            && m_pActivePanel && m_pActivePanel->IsFullScreen())
            ToggleFullScreenPanel();
        return TRUE;
    case 32875:
        if (CheckCollaborationControl())
            RunCustomizeSheet(0x7FF);
        return TRUE;
    // Options.
    // Monitors, localizers and series.
    case 32900:
        // Asks for the opposite of what the item's check shows. With m_multiMonitor set but no
        // slave frame open, the item is unchecked and the call asks for all monitors.
        SetUseAllMonitors(!(m_multiMonitor && m_openSlaveFrames > 0), IsModeBlocked());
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
        // These commands share one control check before and one report of the study state after.
        // Putting a new id in the outer list is not enough: without a case in the inner switch it
        // falls into the default and inverts the active series.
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
            // FALSE joins with the following group and TRUE with the preceding one, matching the
            // neighbours the update handler examines for 3321 and 3322.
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
        // The active image is tested before it is dereferenced, since the command may arrive with
        // none.
        if (!CheckCollaborationControl() || !m_pActiveImage)
            return TRUE;
        if (id == 32815)
            SetActiveLocalizerLines(!m_pActiveImage->ShowsLocalizerLines());
        else
            SetActiveHashMarks(!m_pActiveImage->ShowsHashMarks());
        // A print panel needs an explicit repaint here when it is the active one.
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
        // 32820 and 32821 step through 0, 1, 2 and back to 0, as (2 + 1) % 3 is 0. The others ask
        // for a fixed mode, and asking for the current one switches it off: 32822 turns mode 2
        // into 1, but mode 1 into 0.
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
        // Open plugins are closed before the reload, and only with consent. Cancel leaves both the
        // open plugins and the loaded set as they were.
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

// ---- File, study and server ----

void CQBApp::OnOpenNeighbourStudy(BOOL next)
{
    if (!m_pCachePanel)
        return;
    // The neighbour is checked again here because 33102 and 33103 are always enabled, so the user
    // can ask for a study that is not there and gets a message instead.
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

// Refuses with a message when no host is set or a user is already signed on. SignOn must succeed
// before anything is remembered or connected.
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
    // Scheme, host and port are remembered together, and only while no host is remembered yet. A
    // later sign-on to another server does not replace them.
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
    // This depends on a user being signed on, not on the result of ConnectToServer, so the list
    // can be read even when no welcome message was shown.
    if (m_pSavedStudies && m_pSavedStudies->HasSavedStudies() && !GetCurrentUser().empty())
        m_pSavedStudies->ReadRegistryList();
}

// Signing off goes from what can still be refused to what cannot: the question, closing the study,
// then SignOff. Each refusal returns before the saved list is cleared or the user name emptied.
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
    // The farewell uses the copy of the name taken at the start, so clearing the stored name does
    // not empty the message.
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

// A negative m_dockedReportFrame means the report is not docked and its card is toggled. Otherwise
// it is the index of the frame holding the report: a visible report bar is hidden, and in the
// remaining cases DockReport is called. Only this docked path notifies the collaboration.
void CQBApp::OnReportPanel()
{
    if (IsModeBlocked() || !CheckCollaborationControl() || UpdateMouseButtons())
        return;
    if (m_dockedReportFrame < 0) {
        if (!m_pReportPanel)
            return;
        ToggleCard(m_pReportPanel);
        // Asked after the toggle, so the repaint happens only when the card has just been shown.
        if (IsCardShown(m_pReportPanel))
            m_pReportPanel->update();
        return;
    }
    CQBMainFrm* frame = GetMainFrame(m_dockedReportFrame);
    if (frame && frame->IsReportBarShown())
        frame->ShowReportBar(FALSE);
    else
        DockReport(FALSE);
    if (CCollabManager* collab = GetCollabManager())
        collab->NotifyReportShown();
}

// Acts on the frame GetModalOwner reports. If that is no card frame, the cast gives null and
// nothing happens; ToggleActiveCardFrameOnTop relies on the same test.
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
    // Calibration needs an active tile in a panel of one of these four kinds. A tile elsewhere is
    // treated like no selection at all and gets the same notice.
    if (!tile || !KindIn(tile->GetPanelKind(), { 3, 5, 6, 8 })) {
        NoImageSelected(GetModalOwner());
        return;
    }
    ShowImageCalibrationInfo(tile);
}

// One path serves both settings, with hashMarks choosing which. Asking for the mode already in
// force returns early, which spares the redraw and leaves the saved layout untouched.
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

// The tile's own stored value is handed back to the panel, not inverted again, so repeated calls
// ask for the same state. The greyscale and orientation versions below work the same way.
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
    // An implicit zoom mode ignores the stored factors and passes 1.0 for both, so it gets past
    // the check below even if they are 0. In any other mode a stored factor of 0 or less in either
    // direction means the zoom is not applied.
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

