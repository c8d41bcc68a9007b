/*
 * Implements two angle measurements drawn over an image: one with two arms from a shared vertex,
 * and one between two separate lines that are each symmetric about a centre. Both keep their
 * points in image coordinates and convert them when drawing, bounding or hit testing. The grab
 * mode decides which points Drag shifts, and the shift is applied to saved copies, so SaveState
 * has to run before Drag. Moved points are measured again by UpdateMeasurement, which refreshes
 * m_value and m_text together. Format writes a shape as one line of text, and Parse reads it back,
 * points first and label positions last, because the labels hang on the points.
 */
#include "annotations/AngleAnnotation.h"

#include "annotations/AnnotationValues.h"
#include "base/Geometry.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"

#include <QPainter>
#include <cstdio>

namespace
{

// Reflects p through centre without division, so centre is the exact midpoint of the pair: (30,
// 10) about (20, 20) gives (10, 30).
POINT Mirror(POINT p, POINT centre)
{
    return POINT { 2 * centre.x - p.x, 2 * centre.y - p.y };
}

// Each number is followed by a space, the last one too, so the caller can append the next field
// directly. Two 32-bit values with their spaces need at most 24 characters, which fits the buffer.
std::string FormatPoints(const POINT* points, int count)
{
    std::string text;
    char buffer[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "%d %d ", int(points[i].x), int(points[i].y));
        text += buffer;
    }
    return text;
}

std::string FormatDegrees(double value)
{
    return FormatOneDecimal(value) + " deg";
}

} // namespace

// ---- Angle ----

POINT CAngleAnnotation::GetValueLabelPos() const
{
    // The offset counts from the midpoint of the two arm ends, not from the vertex, so the label
    // follows the opening of the angle. With ends (10, 0) and (30, 20) and offset (5, 5) the label
    // sits at (25, 15).
    return POINT { m_valueLabelOffset.x + (m_arm1End.x + m_arm2End.x) / 2,
        m_valueLabelOffset.y + (m_arm1End.y + m_arm2End.y) / 2 };
}

// Exact inverse of GetValueLabelPos: both halve the same sums, so integer rounding cancels. The
// arm ends must already be in place, since a later change to them moves the label.
void CAngleAnnotation::SetValueLabelPos(int x, int y)
{
    m_valueLabelOffset
        = POINT { x - (m_arm1End.x + m_arm2End.x) / 2, y - (m_arm1End.y + m_arm2End.y) / 2 };
}

void CAngleAnnotation::UpdateMeasurement()
{
    // An arm without length has no direction, and AngleBetween would answer 90 for it, so this
    // case is set to 0 here. EndDrag relies on that 0 to detect an empty shape.
    if (SamePoint(m_anchor, m_arm1End) || SamePoint(m_anchor, m_arm2End))
        m_value = 0;
    else
        m_value = AngleBetween(PointDelta(m_arm1End, m_anchor), PointDelta(m_arm2End, m_anchor),
            GetPixelSpacingX(), GetPixelSpacingY());
    m_text = FormatDegrees(m_value);
}

void CAngleAnnotation::Draw(QPainter* dc, double scale)
{
    // The labels are drawn even without a painter, because the label methods also measure the box
    // sizes that GetBounds and HitTest use later. Only the lines and handles are skipped then.
    QPen main, active, shadow;
    MakePens(scale, main, active, shadow);
    const POINT v = ImageToDisplay(m_anchor);
    const POINT e1 = ImageToDisplay(m_arm1End);
    const POINT e2 = ImageToDisplay(m_arm2End);
    if (dc) {
        dc->save();
        const QPen& line = m_active && m_mode == kGrabWhole ? active : main;
        LineToWithShadow(dc, v, e1, line, shadow);
        LineToWithShadow(dc, v, e2, line, shadow);
        // Handles appear on a selected shape only, and the one being dragged gets the active pen.
        // A drag of the whole shape highlights the arms instead.
        if (m_selected) {
            const std::pair<POINT, int> handles[]
                = { { v, kGrabVertex }, { e1, kGrabArm1End }, { e2, kGrabArm2End } };
            for (const auto& [at, code] : handles)
                DrawHandle(dc, at.x, at.y, m_active && m_mode == code ? active : main, &shadow);
        }
    }
    const COLORREF colour = GetDrawColor();
    const POINT index = ImageToDisplay(GetIndexLabelPos());
    const POINT value = ImageToDisplay(GetValueLabelPos());
    DrawIndexLabel(dc, colour, index.x, index.y, scale);
    DrawValueLabel(dc, colour, value.x, value.y, scale);
    if (dc)
        dc->restore();
}

void CAngleAnnotation::GetBounds(RECT& rect, CImageTile* tile)
{
    const POINT v = ToView(m_anchor, tile);
    rect = UnionRect(
        SegmentBounds(v, ToView(m_arm1End, tile)), SegmentBounds(v, ToView(m_arm2End, tile)));
    AddLabelBounds(rect, tile, TRUE);
}

// BeginDrag calls this after SaveState and deals with the label modes itself, so the vertex and
// the whole shape are what fall through to the anchor.
POINT CAngleAnnotation::SavedDragOrigin(int mode) const
{
    return mode == kGrabArm1End ? m_savedArm1End
        : mode == kGrabArm2End  ? m_savedArm2End
                                : m_savedAnchor;
}

int CAngleAnnotation::HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating)
{
    int mode = kGrabNone;
    // A shape under creation skips the hit test and has its second arm end grabbed, so the mouse
    // goes on to place that end.
    if (creating) {
        m_creating = TRUE;
        mode = kGrabArm2End;
    } else {
        const POINT p { x, y };
        const POINT v = ToView(m_anchor, tile);
        const POINT e1 = ToView(m_arm1End, tile);
        const POINT e2 = ToView(m_arm2End, tile);
        // The order sets the priority: labels, then the arm ends, then the vertex, then the lines.
        // Handles must come before the segments, because every handle lies on a segment and would
        // otherwise be taken as a grab of the whole shape.
        mode = HitLabels(x, y, tile, TRUE);
        if (mode == kGrabNone && HitHandle(p, e2))
            mode = kGrabArm2End;
        if (mode == kGrabNone && HitHandle(p, e1))
            mode = kGrabArm1End;
        if (mode == kGrabNone && HitHandle(p, v))
            mode = kGrabVertex;
        if (mode == kGrabNone && (HitSegment(p, v, e1) || HitSegment(p, v, e2)))
            mode = kGrabWhole;
    }
    return StartDragOnHit(mode, x, y, tile, startDrag);
}

void CAngleAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    // The delta is the total movement since the drag began, so it is added to the saved points.
    // Adding it to the current points would count earlier steps again.
    DragParts(x, y, tile, mode, rect, [&](POINT delta) {
        if (mode == kGrabWhole || mode == kGrabVertex)
            m_anchor = OffsetPoint(m_savedAnchor, delta);
        if (mode == kGrabWhole || mode == kGrabArm1End)
            m_arm1End = OffsetPoint(m_savedArm1End, delta);
        if (mode == kGrabWhole || mode == kGrabArm2End)
            m_arm2End = OffsetPoint(m_savedArm2End, delta);
        return true; // any other mode still measures and repaints
    });
}

int CAngleAnnotation::EndDrag(CImageTile* tile)
{
    EndMouseAction();
    // The value is 0 when an arm has no length and also when both arms point the same way; either
    // result is reported as empty.
    if (m_value == 0)
        return kEmptyAnnotation;
    // It is enough that one of the two arms touches the image.
    const RECT image = GetImageRect(tile);
    return SegmentIntersectsRect(image, m_anchor, m_arm1End)
            || SegmentIntersectsRect(image, m_anchor, m_arm2End)
        ? kKeepAnnotation
        : kOutOfImage;
}

void CAngleAnnotation::SaveState()
{
    CAnnotation::SaveState();
    m_savedArm1End = m_arm1End;
    m_savedArm2End = m_arm2End;
}

BOOL CAngleAnnotation::RestoreState()
{
    // The flag is tested here first because the base method clears it. The arm ends go back before
    // the base call, which places the value label relative to their midpoint and then measures
    // again.
    if (!m_hasSavedState)
        return FALSE;
    m_arm1End = m_savedArm1End;
    m_arm2End = m_savedArm2End;
    return CAnnotation::RestoreState();
}

std::string CAngleAnnotation::Format(BOOL comparisonForm)
{
    // The vertex is missing here because the header already carries it as the anchor.
    const POINT ends[] = { m_arm1End, m_arm2End };
    return FormatHeader("angle_x ", comparisonForm) + FormatPoints(ends, 2) + UrlEncode(m_text)
        + "\n";
}

BOOL CAngleAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    int v[4];
    const char* p = ReadRecordNumbers(ParseHeader(extendedForm, text), v, 4);
    if (!p)
        return FALSE;
    // The arm ends must be set before ApplyParsedLabels, which turns the recorded label position
    // into an offset from their midpoint. The recorded text stays in m_text unless updateFlag asks
    // for a new measurement.
    m_arm1End = POINT { v[0], v[1] };
    m_arm2End = POINT { v[2], v[3] };
    m_text = UrlDecode(ReadToken(p));
    ApplyParsedLabels(updateFlag);
    return TRUE;
}

// ---- Two-line angle ----

POINT CCobbAngleAnnotation::ValueReference() const
{
    return ValueReferenceBesideLine(m_anchor, m_lineBCentre);
}

// Keeps line A symmetric about the anchor, so the anchor has to be set before this call. The
// measurement is renewed, which overwrites m_text.
void CCobbAngleAnnotation::SetLineAEnd(int x, int y)
{
    m_lineAEnd1 = POINT { x, y };
    m_lineAEnd2 = Mirror(m_lineAEnd1, m_anchor);
    UpdateMeasurement();
}

// Same rule for line B, whose centre is m_lineBCentre and must be set first.
void CCobbAngleAnnotation::SetLineBEnd(int x, int y)
{
    m_lineBEnd1 = POINT { x, y };
    m_lineBEnd2 = Mirror(m_lineBEnd1, m_lineBCentre);
    UpdateMeasurement();
}

void CCobbAngleAnnotation::UpdateMeasurement()
{
    if (SamePoint(m_lineAEnd1, m_lineAEnd2) || SamePoint(m_lineBEnd1, m_lineBEnd2)) {
        m_value = 0;
    } else {
        // Which end of a line comes first is arbitrary, so the angle between the directions can be
        // either of two supplements. Folding makes the result independent of that: 130 becomes 50,
        // and 90 stays 90.
        const double angle = AngleBetween(PointDelta(m_lineAEnd2, m_lineAEnd1),
            PointDelta(m_lineBEnd2, m_lineBEnd1), GetPixelSpacingX(), GetPixelSpacingY());
        m_value = angle > 90 ? 180 - angle : angle;
    }
    m_text = FormatDegrees(m_value);
}

void CCobbAngleAnnotation::Draw(QPainter* dc, double scale)
{
    QPen main, active, shadow;
    MakePens(scale, main, active, shadow);
    const POINT ca = ImageToDisplay(m_anchor);
    const POINT cb = ImageToDisplay(m_lineBCentre);
    const POINT a1 = ImageToDisplay(m_lineAEnd1);
    const POINT a2 = ImageToDisplay(m_lineAEnd2);
    const POINT b1 = ImageToDisplay(m_lineBEnd1);
    const POINT b2 = ImageToDisplay(m_lineBEnd2);
    if (dc) {
        dc->save();
        const QPen& line = m_active && m_mode == kGrabWhole ? active : main;
        // The first line joins the two centres; the other two are the measured lines.
        LineToWithShadow(dc, ca, cb, line, shadow);
        LineToWithShadow(dc, a1, a2, line, shadow);
        LineToWithShadow(dc, b1, b2, line, shadow);
        if (m_selected) {
            const std::pair<POINT, int> handles[]
                = { { ca, kGrabCobbCentreA }, { cb, kGrabCobbCentreB }, { a1, kGrabCobbEndA1 },
                      { b1, kGrabCobbEndB1 }, { a2, kGrabCobbEndA2 }, { b2, kGrabCobbEndB2 } };
            for (const auto& [at, code] : handles)
                DrawHandle(dc, at.x, at.y, m_active && m_mode == code ? active : main, &shadow);
        }
    }
    const COLORREF colour = GetDrawColor();
    const POINT index = ImageToDisplay(GetIndexLabelPos());
    const POINT value = ImageToDisplay(GetValueLabelPos());
    DrawIndexLabel(dc, colour, index.x, index.y, scale);
    DrawValueLabel(dc, colour, value.x, value.y, scale);
    if (dc)
        dc->restore();
}

void CCobbAngleAnnotation::GetBounds(RECT& rect, CImageTile* tile)
{
    // The line joining the centres needs no box of its own: each centre is the midpoint of its
    // line, so the join lies within the union of the two boxes.
    rect = UnionRect(SegmentBounds(ToView(m_lineAEnd1, tile), ToView(m_lineAEnd2, tile)),
        SegmentBounds(ToView(m_lineBEnd1, tile), ToView(m_lineBEnd2, tile)));
    AddLabelBounds(rect, tile, TRUE);
}

POINT CCobbAngleAnnotation::SavedDragOrigin(int mode) const
{
    switch (mode) {
    case kGrabCobbCentreB:
        return m_savedLineBCentre;
    case kGrabCobbEndA1:
        return m_savedLineAEnd1;
    case kGrabCobbEndB1:
        return m_savedLineBEnd1;
    case kGrabCobbEndA2:
        return m_savedLineAEnd2;
    case kGrabCobbEndB2:
        return m_savedLineBEnd2;
    default:
        return m_savedAnchor;
    }
}

int CCobbAngleAnnotation::HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating)
{
    int mode = kGrabNone;
    if (creating) {
        m_creating = TRUE;
        // During creation the centre of line B is grabbed, and Drag then carries line B along as a
        // whole.
        mode = kGrabCobbCentreB;
    } else {
        const POINT p { x, y };
        const POINT ca = ToView(m_anchor, tile);
        const POINT cb = ToView(m_lineBCentre, tile);
        const POINT a1 = ToView(m_lineAEnd1, tile);
        const POINT a2 = ToView(m_lineAEnd2, tile);
        const POINT b1 = ToView(m_lineBEnd1, tile);
        const POINT b2 = ToView(m_lineBEnd2, tile);
        mode = HitLabels(x, y, tile, TRUE);
        // The first handle that matches wins, as mode is no longer kGrabNone afterwards. Centre B
        // leads the list, so it is chosen where handles overlap.
        const std::pair<POINT, int> handles[]
            = { { cb, kGrabCobbCentreB }, { ca, kGrabCobbCentreA }, { a1, kGrabCobbEndA1 },
                  { b1, kGrabCobbEndB1 }, { a2, kGrabCobbEndA2 }, { b2, kGrabCobbEndB2 } };
        for (const auto& [at, code] : handles)
            if (mode == kGrabNone && HitHandle(p, at))
                mode = code;
        if (mode == kGrabNone
            && (HitSegment(p, ca, cb) || HitSegment(p, a1, a2) || HitSegment(p, b1, b2)))
            mode = kGrabWhole;
    }
    return StartDragOnHit(mode, x, y, tile, startDrag);
}

void CCobbAngleAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    DragParts(x, y, tile, mode, rect, [&](POINT d) {
        // The opposite end gets the negated shift, which keeps the centre in the middle. With
        // centre (20, 20), ends (30, 20) and (10, 20) and a shift of (0, 5), the ends become (30,
        // 25) and (10, 15).
        const POINT minus { -d.x, -d.y };
        const bool lineA = mode == kGrabWhole || mode == kGrabCobbCentreA;
        const bool lineB = mode == kGrabWhole || mode == kGrabCobbCentreB;
        if (lineA) {
            m_anchor = OffsetPoint(m_savedAnchor, d);
            m_lineAEnd1 = OffsetPoint(m_savedLineAEnd1, d);
            m_lineAEnd2 = OffsetPoint(m_savedLineAEnd2, d);
        }
        if (lineB) {
            m_lineBCentre = OffsetPoint(m_savedLineBCentre, d);
            m_lineBEnd1 = OffsetPoint(m_savedLineBEnd1, d);
            m_lineBEnd2 = OffsetPoint(m_savedLineBEnd2, d);
        }
        // An end turns and stretches its line about the line's fixed centre.
        switch (mode) {
        case kGrabCobbEndA1:
        case kGrabCobbEndA2:
            m_lineAEnd1 = OffsetPoint(m_savedLineAEnd1, mode == kGrabCobbEndA1 ? d : minus);
            m_lineAEnd2 = OffsetPoint(m_savedLineAEnd2, mode == kGrabCobbEndA1 ? minus : d);
            break;
        case kGrabCobbEndB1:
        case kGrabCobbEndB2:
            m_lineBEnd1 = OffsetPoint(m_savedLineBEnd1, mode == kGrabCobbEndB1 ? d : minus);
            m_lineBEnd2 = OffsetPoint(m_savedLineBEnd2, mode == kGrabCobbEndB1 ? minus : d);
            break;
        default:
            break;
        }
        return true;
    });
}

int CCobbAngleAnnotation::EndDrag(CImageTile* tile)
{
    EndMouseAction();
    // Emptiness is judged by coinciding centres here, not by the value, since parallel lines give
    // a valid angle of 0.
    if (SamePoint(m_lineBCentre, m_anchor))
        return kEmptyAnnotation;
    const RECT image = GetImageRect(tile);
    // Stricter than the two-arm angle: the joining line and both measured lines must each touch
    // the image.
    return SegmentIntersectsRect(image, m_anchor, m_lineBCentre)
            && SegmentIntersectsRect(image, m_lineAEnd1, m_lineAEnd2)
            && SegmentIntersectsRect(image, m_lineBEnd1, m_lineBEnd2)
        ? kKeepAnnotation
        : kOutOfImage;
}

void CCobbAngleAnnotation::SaveState()
{
    CAnnotation::SaveState();
    m_savedLineBCentre = m_lineBCentre;
    m_savedLineAEnd1 = m_lineAEnd1;
    m_savedLineAEnd2 = m_lineAEnd2;
    m_savedLineBEnd1 = m_lineBEnd1;
    m_savedLineBEnd2 = m_lineBEnd2;
}

BOOL CCobbAngleAnnotation::RestoreState()
{
    if (!m_hasSavedState)
        return FALSE;
    // The points return before the base call, because it rebuilds the label offsets from them and
    // clears the saved state.
    m_lineBCentre = m_savedLineBCentre;
    m_lineAEnd1 = m_savedLineAEnd1;
    m_lineAEnd2 = m_savedLineAEnd2;
    m_lineBEnd1 = m_savedLineBEnd1;
    m_lineBEnd2 = m_savedLineBEnd2;
    return CAnnotation::RestoreState();
}

std::string CCobbAngleAnnotation::Format(BOOL comparisonForm)
{
    // One end per line is enough, since Parse rebuilds the other by mirroring. The centre of line
    // A is the anchor in the header.
    const POINT points[] = { m_lineBCentre, m_lineAEnd1, m_lineBEnd1 };
    return FormatHeader("cobangle_x ", comparisonForm) + FormatPoints(points, 3) + UrlEncode(m_text)
        + "\n";
}

BOOL CCobbAngleAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    int v[6];
    const char* p = ReadRecordNumbers(ParseHeader(extendedForm, text), v, 6);
    if (!p)
        return FALSE;
    // The order matters: centre B comes before SetLineBEnd, which mirrors about it, and the
    // recorded text is stored after both setters, because each of them rewrites m_text.
    m_lineBCentre = POINT { v[0], v[1] };
    SetLineAEnd(v[2], v[3]);
    SetLineBEnd(v[4], v[5]);
    m_text = UrlDecode(ReadToken(p));
    ApplyParsedLabels(updateFlag);
    return TRUE;
}
