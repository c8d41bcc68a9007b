/*
 * Keeps an ellipse as a centre (m_anchor) and two half-axes along the image's axes, and draws,
 * hits, drags, saves and parses it; two derived kinds measure its area or the image's value inside
 * it. HitTest turns a mouse position into a grab mode, Drag applies the movement for that mode,
 * and EndDrag reports whether the annotation stays. Drag starts from the saved centre and
 * half-axes, so SaveState must have run before it. Image axes can be swapped or reversed on the
 * display, which is why the frame edges and label positions depend on the orientation code.
 */
#include "annotations/EllipseAnnotation.h"

#include "annotations/AnnotationList.h"
#include "annotations/AnnotationValues.h"
#include "base/Geometry.h"
#include "base/StateText.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"
#include "data/DcvImage.h"
#include "viewer/ImageTile.h"

#include <QPainter>
#include <cmath>
#include <cstdlib>

namespace
{

// Which image half-axis the display's vertical and horizontal frame edges change, and the sign
// of the mouse movement for the bottom and right edges, by display orientation code.
struct EdgeAxes {
    // True for the odd orientation codes, where image axes are swapped on the display: the top and
    // bottom edges then change cx and the left and right ones cy.
    bool verticalIsA;
    int bottomSign;
    bool horizontalIsA;
    int rightSign;
};
// Indexed by orientation code. IndexReference and ValueReference encode the same eight cases in
// their switches, so a change here has to be made there as well.
const EdgeAxes kEdgeAxes[8] = {
    { false, 1, true, 1 },
    { true, 1, false, -1 },
    { false, -1, true, -1 },
    { true, -1, false, 1 },
    { false, 1, true, -1 },
    { true, -1, false, -1 },
    { false, -1, true, 1 },
    { true, 1, false, 1 },
};

// The eight frame handles in their codes' order (9 top-left ... 16 bottom-right).
void FrameHandles(POINT c, int o, int t, POINT out[8])
{
    // The order is what lets callers convert between index and code by adding or subtracting
    // kGrabFrameTopLeft. It runs row by row and leaves out the centre.
    const POINT handles[8]
        = { { c.x - o, c.y - t }, { c.x, c.y - t }, { c.x + o, c.y - t }, { c.x - o, c.y },
              { c.x + o, c.y }, { c.x - o, c.y + t }, { c.x, c.y + t }, { c.x + o, c.y + t } };
    std::copy(handles, handles + 8, out);
}

} // namespace

// The end of the image half-axis that appears at the left on the display. For code 1 the right
// edge is -b in kEdgeAxes, so the left one is +b.
POINT CEllipseAnnotation::IndexReference() const
{
    const int a = m_halfAxes.cx, b = m_halfAxes.cy;
    switch (m_orientation) {
    case 1:
    case 5:
        return POINT { 0, b };
    case 2:
    case 4:
        return POINT { a, 0 };
    case 3:
    case 7:
        return POINT { 0, -b };
    default:
        return POINT { -a, 0 };
    }
}

// Ten image pixels beyond the end that appears at the bottom on the display. For code 3 the bottom
// edge is -a in kEdgeAxes, which gives -a - 10.
POINT CEllipseAnnotation::ValueReference() const
{
    const int a = m_halfAxes.cx, b = m_halfAxes.cy;
    switch (m_orientation) {
    case 1:
    case 7:
        return POINT { a + 10, 0 };
    case 2:
    case 6:
        return POINT { 0, -b - 10 };
    case 3:
    case 5:
        return POINT { -a - 10, 0 };
    default:
        return POINT { 0, b + 10 };
    }
}

void CEllipseAnnotation::Draw(QPainter* dc, double scale)
{
    QPen main, active, shadow;
    MakePens(scale, main, active, shadow);
    const POINT c = ImageToDisplay(m_anchor);
    const POINT e
        = ImageToDisplay(POINT { m_anchor.x + m_halfAxes.cx, m_anchor.y + m_halfAxes.cy });
    // The absolute differences give the half-extents on the display even when the orientation
    // swaps or reverses the axes. If both are 0 they become 1, so that something remains to be
    // seen.
    int o = std::abs(e.x - c.x), t = std::abs(e.y - c.y);
    if (o == 0 && t == 0)
        o = t = 1;
    if (dc) {
        dc->save();
        dc->setBrush(Qt::NoBrush);
        const QPen& outline = m_active && m_mode == kGrabWhole ? active : main;
        // The rectangle's right and bottom lie one past the last pixel, hence the + 1. With one
        // extent 0 the ellipse has collapsed and is drawn as a line.
        if (o != 0 && t != 0)
            EllipseWithShadow(
                dc, RECT { c.x - o, c.y - t, c.x + o + 1, c.y + t + 1 }, outline, shadow);
        else
            LineToWithShadow(
                dc, POINT { c.x - o, c.y - t }, POINT { c.x + o, c.y + t }, outline, shadow);
        if (m_selected) {
            POINT handles[8];
            FrameHandles(c, o, t, handles);
            for (int i = 0; i < 8; ++i) {
                const int code = kGrabFrameTopLeft + i;
                DrawHandle(dc, handles[i].x, handles[i].y,
                    m_active && m_mode == code ? active : main, &shadow);
            }
        }
    }
    // The labels are handled even with a null dc, when outline and handles are skipped. The
    // restore comes after them, so pen and brush changes made up to there do not reach the
    // caller's painter.
    const COLORREF colour = GetDrawColor();
    const POINT index = ImageToDisplay(GetIndexLabelPos());
    const POINT value = ImageToDisplay(GetValueLabelPos());
    DrawIndexLabel(dc, colour, index.x, index.y, scale);
    DrawValueLabel(dc, colour, value.x, value.y, scale);
    if (dc)
        dc->restore();
}

void CEllipseAnnotation::GetBounds(RECT& rect, CImageTile* tile)
{
    const POINT c = ToView(m_anchor, tile);
    const POINT e = ToView(POINT { m_anchor.x + m_halfAxes.cx, m_anchor.y + m_halfAxes.cy }, tile);
    const int d = std::abs(e.x - c.x), h = std::abs(e.y - c.y);
    // Three pixels of margin on each side, with right and bottom exclusive: a centre at 100 and an
    // extent of 20 give 77 to 124, that is pixels 77 to 123.
    rect = RECT { c.x - d - 3, c.y - h - 3, c.x + d + 4, c.y + h + 4 };
    AddLabelBounds(rect, tile, TRUE);
}

int CEllipseAnnotation::HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating)
{
    int mode = kGrabNone;
    // A new ellipse is pulled out by its bottom-right handle, so creating one runs through the
    // same Drag code as resizing.
    if (creating) {
        m_creating = TRUE;
        mode = kGrabFrameBottomRight;
    } else {
        mode = HitLabels(x, y, tile, TRUE);
        const POINT p { x, y };
        const POINT c = ToView(m_anchor, tile);
        const POINT e
            = ToView(POINT { m_anchor.x + m_halfAxes.cx, m_anchor.y + m_halfAxes.cy }, tile);
        const int g = std::abs(e.x - c.x), h = std::abs(e.y - c.y);
        // Labels were tried first and win over handles, and handles win over the outline. On a
        // tiny ellipse the handles coincide, and the bottom-right one (16) is taken because it is
        // tested first.
        POINT handles[8];
        FrameHandles(c, g, h, handles);
        // Corners first, then the edge middles.
        for (int code : { 16, 14, 11, 9, 15, 13, 12, 10 })
            if (mode == kGrabNone && HitHandle(p, handles[code - kGrabFrameTopLeft]))
                mode = code;
        if (mode == kGrabNone && HitEllipseOutline(p, c, g, h))
            mode = kGrabWhole;
    }
    return StartDragOnHit(mode, x, y, tile, startDrag);
}

void CEllipseAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    const POINT d = DragDelta(x, y, tile);
    // The old bounds must be taken before anything changes; joined with the new ones they cover
    // both the place left and the place taken.
    RECT before {};
    GetBounds(before, tile);
    if (mode == kGrabWhole) {
        m_anchor = OffsetPoint(m_savedAnchor, d);
    } else if (mode == kGrabIndexLabel || mode == kGrabValueLabel) {
        DragLabel(mode, d);
    } else if (mode >= kGrabFrameTopLeft && mode <= kGrabFrameBottomRight) {
        // The tile's orientation goes first, then the list's, then 0; the mask keeps the index
        // within the eight table rows.
        const int o = (tile ? tile->m_orientation : m_pList ? m_pList->m_orientation : 0) & 7;
        const EdgeAxes& axes = kEdgeAxes[o];
        SIZE size = m_savedHalfAxes;
        // Works from the saved half-axis, so successive mouse moves do not add up. The centre
        // stays put, so the opposite edge moves as well. Pulling an edge past the centre turns it
        // over instead of going negative: a saved 20 with a movement of -25 gives 5.
        auto stretch = [&](bool isA, int sign) {
            if (isA)
                size.cx = std::abs(m_savedHalfAxes.cx + sign * d.x);
            else
                size.cy = std::abs(m_savedHalfAxes.cy + sign * d.y);
        };
        // Codes 9 to 11 are the top row and 14 to 16 the bottom row; the tests below pick the left
        // and right columns. A corner passes one test of each pair and changes both half-axes, an
        // edge middle only one.
        if (mode <= 11)
            stretch(axes.verticalIsA, -axes.bottomSign);
        if (mode >= 14)
            stretch(axes.verticalIsA, axes.bottomSign);
        if (mode == 9 || mode == 12 || mode == 14)
            stretch(axes.horizontalIsA, -axes.rightSign);
        if (mode == 11 || mode == 13 || mode == 16)
            stretch(axes.horizontalIsA, axes.rightSign);
        m_halfAxes = size;
    }
    RECT after {};
    GetBounds(after, tile);
    rect = UnionRect(before, after);
}

int CEllipseAnnotation::ImageTest(CImageTile* tile) const
{
    return PointNearRect(
               GetImageRect(tile), m_anchor, std::abs(m_halfAxes.cx), std::abs(m_halfAxes.cy))
        ? kKeepAnnotation
        : kOutOfImage;
}

int CEllipseAnnotation::EndDrag(CImageTile* tile)
{
    return ImageTest(tile);
}

void CEllipseAnnotation::SaveState()
{
    CAnnotation::SaveState();
    m_savedHalfAxes = m_halfAxes;
}

BOOL CEllipseAnnotation::RestoreState()
{
    // Checked before the half-axes are touched, so that without a saved state the ellipse keeps
    // its size.
    if (!m_hasSavedState)
        return FALSE;
    m_halfAxes = m_savedHalfAxes;
    return CAnnotation::RestoreState();
}

std::string CEllipseAnnotation::FormatAxes(const char* keyword, BOOL comparisonForm)
{
    // Two ints take at most 11 characters each, so with the two spaces and the terminator 25 of
    // the 32 bytes are used. The text is encoded because it may hold a space, as in "157.1 mm2",
    // and is read back as a single token.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d %d ", int(m_halfAxes.cx), int(m_halfAxes.cy));
    return FormatHeader(keyword, comparisonForm) + buffer + UrlEncode(m_text);
}

// Returns the position after the text token, from which CHounsfieldAnnotation::Parse reads on, or
// null when the two numbers are missing; axes and value are then left unset.
const char* CEllipseAnnotation::ParseAxes(
    BOOL extendedForm, const char* text, SIZE& axes, std::string& value)
{
    int v[2];
    const char* p = ReadRecordNumbers(ParseHeader(extendedForm, text), v, 2);
    if (!p)
        return nullptr;
    axes = SIZE { v[0], v[1] };
    value = UrlDecode(ReadToken(p));
    return p;
}

// ---- Oval ----

void COvalAnnotation::UpdateMeasurement()
{
    // Pi times both half-axes, in double from the first factor so that large ones do not overflow
    // an int. Half-axes of 10 and 20 give 628.3 pix; with a spacing of 0.5 both ways that becomes
    // 157.1 mm2. Without both spacings the area stays in pixels.
    double area = double(m_halfAxes.cy) * m_halfAxes.cx * M_PI;
    const double sx = GetPixelSpacingX();
    const double sy = GetPixelSpacingY();
    const char* unit = "pix";
    if (sx != 0 && sy != 0) {
        area = sx * (sy * area);
        unit = "mm2";
    }
    m_value = std::abs(area);
    m_text = FormatOneDecimal(m_value) + " " + unit;
}

void COvalAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    CEllipseAnnotation::Drag(x, y, tile, mode, rect);
    UpdateMeasurement();
    NotifyTile();
}

int COvalAnnotation::EndDrag(CImageTile* tile)
{
    EndMouseAction();
    // The area is 0 when a half-axis is 0, as after a click without movement, and such an oval is
    // reported as empty.
    if (m_value == 0)
        return kEmptyAnnotation;
    return ImageTest(tile);
}

std::string COvalAnnotation::Format(BOOL comparisonForm)
{
    return FormatAxes("oval_x ", comparisonForm) + "\n";
}

BOOL COvalAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    SIZE axes {};
    std::string value;
    if (!ParseAxes(extendedForm, text, axes, value))
        return FALSE;
    m_halfAxes = axes;
    m_text = value;
    ApplyParsedLabels(updateFlag);
    return TRUE;
}

// ---- Mean-value region ----

void CHounsfieldAnnotation::UpdateMeasurement()
{
    // Without a tile the last value and text are kept; with a tile but no image the value becomes
    // 0.
    if (!m_pTile)
        return;
    CDcvImage* image = m_pTile->GetImage();
    m_value
        = image ? image->GetRegionValue(m_anchor.x, m_anchor.y, m_halfAxes.cx, m_halfAxes.cy) : 0;
    m_text = FormatOneDecimal(m_value);
}

void CHounsfieldAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    CEllipseAnnotation::Drag(x, y, tile, mode, rect);
    UpdateMeasurement();
}

int CHounsfieldAnnotation::EndDrag(CImageTile* tile)
{
    EndMouseAction();
    UpdateMeasurement();
    NotifyTile();
    // There is no test for 0 as in the oval, because 0 is a possible value of a region.
    return ImageTest(tile);
}

std::string CHounsfieldAnnotation::Format(BOOL comparisonForm)
{
    return FormatAxes("houns_x ", comparisonForm) + " " + FormatFixed(m_value) + "\n";
}

BOOL CHounsfieldAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    SIZE axes {};
    std::string value;
    const char* p = ParseAxes(extendedForm, text, axes, value);
    // The value belongs to this record's line.
    p = p ? SkipToNextTokenOnLine(p) : nullptr;
    // A record without the trailing number is refused before the half-axes, text and value are
    // assigned.
    if (!p || !*p)
        return FALSE;
    const double stored = ParseCDouble(p);
    m_halfAxes = axes;
    m_text = value;
    ApplyParsedLabels(updateFlag);
    m_value = stored;
    return TRUE;
}
