// What an image panel does for the user directly: wheel, navigation and Delete keys, scrolling
// by dragging, the double-click switch to one tile, activation and the JPEG file names.
#include "viewer/ImagePanel.h"

#include "viewer/GridPage.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cstdio>

// Turns wheel turns, keys and double-clicks into index changes made through SetCinePhase, and
// keeps the application's active panel in step with the active cell of its page. Stepping is
// refused with FALSE while fewer than two tiles exist, the cine is busy, or a different view is
// active. ToggleSingleTile stores the layout and index on the way into one tile and reads them on
// the way out, so its calls work in pairs. The two static flags are shared by all panels.
BOOL CImagePanel::s_mouseButtonHeld = FALSE;
BOOL CImagePanel::s_wheelSingleSteps = FALSE;

namespace
{

constexpr int kVkPageUp = 33, kVkPageDown = 34, kVkEnd = 35, kVkHome = 36, kVkLeft = 37, kVkUp = 38,
              kVkRight = 39, kVkDown = 40, kVkDelete = 46;

CImagePanel* ActiveImagePanel()
{
    return dynamic_cast<CImagePanel*>(ViewerObjects().ActivePanel());
}

} // namespace

BOOL CImagePanel::OnWheel(int delta)
{
    // A delta of -240 gives 2 and 120 gives -1, while 60 gives 0: part of a notch moves nothing.
    const int step = delta / -120; // toward zero: one notch toward the user is the next image
    // The mouse mode here is the annotation tool (12 the calibration ruler).
    if (ViewerModes().ToolMode() == 0 || ViewerModes().ToolMode() == 12 || !ViewerSettings().WheelSteppingTools()) {
        if (m_tiles.size() < 2 || IsCineBusy())
            return FALSE;
        // With no active image panel the wheel still steps this one; otherwise the active panel
        // has to be this one or show the same view.
        CImagePanel* active = ActiveImagePanel();
        if (active && !IsSameView(active))
            return FALSE;
        int s = step;
        // A fast turn that gives 3 is cut to 1 here, and -3 to -1.
        if (s_wheelSingleSteps)
            s = s > 0 ? 1 : s < 0 ? -1 : 0;
        SetCinePhase(m_current + s, TRUE, TRUE, s_wheelSingleSteps);
        return TRUE;
    }
    // Other mouse modes: the wheel steps the annotation tool.
    ViewerModes().StepAnnotationTool(step);
    return TRUE;
}

BOOL CImagePanel::OnNavigationKey(int key)
{
    if (s_mouseButtonHeld || m_tiles.size() < 2 || IsCineBusy())
        return FALSE;
    CImagePanel* active = ActiveImagePanel();
    if (active && !IsSameView(active))
        return FALSE;
    // With 3 columns and 2 rows, Page Down moves 6 images, Down 3 and Right 1.
    const int page = m_columns * m_rows;
    int index = m_current;
    switch (key) {
    case kVkPageUp:
        index -= page;
        break;
    case kVkPageDown:
        index += page;
        break;
    case kVkEnd:
        index = int(m_tiles.size()) - 1;
        break;
    case kVkHome:
        index = 0;
        break;
    case kVkLeft:
        index -= 1;
        break;
    case kVkUp:
        index -= m_columns;
        break;
    case kVkRight:
        index += 1;
        break;
    case kVkDown:
        index += m_columns;
        break;
    default:
        return FALSE;
    }
    // The cases above may leave the range, as Page Up from index 2 with 6 tiles shown gives -4, so
    // ClampIndex is applied once here for all keys.
    SetCinePhase(ClampIndex(index), TRUE, TRUE, TRUE);
    return TRUE;
}

BOOL CImagePanel::HandleDeleteKey(int key)
{
    if (s_mouseButtonHeld || key != kVkDelete)
        return FALSE;
    ViewerObjects().RemoveSelectedImage();
    return TRUE;
}

// The view matters only on the way into one tile; the way back ignores it and may be called with
// null.
BOOL CImagePanel::ToggleSingleTile(CTileView* view)
{
    if (m_singleTile) {
        m_singleTile = FALSE;
        SetTileMode(m_savedColumns, m_savedRows, m_savedFlag, TRUE, TRUE);
        SetCinePhase(m_savedIndex, FALSE, TRUE, FALSE);
        return TRUE;
    }
    if (m_columns * m_rows <= 1 || !view || !view->GetTile())
        return FALSE;
    m_savedColumns = m_columns;
    m_savedRows = m_rows;
    m_savedFlag = m_tileLayoutFlag;
    m_savedIndex = m_current;
    // Looked up before the layout changes, because a layout change can delete the tile views, this
    // one included.
    const int index = IndexOfTile(view->GetTile());
    m_singleTile = TRUE;
    SetTileMode(1, 1, m_tileLayoutFlag, TRUE, TRUE);
    if (index >= 0)
        SetCinePhase(index, FALSE, TRUE, FALSE);
    return TRUE;
}

// 9 tiles give 40 pixels per image and 99 give 4. The lower bound also keeps the result from
// reaching 0, which ScrollDragTo divides by.
int CImagePanel::ScrollPixelsPerImage(int tileCount)
{
    return std::max(400 / (tileCount + 1), 4);
}

void CImagePanel::ActivateOnClick()
{
    if (!GetPage())
        return;
    if (ViewerObjects().ActivePanel() != this)
        ViewerObjects().SetActivePanel(this);
    if (!IsActiveInPage())
        ActivateInPage();
}

// Sends the distance from the start of the drag, not the position: from (100, 80) to (130, 70) it
// is 30 and -10.
void CImagePanel::SendMoveToCollaboration(int x, int y)
{
    if (!ViewerCollab().SessionRuns())
        return;
    char command[64];
    std::snprintf(
        command, sizeof command, "MoveImagePosition %d %d 1", x - m_dragStart.x, y - m_dragStart.y);
    ViewerCollab().BeginViewerChange();
    ViewerCollab().SendPanelCommand(this, command);
    ViewerCollab().EndViewerChange();
}

void CImagePanel::OnActivated()
{
    InvalidateTileViews();
    if (!GetPage() || !GetCell())
        return;
    ActivateInPage();
    for (CImagePanel* panel : GetLinkedPanels())
        if (!panel->IsActiveInPage())
            panel->ActivateInPage();
}

void CImagePanel::ActivateAndFocus(BOOL focus)
{
    ActivateInPage();
    ViewerObjects().SetActivePanel(this);
    if (focus) {
        if (CTileView* view = GetCurrentTileView())
            view->setFocus();
        else if (m_pWindow)
            m_pWindow->setFocus();
    }
}

std::string CImagePanel::JpegFileName(const std::string& base, int index, int count)
{
    // Pads the number to the digits of count, so names sort in image order: with 120 images index
    // 6 becomes 007, with 9 images it becomes 7.
    int digits = 1;
    for (int n = count; n >= 10; n /= 10)
        ++digits;
    char number[32];
    std::snprintf(number, sizeof number, "%0*d", std::min(digits, 10), index + 1);
    return base + "_" + number + ".jpg";
}
