/*
 * Draws, drags and stores a spine label made of two points: the anchor on the spine and a text
 * point with a box beside it, joined by an optional line. On its first placement in an image view,
 * EndDrag takes name, side, class and sizes from the label tool and then sets the text point. Edit
 * and UpdateModelPosition pass changes on to the study's label model unless the label is unlinked,
 * and the destructor makes the model forget this copy. Drawing, bounds and hit testing share BoxAt
 * and LineEnd, so they agree on the geometry.
 */
#include "annotations/SpineLabelAnnotation.h"

#include "annotations/AnnotationList.h"
#include "annotations/AnnotationValues.h"
#include "annotations/DrawingRoutines.h"
#include "annotations/SpineLabelDialog.h"
#include "annotations/SpineLabelModel.h"
#include "base/Geometry.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <QPainter>

#include <cmath>
#include <cstdio>

namespace
{

constexpr int kTextGap = 3; // between the text point and its box, and the box and the line

bool InRect(const RECT& r, POINT p)
{
    // Right and bottom edges are outside, so a box without size contains no point.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// That component's magnitude is at least as large as the other two.
bool Dominant(const CVector3& v, int axis)
{
    const double c[3] = { std::fabs(v.x), std::fabs(v.y), std::fabs(v.z) };
    // Ties count, so (1, 1, 0) is dominant in both x and y. For axis 2 the remainders pick
    // components 0 and 1.
    return c[axis] >= c[(axis + 1) % 3] && c[axis] >= c[(axis + 2) % 3];
}

// Null when the tile, its image, the study or the model is absent, so callers need just one check.
CSpineLabelModel* ModelOf(const CImageTile* tile)
{
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    CDcvStudy* study = image ? image->GetStudy() : nullptr;
    return study ? study->GetSpineLabelModel() : nullptr;
}

} // namespace

CSpineLabelAnnotation::~CSpineLabelAnnotation()
{
    // However a copy goes, no label of any study keeps it.
    CSpineLabelModel::ForgetCopy(this);
}

BOOL CSpineLabelAnnotation::IsInImageView() const
{
    return m_pTile && m_pTile->GetPanelKind() == kPanelImageView ? TRUE : FALSE;
}

BOOL CSpineLabelAnnotation::ShowsLine() const
{
    if (m_selected)
        return TRUE;
    CSpineLabelDialog* tool = ViewerObjects().SpineLabelDialog();
    return tool && tool->ShowsLines() ? TRUE : FALSE;
}

// Kind 1 puts the box left of the point, other kinds right of it. With t = (100, 50) and a box of
// 40 x 20, kind 1 spans x 57 to 97 and the others 103 to 143, both y 40 to 60. The result is in
// the coordinates of t: display for GetTextRect, view for GetBounds and HitTest.
RECT CSpineLabelAnnotation::BoxAt(POINT t) const
{
    const LONG w = m_textBoxSize.cx, h = m_textBoxSize.cy;
    const LONG left = m_kind == 1 ? t.x - kTextGap - w : t.x + kTextGap;
    const LONG top = t.y - h / 2;
    return RECT { left, top, left + w, top + h };
}

void CSpineLabelAnnotation::GetTextRect(RECT& rect)
{
    rect = BoxAt(ImageToDisplay(m_textPoint));
}

// Ends the line at the middle of the box side that faces the spine point. For a box from (57, 40)
// to (97, 60) and a spine point at (150, 80), that is (100, 50). A spine point inside the box or
// its gap is returned unchanged, which tells Draw to leave the line out.
POINT CSpineLabelAnnotation::LineEnd(POINT spine, const RECT& box)
{
    const RECT near { box.left - kTextGap, box.top - kTextGap, box.right + kTextGap,
        box.bottom + kTextGap };
    if (InRect(near, spine))
        return spine;
    const LONG middle = (box.top + box.bottom) / 2;
    const bool boxLeftOfSpine = (box.left + box.right) / 2 < spine.x;
    return boxLeftOfSpine ? POINT { box.right + kTextGap, middle }
                          : POINT { box.left - kTextGap, middle };
}

void CSpineLabelAnnotation::Draw(QPainter* dc, double scale)
{
    // Runs before the check for a painter, so the base class gets its pass with a null dc as well.
    CTextAnnotation::Draw(dc, scale);
    if (!dc)
        return;
    QPen pen, active, shadow;
    MakePens(scale, pen, active, shadow);
    const POINT spine = ImageToDisplay(m_anchor);
    dc->save();
    dc->setBrush(Qt::NoBrush);
    dc->setPen(shadow);
    // The shadow goes first, one pixel down and right, so that the marker lies on top of it.
    dc->drawRect(spine.x, spine.y, 2, 2);
    dc->setPen(m_active && m_mode == kGrabSpinePoint ? active : pen);
    dc->drawRect(spine.x - 1, spine.y - 1, 2, 2);
    RECT box {};
    GetTextRect(box);
    const POINT end = LineEnd(spine, box);
    // While the label is being created only the anchor follows the mouse and the text point is not
    // yet placed, so no line is drawn.
    if (!m_creating && ShowsLine() && !SamePoint(end, spine))
        LineToWithShadow(dc, spine, end, m_active && m_mode == kGrabWhole ? active : pen, shadow);
    dc->restore();
}

void CSpineLabelAnnotation::GetBounds(RECT& rect, CImageTile* tile)
{
    const POINT spine = ToView(m_anchor, tile);
    const RECT box = BoxAt(ToView(m_textPoint, tile));
    rect = UnionRect(box, RECT { spine.x - 2, spine.y - 2, spine.x + 3, spine.y + 3 });
    if (m_selected) {
        const POINT end = LineEnd(spine, box);
        // The line can run in any direction, so its corners are sorted first; the added 1 takes in
        // the last pixel.
        rect = UnionRect(rect,
            RECT { std::min(spine.x, end.x), std::min(spine.y, end.y), std::max(spine.x, end.x) + 1,
                std::max(spine.y, end.y) + 1 });
    }
    rect = RECT { rect.left - 2, rect.top - 1, rect.right + 2, rect.bottom + 1 };
    AddLabelBounds(rect, tile, FALSE);
}

int CSpineLabelAnnotation::HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating)
{
    int mode = kGrabNone;
    if (creating) {
        m_creating = TRUE;
        // Creation drags the spine point alone; the text point follows in EndDrag.
        mode = kGrabSpinePoint;
    } else {
        const POINT at { x, y };
        const POINT spine = ToView(m_anchor, tile);
        const RECT box = BoxAt(ToView(m_textPoint, tile));
        mode = HitLabels(x, y, tile, FALSE);
        if (mode == kGrabNone && InRect(box, at))
            mode = kGrabTextPoint;
        if (mode == kGrabNone && HitHandle(at, spine))
            mode = kGrabSpinePoint;
        // A hidden line cannot be grabbed. It comes last because it starts at the spine handle,
        // which would otherwise be hard to grab alone.
        if (mode == kGrabNone && ShowsLine() && HitSegment(at, spine, LineEnd(spine, box)))
            mode = kGrabWhole;
    }
    return StartDragOnHit(mode, x, y, tile, startDrag);
}

POINT CSpineLabelAnnotation::SavedDragOrigin(int mode) const
{
    // Must name the saved point that Drag offsets in the same mode; moving the whole label is
    // measured from the anchor.
    return mode == kGrabTextPoint ? m_savedTextPoint : m_savedAnchor;
}

void CSpineLabelAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    DragParts(x, y, tile, mode, rect, [&](POINT d) {
        // Other modes, such as a grabbed label, move neither point and report that nothing changed
        // here.
        if (mode != kGrabWhole && mode != kGrabSpinePoint && mode != kGrabTextPoint)
            return false;
        if (mode != kGrabTextPoint)
            m_anchor = OffsetPoint(m_savedAnchor, d);
        if (mode != kGrabSpinePoint)
            m_textPoint = OffsetPoint(m_savedTextPoint, d);
        return true;
    });
}

void CSpineLabelAnnotation::SaveState()
{
    CTextAnnotation::SaveState();
    m_savedTextPoint = m_textPoint;
}

BOOL CSpineLabelAnnotation::RestoreState()
{
    // The base class decides whether a saved state exists; without one the text point stays put.
    if (!CTextAnnotation::RestoreState())
        return FALSE;
    m_textPoint = m_savedTextPoint;
    return TRUE;
}

int CSpineLabelAnnotation::EndDrag(CImageTile* tile)
{
    EndMouseAction();
    CVector3 position;
    if (!tile || !tile->GetPatientPosition(m_anchor.x, m_anchor.y, position) || position.IsZero())
        m_unlinked = 1;
    if (m_firstPlacement && tile && tile->GetPanelKind() == kPanelImageView) {
        // Cleared at once, so that moving the label later neither renames it nor uses up another
        // name.
        m_firstPlacement = 0;
        if (CSpineLabelDialog* tool = ViewerObjects().GetSpineLabelDialog()) {
            // The name, kind and class must be read before AdvanceSelection moves the tool on.
            // PlaceTextPoint comes after them because its offset depends on the kind and sizes.
            m_caption = tool->GetNextLabel();
            m_kind = tool->GetLabelKind();
            m_labelClass = tool->GetCurrentClass();
            tool->GetSizes(m_labelClass, &m_sizeH, &m_sizeV);
            tool->AdvanceSelection();
        }
        PlaceTextPoint();
    }
    // Without a name there is nothing to show, for instance when no tool supplied one.
    if (m_caption.empty())
        return kRemoveAnnotation;
    if (tile)
        tile->Invalidate();
    return PtInRect(GetImageRect(tile), m_anchor) ? kKeepAnnotation : kOutOfImage;
}

void CSpineLabelAnnotation::Edit()
{
    CTextAnnotation::Edit();
    if (IsInImageView() && !m_unlinked && !m_caption.empty())
        if (CSpineLabelModel* model = ModelOf(m_pTile))
            model->UpdateLabel(nullptr, this);
}

std::string CSpineLabelAnnotation::Format(BOOL comparisonForm)
{
    char buffer[64];
    // Four ints of up to 11 characters with their spaces need 48, so the buffer holds them.
    std::snprintf(buffer, sizeof buffer, "%d %d %d %d ", m_orientation, m_kind, int(m_textPoint.x),
        int(m_textPoint.y));
    return FormatHeader("spinelabel_x ", comparisonForm) + buffer + UrlEncode(m_caption) + "\n";
}

BOOL CSpineLabelAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    int values[4] = {};
    const char* p = ReadRecordNumbers(ParseHeader(extendedForm, text), values, 4);
    if (!p)
        return FALSE;
    const std::string token = ReadToken(p);
    // An empty caption is refused before any of the fields below change.
    if (token.empty())
        return FALSE;
    m_orientation = values[0];
    m_kind = values[1] == 1 ? 1 : 0;
    // The saved copy is set too, so that it does not keep a point from before the record.
    m_textPoint = m_savedTextPoint = POINT { values[2], values[3] };
    m_caption = UrlDecode(token);
    // A label read back is named already: moving it must not take the tool's next name.
    m_firstPlacement = 0;
    ApplyParsedLabels(updateFlag);
    return TRUE;
}

void CSpineLabelAnnotation::UpdateModelPosition()
{
    CSpineLabelModel* model = ModelOf(m_pTile);
    if (!model || !IsInImageView() || m_unlinked)
        return;
    CVector3 position;
    if (!m_pTile->GetPatientPosition(m_anchor.x, m_anchor.y, position))
        return;
    model->UpdateLabel(&position, this);
}

void CSpineLabelAnnotation::PlaceTextPoint()
{
    if (!m_pTile) {
        m_textPoint = m_savedTextPoint = m_anchor;
        return;
    }
    // The offset is in view pixels and is subtracted, so the text goes to the opposite side from
    // the moved point: a spine at (200, 300) with offset (30, -20) puts it at (170, 320).
    const POINT offset = ComputeTextOffset();
    const POINT spine = m_pTile->ImageToView(m_anchor);
    m_textPoint = m_pTile->ViewToImage(POINT { spine.x - offset.x, spine.y - offset.y }, FALSE);
    m_savedTextPoint = m_textPoint;
}

// Moves the anchor's patient position by half the label sizes and returns the shift in view
// pixels. It is zero for kinds other than 1, outside an image view, or when a conversion fails,
// which leaves the text on the anchor.
POINT CSpineLabelAnnotation::ComputeTextOffset() const
{
    CImageTile* tile = m_pTile;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    if (m_kind != 1 || !image || !IsInImageView())
        return POINT {};
    CVector3 p;
    if (!tile->GetPatientPosition(m_anchor.x, m_anchor.y, p))
        return POINT {};
    const double* cosines = image->GetOrientation();
    // The first three cosines are the direction of a row, the next three that of a column.
    const CVector3 row(cosines), column(cosines + 3);
    const double h = m_sizeH / 2, v = m_sizeV / 2;
    // Along the axis (z) of the image's long direction by half the box height, across it by
    // half its width.
    auto move = [&](const CVector3& along, const CVector3& across) {
        p.z += along.z >= 0 ? -v : v;
        if (Dominant(across, 1))
            p.y += across.y >= 0 ? h : -h;
        else
            p.x += across.x > 0 ? -h : h;
    };
    // With row (0, 1, 0), column (0, 0, -1) and sizes 40 and 30, the column runs along z, so p
    // moves by +15 in z and +20 in y. If neither direction is mainly z, as in an axial slice,
    // there is no offset.
    if (Dominant(row, 2))
        move(row, column);
    else if (Dominant(column, 2))
        move(column, row);
    else
        return POINT {};
    int x = 0, y = 0;
    if (!tile->PatientToImage(p, x, y))
        return POINT {};
    // Both points go through the same view conversion, so the difference follows the current zoom
    // and orientation.
    const POINT moved = tile->ImageToView(POINT { x, y });
    const POINT spine = tile->ImageToView(m_anchor);
    return POINT { moved.x - spine.x, moved.y - spine.y };
}
