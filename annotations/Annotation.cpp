/*
 * Provides what annotation shapes share: label placement, text records, saved state, drag steps,
 * drawing with shadows and hit tests. Points live in image coordinates, and ToView and FromView
 * convert to and from the view. A drag step goes through DragParts, which turns the mouse position
 * into an image shift, lets the shape move its parts, measures again and returns the area to
 * repaint. Label boxes are sized while drawing, and the bounds and hit tests reuse those sizes.
 * Labels are stored as offsets from reference points, so shape points must be set before label
 * positions whenever a shape is parsed or restored.
 */
#include "annotations/Annotation.h"

#include "annotations/AnnotationList.h"
#include "annotations/AnnotationValues.h"
#include "annotations/DrawingRoutines.h"
#include "annotations/OverlayLayer.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"
#include "data/DcvImage.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

int ReadInt(const char* p)
{
    return ReadCoordinate(p);
}

} // namespace

bool ControlKeyHeld()
{
    // Ctrl as the input being handled found it: a hand that lets go of Ctrl right after the
    // button must not lose what the release did with Ctrl held.
    return qGuiApp && (QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
}

// Text without a number yields 0. Clamping to 16777216 either way leaves room for later integer
// arithmetic: doubling one coordinate and subtracting another still fits in 32 bits.
int ReadCoordinate(const char* text)
{
    constexpr long kLimit = 1L << 24;
    const long value = std::strtol(text, nullptr, 10);
    return int(std::clamp(value, -kLimit, kLimit));
}

// Reads count numbers from one line and returns the token after them. A line that ends early gives
// null, and so does one with nothing after the last number; values may be partly filled by then.
const char* ReadRecordNumbers(const char* p, int* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!p || !*p)
            return nullptr;
        values[i] = ReadCoordinate(p);
        p = SkipToNextTokenOnLine(p);
    }
    return p && *p ? p : nullptr;
}

// Angle in degrees between two vectors, from 0 to 180. Pixel spacing turns pixels into real
// proportions first: with spacing 1 by 2, (1, 0) and (2, 1) become (1, 0) and (2, 2), which gives
// 45 degrees. If either spacing is 0, both are ignored and plain pixels are compared.
double AngleBetween(POINT a, POINT b, double sx, double sy)
{
    double ax = a.x, ay = a.y, bx = b.x, by = b.y;
    if (sx != 0 && sy != 0) {
        ax *= sx;
        bx *= sx;
        ay *= sy;
        by *= sy;
    }
    const double q = (ax * ax + ay * ay) * (bx * bx + by * by);
    // A vector without length leaves q at 0 and leads to 90 degrees, so callers that want another
    // answer test for it beforehand.
    const double c = q != 0 ? (ax * bx + ay * by) / std::sqrt(q) : 0;
    // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
    if (c >= 1)
        return 0;
    if (c < -1)
        return 180;
    return std::acos(c) * 180 / M_PI;
}

CAnnotation::CAnnotation() = default;
CAnnotation::~CAnnotation() = default;

void CAnnotation::Init(
    CAnnotationList* list, int id, int x, int y, COLORREF colour, int orientation)
{
    m_pList = list;
    m_id = id;
    m_anchor = POINT { x, y };
    m_color = colour;
    m_orientation = orientation;
    m_showIndex = ViewerSettings().ShowAnnLabels() ? TRUE : FALSE;
}

// The position is the sum of anchor, stored offset and the shape's reference point, so the label
// travels with the shape.
POINT CAnnotation::GetIndexLabelPos() const
{
    const POINT r = IndexReference();
    return POINT { m_anchor.x + m_indexLabelOffset.x + r.x,
        m_anchor.y + m_indexLabelOffset.y + r.y };
}

// Solves the same sum for the offset, so anchor and reference must be final before the call.
void CAnnotation::SetIndexLabelPos(int x, int y)
{
    const POINT r = IndexReference();
    m_indexLabelOffset = POINT { x - m_anchor.x - r.x, y - m_anchor.y - r.y };
}

POINT CAnnotation::GetValueLabelPos() const
{
    const POINT r = ValueReference();
    return POINT { m_anchor.x + m_valueLabelOffset.x + r.x,
        m_anchor.y + m_valueLabelOffset.y + r.y };
}

void CAnnotation::SetValueLabelPos(int x, int y)
{
    const POINT r = ValueReference();
    m_valueLabelOffset = POINT { x - m_anchor.x - r.x, y - m_anchor.y - r.y };
}

// The image shown in the tile takes precedence; the stored spacing serves when there is no tile or
// no image.
double CAnnotation::GetPixelSpacingX() const
{
    if (m_pTile && m_pTile->GetImage())
        return m_pTile->GetImage()->GetPixelSpacingX();
    return m_pixelSpacingX;
}

double CAnnotation::GetPixelSpacingY() const
{
    if (m_pTile && m_pTile->GetImage())
        return m_pTile->GetImage()->GetPixelSpacingY();
    return m_pixelSpacingY;
}

std::string CAnnotation::FormatHeader(const char* keyword, BOOL comparisonForm)
{
    // The absolute label positions are remembered in the parsed fields as a side effect, in both
    // forms. The comparison form writes the raw offsets in their place.
    m_parsedIndexLabelPos = GetIndexLabelPos();
    m_parsedValueLabelPos = GetValueLabelPos();
    const POINT index = comparisonForm ? m_indexLabelOffset : m_parsedIndexLabelPos;
    const POINT value = comparisonForm ? m_valueLabelOffset : m_parsedValueLabelPos;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s%d %06x %d %d %d %d %d %d %d %d %d | ", keyword, m_id,
        unsigned(m_color), int(m_anchor.x), int(m_anchor.y), m_showIndex ? 1 : 0,
        m_showValue ? 1 : 0, int(index.x), int(index.y), int(value.x), int(value.y), m_orientation);
    return buffer;
}

// Expects text to start at the id, after the keyword. The fields are id, hexadecimal colour,
// anchor, two visibility flags, index label position, value label position and, in the extended
// form, orientation, closed by a bar. For example "3 00ff00 100 200 1 1 105 195 150 180 0 | "
// gives id 3 and anchor (100, 200).
const char* CAnnotation::ParseHeader(BOOL extendedForm, const char* text)
{
    const char* p = SkipWhiteSpace(text);
    if (!p || !*p)
        return nullptr;
    const int count = extendedForm ? 11 : 10;
    int numbers[12] = {};
    DWORD colour = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            p = SkipToNextToken(p);
            if (!p || !*p)
                return nullptr;
        }
        if (i == 1)
            colour = ParseHexNumber(ReadToken(p).c_str());
        else
            numbers[i] = ReadInt(p);
    }
    p = SkipToNextToken(p);
    if (!p || *p != '|')
        return nullptr;
    // Members are written once the bar has been found, so a header broken before it changes
    // nothing. When no shape data follows the bar, null is returned although the members are
    // already set.
    m_id = numbers[0];
    m_color = colour;
    m_anchor = POINT { numbers[2], numbers[3] };
    m_showIndex = numbers[4] ? TRUE : FALSE;
    m_showValue = numbers[5] ? TRUE : FALSE;
    // The label positions are only parked here. Their offsets may depend on shape points that the
    // derived class has not read yet, so ApplyParsedLabels converts them afterwards.
    m_parsedIndexLabelPos = POINT { numbers[6], numbers[7] };
    m_parsedValueLabelPos = POINT { numbers[8], numbers[9] };
    if (extendedForm)
        m_orientation = numbers[10];
    // A record is one line: its values never come from the next.
    p = SkipToNextTokenOnLine(p);
    return p && *p ? p : nullptr;
}

void CAnnotation::ApplyParsedLabels(BOOL updateFlag)
{
    SetIndexLabelPos(m_parsedIndexLabelPos.x, m_parsedIndexLabelPos.y);
    SetValueLabelPos(m_parsedValueLabelPos.x, m_parsedValueLabelPos.y);
    // Without the flag, the text taken from the record is left as it is.
    if (updateFlag)
        UpdateMeasurement();
}

std::string CAnnotation::GetText()
{
    UpdateMeasurement();
    return m_text;
}

void CAnnotation::BeginDrag(int mode)
{
    // The snapshot comes first because the drag origin is taken from the saved copies.
    SaveState();
    m_dragOrigin = mode == kGrabIndexLabel ? m_savedIndexLabelPos
        : mode == kGrabValueLabel          ? m_savedValueLabelPos
                                           : SavedDragOrigin(mode);
    m_dragMouse = ToView(m_dragOrigin, m_pTile);
    m_mode = mode;
}

int CAnnotation::EndDrag(CImageTile*)
{
    EndMouseAction();
    return IsEmpty() ? kEmptyAnnotation : kKeepAnnotation;
}

// Label positions are saved as absolute points, not offsets, so they can be restored after the
// points they refer to. Derived classes add their own points.
void CAnnotation::SaveState()
{
    m_savedAnchor = m_anchor;
    m_savedIndexLabelPos = GetIndexLabelPos();
    m_savedValueLabelPos = GetValueLabelPos();
    m_hasSavedState = TRUE;
}

BOOL CAnnotation::RestoreState()
{
    if (!m_hasSavedState)
        return FALSE;
    // The anchor goes back before the labels, whose offsets are worked out from it. Clearing the
    // flag makes a second restore return FALSE until a new SaveState.
    m_anchor = m_savedAnchor;
    m_hasSavedState = FALSE;
    RestoreLabels();
    UpdateMeasurement();
    return TRUE;
}

void CAnnotation::EndMouseAction()
{
    // Finishing a creation turns the new shape into a grab of the whole, with a fresh snapshot, so
    // MoveByScreenDelta can shift it straight away. Otherwise the shape stops being active unless
    // Ctrl is held.
    if (m_creating) {
        m_dragOrigin = m_anchor;
        m_creating = FALSE;
        m_mode = kGrabWhole;
        m_dragMouse = ToView(m_anchor, m_pTile);
        SaveState();
        if (m_pTile)
            m_pTile->m_selectedHandle = kGrabWhole;
    } else if (!ControlKeyHeld()) {
        m_active = FALSE;
    }
}

void CAnnotation::MoveByScreenDelta(int dx, int dy, CImageTile* tile, RECT& rect)
{
    if (!tile)
        return;
    double zx = tile->m_zoomX;
    double zy = tile->m_zoomY;
    // An odd orientation exchanges the zoom factors of the two screen axes.
    if (m_orientation & 1)
        std::swap(zx, zy);
    // Above zoom 1 a step is enlarged so that it covers about one image pixel: at zoom 2.5 a step
    // of 1 becomes 2 after truncation. Drag stores the new mouse position, so repeated steps add
    // up.
    const int x = m_dragMouse.x + (zx > 1 ? int(zx * dx) : dx);
    const int y = m_dragMouse.y + (zy > 1 ? int(zy * dy) : dy);
    Drag(x, y, tile, tile->m_selectedHandle, rect);
}

void CAnnotation::NotifyTile()
{
    if (m_pTile)
        m_pTile->InvalidateOverlayText(2);
}

RECT CAnnotation::GetImageRect(CImageTile* tile) const
{
    const SIZE size = tile ? tile->GetImageSize() : SIZE {};
    return RECT { 0, 0, size.cx, size.cy };
}

void CAnnotation::EndEdit()
{
    // EndMouseAction may leave the shape active while Ctrl is held or after a creation, so the
    // flag is cleared here in any case.
    EndMouseAction();
    m_active = FALSE;
}

void CAnnotation::GetValueLabelRect(RECT& rect, CImageTile* tile)
{
    const POINT c = ToView(GetValueLabelPos(), tile);
    const int w = m_valueBoxSize.cx;
    const int h = m_valueBoxSize.cy;
    // Computing the far edges as w - w / 2 keeps odd sizes exact: a width of 5 around 10 spans 8
    // to 13.
    rect = RECT { c.x - w / 2, c.y - h / 2, c.x - w / 2 + w, c.y + h - h / 2 };
}

// ---- Shared drawing and hit tests ----

COLORREF CAnnotation::GetDrawColor() const
{
    return m_selected ? ViewerSettings().Colour(kAnnotSelCol) : m_color;
}

void CAnnotation::DrawIndexLabel(QPainter* dc, COLORREF colour, int x, int y, double scale)
{
    if (!m_showIndex) {
        // A zero size makes the label's rectangle empty, so a hidden label can neither be hit nor
        // widen the bounds.
        m_indexBoxSize = SIZE {};
        return;
    }
    const QFont font = MakeLabelFont(400, scale * 0.8);
    const std::string number = std::to_string(m_id);
    const QRect measured = LabelTextBounds(font, QString::fromStdString(number));
    const int w = measured.width() + 6;
    const int h = measured.height() + 2;
    m_indexBoxSize = SIZE { w, h };
    if (m_active && (m_mode == kGrabWhole || m_mode == kGrabIndexLabel))
        colour = ActiveColor(colour);
    // The size is already stored at this point, so a call without a painter still measures the
    // label.
    if (!dc)
        return;
    dc->save();
    dc->setFont(font);
    dc->setPen(QPen(ToQColor(colour), 1));
    dc->setBrush(ToQColor(TextColorForBackground(colour)));
    const QRect box(x - w / 2, y - h / 2, w, h);
    // A recording pass writes the box down; building its outline is what drawing it costs.
    if (COverlayRecorder* recorder = COverlayRecorder::Of(dc))
        recorder->RecordRoundedRect(dc, box, 2.5);
    else
        dc->drawRoundedRect(box, 2.5, 2.5);
    DrawCentredText(dc, x, y, QString::fromStdString(number));
    dc->restore();
}

void CAnnotation::DrawValueLabel(QPainter* dc, COLORREF colour, int x, int y, double scale)
{
    if (!m_showValue) {
        m_valueBoxSize = SIZE {};
        return;
    }
    const QFont font = MakeLabelFont(400, scale);
    const QString text = QString::fromStdString(m_text);
    const QRect measured = LabelTextBounds(font, text);
    // Measured from the current m_text, so the box follows the text at the next draw, not at the
    // moment the text changes.
    m_valueBoxSize = SIZE { measured.width(), measured.height() };
    if (m_active && (m_mode == kGrabWhole || m_mode == kGrabValueLabel))
        colour = ActiveColor(colour);
    if (!dc)
        return;
    dc->save();
    dc->setFont(font);
    DrawShadowedText(dc, x, y, text, colour);
    dc->restore();
}

RECT CAnnotation::GetIndexLabelRect(CImageTile* tile) const
{
    const POINT c = ToView(GetIndexLabelPos(), tile);
    const int w = m_indexBoxSize.cx;
    const int h = m_indexBoxSize.cy;
    return RECT { c.x - w / 2, c.y - h / 2, c.x - w / 2 + w, c.y + h - h / 2 };
}

namespace
{

void Unite(RECT& into, const RECT& r)
{
    // Empty rectangles are left out on both sides; merging one would stretch the result towards
    // its meaningless position.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    if (into.right <= into.left || into.bottom <= into.top) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

bool Inside(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

void CAnnotation::AddLabelBounds(RECT& rect, CImageTile* tile, BOOL withValue)
{
    RECT index = GetIndexLabelRect(tile);
    if (index.right > index.left)
        Unite(rect, RECT { index.left - 3, index.top - 1, index.right + 3, index.bottom + 1 });
    if (withValue) {
        RECT value {};
        GetValueLabelRect(value, tile);
        if (value.right > value.left)
            Unite(rect, RECT { value.left - 2, value.top - 2, value.right + 2, value.bottom + 2 });
    }
}

int CAnnotation::HitLabels(int x, int y, CImageTile* tile, BOOL withValue)
{
    // The index label is tested first and wins where the two labels overlap.
    if (Inside(GetIndexLabelRect(tile), x, y))
        return kGrabIndexLabel;
    if (withValue) {
        RECT value {};
        GetValueLabelRect(value, tile);
        if (Inside(value, x, y))
            return kGrabValueLabel;
    }
    return kGrabNone;
}

// Accepts a square of 5 by 5 view pixels, the same area that DrawHandle outlines with a pen one
// pixel wide.
BOOL CAnnotation::HitHandle(POINT p, POINT h)
{
    return p.x >= h.x - 2 && p.x <= h.x + 2 && p.y >= h.y - 2 && p.y <= h.y + 2;
}

BOOL CAnnotation::HitSegment(POINT p, POINT a, POINT b)
{
    if (p.x == a.x && p.y == a.y)
        return TRUE;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double vx = double(p.x) - a.x, vy = double(p.y) - a.y;
    const double d2 = dx * dx + dy * dy;
    // A segment without length is treated as a dot with a radius of 3 pixels.
    if (d2 == 0)
        return vx * vx + vy * vy <= 9;
    const double dot = dx * vx + dy * vy;
    // The projection of p must fall between the ends; points beyond them miss, however close they
    // are.
    if (dot < 0 || dot > d2)
        return FALSE;
    // The cross product equals distance times length, so comparing squares tests for 3 pixels
    // without a root. For a segment from (0, 0) to (10, 0), the point (5, 3) gives 900 against 900
    // and hits, while (5, 4) gives 1600 and misses.
    const double cross = dx * vy - dy * vx;
    return cross * cross <= 9 * d2;
}

BOOL CAnnotation::HitEllipseOutline(POINT p, POINT c, int a, int b)
{
    const double m = std::pow(double(p.x) - c.x, 2);
    const double n = std::pow(double(p.y) - c.y, 2);
    // The hit zone lies between two ellipses with half axes 3 smaller and 3 larger. For a circle
    // of radius 10, a point 8 from the centre hits and one 6 from it is inside the inner ellipse
    // and misses.
    const double ai = a - 3.0, bi = b - 3.0, ao = a + 3.0, bo = b + 3.0;
    if (ai * ai * bi * bi > bi * bi * m + ai * ai * n)
        return FALSE;
    return ao * ao * bo * bo >= bo * bo * m + ao * ao * n;
}

QPen CAnnotation::CreateShadowPen(double scale) const
{
    // The shadow has to contrast with the colour the lines really get, which is the active one
    // while the whole shape is dragged.
    COLORREF c = GetDrawColor();
    if (m_active && m_mode == kGrabWhole)
        c = ActiveColor(c);
    return QPen(ToQColor(TextColorForBackground(c)), ScaleLength(1, scale));
}

void CAnnotation::LineToWithShadow(
    QPainter* dc, POINT a, POINT b, const QPen& pen, const QPen& shadow)
{
    LinesWithShadow(dc, { QLine(a.x, a.y, b.x, b.y) }, pen, shadow);
}

void CAnnotation::LinesWithShadow(
    QPainter* dc, const std::vector<QLine>& lines, const QPen& pen, const QPen& shadow)
{
    if (!dc || lines.empty())
        return;
    const int n = int(lines.size());
    dc->setPen(shadow);
    std::vector<QLine> moved(lines.size());
    // All shadows are drawn before any line, so no shadow covers a neighbouring line of the same
    // call.
    for (const QPoint offset : { QPoint(1, 1), QPoint(1, 0) }) {
        for (int i = 0; i < n; ++i)
            moved[i] = lines[i].translated(offset);
        dc->drawLines(moved.data(), n);
    }
    dc->setPen(pen);
    dc->drawLines(lines.data(), n);
}

// Needs a painter, unlike the line helpers, and leaves its pen and brush changed, so callers wrap
// it in save and restore.
void CAnnotation::DrawHandle(QPainter* dc, int x, int y, const QPen& pen, const QPen* shadow)
{
    dc->setBrush(Qt::NoBrush);
    if (shadow) {
        dc->setPen(*shadow);
        dc->drawRect(x - 1, y - 1, 4, 4);
    }
    dc->setPen(pen);
    dc->drawRect(x - 2, y - 2, 4, 4);
}

POINT CAnnotation::ImageToDisplay(POINT p) const
{
    return m_pList ? m_pList->ImageToDisplay(p.x, p.y) : p;
}

POINT CAnnotation::ToView(POINT p, CImageTile* tile) const
{
    return tile ? tile->ImageToView(p) : ImageToDisplay(p);
}

POINT CAnnotation::FromView(POINT p, CImageTile* tile) const
{
    if (tile)
        return tile->ViewToImage(p, FALSE);
    return m_pList ? m_pList->DisplayToImage(p.x, p.y) : p;
}

void CAnnotation::PolylineWithShadow(
    QPainter* dc, const POINT* points, int count, BOOL closed, const QPen& pen, const QPen& shadow)
{
    if (!dc || count < 1)
        return;
    QPolygon shifted(count), line(count);
    for (int i = 0; i < count; ++i) {
        line.setPoint(i, points[i].x, points[i].y);
        shifted.setPoint(i, points[i].x + 1, points[i].y + 1);
    }
    for (const auto& [polygon, p] :
        { std::pair { &shifted, &shadow }, std::pair { &line, &pen } }) {
        dc->setPen(*p);
        if (closed)
            dc->drawPolygon(*polygon);
        else
            dc->drawPolyline(*polygon);
    }
}

void CAnnotation::EllipseWithShadow(
    QPainter* dc, const RECT& r, const QPen& pen, const QPen& shadow)
{
    if (!dc)
        return;
    // The rectangle is the Windows one: right and bottom exclusive.
    dc->setPen(shadow);
    // A Qt outline covers one pixel more than the rectangle's width, hence the subtraction: edges
    // 10 and 20 give width 9, so the ellipse below spans 10 to 19 and this shadow 11 to 20.
    dc->drawEllipse(QRect(r.left + 1, r.top + 1, r.right - r.left - 1, r.bottom - r.top - 1));
    dc->setPen(pen);
    dc->drawEllipse(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
}

void CAnnotation::MakePens(double scale, QPen& main, QPen& active, QPen& shadow) const
{
    const COLORREF colour = GetDrawColor();
    const int width = ScaleLength(1, scale);
    main = QPen(ToQColor(colour), width);
    active = QPen(ToQColor(ActiveColor(colour)), width);
    shadow = CreateShadowPen(scale);
}

// Sorts a vector into eight directions, counted from 0 for down, with y growing downwards, through
// 2 for right and 4 for up to 6 for left; odd codes are the diagonals. An axis wins when its
// component is more than twice the other: (10, 2) gives 1 + 1 = 2, and (-1, 10) gives (7 + 1 + 8)
// % 8 = 0. A zero vector gives 5.
int CAnnotation::DirectionCode(int dx, int dy)
{
    int w, v;
    if (dy < 1) {
        w = dx < 1 ? 5 : 3;
        v = dx < 1 ? 1 : -1;
    } else {
        w = dx < 1 ? 7 : 1;
        v = dx < 1 ? -1 : 1;
    }
    const long ax = std::labs(long(dx)), ay = std::labs(long(dy));
    if (2 * ay < ax)
        return w + v;
    if (2 * ax < ay)
        return (w - v + 8) % 8;
    return w;
}

// Takes no snapshot, so the saved points that a drag shifts must come from SaveState. All freehand
// edge modes are stored as one vertex mode, while the return value still tells the caller which
// edge was hit.
int CAnnotation::StartDragOnHit(int mode, int x, int y, CImageTile* tile, BOOL startDrag)
{
    if (startDrag && mode != kGrabNone) {
        m_dragMouse = POINT { x, y };
        m_dragOrigin = FromView(m_dragMouse, tile);
        m_mode = mode >= kGrabFreehandEdgeFirst && mode <= kGrabFreehandEdgeLast
            ? kGrabFreehandVertex
            : mode;
    }
    return mode;
}

POINT CAnnotation::DragDelta(int x, int y, CImageTile* tile)
{
    m_dragMouse = POINT { x, y };
    const POINT at = FromView(m_dragMouse, tile);
    // The shift is measured from the start of the drag, not from the previous step, so conversion
    // rounding does not build up.
    return POINT { at.x - m_dragOrigin.x, at.y - m_dragOrigin.y };
}

// Unlike BeginDrag, this leaves m_dragOrigin untouched for modes other than the whole shape and
// the labels.
void CAnnotation::BeginShapeDrag(int mode)
{
    SaveState();
    if (mode == kGrabWhole)
        m_dragOrigin = m_savedAnchor;
    else if (mode == kGrabIndexLabel)
        m_dragOrigin = m_savedIndexLabelPos;
    else if (mode == kGrabValueLabel)
        m_dragOrigin = m_savedValueLabelPos;
    m_dragMouse = ToView(m_dragOrigin, m_pTile);
    m_mode = mode;
}

void CAnnotation::DragLabel(int mode, POINT delta)
{
    if (mode == kGrabIndexLabel)
        SetIndexLabelPos(m_savedIndexLabelPos.x + delta.x, m_savedIndexLabelPos.y + delta.y);
    else if (mode == kGrabValueLabel)
        SetValueLabelPos(m_savedValueLabelPos.x + delta.x, m_savedValueLabelPos.y + delta.y);
}

void CAnnotation::RestoreLabels()
{
    SetIndexLabelPos(m_savedIndexLabelPos.x, m_savedIndexLabelPos.y);
    SetValueLabelPos(m_savedValueLabelPos.x, m_savedValueLabelPos.y);
}

void CAnnotation::EndDragStep(const RECT& before, CImageTile* tile, RECT& rect)
{
    RECT after {};
    GetBounds(after, tile);
    // Covers the old and the new place, so the repaint also erases what was left behind.
    rect = UnionRect(before, after);
    NotifyTile();
}

void CAnnotation::DragParts(int x, int y, CImageTile* tile, int mode, RECT& rect,
    const std::function<bool(POINT delta)>& moveParts)
{
    const POINT delta = DragDelta(x, y, tile);
    RECT before {};
    // The old bounds must be taken before anything moves. Label modes never reach moveParts, and
    // when it returns false the step ends with an empty rectangle, with no measurement and no
    // notice to the tile.
    GetBounds(before, tile);
    if (mode == kGrabIndexLabel || mode == kGrabValueLabel) {
        DragLabel(mode, delta);
    } else if (!moveParts(delta)) {
        rect = RECT {};
        return;
    }
    UpdateMeasurement();
    EndDragStep(before, tile, rect);
}
