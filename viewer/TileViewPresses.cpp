// What the presses and double clicks of the mouse buttons on a tile view do: by the kind of the
// panel, the mouse mode and the annotation tool they start a pan, a window-level drag, an
// annotation, a zoom rectangle or a drag of the panel, or mark a point.
#include "viewer/TileView.h"

#include "annotations/Annotation.h"
#include "annotations/SpineLabelDialog.h"
#include "base/FrameMessages.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileViewInputShared.h"
#include "viewer/ViewerHost.h"

#include <QGuiApplication>
#include <QWindow>

using namespace tile_view_input_shared;

namespace
{

constexpr int kCursorWindowLevel = 5;

// What a zoom rectangle was started for.
constexpr int kZoomRectForMagnifier = 1;
constexpr int kZoomRectForCalibration = 2;

constexpr UINT kPluginDoubleClickMessage = 0x8005;

} // namespace

// Common first step of presses and double clicks: it makes the panel or image under the mouse the
// current one and, for most kinds, takes the focus. It returns no result, so the caller goes on
// with its own handling even when this method stops early.
void CTileView::PreprocessButton(UINT message, UINT, int x, int y)
{
    if (ViewerModes().CalibratingMonitor() || !m_pPanel)
        return;
    const int kind = GetPanelKind();
    if (ViewerModes().CursorMode() == 4 && kind == kPanelImageView && !m_pPanel->IsCineBusy())
        return;
    if (kind == kPanelMiniature || kind == kPanelImageView) {
        if (message == WM_LBUTTONDBLCLK && !m_pPanel->GetPage())
            return;
        // The panel's press handling, in its own coordinates.
        QWidget* panelWindow = m_pPanel->GetWindow();
        // mapTo needs the panel window to be an ancestor of this view. Without a panel window the
        // view's own coordinates are passed on.
        const QPoint at = panelWindow ? mapTo(panelWindow, QPoint(x, y)) : QPoint(x, y);
        if (message == WM_LBUTTONDOWN) {
            // When the panel uses the left press itself, neither the active panel nor the focus
            // changes here. For the other messages its result is not looked at.
            if (m_pPanel->OnTileLeftButtonDown(POINT { at.x(), at.y() }))
                return;
        } else {
            m_pPanel->OnTileButtonDown(message, POINT { at.x(), at.y() });
        }
        if (ViewerObjects().ActivePanel() != m_pPanel)
            ViewerObjects().SetActivePanel(m_pPanel, 1);
    } else if (kind == kPanelThumbnail || kind == kPanelInsertedImages) {
        if (CDcvImage* image = GetImage())
            ViewerObjects().SelectImageAndSeries(image);
    } else if (kind == kPanelReport || kind == kPanelTranscription || kind == kPanelPrint) {
        // These kinds return before the common setFocus() below, so they take the focus only when
        // the view shows the full image.
        if (ShowsFullImage()) {
            ViewerObjects().SetActivePanel(m_pPanel, 1);
            setFocus();
        }
        // A press on a report figure works on the interpretation the figure belongs to.
        if (kind == kPanelReport)
            ViewerReports().SetReportImageFlag(m_pPanel, FALSE);
        return;
    } else {
        return;
    }
    setFocus();
}

// Offers the press to one taker after another, and the first that accepts it ends the method: zoom
// rectangle, split line, running right drag, panel region, frame drag, hot object, mouse mode, and
// last the annotation tool. m_dragState is 0 when idle, 1 for a drag begun here and 2 for one
// begun by StartWindowLevel.
void CTileView::OnLButtonDown(UINT flags, POINT point)
{
    const int kind = GetPanelKind();
    if (kind == kPanelTranscription || !ViewerCollab().CheckCollaborationControl() || !m_pPanel)
        return;
    if (m_zoomRectActive) {
        // A left press ends the rectangle at the press point.
        EndZoomRect(TRUE);
        return;
    }
    // The page's split lines get the first chance, and take the mouse for the line drag.
    if (GrabSplitLineAt(m_pPanel, mapToGlobal(QPoint(point.x, point.y))))
        return;
    // A left press while the right button's drag runs. It must be tested before the general check
    // below, which drops a press in any non-idle state. With the spine label tool it switches the
    // label kind and records that it did; with other tools it is swallowed.
    if (m_dragState == 2) {
        if (ViewerModes().ToolMode() == kSpineLabelTool) {
            if (CSpineLabelDialog* spine = ViewerObjects().GetSpineLabelDialog())
                spine->ToggleLabelKind();
            m_spineKindToggled = TRUE;
        }
        return;
    }
    if (m_dragState != 0)
        return;
    PreprocessButton(WM_LBUTTONDOWN, flags, point.x, point.y);
    const int mode = ViewerModes().CursorMode();
    const int tool = ViewerModes().ToolMode();
    if (ShowsFullImage()) {
        CPanelRoi* region = CPanelRoi::Of(this);
        // A region that starts tracking takes the press before CloseAllWLRois, so the open
        // window-level regions stay as they are in that case.
        if (region && mode == 0 && tool == 0 && region->OnStartTrack(point.x, point.y))
            return;
        CloseAllWLRois();
        // A hot object on this panel outranks the frame drag; it is picked up further down by
        // BeginHotDrag.
        const bool hot = ViewerModes().HotPanel() == m_pPanel && ViewerModes().HotKind() != 0;
        if (!hot && mode == 0 && tool == 0 && BeginFrameDrag(point.x, point.y))
            return;
    } else {
        CloseAllWLRois();
    }
    if (!m_pTile || !(flags & kMkLButton))
        return;
    const bool hotPanel = ViewerModes().HotPanel() == m_pPanel && ViewerModes().HotKind() != 0;
    // This test is wider than hotPanel: it asks only that the hot panel is this one, not that the
    // hot kind is set.
    auto hotDrag = [&] {
        if (ViewerModes().HotPanel() == m_pPanel) {
            BeginHotDrag(point);
            m_dragState = 1;
        }
    };
    const BOOL busy = m_pPanel->IsCineBusy();
    switch (kind) {
    case 1:
        // Modes 1 and 2 start a drag, 3 to 5 do nothing, and the rest, such as 0 or 6, try the hot
        // object.
        if (mode == 1 || mode == 2) {
            ViewerModes().NoDrag() = FALSE;
            m_dragState = 1;
        } else if (mode < 3 || mode > 5) {
            hotDrag();
        }
        return;
    case 2:
        // Here mode 1 goes to the hot object, unlike the case above, and mode 2 waits until the
        // cine is idle.
        if (mode == 2) {
            if (!busy)
                m_dragState = 1;
        } else if (mode == 3) {
            m_dragState = 1;
        } else {
            hotDrag();
        }
        return;
    default:
        break;
    }
    if ((kind == kPanelReport || kind == kPanelPrint) && !ShowsFullImage()) {
        hotDrag();
        return;
    }
    if (!IsImageKind(kind))
        return;
    // An empty rectangle means there is no icon to hit. Right and bottom are exclusive: with left
    // 10 and right 42, x = 41 hits and x = 42 misses. The test precedes the hot object, so the
    // icon wins where both lie under the mouse.
    if (m_pPanel->IsFullScreen() && m_iconRects[0].right > m_iconRects[0].left
        && point.x >= m_iconRects[0].left && point.x < m_iconRects[0].right
        && point.y >= m_iconRects[0].top && point.y < m_iconRects[0].bottom) {
        ViewerFrames().ToggleFullScreenPanel();
        return;
    }
    if (hotPanel) {
        BeginHotDrag(point);
        m_dragState = 1;
        return;
    }
    // Modes 1 to 6 all return, whether or not they start a drag, so the annotation tool below is
    // reached only in the remaining modes.
    switch (mode) {
    case 1:
        m_dragState = 1;
        return;
    case 2:
        if (kind != kPanelPrint && !busy)
            m_dragState = 1;
        return;
    case 3:
        if (kind == kPanelImageView)
            m_dragState = 1;
        return;
    case 4:
        if (kind == kPanelImageView && !busy) {
            // The view is registered before SetMagicXAt is called for the press point.
            ViewerModes().NoDrag() = FALSE;
            ViewerModes().MagicXView() = this;
            m_dragState = 1;
            SetMagicXAt(point.x, point.y);
        }
        return;
    case 5:
    case 6:
        if (!busy && ShowsFullImage()) {
            m_dragState = 1;
            m_pTile->BandStart(point);
            update();
        }
        return;
    default:
        break;
    }
    if (tool == 0) {
        // In an implicit zoom mode a left drag does not pan. It scrolls the panel instead, and
        // only in an image view with more than one tile and no busy cine; otherwise the press ends
        // here.
        if (IsImplicitZoomMode(m_pTile->m_zoomMode)) {
            if (kind == kPanelImageView && m_pPanel->GetTiles().size() > 1 && !busy) {
                ViewerModes().NoDrag() = FALSE;
                const QPoint screen = mapToGlobal(QPoint(point.x, point.y));
                if (m_pPanel->ScrollByMouse(POINT { screen.x(), screen.y() }, ViewerSettings().SlowScroll())) {
                    m_dragState = 1;
                    // The window that takes the focus from this one takes the mouse with it.
                    QWindow* own = window()->windowHandle();
                    // When the application loses the focus altogether, the new window is null,
                    // which also differs from own and ends the scroll. The window pointer is only
                    // compared, not dereferenced. The connection is kept in a member so that it
                    // can be cut later, and it ends by itself if this view is destroyed.
                    m_scrollCaptureWatch = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                        [this, own](QWindow* now) {
                            if (now != own)
                                EndScrollOnLostCapture();
                        });
                }
            }
            return;
        }
        StartPan(point, TRUE);
        return;
    }
    // Calibration step 1 pans and step 2 only starts a drag. A right press resets either to 0 in
    // StartWindowLevel, and at step 0 the tool handles annotations like the others.
    if (tool == kCalibrationTool && ViewerModes().CalibrationStep() == 1) {
        StartPan(point, FALSE);
        return;
    }
    if (tool == kCalibrationTool && ViewerModes().CalibrationStep() == 2) {
        m_dragState = 1;
        return;
    }
    if (!busy) {
        ViewerModes().NoDrag() = FALSE;
        PressAnnotation(flags, point);
    }
}

// Grabs the annotation under the press, or creates one when nothing is hit (handle 0). The caller
// has already made sure that there is a tile.
void CTileView::PressAnnotation(UINT flags, POINT point)
{
    CAnnotation* annotation = nullptr;
    int handle = HitTestAnnotations(point.x, point.y, &annotation, TRUE);
    // A press on an edge of a freehand shape inserts a vertex at that point and grabs it, so the
    // following drag bends the edge there.
    if (annotation && handle >= kGrabFreehandEdgeFirst && handle <= kGrabFreehandEdgeLast) {
        InsertFreehandVertex(annotation, point);
        handle = kGrabFreehandVertex;
    }
    if (handle == 0) {
        // With the spine label tool, Ctrl on an empty spot turns the labelling direction round
        // instead of placing a label. No drag starts, so m_dragState stays 0.
        if (ViewerModes().ToolMode() == kSpineLabelTool && (flags & kMkControl)) {
            if (CSpineLabelDialog* spine = ViewerObjects().GetSpineLabelDialog())
                spine->ToggleReverseDirection();
            if (CAnnotation* selected = GetSelectedAnnotation())
                if (selected->GetType() == kSpineLabelAnnotation)
                    selected->EndEdit();
            return;
        }
        annotation = CreateAnnotationAt(point.x, point.y, ViewerModes().ToolMode());
        // Nothing could be created, so the press clears the selection. It still counts as a drag,
        // and OnRButtonDown therefore refuses a right press until the state is idle again.
        if (!annotation) {
            m_pTile->DeselectAnnotations(TRUE);
            update();
            m_dragState = 1;
            return;
        }
        // The new annotation is hit-tested at the press point to learn which of its parts the drag
        // will move.
        handle = annotation->HitTest(point.x, point.y, m_pTile, TRUE, TRUE);
    }
    m_confined = TRUE;
    m_grabbedHandle = handle;
    HoldEveryMotion(true);
    // Saved before any motion, as RestoreState in FinishAnnotationMove goes back to a saved state
    // on Cancel. A freehand vertex inserted above is already part of it.
    annotation->SaveState();
    m_pTile->SelectAnnotation(annotation, handle, TRUE);
    update();
    m_dragState = 1;
}

// Begins what a right press leads to: a calibration zoom rectangle, a press on an annotation, or a
// window-level drag. The last two set m_dragState to 2; the rectangle returns before that.
void CTileView::StartWindowLevel(POINT point)
{
    if (m_pPanel->IsCineBusy())
        return;
    ViewerModes().NoDrag() = FALSE;
    const int tool = ViewerModes().ToolMode();
    // Both steps are reset to 0. Step 1 then goes on to the window-level drag, while step 2 opens
    // the zoom rectangle.
    if (tool == kCalibrationTool && ViewerModes().CalibrationStep() == 1) {
        ViewerModes().CalibrationStep() = 0;
    } else if (tool == kCalibrationTool && ViewerModes().CalibrationStep() == 2) {
        ViewerModes().CalibrationStep() = 0;
        BeginZoomRect(point.x, point.y, ViewerSettings().CenterZoom(), kZoomRectForCalibration);
        return;
    }
    BOOL annotationPress = FALSE;
    // A selected annotation claims the press wherever it lands. Only without one is the annotation
    // under the mouse looked up and selected.
    if (tool != 0 && tool != kCalibrationTool) {
        if (GetSelectedAnnotation()) {
            annotationPress = TRUE;
        } else {
            CAnnotation* hit = nullptr;
            const int handle = HitTestAnnotations(point.x, point.y, &hit, TRUE);
            if (hit) {
                m_pTile->SelectAnnotation(hit, handle, TRUE);
                annotationPress = TRUE;
            }
        }
    }
    // No window-level drag starts here, yet m_dragState still becomes 2. The spine label tool
    // relies on this: a left press during that state switches the label kind in OnLButtonDown.
    if (annotationPress || tool == kSpineLabelTool) {
        ViewerModes().RightButtonPending() = FALSE;
    } else {
        m_rightDownX = point.x;
        m_rightDownY = point.y;
        ViewerModes().SetHotObject(nullptr, 0);
        ViewerModes().SetCursorIndex(kCursorWindowLevel);
        m_pPanel->ShiftLightWindowLevelStart(TRUE, TRUE);
    }
    m_dragState = 2;
}

void CTileView::OnRButtonDown(UINT flags, POINT point)
{
    const int kind = GetPanelKind();
    if (kind == kPanelTranscription || !ViewerCollab().CheckCollaborationControl())
        return;
    // A press that cannot start anything, such as one during a left drag, also clears the pending
    // flag so that it does not linger from an earlier press.
    if (m_dragState != 0 || m_zoomRectActive || !m_pTile || !(flags & kMkRButton) || !m_pPanel) {
        ViewerModes().RightButtonPending() = FALSE;
        return;
    }
    PreprocessButton(WM_RBUTTONDOWN, flags, point.x, point.y);
    const int mode = ViewerModes().CursorMode();
    const int tool = ViewerModes().ToolMode();
    switch (kind) {
    case 1:
        if (mode == 1 || tool != 0)
            return;
        // The image is made active before the drag starts, and only if it is opened; the drag
        // itself starts either way.
        if (CDcvImage* image = GetImage())
            if (image->IsOpened())
                ViewerObjects().SetActiveImage(image, 0);
        StartWindowLevel(point);
        return;
    case 5:
    case 8:
        if (!ShowsFullImage() || mode == 1)
            return;
        StartWindowLevel(point);
        return;
    case 3:
        // In mode 1 the right button draws a zoom rectangle instead of changing the window level.
        if (mode == 1) {
            BeginZoomRect(point.x, point.y, ViewerSettings().CenterZoom(), kZoomRectForMagnifier);
            return;
        }
        StartWindowLevel(point);
        return;
    default:
        return;
    }
}

// Only the common first step runs for a middle press, and no drag begins.
void CTileView::OnMButtonDown(UINT flags, POINT point)
{
    if (GetPanelKind() == kPanelTranscription || !ViewerCollab().CheckCollaborationControl()
        || m_dragState != 0)
        return;
    PreprocessButton(WM_MBUTTONDOWN, flags, point.x, point.y);
}

// Left empty on purpose of the split: the calibration tool's step on the middle release is done in
// PreTranslateMessage.
void CTileView::OnMButtonUp(UINT, POINT) { }

void CTileView::OnMButtonDblClk(UINT flags, POINT point)
{
    if (GetPanelKind() == kPanelTranscription || !ViewerCollab().CheckCollaborationControl()
        || m_dragState != 0)
        return;
    PreprocessButton(WM_MBUTTONDBLCLK, flags, point.x, point.y);
}

void CTileView::OnRButtonDblClk(UINT flags, POINT point)
{
    if (GetPanelKind() == kPanelTranscription || !ViewerCollab().CheckCollaborationControl()
        || m_dragState != 0)
        return;
    PreprocessButton(WM_RBUTTONDBLCLK, flags, point.x, point.y);
}

void CTileView::OnLButtonDblClk(UINT flags, POINT point)
{
    const int kind = GetPanelKind();
    if (kind == kPanelTranscription || !ViewerCollab().CheckCollaborationControl() || m_dragState != 0
        || !m_pPanel)
        return;
    PreprocessButton(WM_LBUTTONDBLCLK, flags, point.x, point.y);
    // Taken before the layout toggle below, which may take this view away.
    CImageTile* tile = m_pTile;
    const CDcvImage* image = GetImage();
    const CInsertedImageInfo* inserted = image ? image->GetInsertedInfo() : nullptr;
    // The name is copied into a string, so it does not depend on the inserted-image record once
    // the layout has changed.
    const std::string creator = inserted && (kind == 2 || kind == 3) ? inserted->GetCreator() : "";
    const int mode = ViewerModes().CursorMode();
    if (kind == kPanelThumbnail && mode != 1) {
        ShowSeriesInImageArea();
    } else if (kind == kPanelImageView) {
        // While the tile has a region set, the double click undoes the region; only the next one,
        // with no region left, toggles the single-tile layout.
        if (m_pTile && m_pTile->m_roiSet && ShowsFullImage()) {
            m_pPanel->ResetRoi(TRUE);
            BackToNormal(flags);
        } else {
            // After this call the method works from its local variables only, since the view's
            // members may be gone.
            m_pPanel->ToggleSingleTile(this);
        }
    } else if (kind == kPanelReport && mode == 0) {
        ShowSeriesInImageArea();
        if (ShowsFullImage())
            ViewerObjects().SetActivePanel(m_pPanel, 1);
    } else if (kind == kPanelPrint && mode == 0) {
        ViewerObjects().SetActivePanel(m_pPanel, 1);
    }
    // An image a plug-in made: the plug-in hears of the double-click (value 2, key flags in the
    // high word).
    if (!creator.empty())
        ViewerPlugins().ForwardToPlugin(
            creator, kPluginDoubleClickMessage, WPARAM(2) | (WPARAM(flags & 0xFFFF) << 16), tile);
}
