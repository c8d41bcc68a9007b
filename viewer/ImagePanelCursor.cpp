// The image panel's choice of the mouse cursor by the application's busy and lock counters,
// split lines, the hot object, the mouse mode and the annotation tool.
#include "viewer/ImagePanelCursor.h"

#include "base/PanelKinds.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QCursor>

namespace
{

constexpr int kCalibrationTool = 12;

// Positions in the application's cursor table (app/QBAppResources.cpp) of the panel's own mode
// cursors, each on the picture made for it. They keep clear of the entries the controller hands
// out itself: 3 pan, 5 window/level, 14, 15 and 18 the hot kinds, 19 to 31 the tools, 32 to 37
// the annotation handles, 41, 42, 44 and 45 the drag cursors, and of 46 to 48, the split lines.
// Mode 2 uses 13, and 14 while an annotation is edited; a missing floor control shows the
// refusal sign that a panel drag shows where it cannot drop (43).
constexpr int kCursorAnnotation = 13;
constexpr int kCursorAnnotationEdit = 14;
constexpr int kCursorMode1First = 8; // two pairs: plain, then with Ctrl
constexpr int kCursorReportDrag = 12;
constexpr int kCursorMode3 = 16;
constexpr int kCursorMode4 = 17;
constexpr int kCursorMode5 = 38;
constexpr int kCursorMode6 = 39;
constexpr int kCursorCalibration = 40;
constexpr int kCursorAnnotationTool = 2; // the image cross
constexpr int kCursorNoFloorControl = 43;

bool IsOneOf(int kind, std::initializer_list<int> kinds)
{
    for (int k : kinds)
        if (k == kind)
            return true;
    return false;
}

CPanelCursorChoice Mode1(const CPanelCursorFacts& f, bool shiftCounts)
{
    CPanelCursorChoice choice { PanelCursor::Mode1 };
    choice.pair = f.ctrl ? 1 : 0;
    choice.second = f.shift && shiftCounts ? 1 : 0;
    return choice;
}

// Step 5: by the mouse mode, or by the tool when one is selected.
CPanelCursorChoice ByMode(const CPanelCursorFacts& f)
{
    const CPanelCursorChoice none;
    const int mode = f.tool != 0 ? -1 : f.mouseMode;
    switch (mode) {
    case 1:
        if (IsOneOf(f.kind,
                { kPanelThumbnail, kPanelImageView, kPanelReport, kPanelTranscription,
                    kPanelPrint })
            && (f.kind == kPanelThumbnail || f.overFullImageView) && f.mouseInside)
            return Mode1(f, f.kind != kPanelThumbnail);
        return none;
    case 2:
        if (f.kind == kPanelPrint || f.cineBusy)
            return none;
        if (f.kind == kPanelReport)
            return f.overFullImageView ? CPanelCursorChoice { PanelCursor::ReportDrag } : none;
        return { f.editingAnnotation ? PanelCursor::AnnotationEdit : PanelCursor::Annotation };
    case 3:
        return IsOneOf(f.kind, { kPanelMiniature, kPanelImageView }) && !f.scrollDrag
            ? CPanelCursorChoice { PanelCursor::Mode3 }
            : none;
    case 4:
        return f.kind == kPanelImageView && !f.cineBusy ? CPanelCursorChoice { PanelCursor::Mode4 }
                                                        : none;
    case 5:
    case 6:
        if (IsOneOf(f.kind, { kPanelImageView, kPanelReport, kPanelTranscription, kPanelPrint })
            && !f.cineBusy && f.overFullImageView)
            return { mode == 5 ? PanelCursor::Mode5 : PanelCursor::Mode6 };
        return none;
    default:
        break;
    }
    if (f.tool == 0)
        return f.viewOffersCursor ? CPanelCursorChoice { PanelCursor::TileView } : none;
    // The calibration tool's pan and zoom steps show those actions, not the ruler tool's cursor.
    if (f.tool == kCalibrationTool && f.calibrationStep == 1)
        return { PanelCursor::Calibration };
    if (f.tool == kCalibrationTool && f.calibrationStep == 2)
        return Mode1(f, true);
    if (f.toolHasCursor)
        return { f.directionAsked ? PanelCursor::Direction : PanelCursor::Tool };
    if (f.tool == kCalibrationTool)
        return none;
    const bool kindTakesTool
        = IsOneOf(f.kind, { kPanelImageView, kPanelReport, kPanelTranscription })
        || (f.kind == kPanelPrint && f.tool != 10);
    return kindTakesTool && f.overFullImageView ? CPanelCursorChoice { PanelCursor::AnnotationTool }
                                                : none;
}

} // namespace

CPanelCursorChoice ChoosePanelCursor(const CPanelCursorFacts& f)
{
    if (f.busyCount >= 1)
        return { PanelCursor::Keep };
    if (f.cursorLocks > 0)
        return {};
    if (!f.fullScreen && f.splitLineBits != 0) {
        CPanelCursorChoice choice { PanelCursor::SplitLine };
        choice.splitLineBits = f.splitLineBits;
        return choice;
    }
    if (f.hotOverride && !f.scrollDrag)
        return { PanelCursor::Hot };
    CPanelCursorChoice choice = ByMode(f);
    if (choice.cursor == PanelCursor::None && f.followingWithoutFloor)
        choice.cursor = PanelCursor::NoFloorControl;
    return choice;
}

int PanelCursorIndex(const CPanelCursorChoice& choice)
{
    switch (choice.cursor) {
    case PanelCursor::Mode1:
        return kCursorMode1First + 2 * choice.pair + choice.second;
    case PanelCursor::ReportDrag:
        return kCursorReportDrag;
    case PanelCursor::Annotation:
        return kCursorAnnotation;
    case PanelCursor::AnnotationEdit:
        return kCursorAnnotationEdit;
    case PanelCursor::Mode3:
        return kCursorMode3;
    case PanelCursor::Mode4:
        return kCursorMode4;
    case PanelCursor::Mode5:
        return kCursorMode5;
    case PanelCursor::Mode6:
        return kCursorMode6;
    case PanelCursor::Calibration:
        return kCursorCalibration;
    case PanelCursor::AnnotationTool:
        return kCursorAnnotationTool;
    case PanelCursor::NoFloorControl:
        return kCursorNoFloorControl;
    default:
        return -1;
    }
}

BOOL CImagePanel::HitTestTileViews(POINT point)
{
    for (CTileView* view : m_tileViews) {
        if (!view->isVisible())
            continue;
        const QRect area = view->geometry();
        if (!area.contains(point.x, point.y))
            continue;
        return view->SetSpecialCursor(point.x - area.left(), point.y - area.top());
    }
    return FALSE;
}

int CImagePanel::ChooseCursor(POINT point, QCursor& cursor)
{
    CPanelCursorFacts f;
    f.busyCount = ViewerModes().BusyCount();
    f.cursorLocks = ViewerModes().CursorHolds();
    f.fullScreen = IsFullScreen();
    if (CGridPage* page = GetPage(); page && !f.fullScreen)
        f.splitLineBits = page->HitTestLines(GetRect().left + point.x, GetRect().top + point.y);
    // The controller answers for the hot object, the tool and the drag direction.
    const QCursor* hot = ViewerModes().GetHotCursor();
    const QCursor* tool = ViewerModes().ToolMode() != 0 ? ViewerModes().GetModeCursor() : nullptr;
    f.hotOverride = hot != nullptr;
    f.scrollDrag = m_scrollDrag;
    f.mouseMode = ViewerModes().CursorMode();
    f.tool = ViewerModes().ToolMode();
    f.calibrationStep = ViewerModes().CalibrationStep();
    f.toolHasCursor = tool != nullptr;
    // The direction cursor is asked for while a panel is owned by a drag by its handle.
    f.directionAsked = ViewerModes().DirectionCursor() != 0 && ViewerModes().HotDragPanel() != nullptr;
    f.kind = m_kind;
    CTileView* first = m_tileViews.empty() ? nullptr : m_tileViews.front();
    f.overFullImageView = first && first->ShowsFullImage();
    if (m_pWindow)
        f.mouseInside = point.x >= 0 && point.y >= 0 && point.x < m_pWindow->width()
            && point.y < m_pWindow->height();
    f.ctrl = (ViewerModes().KeyState() & kKeyCtrl) != 0;
    f.shift = (ViewerModes().KeyState() & kKeyShift) != 0;
    f.cineBusy = IsCineBusy();
    CImageTile* firstTile = first ? first->GetTile() : nullptr;
    f.editingAnnotation = firstTile && firstTile->GetSelectedAnnotation();
    // Asking the view sets its cursor, so it is asked only where its offer is wanted.
    f.viewOffersCursor = TRUE;
    CPanelCursorChoice choice = ChoosePanelCursor(f);
    if (choice.cursor == PanelCursor::TileView) {
        if (HitTestTileViews(point))
            return 1;
        f.viewOffersCursor = FALSE;
        choice = ChoosePanelCursor(f);
    }
    switch (choice.cursor) {
    case PanelCursor::None:
        return 0;
    case PanelCursor::Keep:
        return 1;
    case PanelCursor::SplitLine: {
        const QCursor* split = CGridPage::SplitLineCursor(choice.splitLineBits);
        if (!split)
            return 0;
        cursor = *split;
        return 2;
    }
    default:
        break;
    }
    const QCursor* shown = nullptr;
    switch (choice.cursor) {
    case PanelCursor::Hot:
        shown = hot;
        break;
    case PanelCursor::Tool:
        shown = tool;
        break;
    case PanelCursor::Direction:
        shown = ViewerModes().GetDirectionCursor();
        break;
    default:
        shown = ViewerModes().GetCursorAt(PanelCursorIndex(choice));
        break;
    }
    if (!shown)
        return 0;
    cursor = *shown;
    return 2;
}
