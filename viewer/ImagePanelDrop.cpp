// The end of a drag of an image panel out of its cell: the panel is dropped where the mouse is
// released and, when that is a place for a panel, a fresh clone made there takes its place
// with its cine link group.
#include "viewer/ImagePanel.h"

#include "base/PanelKinds.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ViewerHost.h"

BOOL CImagePanel::PlaceAt(
    int x, int y, CQBPanel** displaced, CPanelContainer* target, BOOL* calibrationDeclined)
{
    const BOOL placed = CQBPanel::EndDrag(x, y, displaced, target, FALSE);
    if (!dynamic_cast<CGridPage*>(target))
        m_monitor = -1;
    RebuildToolTips(FALSE);
    if (calibrationDeclined) {
        *calibrationDeclined = m_monitor >= 0 ? ViewerFrames().Monitor(m_monitor).calibDeclined : FALSE;
    }
    return placed;
}

BOOL CImagePanel::EndDrag(POINT point, CPanelContainer* target, CQBPanel** displaced,
    CImagePanel** replaced, CImagePanel** arrived)
{
    if (displaced)
        *displaced = nullptr;
    if (replaced)
        *replaced = nullptr;
    if (arrived)
        *arrived = this;
    if (m_kind == kPanelMiniature)
        HandOverCineLinkGroup(FALSE);
    if (!CQBPanel::EndDrag(point.x, point.y, displaced, target, TRUE)) {
        if (m_kind == kPanelMiniature)
            HandOverCineLinkGroup(TRUE);
        return FALSE;
    }
    if (m_kind != kPanelMiniature && m_kind != kPanelImageView)
        return TRUE;
    StopCine();
    if (m_dragResult == 0) {
        ViewerFrames().ResetSavedLayout();
        return TRUE;
    }
    // The print card keeps copies of the dropped images and sent this panel home: the point
    // lies on the card, so no clone of it belongs in the cell under that point.
    if (target && target->GetPanelKind() == kPanelPrint)
        return TRUE;
    CPanelContainer* there = GetOwner();
    QWidget* parent = m_pWindow ? m_pWindow->parentWidget() : nullptr;
    CImagePanel* clone = Clone(there, parent);
    if (!clone)
        return TRUE;
    // Freed over this panel's place, so that the point means the same to both.
    clone->MoveToRect(GetRect());
    clone->SetOwner(nullptr);
    clone->Reparent(nullptr);
    clone->TakeCineLinkGroup(this);
    CQBPanel* left = nullptr;
    if (clone->PlaceAt(point.x, point.y, &left, there)) {
        ViewerObjects().SetActivePanel(clone);
        if (replaced)
            *replaced = dynamic_cast<CImagePanel*>(left);
        if (arrived)
            *arrived = clone;
    } else {
        delete clone;
    }
    return TRUE;
}
