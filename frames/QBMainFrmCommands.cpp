// The main frame's command routing, its own commands and their update handlers: bars, zoom and
// stretch, transforms, window/level, cine, audio and report placement, studies and the images
// made in the viewer.
#include "base/ZoomModeCodes.h"
#include "frames/QBMainFrm.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppDialogs.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppPlugins.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/HelpFiles.h"
#include "app/MonitorInfo.h"
#include "collab/CollabManager.h"
#include "data/ColorImage.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/BarHolder.h"
#include "frames/CachePanel.h"
#include "frames/CmdUI.h"
#include "frames/ToolboxBars.h"
#include "frames/WindowLevelDialog.h"
#include "plugins/PluginContainer.h"
#include "plugins/PluginManager.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "server/SavedStudies.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"

#include <algorithm>

namespace
{

constexpr UINT ID_ZOOM_FIT_IMAGE = 1048;
constexpr UINT ID_ZOOM_FIT = 32830;
constexpr UINT ID_ZOOM_FIRST = 32831;
constexpr UINT ID_ZOOM_LAST = 32845;
constexpr UINT ID_ZOOM_RESET = 1050;

int BarOfCommand(UINT id)
{
    for (int i = 0; i < CQBMainFrm::kBarCount; ++i) {
        const UINT command = CQBMainFrm::GetBarInfo(i).toggleCommand;
        if (command != 0 && command == id)
            return i;
    }
    return -1;
}

bool IsZoomCommand(UINT id)
{
    return id == ID_ZOOM_FIT_IMAGE || id == ID_ZOOM_FIT || id == ID_ZOOM_RESET
        || (id >= ID_ZOOM_FIRST && id <= ID_ZOOM_LAST);
}

// The factor of a zoom command; fit and reset give 1.
double ZoomFactorOf(UINT id)
{
    static constexpr double kFactors[]
        = { 0.125, 1.0 / 7, 1.0 / 6, 0.2, 0.25, 1.0 / 3, 0.5, 1.0, 2, 3, 4, 5, 6, 7, 8 };
    if (id >= ID_ZOOM_FIRST && id <= ID_ZOOM_LAST)
        return kFactors[id - ID_ZOOM_FIRST];
    return 1.0;
}

CImagePanel* ActivePanel()
{
    return dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel);
}

int KindOf(const CImageTile* tile)
{
    return tile ? tile->GetPanelKind() : -1;
}

bool IsZoomable(const CImageTile* tile)
{
    const int kind = KindOf(tile);
    return kind == kPanelImageView || kind == kPanelReport || kind == kPanelTranscription
        || kind == kPanelPrint;
}

bool UsesImplicitZoom(const CImageTile* tile)
{
    return IsImplicitZoomMode(tile->m_zoomMode);
}

bool UsesPixelSpacing(const CImageTile* tile)
{
    return IsTrueShapeZoomMode(tile->m_zoomMode);
}

bool IsColourTile(const CImageTile* tile)
{
    return tile && dynamic_cast<const CColorImage*>(tile->GetSource()) != nullptr;
}

// The series of the active panel's current image is one of images made in the viewer.
bool ActiveSeriesIsViewerMade()
{
    CImagePanel* panel = ActivePanel();
    CDcvImage* image = panel ? panel->GetCurrentImage() : nullptr;
    return image && image->GetGroup() && image->GetGroup()->GetSeriesKind() == 2;
}

} // namespace

BOOL CQBMainFrm::OnCmdMsg(UINT id, CCmdUI* ui)
{
    // Plug-in menu items and the active plug-in panel come first; then the frame, then the
    // application. The document and the view are not asked.
    if (AppPlugins().m_pPluginManager && AppPlugins().m_pPluginManager->OnCmdMsg(id, ui))
        return TRUE;
    // A plug-in panel flips and rotates its own picture.
    if (auto* container = dynamic_cast<CPluginContainer*>(AppActive().m_pActivePanel)) {
        if (ui ? UpdateOrientationCommandForPlugin(container, id, ui)
               : PluginOrientationField(id) != 0
                    && (!AppLayouts().CheckCollaborationControl()
                        || SendOrientationCommandToPlugin(container, id)))
            return TRUE;
    }
    BOOL taken = ui ? OnFrameUpdate(*ui) : OnFrameCommand(id);
    if (taken)
        return TRUE;
    return AppFrames().OnCmdMsg(id, ui);
}

BOOL CQBMainFrm::OnFrameCommand(UINT id)
{
    int bar = BarOfCommand(id);
    if (bar >= 0) {
        if (CBarHolder* holder = GetBarHolder(bar))
            holder->Show(!holder->IsShown());
        return TRUE;
    }
    if (IsZoomCommand(id)) {
        // Refused by the collaboration guard, the zoom is left to the routing after us.
        if (!AppLayouts().CheckCollaborationControl())
            return FALSE;
        CImagePanel* panel = ActivePanel();
        if (!panel || panel->GetKind() == kPanelThumbnail)
            return TRUE;
        CImageTile* tile = panel->GetCurrentTile();
        const bool spacing = tile && UsesPixelSpacing(tile);
        const bool fit = id == ID_ZOOM_FIT_IMAGE || id == ID_ZOOM_FIT;
        const int mode = fit ? (spacing ? kZoomFitTrueShape : kZoomFit)
                             : (spacing ? kZoomExplicitTrueShape : kZoomExplicit);
        const double factor = ZoomFactorOf(id);
        panel->MoveImgZoomFactor(mode, factor, factor, TRUE, TRUE, TRUE);
        return TRUE;
    }
    auto* toolbox = dynamic_cast<CToolboxBarHolder*>(GetBarHolder(kToolboxBar));
    auto* orientation = dynamic_cast<COrientationBarHolder*>(GetBarHolder(kOrientationBar));
    auto* light = dynamic_cast<CLightBarHolder*>(GetBarHolder(kLightBar));
    auto* standard = dynamic_cast<CStandardBarHolder*>(GetBarHolder(kStandardBar));
    auto* report = dynamic_cast<CReportBarHolderBase*>(GetBarHolder(kReportBar));
    CImagePanel* panel = ActivePanel();
    CImageTile* tile = AppActive().GetActiveTile();
    const BOOL guard = AppLayouts().CheckCollaborationControl();
    switch (id) {
    case ID_VIEW_STATUS_BAR:
        ShowStatusBar(!IsStatusBarShown());
        return TRUE;
    case ID_CONTEXT_CANCEL:
        AppFrames().m_rightButtonPending = FALSE;
        return TRUE;
    case ID_MONITOR_CALIBRATION: {
        CMonitorInfo* info = AppMonitors().GetMonitorInfo(m_monitorIndex);
        if (info)
            AppFrames().RunMonitorCalibration(info, 1);
        else
            AppDialogs().MessageBoxOwned(this,
                "Internal error: was not able to find structure of this monitor.", "Error", MB_OK);
        return TRUE;
    }
    case 1049:
        if (guard)
            AppCommands().SetActualSize();
        return TRUE;
    case 1051:
        if (guard && panel)
            panel->CenterImage(TRUE, TRUE, TRUE);
        return TRUE;
    case 1052:
        if (guard && panel)
            panel->SetOrientation(0, TRUE, TRUE, TRUE);
        return TRUE;
    case 33030:
    case 33031:
        if (panel && panel->GetKind() != kPanelThumbnail)
            panel->SetStretchMode(id == 33030 ? 1 : 2, TRUE, TRUE, TRUE);
        return TRUE;
    case 32812:
        if (toolbox)
            toolbox->ResetTool(TRUE);
        return TRUE;
    case 1070:
    case 1071:
    case 1072:
    case 1073:
        if (!guard || !orientation)
            return TRUE;
        if (id == 1070)
            orientation->FlipHorizontal();
        else if (id == 1071)
            orientation->FlipVertical();
        else if (id == 1072)
            orientation->RotateRight();
        else
            orientation->RotateLeft();
        return TRUE;
    case 32813:
        if (guard && light && tile)
            light->SetInvert(!tile->m_invert);
        return TRUE;
    case 32814:
        if (guard && light && tile)
            light->SetGreyscale(!tile->m_greyscale);
        return TRUE;
    case 1053:
        if (guard && light)
            light->UseInitialLightSetting();
        return TRUE;
    case 1093: {
        CLightSettingsDlg dialog;
        AppDialogs().DoModalDialog(&dialog, this);
        return TRUE;
    }
    case 1096:
    case 1097:
        if (guard && light) {
            if (id == 1096)
                light->SavePreset();
            else
                light->DeletePreset();
        }
        return TRUE;
    case 32870:
        AppCommands().ApplyTileWindowLevel(panel, FALSE);
        return TRUE;
    case 32871:
        AppCommands().ReapplyTileInvert(panel);
        return TRUE;
    case 32872:
        AppCommands().ReapplyTileGreyscale(panel);
        return TRUE;
    case 32873:
        AppCommands().ReapplyTileZoom(panel);
        return TRUE;
    case 32874:
        AppCommands().ReapplyTileOrientation(panel);
        return TRUE;
    case 3690:
        AppModes().SetCursorMode(6);
        return TRUE;
    case 3691:
        AppModes().SetCursorMode(5);
        return TRUE;
    // Cine.
    case 1122:
        if (guard && panel)
            panel->StartCine();
        return TRUE;
    case 1123:
        if (guard && panel)
            panel->StopCine();
        return TRUE;
    case 1124:
    case 1125:
    case 1126:
    case 1127: {
        if (!guard || !panel)
            return TRUE;
        const int count = AppActive().GetActiveFrameCount();
        const int current = AppActive().GetActiveFrameIndex();
        int target = current;
        if (id == 1124)
            target = 0;
        else if (id == 1125 && current >= 1)
            target = current - 1;
        else if (id == 1126 && current < count - 1)
            target = current + 1;
        else if (id == 1127)
            target = count - 1;
        if (target != current && target >= 0)
            AppActive().SetActiveCinePhase(target);
        return TRUE;
    }
    case 1128:
    case 1129:
        if (guard && panel)
            AppActive().SetActiveCineMode(AppActive().GetActiveCineMode() ^ 1);
        return TRUE;
    case 1131:
    case 1132: {
        if (!guard || !panel)
            return TRUE;
        const int speed = AppActive().GetActiveCineSpeed();
        const int next = std::clamp(speed + (id == 1131 ? 1 : -1), 0, 10);
        if (next != speed)
            AppActive().SetActiveCineSpeed(next);
        return TRUE;
    }
    case 1133: {
        CImagePanel* view = guard ? AppActive().GetActivePanelView(FALSE) : nullptr;
        if (!view)
            return TRUE;
        if (view->IsInCineLinkGroup())
            view->SetCineLinkGroup(nullptr);
        else
            CLinkGroupList::Instance().AddView(view);
        return TRUE;
    }
    // Audio and report.
    case 1103:
    case 1104:
    case 1105:
    case 1106:
        if (report)
            report->RunAudioCommand(id, [] { return TRUE; });
        return TRUE;
    case 1107:
    case 1079:
        return TRUE;
    case 2001:
        if (AppCards().m_pReportPanel)
            AppCards().m_pReportPanel->SendDictation();
        return TRUE;
    case 3391:
    case 1078:
    case 3394:
        AppReports().UndockReport(TRUE);
        return TRUE;
    case 3393:
        if (guard)
            AppReports().HideReport();
        return TRUE;
    case 3395:
        AppReports().DockReport(TRUE);
        return TRUE;
    // Studies.
    case 1060:
    case 33110:
        if ((guard || id == 33110) && standard)
            standard->ShowStudyList();
        return TRUE;
    case 1061:
    case 1062:
    case 1063:
    case 1064:
    case 1065:
        if (!guard || !standard)
            return TRUE;
        if (id == 1061)
            standard->CloseStudy();
        else if (id == 1062)
            standard->OpenPreviousStudy();
        else if (id == 1063)
            standard->OpenNextStudy();
        else if (id == 1064)
            standard->Bookmark();
        else
            standard->Restore();
        return TRUE;
    // Images made in the viewer.
    case 33396:
        AppCommands().SendActiveImage();
        return TRUE;
    case 33397:
        AppCommands().SendActivePanelImages();
        return TRUE;
    case 33398:
        AppCommands().DeleteActiveImage();
        return TRUE;
    case 33399:
        if (guard)
            AppCommands().DeleteActiveSeries(TRUE);
        return TRUE;
    case 32805:
        ShowEditionHelp(this);
        return TRUE;
    case 32806:
        ShowNewsHelp(this);
        return TRUE;
    case 33010:
        AppReports().CloseActiveCardFrame();
        return TRUE;
    case 32924:
        OnOpenDicomFile();
        return TRUE;
    case 32925:
        OnOpenDicomDirectory();
        return TRUE;
    case 33000:
        AppReports().ToggleActiveCardFrameOnTop();
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CQBMainFrm::OnFrameUpdate(CCmdUI& ui)
{
    const UINT id = ui.m_nID;
    int bar = BarOfCommand(id);
    if (bar >= 0) {
        CBarHolder* holder = GetBarHolder(bar);
        ui.Enable(holder != nullptr);
        ui.SetCheck(holder && holder->IsShown() ? 1 : 0);
        return TRUE;
    }
    CImagePanel* panel = ActivePanel();
    CImageTile* tile = AppActive().GetActiveTile();
    const int tileKind = KindOf(tile);
    const bool zoomable = IsZoomable(tile);
    const bool anyKind = tileKind == kPanelMiniature || tileKind == kPanelImageView
        || tileKind == kPanelReport || tileKind == kPanelTranscription || tileKind == kPanelPrint;
    if (IsZoomCommand(id)) {
        if (id == ID_ZOOM_FIT_IMAGE) {
            ui.Enable(zoomable && !UsesImplicitZoom(tile));
            ui.SetCheck(zoomable && UsesImplicitZoom(tile) ? 1 : 0);
        } else if (id == ID_ZOOM_FIT) {
            ui.Enable(zoomable);
            ui.SetCheck(zoomable && UsesImplicitZoom(tile) ? 1 : 0);
        } else if (id == ID_ZOOM_RESET) {
            ui.Enable(zoomable);
        } else {
            ui.Enable(zoomable);
            ui.SetCheck(
                zoomable && !UsesImplicitZoom(tile) && tile->m_storedZoomX == ZoomFactorOf(id) ? 1
                                                                                               : 0);
        }
        return TRUE;
    }
    if (id >= 1120 && id <= 1135) {
        // Without an active panel view the cine commands are all off.
        if (!panel) {
            ui.Enable(FALSE);
            if (id == 1128 || id == 1129 || id == 1133)
                ui.SetCheck(0);
            return TRUE;
        }
        const int kind = panel->GetKind();
        const bool running = panel->IsCineRunning();
        const int count = static_cast<int>(panel->GetTiles().size());
        const int current = panel->GetCurrentIndex();
        const bool linkable = kind == kPanelImageView && !running && !panel->CanStepImages();
        switch (id) {
        case 1122:
            ui.Enable(kind != kPanelThumbnail && !running && count >= 2 && !panel->CanStepImages());
            break;
        case 1123:
            ui.Enable(kind != kPanelThumbnail && running);
            break;
        case 1124:
        case 1125:
            ui.Enable(!running && current >= 1);
            break;
        case 1126:
        case 1127:
            ui.Enable(!running && current < count - 1);
            break;
        case 1128:
        case 1129: {
            const bool mine = panel->GetCineMode() == (id == 1128 ? 0 : 1);
            ui.Enable(kind != kPanelThumbnail && !mine);
            ui.SetCheck(mine ? 1 : 0);
            break;
        }
        case 1131:
            ui.Enable(kind != kPanelThumbnail && panel->GetCineSpeed() <= 9);
            break;
        case 1132:
            ui.Enable(kind != kPanelThumbnail && panel->GetCineSpeed() >= 1);
            break;
        case 1133:
            ui.Enable(linkable);
            ui.SetCheck(panel->IsInCineLinkGroup() ? 1 : 0);
            break;
        case 1135:
            ui.Enable(linkable);
            break;
        case 1120:
            ui.Enable(!running);
            break;
        default:
            ui.Enable(kind != kPanelThumbnail);
            break;
        }
        return TRUE;
    }
    auto* report = dynamic_cast<CReportBarHolderBase*>(GetBarHolder(kReportBar));
    const bool open = report && report->GetReportFlag() != 1;
    const int audio = report ? report->GetAudioState() : -1;
    const bool editable = report && AppReports().IsReportEditable(report->GetStudy());
    CDcvStudy* reportStudy = report ? report->GetStudy() : nullptr;
    const DWORD dictation
        = reportStudy && reportStudy->GetReport() ? reportStudy->GetReport()->GetSoundLength(
                  reportStudy->GetReport()->GetCurrentInterpretation())
                                                  : 0;
    switch (id) {
    case ID_VIEW_STATUS_BAR:
        ui.SetCheck(IsStatusBarShown() ? 1 : 0);
        return TRUE;
    case 1049:
        ui.Enable(anyKind);
        ui.SetCheck(anyKind && UsesPixelSpacing(tile) ? 1 : 0);
        return TRUE;
    case 1051:
        ui.Enable(zoomable && !UsesImplicitZoom(tile));
        return TRUE;
    case 1052:
        ui.Enable(zoomable);
        return TRUE;
    case 1044:
        ui.Enable(anyKind);
        return TRUE;
    case 33030:
    case 33031:
        ui.Enable(tile != nullptr);
        ui.SetCheck(zoomable && tile->m_resampleMode == (id == 33030 ? 1 : 2) ? 1 : 0);
        return TRUE;
    case 32812:
    case 1070:
    case 1071:
    case 1072:
    case 1073:
    case 1053:
    case 1093:
    case 1096:
    case 1097:
    case 1086:
    case 1087:
    case 1088:
    case 1089:
    case 1094:
        ui.Enable(AppActive().GetActiveImage() != nullptr);
        return TRUE;
    case 32813:
        ui.Enable(tile != nullptr);
        ui.SetCheck(tile && tile->m_invert ? 1 : 0);
        return TRUE;
    case 32814:
        ui.Enable(IsColourTile(tile));
        ui.SetCheck(IsColourTile(tile) && tile->m_greyscale ? 1 : 0);
        return TRUE;
    case 32870:
    case 32871:
    case 32872:
    case 32873:
    case 32874:
        ui.Enable(panel != nullptr);
        return TRUE;
    case 3690:
        ui.Enable(AppDocument().m_pStudyDoc != nullptr);
        ui.SetCheck(AppFrames().m_cursorMode == 6 ? 1 : 0);
        return TRUE;
    case 3691:
        ui.SetCheck(AppFrames().m_cursorMode == 5 ? 1 : 0);
        return TRUE;
    case 1101:
    case 1102:
    case 1103:
        ui.Enable(open && audio == 0 && dictation >= 1 && CAudioBarHolder::HasSoundDevice(FALSE));
        return TRUE;
    case 1104:
        ui.Enable(open && audio != -1 && audio != 0);
        return TRUE;
    case 1105:
        ui.Enable(open && audio != -1 && editable && CAudioBarHolder::HasSoundDevice(TRUE));
        ui.SetCheck(audio == 2 ? 1 : 0);
        return TRUE;
    case 1106:
        ui.Enable(open && AppCommands().IsAnyReportEditable(reportStudy)
            && CAudioBarHolder::HasSoundDevice(TRUE));
        ui.SetCheck(audio == 2 ? 1 : 0);
        return TRUE;
    case 1107:
        ui.Enable(FALSE);
        return TRUE;
    case 2001:
        // As the card's own "Send report": a report that no server keeps is not sent.
        ui.Enable(open && AppReports().CheckServerReady(FALSE)
            && AppCommands().HasSavableReportChanges() && AppCards().m_pReportPanel != nullptr
            && !AppCards().m_pReportPanel->IsKeptLocally());
        return TRUE;
    case 3390:
        ui.Enable(open && editable);
        return TRUE;
    case 3391:
        ui.Enable(TRUE);
        return TRUE;
    case 3393:
        ui.SetCheck(
            !(AppCards().m_pReportPanel && AppCards().IsCardFrameVisible(AppCards().m_pReportPanel))
                    && !AppReports().IsReportDocked()
                ? 1
                : 0);
        return TRUE;
    case 3394:
        ui.SetCheck(
            AppCards().m_pReportPanel && AppCards().IsCardFrameVisible(AppCards().m_pReportPanel)
                ? 1
                : 0);
        return TRUE;
    case 3395:
        ui.SetCheck(AppReports().IsReportDocked() ? 1 : 0);
        return TRUE;
    case 1060:
    case 33110:
        ui.Enable(TRUE);
        return TRUE;
    case 1061:
        ui.Enable(AppDocument().m_pStudyDoc != nullptr && !AppLife().m_standbyState);
        return TRUE;
    case 1062:
    case 1063:
        ui.Enable(AppCards().m_pCachePanel
            && (id == 1062 ? AppCards().m_pCachePanel->HasPreviousStudy()
                           : AppCards().m_pCachePanel->HasNextStudy()));
        return TRUE;
    case 1064:
        ui.Enable(AppViewer().m_pSavedStudies && AppDocument().m_pStudyDoc
            && !AppDocument().m_pStudyDoc->GetStudies().empty());
        return TRUE;
    case 1065:
        ui.Enable(AppViewer().m_pSavedStudies && AppViewer().m_pSavedStudies->HasSavedStudies());
        return TRUE;
    case 3316: {
        // Only asked: the question to take over the control belongs to commands, not to
        // showing whether one is enabled.
        CCollabManager* collab = GetCollabManager();
        ui.Enable(AppStudyDoc().m_loadingCount == 0 && (!collab || collab->HoldsControl()));
        return TRUE;
    }
    case 3317:
    case 3318:
        ui.Enable(AppStudyDoc().m_loadingCount == 0);
        return TRUE;
    case 33396:
    case 33397:
    case 33398:
    case 33399:
        ui.Enable(ActiveSeriesIsViewerMade());
        return TRUE;
    case 33080: {
        const int kind = panel ? panel->GetKind() : -1;
        ui.Enable(kind == kPanelMiniature || kind == kPanelImageView);
        return TRUE;
    }
    default:
        return FALSE;
    }
}
