// What the buttons, moves, wheel turns and keys that reach a tile view do: by the kind of the
// panel, the application's mouse mode and its annotation tool they pan, scroll, zoom, set
// window and level, draw and edit annotations, drag the panel away or mark a point.
#include "viewer/TileView.h"

#include "annotations/Annotation.h"
#include "annotations/FreehandAnnotation.h"
#include "annotations/SpineLabelDialog.h"
#include "base/FrameMessages.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileViewInputShared.h"
#include "viewer/ViewerHost.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>

using namespace tile_view_input_shared;

namespace
{

constexpr int kCursorPan = 3;
constexpr int kCursorDropMove = 44;
constexpr int kCursorDropCopy = 45;
// The zoom rectangle's cursor in the application's table: its own picture (resource 832).
constexpr int kCursorZoomRect = 4;

// Turns Qt's buttons and modifiers into the Windows mouse flags the handlers test. On a release Qt
// no longer lists the button let go, so its flag is absent too.
UINT FlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    UINT flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= kMkLButton;
    if (buttons & Qt::RightButton)
        flags |= kMkRButton;
    if (buttons & Qt::MiddleButton)
        flags |= kMkMButton;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= kMkControl;
    return flags;
}

// The virtual key of a key event as the tile view's handlers and filter use it; 0 for others.
UINT TileKeyOf(const QKeyEvent& k)
{
    switch (k.key()) {
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    // Qt reports Shift+Tab as a key of its own; both become the Tab code, and the event filter
    // puts the Shift flag back.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    // Only the plus and minus of the keypad get a code. Those of the main keys yield 0, so
    // keyPressEvent hands them to the base class.
    case Qt::Key_Plus:
        return (k.modifiers() & Qt::KeypadModifier) ? VK_ADD : 0;
    case Qt::Key_Minus:
        return (k.modifiers() & Qt::KeypadModifier) ? VK_SUBTRACT : 0;
    default:
        return UINT(VirtualKeyFromQtKey(k.key()));
    }
}

} // namespace

// ---- Qt events into the handlers ----

bool CTileView::eventFilter(QObject* watched, QEvent* event)
{
    // The view filters its own events: Qt calls this before the event handlers below, which gives
    // PreTranslateMessage the first look at each message.
    if (watched != this)
        return QWidget::eventFilter(watched, event);
    UINT message = 0;
    UINT key = 0;
    UINT flags = 0;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(event);
        // Windows sends a different message for a key pressed with Alt, and the same split is made
        // here for code that tests message numbers.
        const bool alt = k->modifiers() & Qt::AltModifier;
        message = event->type() == QEvent::KeyPress ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                                    : (alt ? WM_SYSKEYUP : WM_KEYUP);
        key = TileKeyOf(*k);
        flags = FlagsOf(Qt::NoButton, k->modifiers());
        // The key code alone no longer tells Tab from Shift+Tab, so the flag has to carry the
        // difference.
        if (k->key() == Qt::Key_Backtab)
            flags |= MK_SHIFT;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(event);
        const int base = m->button() == Qt::LeftButton ? WM_LBUTTONDOWN
            : m->button() == Qt::RightButton           ? WM_RBUTTONDOWN
            : m->button() == Qt::MiddleButton          ? WM_MBUTTONDOWN
                                                       : 0;
        // Other mouse buttons have no message here and go on unfiltered, without updating the
        // shared key state.
        if (!base)
            return false;
        // Relies on the Windows numbering, where down, up and double click of a button follow one
        // another: 0x201, 0x202 and 0x203 for the left one.
        message = UINT(base)
            + (event->type() == QEvent::MouseButtonPress          ? 0
                    : event->type() == QEvent::MouseButtonRelease ? 1
                                                                  : 2);
        flags = FlagsOf(m->buttons(), m->modifiers());
        break;
    }
    case QEvent::MouseMove:
        message = WM_MOUSEMOVE;
        flags = FlagsOf(static_cast<QMouseEvent*>(event)->buttons(),
            static_cast<QMouseEvent*>(event)->modifiers());
        break;
    case QEvent::Wheel:
        message = WM_MOUSEWHEEL;
        flags = FlagsOf(Qt::NoButton, static_cast<QWheelEvent*>(event)->modifiers());
        break;
    default:
        return false;
    }
    // Mouse moves and buttons only. This shared state has to be current before PreTranslateMessage
    // and the handlers run; ZoomStepAbout, for one, reads the stored flags instead of being given
    // them.
    if (message != WM_MOUSEWHEEL && message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
        ViewerModes().LastMouseKeys() = flags;
        // Ctrl and Shift as they were at this message: the cursor choice reads them.
        ViewerModes().KeyState() = (ViewerModes().KeyState() & ~(kKeyCtrl | kKeyShift))
            | ((flags & kMkControl) ? kKeyCtrl : 0)
            | ((flags & MK_SHIFT) ? kKeyShift : 0);
        // One flag for all image panels: true while any of the three buttons is down, whichever
        // view got the event.
        CImagePanel::s_mouseButtonHeld = (flags & (kMkLButton | kMkRButton | kMkMButton)) != 0;
    }
    const bool keyMessage = message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP
        || message == WM_SYSKEYUP;
    if (keyMessage && m_pPanel && m_pPanel->IsScrollDragging()) {
        // Scrolling by the mouse takes every key; Escape ends it where it is.
        if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
            m_pPanel->OnScrollDragKey(key);
        // The key may have ended the scroll. The view then drops its own drag state too, or later
        // moves would go on as a left drag.
        if (!m_pPanel->IsScrollDragging()) {
            m_dragState = 0;
            ViewerModes().NoDrag() = TRUE;
        }
        // Swallowed even if the key did nothing, and releases as well, so no shortcut acts in the
        // middle of a scroll.
        return true;
    }
    // The cast is valid because only key, mouse and wheel events get this far; all others returned
    // above.
    s_altHeld = (static_cast<QInputEvent*>(event)->modifiers() & Qt::AltModifier) != 0;
    // A nonzero answer consumes the event, and the matching Qt handler below is then not called.
    return PreTranslateMessage(message, key, flags) != FALSE;
}

void CTileView::mousePressEvent(QMouseEvent* event)
{
    const UINT flags = FlagsOf(event->buttons(), event->modifiers());
    const POINT at { event->position().toPoint().x(), event->position().toPoint().y() };
    switch (event->button()) {
    case Qt::LeftButton:
        OnLButtonDown(flags, at);
        break;
    case Qt::RightButton:
        OnRButtonDown(flags, at);
        break;
    case Qt::MiddleButton:
        OnMButtonDown(flags, at);
        break;
    default:
        break;
    }
    // Chosen after the handler, because the press may just have started a pan, a zoom rectangle or
    // a frame drag that has its own cursor.
    OnSetCursor();
    event->accept();
}

void CTileView::mouseReleaseEvent(QMouseEvent* event)
{
    const UINT flags = FlagsOf(event->buttons(), event->modifiers());
    const POINT at { event->position().toPoint().x(), event->position().toPoint().y() };
    switch (event->button()) {
    case Qt::LeftButton:
        OnLButtonUp(flags, at);
        break;
    case Qt::RightButton:
        OnRButtonUp(flags, at);
        break;
    case Qt::MiddleButton:
        OnMButtonUp(flags, at);
        break;
    default:
        break;
    }
    // The release may have ended a drag, so the cursor is chosen again without waiting for the
    // next move.
    OnSetCursor();
    event->accept();
}

void CTileView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const UINT flags = FlagsOf(event->buttons(), event->modifiers());
    const POINT at { event->position().toPoint().x(), event->position().toPoint().y() };
    switch (event->button()) {
    case Qt::LeftButton:
        OnLButtonDblClk(flags, at);
        break;
    case Qt::RightButton:
        OnRButtonDblClk(flags, at);
        break;
    case Qt::MiddleButton:
        OnMButtonDblClk(flags, at);
        break;
    default:
        break;
    }
    event->accept();
}

void CTileView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    OnMouseMove(FlagsOf(event->buttons(), event->modifiers()), POINT { p.x(), p.y() });
    OnSetCursor();
    // Told last, in view coordinates, once the view has dealt with the move itself.
    ViewerCollab().OnLocalMouseMove(this, p.x(), p.y());
    event->accept();
}

void CTileView::wheelEvent(QWheelEvent* event)
{
    const QPoint p = event->position().toPoint();
    // A turn nobody used is ignored, which lets Qt offer it to the parent widget.
    if (OnMouseWheel(FlagsOf(event->buttons(), event->modifiers()), event->angleDelta().y(),
            POINT { p.x(), p.y() }))
        event->accept();
    else
        event->ignore();
}

void CTileView::keyPressEvent(QKeyEvent* event)
{
    // A key without a code, or one the panel did not use, goes to the base class, and from there
    // Qt can pass it to the parent.
    const UINT key = TileKeyOf(*event);
    if (key && OnKeyDown(key))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void CTileView::keyReleaseEvent(QKeyEvent* event)
{
    const UINT key = TileKeyOf(*event);
    if (key && OnKeyUp(key))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

void CTileView::focusInEvent(QFocusEvent* event)
{
    // Whatever gives the view the focus also makes it the active view, including the setFocus call
    // in BeginZoomRect.
    BecomeActiveView();
    QWidget::focusInEvent(event);
}

void CTileView::focusOutEvent(QFocusEvent* event)
{
    // A zoom rectangle ends when the view loses the mouse, as at a lost capture.
    if (m_zoomRectActive && QApplication::mouseButtons() == Qt::NoButton)
        EndZoomRect(FALSE);
    // So does a scroll drag, the button held or not: a popup or a dialog has the input now.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        EndScrollOnLostCapture();
    QWidget::focusOutEvent(event);
}

// Stops a scroll drag whose release will not arrive here, after a popup or window change or when a
// move comes without the left button. It may be called at any time and does nothing when no scroll
// runs.
void CTileView::EndScrollOnLostCapture()
{
    // Disconnected before the test below, so the watch goes away even if the scroll has already
    // ended by another route.
    disconnect(m_scrollCaptureWatch);
    if (!m_pPanel || !m_pPanel->IsScrollDragging())
        return;
    m_pPanel->EndScrollDrag();
    m_dragState = 0;
    ViewerModes().NoDrag() = TRUE;
    OnSetCursor();
}

// ---- Small steps shared by the handlers ----

POINT CTileView::Confine(POINT point) const
{
    // Holds a point inside the view when confinement is on: in a view 500 wide, x of 620 becomes
    // 499. The inner max keeps the upper bound from going below 0 in an empty view, which
    // std::clamp requires.
    if (!m_confined)
        return point;
    return POINT { std::clamp<LONG>(point.x, 0, std::max(width() - 1, 0)),
        std::clamp<LONG>(point.y, 0, std::max(height() - 1, 0)) };
}

void CTileView::ShowPosition(POINT point)
{
    const POINT image = ViewToImage(point, FALSE);
    ViewerFrames().ShowCursorPosition(image.x, image.y);
}

// Used while panning: the mouse stays over the same image point then, so the position at the
// middle of the view is what changes.
void CTileView::ShowCenterPosition()
{
    const POINT image = ViewCenterToImage();
    ViewerFrames().ShowCursorPosition(image.x, image.y);
}

void CTileView::BackToNormal(UINT)
{
    // Holding Alt keeps the present mouse mode, so it can be used again without choosing it anew.
    if (!AltHeld())
        ViewerModes().SetCursorMode(0);
}

void CTileView::OnSetCursor()
{
    // A cursor the application shows while a drag runs (pan, window/level, a panel's drop);
    // the drop cursors follow Ctrl through the direction cursor.
    if (const int index = ViewerModes().CursorIndex(); index != 0) {
        // The direction cursor replaces only the two drop cursors; pan and the others shown by
        // index are taken straight from the table.
        const bool direction = (index == kCursorDropMove || index == kCursorDropCopy)
            && ViewerModes().DirectionCursor() != 0;
        if (const QCursor* shown
            = direction ? ViewerModes().GetDirectionCursor() : ViewerModes().GetCursorAt(index)) {
            setCursor(*shown);
            return;
        }
    }
    // With no cursor found by index, the view's own drags come next, the zoom rectangle before the
    // frame edge.
    int own = 0;
    if (m_zoomRectActive)
        own = kCursorZoomRect;
    else if (m_frameDragEdges)
        own = GetFrameCursor(m_dragLastX, m_dragLastY);
    // A drag of the view's own never asks the panel: if its cursor is missing from the table, the
    // arrow is used. Only without such a drag does the panel choose.
    if (own != 0) {
        if (const QCursor* shown = ViewerModes().GetCursorAt(own)) {
            setCursor(*shown);
            return;
        }
    } else if (PanelSetCursor()) {
        return;
    }
    // Set only if the shape differs, since this runs after every mouse move.
    if (cursor().shape() != Qt::ArrowCursor)
        setCursor(Qt::ArrowCursor);
}

BOOL CTileView::PanelSetCursor()
{
    if (!m_pPanel || !m_pPanel->GetWindow())
        return FALSE;
    // The panel's choice by busy and lock counters, split lines, hot object, mode and tool.
    QCursor chosen;
    const QPoint at = m_pPanel->GetWindow()->mapFromGlobal(QCursor::pos());
    // A result of 0 means the panel has no wish and the caller falls back to the arrow, 2 that it
    // filled in a cursor to set. Any other value counts as settled without setting one here.
    const int how = m_pPanel->ChooseCursor(POINT { at.x(), at.y() }, chosen);
    if (how == 2)
        setCursor(chosen);
    return how != 0;
}

// Needs a panel, which it uses without asking. It prepares everything OnMouseMove and PanTo rely
// on: drag state 1, the last point and no hot object.
void CTileView::StartPan(POINT point, BOOL panStart)
{
    ViewerModes().NoDrag() = FALSE;
    // A hot object left in place would win over the pan, because OnMouseMove looks for one before
    // it reaches PanTo.
    ViewerModes().SetHotObject(nullptr, 0);
    ViewerModes().SetCursorIndex(kCursorPan);
    m_pPanel->SetCommandMark(0, TRUE);
    // PanTo moves the image by the distance from this point, so an old value would make the image
    // jump at the first move.
    m_dragLastX = point.x;
    m_dragLastY = point.y;
    ShowCenterPosition();
    m_dragState = 1;
    if (panStart && ViewerModes().CursorMode() == 0)
        m_pPanel->SetDragStart(point.x, point.y);
}

void CTileView::ZoomStepAbout(POINT point)
{
    // The offset brings the clicked point to the middle: in a view 800 wide, a click at 300 shifts
    // by 100. The keys held at the last mouse message decide the step.
    m_pPanel->StepImgZoomFactor(StepCodeForKeys(ViewerModes().LastMouseKeys()), width() / 2 - point.x,
        height() / 2 - point.y, TRUE, TRUE, TRUE);
}

// A drag across the whole reference width changes the window by a quarter of its range, and the
// height does the same for the level. Range 4096, width 1024 and dx 100 give 100; range 256 and dx
// 10 give 0, as the division cuts off the fraction.
void CTileView::ComputeWindowLevelShift(int windowRange, int levelLow, int levelHigh, int dx,
    int dy, int referenceWidth, int referenceHeight, int* dWindow, int* dLevel)
{
    // R x dx passes 2^31 with Shift on 16-bit images: the products are taken in 64 bits.
    const std::int64_t w = std::max(referenceWidth, 1);
    const std::int64_t h = std::max(referenceHeight, 1);
    *dWindow = int(std::int64_t(windowRange) * dx / (4 * w));
    *dLevel = int((std::int64_t(levelHigh) - levelLow) * dy / (4 * h));
}

// ---- Moves ----

void CTileView::OnMouseMove(UINT flags, POINT point)
{
    const int kind = GetPanelKind();
    if (kind == kPanelTranscription || !m_pPanel)
        return;
    // Zoom rectangle, region and frame edge are asked in this order before the drag state, so
    // whichever is running gets the move alone.
    if (m_zoomRectActive) {
        ComputeZoomRect(point);
        return;
    }
    if (CPanelRoi* region = ShowsFullImage() ? CPanelRoi::Of(this) : nullptr;
        region && region->OnTrack(point.x, point.y))
        return;
    if (ShowsFullImage() && m_frameDragEdges) {
        DragFrame(point.x, point.y);
        return;
    }
    const int mode = ViewerModes().CursorMode();
    const int tool = ViewerModes().ToolMode();
    // No button drag is running: the move only updates what is hot and the readout, which is the
    // pixel value for the Hounsfield tool when there is an image and the position otherwise.
    if (m_dragState == 0) {
        UpdateHotObject(point.x, point.y);
        if (tool == kHounsfieldTool && m_pTile && GetImage()) {
            const POINT image = ViewToImage(point, FALSE);
            ViewerFrames().ShowCursorLevel(GetImage()->GetPointValue(image.x, image.y));
        } else {
            ShowPosition(point);
        }
        return;
    }
    if (m_dragState == 1) {
        // True when the press was on a hot object of this very panel; its moves then go to
        // DragHotObject, which also decides when the drag begins.
        const bool owner = ViewerModes().HotDragPanel() == m_pPanel;
        if (kind == kPanelThumbnail) {
            if ((mode < 1 || mode > 5) && owner)
                DragHotObject(point, flags);
            return;
        }
        if (kind == kPanelMiniature) {
            if (mode != 2 && mode != 3 && owner)
                DragHotObject(point, flags);
            return;
        }
        if ((kind == kPanelReport || kind == kPanelPrint) && !ShowsFullImage()) {
            if (owner)
                DragHotObject(point, flags);
            else if (ViewerModes().HotPanel() == m_pPanel)
                ShowPosition(point);
            return;
        }
        if (!IsImageKind(kind))
            return;
        // Asked before scroll, tools and modes, so a panel being dragged by its handle does not
        // pan or draw at the same time.
        if (owner) {
            DragHotObject(point, flags);
            return;
        }
        // The scroll is given the global y, so it does not depend on where the view lies in the
        // window.
        if (m_pPanel->IsScrollDragging()) {
            if (!(flags & kMkLButton))
                EndScrollOnLostCapture(); // the release went elsewhere
            else
                m_pPanel->ScrollDragTo(mapToGlobal(QPoint(point.x, point.y)).y());
            return;
        }
        // An annotation tool takes the left drag entirely; the mouse modes further down count only
        // when no tool is chosen.
        if (tool != 0) {
            if (tool == kCalibrationTool && ViewerModes().CalibrationStep() == 1) {
                PanTo(point);
            } else if (tool == kCalibrationTool && ViewerModes().CalibrationStep() == 2) {
                ShowPosition(point);
            } else if (CAnnotation* selected = GetSelectedAnnotation()) {
                // The confined point is used for the annotation and for the readout alike, so both
                // agree when the mouse has left the view.
                const POINT p = Confine(point);
                RECT changed {};
                selected->Drag(p.x, p.y, m_pTile, m_grabbedHandle, changed);
                update();
                if (tool == kHounsfieldTool && GetImage()) {
                    const POINT image = ViewToImage(p, FALSE);
                    ViewerFrames().ShowCursorLevel(GetImage()->GetPointValue(image.x, image.y));
                } else {
                    ShowPosition(p);
                }
            }
            return;
        }
        if (ViewerModes().HotPanel() == m_pPanel && ViewerModes().HotKind() != 0) {
            ShowPosition(point);
            return;
        }
        switch (mode) {
        case 1:
            ShowPosition(point);
            return;
        case 2:
        case 3:
            return;
        case 4:
            // Only the view that owns the Magic X moves it; a drag that enters from another view
            // has no effect.
            if (kind == kPanelImageView && ViewerModes().MagicXView() == this)
                SetMagicXAt(point.x, point.y);
            return;
        case 5:
        case 6:
            // A band follows the mouse only once it has been started on the tile; without one,
            // modes 5 and 6 ignore the move.
            if (m_pTile && m_pTile->m_bandActive) {
                m_pTile->BandMove(point);
                update();
            }
            return;
        default:
            PanTo(point);
            return;
        }
    }
    // State 2 changes window and level, unless a tool or mouse mode has its own use for the drag.
    if (m_dragState == 2) {
        if (kind == kPanelThumbnail || kind == kPanelInsertedImages) {
            if (mode == 1)
                ShowPosition(point);
            else if (tool == 0)
                DragWindowLevel(flags, point);
            return;
        }
        if ((kind == kPanelReport || kind == kPanelPrint) && !ShowsFullImage())
            return;
        if (!IsImageKind(kind) || mode == 1)
            return;
        // With a selected annotation or the spine label tool the drag must not alter the image's
        // brightness, so only the position is shown.
        if (tool != 0 && (GetSelectedAnnotation() || tool == kSpineLabelTool)) {
            ShowPosition(point);
            return;
        }
        DragWindowLevel(flags, point);
    }
}

void CTileView::PanTo(POINT point)
{
    // The image can be moved only in an explicit zoom mode; in the others the drag is ignored.
    if (!m_pTile || !IsExplicitZoomMode(m_pTile->m_zoomMode))
        return;
    if (point.x == m_dragLastX && point.y == m_dragLastY)
        return;
    const int dx = point.x - m_dragLastX;
    const int dy = point.y - m_dragLastY;
    // The last point moves along each time, so every call passes only the newest step to the
    // panel.
    m_dragLastX = point.x;
    m_dragLastY = point.y;
    m_pPanel->MoveImagePosition(dx, dy, TRUE, TRUE, TRUE);
    ShowCenterPosition();
}

void CTileView::DragWindowLevel(UINT flags, POINT point)
{
    CDcvImage* image = GetImage();
    if (!image)
        return;
    // Measured from the press, not from the last move, so each call passes the whole shift and
    // slow drags are not lost to rounding.
    int dx = point.x - m_rightDownX;
    int dy = point.y - m_rightDownY;
    // Shift makes the drag four times as strong, which cancels the quarter in
    // ComputeWindowLevelShift: a drag across the full reference width then covers the whole range.
    if (flags & MK_SHIFT) {
        dx *= 4;
        dy *= 4;
    }
    int dWindow = 0;
    int dLevel = 0;
    ComputeWindowLevelShift(image->GetBarMaxWidth(), image->GetBarLower(), image->GetBarUpper(), dx,
        dy, ViewerSettings().ReferenceWidth(), ViewerSettings().ReferenceHeight(), &dWindow, &dLevel);
    // A shift that rounds to nothing leaves the pending right click in place, so a slight tremble
    // does not turn the click into a drag.
    if (dWindow == 0 && dLevel == 0)
        return;
    ViewerModes().RightButtonPending() = FALSE;
    m_pPanel->ShiftLightWindowLevel(dWindow, dLevel, TRUE, TRUE, TRUE);
    // The light bars and the setting's name are brought up to date after the shift, because the
    // values no longer match a named setting.
    ViewerFrames().UpdateLightBarsForActiveTile();
    ViewerFrames().ClearLightSettingName();
}

// ---- Wheel and keys ----

BOOL CTileView::OnMouseWheel(UINT, int delta, POINT)
{
    // Reported as handled although nothing is done, so the turn does not go on to a parent widget.
    if (GetPanelKind() == kPanelTranscription || !ViewerCollab().CheckCollaborationControl())
        return TRUE;
    // The wheel is ignored during a button drag. The application's mode has the first chance, and
    // the panel is asked only if it declines.
    if (m_dragState == 0 && m_pPanel && (ViewerModes().HandleMouseWheel(delta) || m_pPanel->OnWheel(delta)))
        return TRUE;
    return FALSE;
}

BOOL CTileView::OnKeyDown(UINT key)
{
    if (!m_pPanel)
        return FALSE;
    // A zoom rectangle in progress takes Escape before the panel's key handling can see it.
    if (key == VK_ESCAPE && m_zoomRectActive) {
        EndZoomRect(TRUE);
        return TRUE;
    }
    // In the Windows key codes these are Page Up, Page Down, End, Home and the four arrows.
    // Without collaboration control they are refused here and go on to the base class.
    if (key >= 33 && key <= 40 && !ViewerCollab().CheckCollaborationControl())
        return FALSE;
    return m_pPanel->OnNavigationKey(int(key));
}

BOOL CTileView::OnKeyUp(UINT key)
{
    if (!m_pPanel)
        return FALSE;
    // Delete is handled when the key is released, so holding it down does not repeat the deletion.
    return m_pPanel->HandleDeleteKey(int(key));
}
