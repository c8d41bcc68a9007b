// What the tile views share while the mouse works over them: the hot object under the mouse,
// the owner of a drag by the drag handle, the cursor index, and the Magic X mark.
#include "app/QBApp.h"
#include "app/ReportFigureOfTile.h"

#include "app/MagicXPosition.h"
#include "base/ResourceStrings.h"
#include "base/Vector3.h"
#include "collab/CollabManager.h"
#include "collab/CollabViewerChannel.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/ImagePlane.h"
#include "report/Report.h"
#include "report/ReportImageLink.h"
#include "report/ReportPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/TileView.h"

#include <QCursor>

#include <algorithm>

namespace
{

constexpr int kHotDragHandle = 1;
constexpr int kCursorDragMove = 44; // ','
constexpr int kCursorDragCopy = 45; // '-'
constexpr int kFirstToolCursor = 19;
constexpr int kReportFigureKind = 5;

// The cursor index of an annotation handle number 1 to 38.
int HandleCursorIndex(int handle)
{
    static constexpr int kHandles[39]
        = { 0, 32, 33, 33, 33, 33, 33, 33, 33, 36, 35, 37, 34, 34, 37, 35, 36, 36, 35, 37, 34, 34,
              37, 35, 36, 33, 33, 35, 34, 37, 36, 33, 33, 33, 33, 33, 33, 33, 33 };
    return handle >= 1 && handle <= 38 ? kHandles[handle] : 0;
}

} // namespace

const QCursor* CQBApp::GetCursorAt(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_cursors.size()
        ? &m_cursors[static_cast<std::size_t>(index)]
        : nullptr;
}

const QCursor* CQBApp::GetModeCursor() const
{
    if (m_pendingCursor != 0)
        return GetCursorAt(HandleCursorIndex(m_pendingCursor));
    return GetCursorAt(kFirstToolCursor + m_toolMode);
}

const QCursor* CQBApp::GetDirectionCursor()
{
    const bool ctrl = (m_keyState & kKeyCtrl) != 0;
    if (ctrl && m_directionCursor == kCursorDragMove)
        m_directionCursor = kCursorDragCopy;
    else if (!ctrl && m_directionCursor == kCursorDragCopy)
        m_directionCursor = kCursorDragMove;
    return m_directionCursor ? GetCursorAt(m_directionCursor) : nullptr;
}

const QCursor* CQBApp::GetHotCursor() const
{
    if (m_closingStudies.load() >= 1)
        return nullptr;
    switch (m_hotKind) {
    case kHotDragHandle:
        return GetCursorAt(CanDragWithKeys(m_pHotPanel, m_keyState) ? 41 : 42);
    case 2:
        return GetCursorAt(15);
    case 3:
        return GetCursorAt(14);
    case 4:
        return GetCursorAt(18);
    default:
        return nullptr;
    }
}

BOOL CQBApp::CanDragWithKeys(CQBPanel* panel, int keys) const
{
    auto* image = dynamic_cast<CImagePanel*>(panel);
    if (!image || !image->NeedsModifierToDrag())
        return TRUE;
    if (image->GetKind() == kReportFigureKind)
        return keys & kKeyShift ? FALSE : TRUE;
    return keys & kKeyCtrl ? TRUE : FALSE;
}

void CQBApp::SetHotObject(CQBPanel* panel, int kind)
{
    if (m_cursorHolds.load() > 0 || m_closingStudies.load() >= 1) {
        panel = nullptr;
        kind = 0;
    }
    // A panel on its way out by its handle stays as it is.
    if (kind == kHotDragHandle && panel && panel->IsDragging())
        return;
    // A panel shown full screen cannot be dragged out by its handle.
    if (kind == kHotDragHandle && panel && panel->IsFullScreen())
        kind = 0;
    if (!panel)
        kind = 0;
    if (kind == 0)
        panel = nullptr;
    if (panel == m_pHotPanel && kind == m_hotKind)
        return;
    m_pHotPanel = panel;
    m_hotKind = kind;
    RefreshCursor(0);
}

BOOL CQBApp::BeginHotDrag(int x, int y, long long time)
{
    if (!m_pHotPanel || m_hotKind != kHotDragHandle)
        return FALSE;
    m_pHotDragPanel = m_pHotPanel;
    m_pHotDragObject = nullptr;
    m_hotDragPoint = POINT { x, y };
    m_hotDragTime = time;
    m_directionCursor = kCursorDragMove;
    SetCursorIndex(kCursorDragMove);
    return TRUE;
}

CQBPanel* CQBApp::TakeHotObject()
{
    // Nothing of a study that closes is taken.
    if (!m_pHotDragPanel || m_closingStudies.load() >= 1)
        return nullptr;
    m_pHotDragObject = m_pHotDragPanel;
    return m_pHotDragObject;
}

void CQBApp::EndHotCursor()
{
    SetCursorIndex(0);
    m_pHotPanel = nullptr;
    m_hotKind = 0;
}

void CQBApp::EndHotCursorAndOwner()
{
    EndHotCursor();
    m_pHotDragPanel = nullptr;
    m_pHotDragObject = nullptr;
}

void CQBApp::SetCursorIndex(int index)
{
    if (index == m_cursorIndex)
        return;
    m_cursorIndex = index;
    RefreshCursor(0);
}

void CQBApp::SetPendingCursor(int code)
{
    m_pendingCursor = code;
}

void CQBApp::SetMagicXAt(
    const CVector3& position, const std::string& frameOfReference, CTileView* view)
{
    // Every other panel goes to the position, unless it is the source or linked to it.
    CImagePanel* source = view ? view->GetPanel() : nullptr;
    const std::vector<CImagePanel*> linked
        = source ? source->GetLinkedPanels() : std::vector<CImagePanel*>();
    int marks = 0;
    for (CImagePanel* panel : GetGridImagePanels()) {
        if (panel == source || std::find(linked.begin(), linked.end(), panel) != linked.end())
            continue;
        CDcvImage* image = panel->GetCurrentImage();
        if (!image || frameOfReference.empty() || image->GetFrameOfReference() != frameOfReference
            || !panel->GoToPosition(position, panel->GetCurrentSeries())) {
            panel->EraseMarkersExcept(nullptr);
            continue;
        }
        for (CImageTile* tile : panel->GetTiles())
            if (tile && tile->m_markerShown)
                ++marks;
    }
    m_magicXMarks = marks;
    // The peers are told of the point in the image of the view it was set in.
    CImageTile* tile = view ? view->GetTile() : nullptr;
    int column = 0;
    int row = 0;
    if (CCollabManager* collab = tile ? GetCollabManager() : nullptr;
        collab && tile->PatientToImage(position, column, row))
        collab->GetViewerChannel()->SendMagicXSet(view, column, row, 1);
}

void CQBApp::SetMagicX(const char* imageReference, int x, int y, int z, int a, int b)
{
    CMagicXPosition position;
    position.m_reference = imageReference ? imageReference : "";
    position.m_x = x;
    position.m_y = y;
    position.m_z = z;
    position.m_a = a;
    position.m_b = b;
    SetMagicXAt(position);
}

void CQBApp::SetMagicXAt(const CMagicXPosition& position)
{
    // The point's image places it in patient space; no panel is its source, so every panel
    // shows the mark, those of the image itself included.
    if (position.m_reference.empty())
        return;
    for (CDcvImage* image : GetAllOpenImages()) {
        if (!image || image->GetImageID() != position.m_reference)
            continue;
        CImagePlane plane;
        if (!image->HasPixelSpacing())
            return;
        plane.SetFromImageWithFrame(image);
        if (plane.IsInvalid())
            return;
        const CVector3 at
            = plane.m_position.Add(plane.m_rowDirection.Scale(plane.m_spacingX * position.m_x))
                  .Add(plane.m_columnDirection.Scale(plane.m_spacingY * position.m_y));
        SetMagicXAt(at, plane.m_frameOfReference, nullptr);
        // The peers are told of the point in the first view that shows its image.
        if (CCollabManager* collab = GetCollabManager())
            for (CImagePanel* panel : GetGridImagePanels())
                for (CTileView* shown : panel->GetTileViews())
                    if (shown && shown->GetImage() == image) {
                        collab->GetViewerChannel()->SendMagicXSet(
                            shown, position.m_x, position.m_y, 1);
                        return;
                    }
        return;
    }
}

void CQBApp::ClearMagicX(CTileView* view)
{
    for (CImagePanel* panel : GetGridImagePanels())
        for (CImageTile* tile : panel->GetTiles())
            if (tile)
                tile->EraseMarker();
    m_magicXMarks = 0;
    if (CCollabManager* collab = view ? GetCollabManager() : nullptr)
        collab->GetViewerChannel()->SendMagicXClear(view);
}

CImageViewState* FigureOfTile(CReport* report, CImageTile* tile)
{
    const bool figurePanel = tile->GetPanelKind() == kPanelReport;
    CImageViewState* ofImage = nullptr;
    for (CImageViewState* state : report->GetFigures()) {
        if (state->GetImage() != tile->GetImage())
            continue;
        if (figurePanel && state->m_pReportLink
            && state->m_pReportLink->GetImagePanel() == tile->GetPanel())
            return state;
        if (tile->MatchesViewState(state))
            return state;
        if (!ofImage)
            ofImage = state;
    }
    return ofImage;
}

int CQBApp::ConfirmRemoveReportImage(CImageTile* tile)
{
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    CDcvStudy* study = image ? image->GetStudy() : nullptr;
    CReport* report = study ? study->GetReport() : nullptr;
    if (!report)
        return 0;
    CImageViewState* figure = FigureOfTile(report, tile);
    const bool figurePanel = tile->GetPanelKind() == kPanelReport;
    if (!figure && !figurePanel)
        return image->AddViewStateToReport(tile, 0, 0, 0, 0, 0) ? 1 : 0;
    if (!figure)
        return 0;
    const std::string caption = GetProductName();
    if (MessageBoxOwned(nullptr, LoadResourceString(figurePanel ? 40325 : 40326), caption.c_str(),
            MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return 0;
    // The report lowers the image's figure count itself. A figure panel's tile goes with its
    // figure, so only that figure is removed through it; from any other tile every figure
    // showing its display goes, or the figure of the image it stands for.
    if (!figurePanel && report->RemoveFiguresOfImage(tile, FALSE))
        return 1;
    return report->RemoveFigure(figure) ? 1 : 0;
}

void CQBApp::SetReportImageFlag(CImagePanel* panel, BOOL flag)
{
    if (!panel || panel->GetKind() != kPanelReport || panel->IsDragging() || !m_pReportPanel)
        return;
    CReport* report = m_pReportPanel->GetReport();
    const int item = m_pReportPanel->FindFigureItemIndex(panel);
    if (!report || item < 0)
        return;
    // The card's item keeps the index of the interpretation its figure belongs to.
    report->SetCurrentInterpretation(
        m_pReportPanel->GetFigureItems()[std::size_t(item)]->GetValue(), flag);
}
