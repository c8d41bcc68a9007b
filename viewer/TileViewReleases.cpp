// What the release of a mouse button on a tile view ends: a drag of an annotation, a zoom
// rectangle, a pan, a window-level drag or a drag of the panel, and the menus of the right button.
#include "viewer/TileView.h"

#include "base/FrameMessages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileViewInputShared.h"
#include "viewer/ViewerHost.h"

#include <QCoreApplication>

using namespace tile_view_input_shared;

namespace
{

// Both releases hand this index to SetCursorIndex once a plain drag or a calibration step is over.
constexpr int kCursorMode = 0;

} // namespace

// The order of the tests decides who takes the release: the panel region's tracking first, then a
// drag of the frame's edges, then the drag marked by m_dragState 1. Whoever takes it returns, so
// the later tests don't act on the same release.
void CTileView::OnLButtonUp(UINT flags, POINT point)
{
    // Whichever way the release is taken below, a drag ends with the button.
    HoldEveryMotion(false);
    const int kind = GetPanelKind();
    if (kind == kPanelTranscription || !m_pPanel)
        return;
    if (CPanelRoi* region = ShowsFullImage() ? CPanelRoi::Of(this) : nullptr;
        region && region->OnEndTrack())
        return;
    if (ShowsFullImage() && m_frameDragEdges) {
        EndFrameDrag();
        return;
    }
    if (m_dragState != 1)
        return;
    ViewerModes().NoDrag() = TRUE;
    // Cleared before the branches below, so that whichever of them returns, the view is no longer
    // dragging.
    m_dragState = 0;
    const int mode = ViewerModes().CursorMode();
    const int tool = ViewerModes().ToolMode();
    const bool owner = ViewerModes().HotDragPanel() == m_pPanel;
    // The watch is disconnected first, so that nothing EndScrollDrag sets off can reach it.
    if (m_pPanel->IsScrollDragging()) {
        disconnect(m_scrollCaptureWatch);
        m_pPanel->EndScrollDrag();
        return;
    }
    if (kind == kPanelThumbnail) {
        if (mode == 1) {
            // The mouse keys last recorded choose the step. A result of 0 or less leaves the size
            // alone, but the cursor mode still goes back to normal.
            const int size = ViewerSettings().StepThumbnailSize(StepCodeForKeys(ViewerModes().LastMouseKeys()));
            if (size > 0)
                ViewerSettings().SetThumbnailSize(size);
            BackToNormal(flags);
        } else if (mode == 2) {
            // The mode is left only when the toggle succeeds; after a miss, mode 2 stays on for
            // another click.
            if (ToggleReportAttachmentAt(point.x, point.y))
                BackToNormal(flags);
        } else if (mode < 3 || mode > 5) {
            // Modes 3 to 5 do nothing on a thumbnail. Mode 0 or 6, for example, gets here and
            // drops the panel if this one is being dragged.
            if (owner)
                DropHotObject(point, flags);
        }
        return;
    }
    if (kind == kPanelMiniature) {
        if (mode == 2) {
            if (ToggleReportAttachmentAt(point.x, point.y))
                BackToNormal(flags);
        } else if (mode == 3) {
            // LinkCineWith is given screen coordinates, while the release comes in the view's own.
            const QPoint screen = mapToGlobal(QPoint(point.x, point.y));
            m_pPanel->LinkCineWith(screen.x(), screen.y());
            BackToNormal(flags);
        } else if (owner) {
            DropHotObject(point, flags);
        }
        return;
    }
    if ((kind == kPanelReport || kind == kPanelPrint) && !ShowsFullImage()) {
        if (owner)
            DropHotObject(point, flags);
        return;
    }
    if (!IsImageKind(kind))
        return;
    // Reached only by releases that none of the branches above took; 1 stands for the left button,
    // as 2 does in OnRButtonUp.
    ViewerCollab().NotifyTileButtonUp(m_pPanel, 1);
    // Tested before the cursor mode, so a dragged panel is dropped whatever mode is on.
    if (owner) {
        DropHotObject(point, flags);
        return;
    }
    // A release on a hot object ends here even for a kind the switch doesn't list, so neither mode
    // nor tool acts on it as well.
    if (ViewerModes().HotPanel() == m_pPanel && ViewerModes().HotKind() != 0) {
        switch (ViewerModes().HotKind()) {
        case 2:
            ViewerReports().ShowReportCardWith(m_pTile);
            break;
        case 3:
            ViewerReports().ConfirmRemoveReportImage(m_pTile);
            break;
        case 4:
            m_pPanel->SetCineLinkGroup(nullptr);
            break;
        default:
            break;
        }
        return;
    }
    switch (mode) {
    case 1:
        ZoomStepAbout(point);
        BackToNormal(flags);
        return;
    case 2:
        if (ToggleReportAttachmentAt(point.x, point.y))
            BackToNormal(flags);
        return;
    case 3: {
        const QPoint screen = mapToGlobal(QPoint(point.x, point.y));
        m_pPanel->LinkCineWith(screen.x(), screen.y());
        BackToNormal(flags);
        return;
    }
    case 4:
        if (kind == kPanelImageView) {
            ViewerModes().ClearMagicX(this);
            ViewerModes().MagicXView() = nullptr;
            BackToNormal(flags);
        }
        return;
    case 5:
    case 6:
        // Without an active band the release changes nothing and mode 5 or 6 stays on. EndBand is
        // told which of the two it was.
        if (m_pTile && m_pTile->m_bandActive) {
            EndBand(mode);
            BackToNormal(flags);
        }
        return;
    default:
        break;
    }
    if (tool == 0) {
        ViewerModes().SetCursorIndex(kCursorMode);
        if (CPanelRoi* region = CPanelRoi::Of(this))
            region->UpdateViewRect();
        m_pPanel->SetCommandMark(1, TRUE);
        ShowPosition(point);
        m_pPanel->SendMoveToCollaboration(point.x, point.y);
        return;
    }
    // Steps 1 and 2 both end at step 0, but only step 2 zooms. At any other step the calibration
    // tool goes on to ReleaseAnnotation, which keeps it selected.
    if (tool == kCalibrationTool && ViewerModes().CalibrationStep() == 1) {
        ViewerModes().SetCursorIndex(kCursorMode);
        m_pPanel->SetCommandMark(1, TRUE);
        ShowPosition(point);
        ViewerModes().CalibrationStep() = 0;
        return;
    }
    if (tool == kCalibrationTool && ViewerModes().CalibrationStep() == 2) {
        ZoomStepAbout(point);
        ViewerModes().CalibrationStep() = 0;
        return;
    }
    ReleaseAnnotation(flags);
}

// Turns Qt's merging of frequent mouse moves off while a view drags. The early return lets
// OnLButtonUp pass false on every release without the count falling below 0. If views A and B both
// hold, the count goes 1, 2; A's release makes it 1 and changes nothing, B's makes it 0 and
// restores the saved setting.
void CTileView::HoldEveryMotion(bool hold)
{
    if (hold == m_everyMotion)
        return;
    m_everyMotion = hold;
    // One view drags at a time; the count keeps a view that goes mid-drag from undoing another's.
    static int holders = 0;
    static bool compressedBefore = true;
    if (hold && holders++ == 0) {
        compressedBefore = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    } else if (!hold && --holders == 0) {
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, compressedBefore);
    }
}

// Finishes a move while m_grabbedHandle is still set, then goes back to the select tool. A drawing
// tool thus serves for one annotation unless Alt is held; the spine label and calibration tools
// stay on either way.
void CTileView::ReleaseAnnotation(UINT)
{
    m_confined = FALSE;
    const int tool = ViewerModes().ToolMode();
    if (GetSelectedAnnotation())
        FinishAnnotationMove();
    m_grabbedHandle = 0;
    if (!AltHeld() && tool != kSelectTool && tool != kSpineLabelTool && tool != kCalibrationTool)
        ViewerModes().SelectAnnotationTool(kSelectTool);
}

void CTileView::OnRButtonUp(UINT, POINT point)
{
    const int kind = GetPanelKind();
    if (kind == kPanelTranscription || !m_pPanel)
        return;
    // Comes before the test of m_dragState, so a zoom rectangle ends whatever that holds. The
    // rectangle is computed from the release point before it is ended.
    if (m_zoomRectActive) {
        ComputeZoomRect(point);
        EndZoomRect(FALSE);
        return;
    }
    ViewerCollab().NotifyTileButtonUp(m_pPanel, 2);
    if (m_dragState != 2)
        return;
    ViewerModes().NoDrag() = TRUE;
    m_dragState = 0;
    const int mode = ViewerModes().CursorMode();
    const int tool = ViewerModes().ToolMode();
    // Decides which panels go on to a menu or position: a thumbnail with tool 0 and a mode other
    // than 1, a report or print panel showing its full image, and an image view in a mode other
    // than 1.
    if (kind == kPanelThumbnail) {
        if (mode == 1 || tool != 0)
            return;
    } else if (kind == kPanelReport || kind == kPanelPrint) {
        if (!ShowsFullImage())
            return;
    } else if (kind != kPanelImageView || mode == 1) {
        return;
    }
    ViewerModes().SetCursorIndex(kCursorMode);
    if (tool == kCalibrationTool && (ViewerModes().CalibrationStep() == 1 || ViewerModes().CalibrationStep() == 2))
        return;
    // A set m_spineKindToggled holds the menu back for this release only; it is cleared below, so
    // the next one can show it.
    if (tool != 0 && GetSelectedAnnotation() && !m_spineKindToggled) {
        ShowAnnotationMenu(point);
        return;
    }
    m_spineKindToggled = FALSE;
    ShowPosition(point);
}
