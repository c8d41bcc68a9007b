// Image commands of the application's command map: copy, save, send and delete images made in
// the viewer, removing the selected image, actual size, the frames' menus and the archive address.
#include "app/MonitorInfo.h"
#include "app/ProgressDlg.h"
#include "app/QBApp.h"
#include "app/ReportFigureOfTile.h"
#include "base/ResourceStrings.h"
#include "base/TextEncoding.h"
#include "base/ZoomModeCodes.h"
#include "collab/CollabManager.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/PutDicomFileRequest.h"
#include "frames/CmdUI.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "frames/StudyPanel.h"
#include "platform/PrivateMessages.h"
#include "platform/TextCodec.h"
#include "print/PrintPanel.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/RequestHeaders.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

// Turns command ids and menu requests into work on the active image or panel, and trims the
// frames' menus. Sending narrows to one path: the callers pick unsent viewer images, SendImageList
// waits out an earlier send and stores the list, and StartSendImagesJob queues one request per
// image. Deleting ends in DeleteImage, which makes panels let go of an image before the image or
// its whole group goes. The shared state is m_sendList with m_sendPending, the live panel list
// m_imagePanels, and the active panel and image, which are moved away before what they point to
// disappears.
constexpr LONG kSendPriority = 500;
constexpr UINT kAboutCommand = 57664;
constexpr const char* kViewerImagesCaption = "Images created by viewer";

CImagePanel* ActiveImagePanel()
{
    // Null both when no panel is active and when the active one is not an image panel, so callers
    // need one test for both.
    return dynamic_cast<CImagePanel*>(g_app.m_pActivePanel);
}

int ActivePanelKind()
{
    CImagePanel* panel = ActiveImagePanel();
    // -1 stands for no image panel, so a caller's test for a certain kind fails without a null
    // check of its own.
    return panel ? panel->GetKind() : -1;
}

// The images the panel's tiles show, in tile order.
std::vector<CDcvImage*> PanelImages(CImagePanel* panel)
{
    // Tiles without an image are left out, so a position in this list is not a tile index, and an
    // image shown in two tiles is listed twice.
    std::vector<CDcvImage*> list;
    if (!panel)
        return list;
    for (CImageTile* tile : panel->GetTiles())
        if (tile && tile->GetImage())
            list.push_back(tile->GetImage());
    return list;
}

// The image view that an image panel of kind 2 or 3 stands for.
CImagePanel* ImageViewOf(CImagePanel* panel)
{
    if (!panel)
        return nullptr;
    // A miniature without a mirror view stands for itself, so the result is null only for a null
    // panel.
    if (panel->GetKind() == kPanelMiniature && panel->GetMirrorImageView())
        return panel->GetMirrorImageView();
    return panel;
}

} // namespace

// ---- Commands ----

BOOL CQBApp::OnImageCommand(UINT id)
{
    // TRUE means the id belongs to this map, even when a guard refused to act on it; only an
    // unknown id gives FALSE.
    switch (id) {
    case 33080:
        OnCopyImage();
        return TRUE;
    case 33081:
        if (m_transcriptionMode && !m_dictationMode && m_pTranscribePanel)
            m_pTranscribePanel->Paste();
        return TRUE;
    case 33106:
    case 33107:
        // The comparison picks the scope: 33106 saves the current image, 33107 all images of the
        // view.
        if (!IsModeBlocked())
            OnSaveImage(id == 33107);
        return TRUE;
    case 33113:
        if (CheckCollaborationControl() && IsUnsentViewerImage(m_pActiveImage))
            SendImage(m_pActiveImage);
        return TRUE;
    case 33114:
        // The test is false for a null image, which is what allows GetGroup() to be called on
        // m_pActiveImage without another check.
        if (IsUnsentViewerImage(m_pActiveImage))
            SendSeriesImages(m_pActiveImage->GetGroup());
        return TRUE;
    case 33115:
        if (!CheckCollaborationControl())
            return TRUE;
        if (IsUnsentViewerImage(m_pActiveImage)
            && MessageBox("Delete selected image?", kViewerImagesCaption, MB_YESNO) == IDYES)
            DeleteImage(m_pActiveImage, FALSE);
        SetActivePanel(nullptr, TRUE);
        return TRUE;
    case 33116:
        if (CheckCollaborationControl())
            DeleteActiveSeries(FALSE);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CQBApp::OnImageUpdate(CCmdUI& ui)
{
    switch (ui.m_nID) {
    case 33080:
    case 33081:
        // Copy and paste stay enabled in every mode; the handlers decide whether there is anything
        // to do.
        ui.Enable(TRUE);
        return TRUE;
    case 33106:
    case 33107: {
        const int kind = ActivePanelKind();
        ui.Enable(kind == kPanelMiniature || kind == kPanelImageView);
        return TRUE;
    }
    case 33113:
    case 33114:
    case 33115:
    case 33116:
        // One test on the active image serves all four entries; 33116 tests the active panel's
        // current image again when it runs.
        ui.Enable(IsUnsentViewerImage(m_pActiveImage));
        return TRUE;
    default:
        return FALSE;
    }
}

void CQBApp::OnCopyImage()
{
    if (m_dictationMode)
        return;
    // In transcription mode the command belongs to the transcribe panel alone: if that panel is
    // missing, the copy does nothing and does not fall back to an image.
    if (m_transcriptionMode) {
        if (m_pTranscribePanel)
            m_pTranscribePanel->Copy();
        return;
    }
    const int kind = ActivePanelKind();
    CImagePanel* view = kind == kPanelMiniature || kind == kPanelImageView
        ? ImageViewOf(ActiveImagePanel())
        : nullptr;
    // A wrong panel kind and a view without a current tile both end as a null tile, and so in the
    // same message.
    CImageTile* tile = view ? view->GetCurrentTile() : nullptr;
    if (tile)
        tile->CopyToClipboard();
    else
        MessageBox(LoadResourceString(40440));
}

void CQBApp::OnSaveImage(BOOL series)
{
    const int kind = ActivePanelKind();
    CImagePanel* view = kind == kPanelMiniature || kind == kPanelImageView
        ? ImageViewOf(ActiveImagePanel())
        : nullptr;
    if (!view) {
        MessageBox(LoadResourceString(40441));
        return;
    }
    if (series)
        view->SaveAllImagesAsJpeg();
    else
        view->SaveImageAsJpeg();
}

// ---- Removing the selected image ----

void CQBApp::RemoveSelectedImage()
{
    if (!CheckCollaborationControl())
        return;
    auto* panel = dynamic_cast<CImagePanel*>(m_pActivePanel);
    if (!panel)
        return;
    const int kind = panel->GetKind();
    if (kind == kPanelMiniature || kind == kPanelImageView) {
        // Frame, client and cell are all looked up before the question, so the user is never asked
        // to confirm a removal that cannot be carried out.
        CQBMainFrm* frame = GetMainFrame(panel->GetMonitor());
        CPageCell* cell = panel->GetCell();
        if (!frame || !frame->GetClient() || !cell)
            return;
        if (MessageBox(LoadResourceString(40340), nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        // Activation moves to the series panel first, so the panel is no longer the active one
        // when its cell is released.
        SetActivePanel(GetSeriesPanel(), TRUE);
        frame->GetClient()->ReleasePanel(cell);
    } else if (kind == kPanelReport) {
        CTileView* view = panel->GetCurrentTileView();
        if (view && !view->ShowsFullImage()) {
            // The figure shows part of its image: changing it is a change of the report.
            ShowReportChangeError(IsReportEditable(panel->GetCurrentStudy()) ? 0 : 4);
            return;
        }
        if (!m_pReportPanel || m_pReportPanel->FindFigureItemIndex(panel) < 0)
            return;
        if (MessageBox(LoadResourceString(40341), nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        // The figure leaves the report itself: the card shows the report's figures again.
        CDcvStudy* study = GetStudyInFocus();
        CReport* report = study ? study->GetReport() : nullptr;
        CImageTile* tile = panel->GetCurrentTile();
        // Looked up before activation changes, while the panel's tile is at hand. FigureOfTile
        // takes the first figure that is linked to this panel or matches the tile's view state,
        // else the first figure of the same image. With null the report stays as it is and only
        // the panels are updated.
        CImageViewState* figure = report && tile ? FigureOfTile(report, tile) : nullptr;
        SetActivePanel(GetSeriesPanel(), TRUE);
        if (figure)
            report->RemoveFigure(figure);
        UpdateReportPanels(1, 1, 0);
    } else if (kind == kPanelPrint) {
        if (MessageBox(LoadResourceString(40342), nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        // As above, the panel stops being the active one before the print page takes it off.
        SetActivePanel(GetSeriesPanel(), TRUE);
        if (m_pPrintPanel)
            m_pPrintPanel->RemoveImagePanel(panel);
    }
}

// ---- Images made in the viewer ----

void CQBApp::AddViewerImage(CDcvImage* image)
{
    if (!image)
        return;
    // 1 is the state that StartSendImagesJob moves on to 2. It is set before the search below, so
    // adding an image that is already listed still puts it back to 1.
    image->m_creationSendState = 1;
    if (CDcvGroup* group = image->GetGroup())
        group->SetSeriesKind(2);
    // GetNextInsertedImage moves the position on, and 0 ends the walk. Finding the image returns
    // early, which keeps it from being listed twice.
    for (ListPosition position = GetFirstInsertedImagePosition(); position != 0;)
        if (GetNextInsertedImage(position) == image)
            return;
    m_viewerImages.push_back(image);
}

BOOL CQBApp::IsUnsentViewerImage(const CDcvImage* image) const
{
    return image && image->IsUnsentViewerImage();
}

BOOL CQBApp::SendImage(CDcvImage* image)
{
    if (!image)
        return FALSE;
    // No test for an unsent image is made here; the callers in this file make it first.
    return SendImageList({ image });
}

BOOL CQBApp::SendSeriesImages(CDcvGroup* group)
{
    if (!group)
        return FALSE;
    std::vector<CDcvImage*> list;
    for (CDcvImage* image : group->GetImages())
        if (IsUnsentViewerImage(image))
            list.push_back(image);
    return SendImageList(list);
}

BOOL CQBApp::SendPanelImages(CImagePanel* panel)
{
    std::vector<CDcvImage*> list;
    for (CDcvImage* image : PanelImages(panel))
        if (IsUnsentViewerImage(image))
            list.push_back(image);
    return SendImageList(list);
}

BOOL CQBApp::SendImageList(const std::vector<CDcvImage*>& list)
{
    // Tested before the wait, so a call with nothing to send never blocks on an earlier send.
    if (list.empty())
        return FALSE;
    // An earlier send keeps its list until its last job has reported.
    WaitForPendingSend(nullptr);
    m_sendList = list;
    const BOOL started = StartSendImagesJob(kSendPriority);
    for (CStudyPanel* panel : m_furtherStudyPanels)
        if (panel)
            panel->Refresh(1, 1);
    return started;
}

BOOL CQBApp::StartSendImagesJob(LONG priority)
{
    CJobScheduler* scheduler = m_pCacheManager ? m_pCacheManager->GetScheduler() : nullptr;
    // On failure the list is emptied and m_sendPending is left alone, so a later
    // WaitForPendingSend does not wait for jobs that were never queued.
    if (m_sendList.empty() || GetServerHost().empty() || !scheduler) {
        m_sendList.clear();
        return FALSE;
    }
    // Raised before the first job is queued: set afterwards, it could overwrite the clearing
    // caused by a job that finished at once, and WaitForPendingSend would go on waiting.
    m_sendPending = TRUE;
    SetStatusText(0, "Dicom files sending", 0);
    for (CDcvImage* image : m_sendList) {
        // Only a newly made image moves from 1 to 2; other creation states are kept, while
        // m_sendState becomes 13 for every image in the list.
        if (image->m_creationSendState == 1)
            image->m_creationSendState = 2;
        image->m_sendState = 13;
        scheduler->AddJob(new CPutDicomFileRequest(image, priority));
    }
    return TRUE;
}

void CQBApp::WaitForPendingSend(CProgressDlg* progress)
{
    int position = 0;
    int step = 1;
    // There is no time limit: the loop ends only when m_sendPending is cleared. Private messages
    // are pumped on each turn because the caller's thread is held here and would otherwise not
    // handle them, so their handlers can run in the middle of the calling method.
    while (m_sendPending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CPrivateMessages::Pump();
        if (progress) {
            position += step;
            // The bar swings to and fro, since the remaining work is not known: 1, 2 up to 100,
            // then 99 down to 0, then 1 again. Turning at 0 keeps the value from going negative
            // before the cast to DWORD. One sweep takes at least a second, 100 turns of 10 ms.
            if (position >= 100 || position <= 0)
                step = -step;
            progress->SetStep(static_cast<DWORD>(position));
        }
    }
}

void CQBApp::SendActiveImage()
{
    if (CheckCollaborationControl() && IsUnsentViewerImage(m_pActiveImage))
        SendImage(m_pActiveImage);
}

void CQBApp::SendActivePanelImages()
{
    CImagePanel* panel = ActiveImagePanel();
    // The panel's current image decides whether anything is sent; SendPanelImages then filters the
    // other tiles' images one by one.
    if (CheckCollaborationControl() && panel && IsUnsentViewerImage(panel->GetCurrentImage()))
        SendPanelImages(panel);
}

void CQBApp::DeleteActiveImage()
{
    if (CheckCollaborationControl() && IsUnsentViewerImage(m_pActiveImage)
        && MessageBox("Delete selected image?", kViewerImagesCaption, MB_YESNO) == IDYES)
        DeleteImage(m_pActiveImage, FALSE);
}

void CQBApp::DeleteActiveSeries(BOOL fromFrame)
{
    CImagePanel* panel = ActiveImagePanel();
    CDcvImage* current = panel ? panel->GetCurrentImage() : nullptr;
    // From a frame, any series whose kind is not 0 qualifies, such as the kind 2 given by
    // AddViewerImage; otherwise the current image itself must be unsent. DeleteImage still applies
    // its own test to each image.
    const BOOL viewerMade = fromFrame
        ? current && current->GetGroup() && current->GetGroup()->GetSeriesKind() != 0
        : IsUnsentViewerImage(current);
    if (!viewerMade)
        return;
    if (MessageBox("Delete selected series?", kViewerImagesCaption, MB_YESNO) != IDYES)
        return;
    // Every deletion may change the panel's tiles: collect first.
    const std::vector<CDcvImage*> images = PanelImages(panel);
    for (CDcvImage* image : images)
        DeleteImage(image, FALSE);
    SetActivePanel(nullptr, TRUE);
}

void CQBApp::DeleteImage(CDcvImage* image, BOOL notify)
{
    if (!image)
        return;
    // The selection lets go first, so m_pActiveImage does not keep pointing at an image that is
    // released further down.
    if (image == m_pActiveImage)
        SelectImage(nullptr, TRUE, TRUE);
    // Images made in the viewer, and those a plug-in added, may go; the study's own may not.
    if (!IsUnsentViewerImage(image) && !image->GetInsertedInfo())
        return;
    // With notify FALSE the pointer is null and no peer is told. This comes before the removal
    // because the image's id is still needed.
    if (CCollabManager* collab = notify ? GetCollabManager() : nullptr)
        collab->NotifyImageDeleted(std::string(), image->GetImageID());
    // Thumbnails are let go as well: the study panels that would rebuild them around a removed
    // series are not built, and the group can only go once no tile holds its image.
    const std::vector<CImagePanel*> panels = m_imagePanels;
    // The loop runs over a copy because taking panels away changes m_imagePanels. Each pointer is
    // looked up in the live list before it is used, as an earlier turn may have removed that
    // panel.
    for (CImagePanel* panel : panels) {
        if (std::find(m_imagePanels.begin(), m_imagePanels.end(), panel) == m_imagePanels.end())
            continue;
        const int kind = panel->GetKind();
        if (kind == kPanelInsertedImages || !panel->ShowsImage(image))
            continue;
        std::vector<CDcvImage*> others = PanelImages(panel);
        // Every occurrence goes, not just the first: a panel showing A, B, A keeps only B when A
        // is deleted.
        others.erase(std::remove(others.begin(), others.end(), image), others.end());
        // A panel left with no image is taken away, except miniatures and thumbnails, which stay
        // and get the empty list. A print panel the print page does not know, or another panel
        // without a cell, also falls through to SetImages.
        if (others.empty() && kind != kPanelMiniature && kind != kPanelThumbnail) {
            if (kind == kPanelPrint) {
                // The print page destroys the panel it takes off.
                if (m_pPrintPanel && m_pPrintPanel->FindImagePanelIndex(panel) >= 0) {
                    m_pPrintPanel->RemoveImagePanel(panel);
                    continue;
                }
            } else if (CPageCell* cell = panel->GetCell()) {
                // The panel is deleted by the next call, so it must not still be the active one.
                if (m_pActivePanel == panel)
                    SetActivePanel(nullptr, TRUE);
                cell->ReplaceAndDeletePanel(nullptr, FALSE);
                continue;
            }
        }
        panel->SetImages(others);
    }
    RemoveInsertedImage(image); // an image is listed once
    CDcvGroup* group = image->GetGroup();
    if (!group)
        return;
    if (group->GetImageCount() > 1) {
        for (CImagePanel* panel : m_imagePanels) {
            if (!panel || panel->GetCurrentSeries() != group)
                continue;
            const int index = panel->GetCurrentIndex();
            // Panels on this series step to a neighbour while the group still holds all its
            // images: index 3 goes to 2, and index 0 goes to 1, which exists because the count is
            // above 1.
            panel->SetCinePhase(index > 0 ? index - 1 : 1, FALSE, FALSE, FALSE);
        }
        group->RemoveImage(image, TRUE);
        // Comes last, after the panels, the inserted list and the group have let go of the image.
        image->Release();
        return;
    }
    CDcvStudy* study = group->GetStudy();
    if (!study)
        return;
    // The last image takes its group with it. The group is marked first, so the colours and the
    // study panels are worked out with the mark in place, and it is deleted only after those
    // refreshes.
    group->MarkRemoved();
    ApplyGroupColors();
    if (m_loadingCount == 0) {
        SetMarkedTile(nullptr);
        for (CStudyPanel* panel : m_pStudyPanels)
            if (panel)
                panel->Refresh(1, 0);
        for (CStudyPanel* panel : m_furtherStudyPanels)
            if (panel)
                panel->Refresh(1, 0);
    }
    study->DeleteGroup(group);
}

// ---- Actual size ----

void CQBApp::SetActualSize()
{
    CImagePanel* panel = ActiveImagePanel();
    CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr;
    const int kind = tile ? tile->GetPanelKind() : -1;
    // A missing panel or tile gives kind -1 and leaves here, so both pointers can be used without
    // checks from now on.
    if (kind != kPanelMiniature && kind != kPanelImageView && kind != kPanelReport
        && kind != kPanelTranscription && kind != kPanelPrint)
        return;
    const BOOL implicit = IsImplicitZoomMode(tile->m_zoomMode);
    // The command is a toggle: an image already in a true shape mode goes back to the plain one.
    // This needs neither a monitor nor pixel resolution, so it comes before those checks. Fitted
    // modes stay fitted and explicit ones explicit, and m_zoomX is passed twice so that both
    // factors are equal.
    if (IsTrueShapeZoomMode(tile->m_zoomMode)) {
        panel->MoveImgZoomFactor(
            implicit ? kZoomFit : kZoomExplicit, tile->m_zoomX, tile->m_zoomX, TRUE, TRUE, TRUE);
        return;
    }
    CQBMainFrm* frame = GetMainFrame(panel->GetMonitor());
    CMonitorInfo* info = GetMonitorInfo(panel->GetMonitor());
    if (!info) {
        MessageBox(
            "Cannot set actual size because this image is not placed on a monitor.", "Error");
        return;
    }
    if (!panel->AllTilesHavePlane()) {
        ShowImageCalibrationInfo(tile);
        // Tested again because the call before it may have supplied the missing resolution; the
        // error appears only if some tile still has none.
        if (!panel->AllTilesHavePlane()) {
            MessageBoxOwned(frame,
                "Cannot set actual size because not all of the images have pixel resolution "
                "information provided.",
                "Error", MB_OK);
            return;
        }
    }
    if (panel->GetMonitorScale() <= 0) {
        MessageBoxOwned(frame,
            "Cannot set actual size because this monitor hasn't been calibrated.", "Error", MB_OK);
        return;
    }
    // The question is asked only after a cancelled calibration, the case in which
    // RunMonitorCalibration sets m_calibCancelled. Yes zooms with the old data; any other answer
    // leaves the zoom alone and marks the calibration check as pending.
    if (!info->m_calibCancelled
        || MessageBoxOwned(
               frame, "Use old monitor calibration data?", nullptr, MB_YESNO | MB_ICONQUESTION)
            == IDYES)
        panel->MoveImgZoomFactor(implicit ? kZoomFitTrueShape : kZoomExplicitTrueShape,
            tile->m_zoomX, tile->m_zoomX, TRUE, TRUE, TRUE);
    else
        SetCalibrationCheckPending();
    ResetCalibrationDeclined();
}

// ---- Menus ----

namespace
{

// A null menu gives an empty list, so the helpers below accept null. Qt returns the list by value,
// which lets them remove actions from the menu while looping over it.
QList<QAction*> ActionsOf(QWidget* menu)
{
    return menu ? menu->actions() : QList<QAction*>();
}

void RemoveCommand(QWidget* menu, UINT id)
{
    // Submenus and separators are passed over whatever their data, and the loop does not stop at
    // the first match, so repeated entries go too.
    for (QAction* action : ActionsOf(menu))
        if (!action->menu() && !action->isSeparator() && action->data().toUInt() == id) {
            menu->removeAction(action);
            // Removing an action from a widget does not destroy it, so it is deleted here.
            delete action;
        }
}

// No separator after a separator, none first and none last.
void RemoveExtraSeparators(QWidget* menu)
{
    // Starting as if a separator came before the first entry makes a leading one count as extra.
    // Separator, A, separator, separator, B, separator becomes A, separator, B, separator here,
    // and the step after the loop drops the last one.
    bool lastWasSeparator = true;
    for (QAction* action : ActionsOf(menu)) {
        if (action->isSeparator()) {
            if (lastWasSeparator) {
                menu->removeAction(action);
                delete action;
            }
            lastWasSeparator = true;
        } else {
            lastWasSeparator = false;
        }
    }
    // Read again, since the loop has changed the menu. Runs are already reduced to one, so at most
    // one separator can be left at the end.
    const QList<QAction*> left = ActionsOf(menu);
    if (!left.isEmpty() && left.back()->isSeparator()) {
        menu->removeAction(left.back());
        delete left.back();
    }
}

QMenu* PopupAt(QWidget* menu, int index)
{
    int n = 0;
    // Only entries with a submenu are counted, because n++ is not reached for the others: in a
    // menu of command, popup, popup, index 1 is the last entry.
    for (QAction* action : ActionsOf(menu))
        if (action->menu() && n++ == index)
            return action->menu();
    return nullptr;
}

} // namespace

void CQBApp::UpdateOpenMediaMenu(QWidget* menu)
{
    if (!menu)
        return;
    // Popup 6 has to be handled before popup 5 is removed below, as that removal moves the later
    // popups down by one.
    RemoveCommand(PopupAt(menu, 6), 32806);
    if (QMenu* collaboration = PopupAt(menu, 5)) {
        for (QAction* action : ActionsOf(menu))
            if (action->menu() == collaboration) {
                menu->removeAction(action);
                delete collaboration;
                // The loop must end here, because the menu it compares against has just been
                // deleted.
                break;
            }
    }
    if (QMenu* file = PopupAt(menu, 0)) {
        // Both new entries go in before the old first one, giving open, separator, old first. With
        // an empty menu the pointer is null and Qt appends instead.
        QAction* first = file->actions().isEmpty() ? nullptr : file->actions().front();
        auto* open = new QAction(QStringLiteral("Open media"), file);
        open->setData(QVariant::fromValue(33110u));
        file->insertAction(first, open);
        auto* separator = new QAction(file);
        separator->setSeparator(true);
        file->insertAction(first, separator);
        // Done after the insertions, because the old first entry that marks their place may be
        // among the commands removed. If it is, and a separator followed it, two separators now
        // meet and the next call drops one.
        for (UINT id : { 57616u, 33035u, 33036u, 32970u, 33100u, 3681u, 3682u })
            RemoveCommand(file, id);
        RemoveExtraSeparators(file);
    }
    SetAboutMenuText(menu);
}

void CQBApp::SetAboutMenuText(QWidget* menu)
{
    const QString text = AnsiToQString(("&About " + GetProductName()).c_str());
    for (QAction* action : ActionsOf(menu)) {
        // Submenus are searched to any depth; an entry that opens a submenu is never itself tested
        // for the command id.
        if (QMenu* popup = action->menu())
            SetAboutMenuText(popup);
        else if (action->data().toUInt() == kAboutCommand)
            action->setText(text);
    }
}

// ---- The archive card's page ----

std::string CQBApp::BuildArchiveUrl(BOOL queryMode)
{
    char text[2048];
    // The three encoded values may hold characters that would otherwise split the query. The
    // temporary strings behind the c_str() calls live until the whole call is over. snprintf
    // always ends the text within the buffer, so an address beyond 2047 characters is cut short.
    std::snprintf(text, sizeof text,
        "%s://%s:%d/%s/index.jsp?cDedicated=true&sessionid=%s&ViewerClient=%s&ViewerAgent=%s",
        GetServerScheme().c_str(), GetServerHost().c_str(), GetServerPort(),
        queryMode ? "qr" : "archive",
        UrlEncode(SessionIdFor(GetSessionId(), GetServerScheme(), GetServerHost(), GetServerPort()))
            .c_str(),
        UrlEncode(GetClientIdentity()).c_str(), UrlEncode(GetClientAgent()).c_str());
    return text;
}
