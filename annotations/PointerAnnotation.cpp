/*
 * Draws, edits and stores an arrow whose tip is an image point and whose shape is one of eight
 * directions and eight sizes. A table point is enlarged and turned to its direction, then turned
 * and scaled for the display, and finally added to the tip; drawing, bounds and hit tests share
 * this path, so they agree. Dragging or keys on the tail change just the direction and size. A
 * tail drag works from the values SaveState kept, so that must run first. The text form holds the
 * two numbers and the encoded caption.
 */
#include "annotations/PointerAnnotation.h"

#include "annotations/AnnotationList.h"
#include "annotations/AnnotationTextDialog.h"
#include "annotations/AnnotationValues.h"
#include "annotations/DrawingRoutines.h"
#include "base/Geometry.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"
#include "platform/TextCodec.h"
#include "viewer/ImageTile.h"

#include <QFontMetrics>
#include <QPainter>
#include <cstdio>

namespace
{

// Outlines for the tip at (0, 0), 8 sizes x 11 points: the odd directions' table points down
// and to the right, the even directions' straight down. Points 0 and 10 are the tip, point 5 the
// tail end; sizes 0 to 2 are plain triangles.
const POINT kOddOutlines[8][11] = {
    { { 0, 0 }, { 0, 3 }, { 0, 3 }, { 0, 0 }, { 6, 6 }, { 6, 6 }, { 6, 6 }, { 0, 0 }, { 3, 0 },
        { 3, 0 }, { 0, 0 } },
    { { 0, 0 }, { 0, 5 }, { 0, 5 }, { 0, 0 }, { 8, 8 }, { 8, 8 }, { 8, 8 }, { 0, 0 }, { 5, 0 },
        { 5, 0 }, { 0, 0 } },
    { { 0, 0 }, { 0, 8 }, { 0, 8 }, { 0, 0 }, { 11, 11 }, { 11, 11 }, { 11, 11 }, { 0, 0 },
        { 8, 0 }, { 8, 0 }, { 0, 0 } },
    { { 0, 0 }, { 0, 10 }, { 1, 9 }, { 1, 2 }, { 13, 14 }, { 14, 14 }, { 14, 13 }, { 2, 1 },
        { 9, 1 }, { 10, 0 }, { 0, 0 } },
    { { 0, 0 }, { 0, 13 }, { 1, 12 }, { 1, 2 }, { 17, 18 }, { 18, 18 }, { 18, 17 }, { 2, 1 },
        { 11, 1 }, { 12, 0 }, { 0, 0 } },
    { { 0, 0 }, { 0, 16 }, { 1, 15 }, { 1, 2 }, { 21, 22 }, { 22, 22 }, { 22, 21 }, { 2, 1 },
        { 15, 1 }, { 16, 0 }, { 0, 0 } },
    { { 0, 0 }, { 0, 24 }, { 1, 23 }, { 1, 2 }, { 32, 33 }, { 33, 33 }, { 33, 32 }, { 2, 1 },
        { 23, 1 }, { 24, 0 }, { 0, 0 } },
    { { 0, 0 }, { 0, 32 }, { 1, 31 }, { 1, 3 }, { 43, 45 }, { 44, 44 }, { 45, 43 }, { 3, 1 },
        { 31, 1 }, { 32, 0 }, { 0, 0 } },
};
// Points 1 and 9 are the barb ends, which GetBounds reads by index. They reach well to the side of
// the shaft: size 7 has them at (-24, 24) and (24, 24) beside a tail at (0, 60).
const POINT kEvenOutlines[8][11] = {
    { { 0, 0 }, { -2, 2 }, { -2, 2 }, { 0, 0 }, { 0, 8 }, { 0, 8 }, { 0, 8 }, { 0, 0 }, { 2, 2 },
        { 2, 2 }, { 0, 0 } },
    { { 0, 0 }, { -3, 3 }, { -3, 3 }, { 0, 0 }, { 0, 11 }, { 0, 11 }, { 0, 11 }, { 0, 0 }, { 3, 3 },
        { 3, 3 }, { 0, 0 } },
    { { 0, 0 }, { -5, 5 }, { -5, 5 }, { 0, 0 }, { 0, 15 }, { 0, 15 }, { 0, 15 }, { 0, 0 }, { 5, 5 },
        { 5, 5 }, { 0, 0 } },
    { { 0, 0 }, { -7, 7 }, { -6, 7 }, { -1, 2 }, { -1, 20 }, { 0, 20 }, { 1, 20 }, { 1, 2 },
        { 6, 7 }, { 7, 7 }, { 0, 0 } },
    { { 0, 0 }, { -9, 9 }, { -8, 9 }, { -1, 2 }, { -1, 25 }, { 0, 25 }, { 1, 25 }, { 1, 2 },
        { 8, 9 }, { 9, 9 }, { 0, 0 } },
    { { 0, 0 }, { -12, 12 }, { -11, 12 }, { -1, 2 }, { -1, 30 }, { 0, 30 }, { 1, 30 }, { 1, 2 },
        { 11, 12 }, { 12, 12 }, { 0, 0 } },
    { { 0, 0 }, { -18, 18 }, { -17, 18 }, { -1, 2 }, { -1, 45 }, { 0, 45 }, { 1, 45 }, { 1, 2 },
        { 17, 18 }, { 18, 18 }, { 0, 0 } },
    { { 0, 0 }, { -24, 24 }, { -23, 24 }, { -1, 2 }, { -1, 60 }, { 0, 60 }, { 1, 60 }, { 1, 2 },
        { 23, 24 }, { 24, 24 }, { 0, 0 } },
};

// Squared tail lengths at which the next size begins.
const long long kSizeThresholds[7] = { 90, 160, 300, 500, 750, 1300, 3200 };

// The index holds for both tables: at size 3 it gives (14, 14) for odd directions and (0, 20) for
// even ones.
constexpr int kTailPoint = 5;

// A screen direction in image terms, by the orientation the annotation was made under.
POINT ScreenToImageDirection(int kx, int ky, int o)
{
    // Each case undoes the turn of the same number in ShapeToDisplay. For 1, the key direction (0,
    // 1) gives (1, 0), which ShapeToDisplay would turn back to (0, 1). Cases 1 and 3 are each
    // other's inverse, so a change here needs the matching change there.
    switch (o) {
    case 1:
        return POINT { ky, -kx };
    case 2:
        return POINT { -kx, -ky };
    case 3:
        return POINT { -ky, kx };
    case 4:
        return POINT { -kx, ky };
    case 5:
        return POINT { -ky, -kx };
    case 6:
        return POINT { kx, -ky };
    case 7:
        return POINT { ky, kx };
    default:
        return POINT { kx, ky };
    }
}

} // namespace

// The low bit of the direction picks the table. The size is clamped to a valid row, but i is not
// checked and must be 0 to 10.
POINT CPointerAnnotation::OutlinePoint(int direction, int size, int i)
{
    const int s = std::clamp(size, 0, 7);
    return (direction & 1) ? kOddOutlines[s][i] : kEvenOutlines[s][i];
}

// Counts the thresholds reached: 450 passes 90, 160 and 300 and gives size 3. A length equal to a
// threshold takes the larger size. The test for 7 comes first, so the loop stops before reading
// past the table.
int CPointerAnnotation::SizeForSquaredLength(long long length2)
{
    int size = 0;
    while (size < 7 && length2 >= kSizeThresholds[size])
        ++size;
    return size;
}

// Below scale 1 on both axes, the shape is enlarged by about the inverse of the scale, so that
// ShapeToDisplay does not shrink the arrow away. At 0.25 a tail of 20 becomes 80 and is shown as
// 20 again; at 0.75 the factor rounds to 1 and it is shown as 15. The factor stops at 10, so at
// 0.05 it is shown as 10.
POINT CPointerAnnotation::OrientShape(POINT p, int direction) const
{
    const double sx = m_pList ? m_pList->m_scaleX : 1;
    const double sy = m_pList ? m_pList->m_scaleY : 1;
    if (sx > 0 && sx < 1 && sy > 0 && sy < 1) {
        p.x *= sx <= 0.1 ? 10 : int(1 / sx + 0.5);
        p.y *= sy <= 0.1 ? 10 : int(1 / sy + 0.5);
    }
    // Each pair of directions shares a quarter turn, the odd one being the diagonal. With y
    // pointing down, the even tail (0, 20) becomes (20, 0) for direction 2, (0, -20) for 4 and
    // (-20, 0) for 6.
    switch (direction & 7) {
    case 2:
    case 3:
        return POINT { p.y, -p.x };
    case 4:
    case 5:
        return POINT { -p.x, -p.y };
    case 6:
    case 7:
        return POINT { -p.y, p.x };
    default:
        return p;
    }
}

// Turns or mirrors an offset by the list's orientation and scales it. The result is still an
// offset, to be added to a tip already in display or view coordinates. Without a list the offset
// comes back unchanged.
POINT CPointerAnnotation::ShapeToDisplay(POINT v) const
{
    const int o = m_pList ? m_pList->m_orientation : 0;
    POINT t = v;
    switch (o) {
    case 1:
        t = POINT { -v.y, v.x };
        break;
    case 2:
        t = POINT { -v.x, -v.y };
        break;
    case 3:
        t = POINT { v.y, -v.x };
        break;
    case 4:
        t = POINT { -v.x, v.y };
        break;
    case 5:
        t = POINT { -v.y, -v.x };
        break;
    case 6:
        t = POINT { v.x, -v.y };
        break;
    case 7:
        t = POINT { v.y, v.x };
        break;
    default:
        break;
    }
    // One mean scale for both axes keeps the arrow's proportions when the axes are scaled
    // differently. The casts cut towards zero, so mirrored points such as the two barbs stay
    // symmetrical.
    const double scale = m_pList ? (m_pList->m_scaleX + m_pList->m_scaleY) / 2 : 1;
    return POINT { int(t.x * scale), int(t.y * scale) };
}

// The offset from tip to tail before the display turn and scale: EndDrag adds it to the anchor
// directly, while view code passes it through ShapeToDisplay first.
POINT CPointerAnnotation::TailOffset() const
{
    return OrientShape(OutlinePoint(m_direction, m_size, kTailPoint), m_direction);
}

// The point lies about 14 units beyond the tail in either table, since 10 on both axes is roughly
// 14 along the diagonal. The gap is added before orienting, so it turns with the arrow: direction
// 2 at size 3 goes from (0, 34) to (34, 0).
POINT CPointerAnnotation::ValueReference() const
{
    const POINT p5 = OutlinePoint(m_direction, m_size, kTailPoint);
    return (m_direction & 1) ? OrientShape(POINT { p5.x + 10, p5.y + 10 }, m_direction)
                             : OrientShape(POINT { p5.x, p5.y + 14 }, m_direction);
}

// Without a caption the index takes the caption's place past the tail. Otherwise it sits beside
// the middle of the shaft, clear of the caption: at size 3, (-14, 24) for direction 0 and (7, 27)
// for direction 1.
POINT CPointerAnnotation::IndexReference() const
{
    if (m_text.empty())
        return ValueReference();
    const POINT p5 = OutlinePoint(m_direction, m_size, kTailPoint);
    return (m_direction & 1) ? OrientShape(POINT { p5.x / 2, p5.y / 2 + 20 }, m_direction)
                             : OrientShape(POINT { p5.x / 2 - 14, p5.y / 2 + 14 }, m_direction);
}

void CPointerAnnotation::Draw(QPainter* dc, double scale)
{
    QPen main, active, shadow;
    MakePens(scale, main, active, shadow);
    const COLORREF colour = GetDrawColor();
    const POINT tip = ImageToDisplay(m_anchor);
    POINT outline[11];
    for (int i = 0; i < 11; ++i)
        outline[i] = OffsetPoint(
            tip, ShapeToDisplay(OrientShape(OutlinePoint(m_direction, m_size, i), m_direction)));
    // The caption is placed and measured even without a painter (hit tests use its size).
    const QFont font = MakeLabelFont(400, scale);
    const QString caption = AnsiToQString(m_text);
    // Cleared first so that a hidden caption leaves GetValueLabelRect an empty box instead of the
    // last measured one.
    m_valueBoxSize = SIZE {};
    if (m_showValue) {
        const QRect measured = LabelTextBounds(font, caption);
        m_valueBoxSize = SIZE { measured.width(), measured.height() };
    }
    if (dc) {
        dc->save();
        const bool whole = m_active && m_mode == kGrabWhole;
        dc->setBrush(ToQColor(whole ? ActiveColor(colour) : colour));
        PolylineWithShadow(dc, outline, 11, TRUE, whole ? active : main, shadow);
        if (m_selected)
            DrawHandle(dc, outline[kTailPoint].x, outline[kTailPoint].y,
                m_active && m_mode == kGrabPointerTail ? active : main, &shadow);
        if (m_showValue) {
            COLORREF c = colour;
            if (m_active && (m_mode == kGrabWhole || m_mode == kGrabValueLabel))
                c = ActiveColor(c);
            POINT at = ImageToDisplay(GetValueLabelPos());
            // Left-aligned from the point for a tail to the right, right-aligned for one to
            // the left, else centred.
            if (m_direction == 2)
                at.x += m_valueBoxSize.cx / 2;
            else if (m_direction == 6)
                at.x -= m_valueBoxSize.cx / 2;
            dc->setFont(font);
            DrawShadowedText(dc, at.x, at.y, caption, c);
        }
    }
    // Outside the painter block, so this also runs when dc is null. The restore comes after it and
    // pairs with the save above.
    const POINT index = ImageToDisplay(GetIndexLabelPos());
    DrawIndexLabel(dc, colour, index.x, index.y, scale);
    if (dc)
        dc->restore();
}

void CPointerAnnotation::GetValueLabelRect(RECT& rect, CImageTile* tile)
{
    const POINT c = ToView(GetValueLabelPos(), tile);
    const int w = m_valueBoxSize.cx, h = m_valueBoxSize.cy;
    // Must match the alignment in Draw, or the rectangle leaves the drawn caption. With c.x at 100
    // and a width of 40, direction 2 spans 100 to 140, direction 6 spans 60 to 100 and the others
    // 80 to 120.
    const int left = m_direction == 6 ? c.x - w : m_direction == 2 ? c.x : c.x - w / 2;
    // Taking h - h / 2 below the centre keeps the full height when it is odd: 15 splits into 7
    // above and 8 below.
    rect = RECT { left, c.y - h / 2, left + w, c.y + h - h / 2 };
}

void CPointerAnnotation::GetBounds(RECT& rect, CImageTile* tile)
{
    const POINT tip = ToView(m_anchor, tile);
    const POINT tail = OffsetPoint(tip, ShapeToDisplay(TailOffset()));
    rect = NormalizeRect(RECT { tip.x, tip.y, tail.x, tail.y });
    rect = RECT { rect.left - 3, rect.top - 3, rect.right + 4, rect.bottom + 4 };
    // A straight arrow's tip and tail give a box with almost no width, so the barbs must be added.
    // Diagonal barbs already lie along the edges of the box between tip and tail.
    if (!(m_direction & 1)) {
        const POINT b1 = OffsetPoint(
            tip, ShapeToDisplay(OrientShape(OutlinePoint(m_direction, m_size, 1), m_direction)));
        const POINT b9 = OffsetPoint(
            tip, ShapeToDisplay(OrientShape(OutlinePoint(m_direction, m_size, 9), m_direction)));
        RECT barbs = NormalizeRect(RECT { b1.x, b1.y, b9.x, b9.y });
        barbs = RECT { barbs.left - 1, barbs.top - 1, barbs.right + 2, barbs.bottom + 2 };
        rect = UnionRect(rect, barbs);
    }
    AddLabelBounds(rect, tile, TRUE);
}

// A new arrow is grabbed by its tail wherever the point is. Otherwise labels come first, then the
// tail handle, then tip and shaft; the tail must precede the shaft, which ends at the same point
// and would turn a resize into a move.
int CPointerAnnotation::HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating)
{
    int mode = kGrabNone;
    if (creating) {
        m_creating = TRUE;
        mode = kGrabPointerTail;
    } else {
        const POINT p { x, y };
        const POINT tip = ToView(m_anchor, tile);
        const POINT tail = OffsetPoint(tip, ShapeToDisplay(TailOffset()));
        mode = HitLabels(x, y, tile, TRUE);
        if (mode == kGrabNone && HitHandle(p, tail))
            mode = kGrabPointerTail;
        if (mode == kGrabNone && (HitHandle(p, tip) || HitSegment(p, tip, tail)))
            mode = kGrabWhole;
    }
    return StartDragOnHit(mode, x, y, tile, startDrag);
}

void CPointerAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    const POINT d = DragDelta(x, y, tile);
    // Taken before anything changes, because EndDragStep needs the old bounds as well as the new
    // state.
    RECT before {};
    GetBounds(before, tile);
    switch (mode) {
    case kGrabPointerTail: {
        // The movement is added to the saved tail, not the current one, which has already snapped
        // to a table shape; small movements would otherwise be lost. At scale 1, a saved tail (0,
        // 20) moved by (0, 10) gives a squared length of 900 and so size 5.
        const POINT saved = OrientShape(
            OutlinePoint(m_savedDirection, m_savedSize, kTailPoint), m_savedDirection);
        const POINT t = OffsetPoint(d, saved);
        // Widened before multiplying, since the square of a coordinate above 46340 does not fit in
        // 32 bits.
        m_size = SizeForSquaredLength((long long)(t.x) * t.x + (long long)(t.y) * t.y);
        m_direction = DirectionCode(t.x, t.y);
        break;
    }
    case kGrabWhole:
        m_anchor = OffsetPoint(m_savedAnchor, d);
        break;
    case kGrabIndexLabel:
    case kGrabValueLabel:
        DragLabel(mode, d);
        break;
    default:
        break;
    }
    EndDragStep(before, tile, rect);
}

// Keys reshape the arrow while its tail handle is selected; any other handle, or no tile, leaves
// the move to the base class. A call makes one table step, however large the delta.
void CPointerAnnotation::MoveByScreenDelta(int dx, int dy, CImageTile* tile, RECT& rect)
{
    if (!tile || tile->m_selectedHandle != kGrabPointerTail) {
        CAnnotation::MoveByScreenDelta(dx, dy, tile, rect);
        return;
    }
    // r: where the key points, counted from the tail's direction.
    struct Step {
        int turn;
        int grow;
    };
    static const Step kEven[8]
        = { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 1, -1 }, { 0, -1 }, { -1, -1 }, { -1, 0 }, { -1, 1 } };
    // A diagonal tail grows for a key within an eighth turn of it. A key three eighths away turns
    // it by one step, away from the side the key opposes, so straight keys alone can reach all
    // directions.
    static const Step kOdd[8]
        = { { 0, 1 }, { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, -1 }, { -1, 0 }, { -1, 1 }, { 0, 1 } };
    RECT before {};
    GetBounds(before, tile);
    const POINT k = ScreenToImageDirection(dx, dy, m_orientation);
    // Adding 16 keeps the remainder from being negative, which would index before the table: code
    // 0 with direction 7 gives 9 % 8 = 1. The 8 added below does the same for a turn of -1 from
    // direction 0.
    const int r = (DirectionCode(k.x, k.y) - m_direction + 16) % 8;
    const Step& step = (m_direction & 1) ? kOdd[r] : kEven[r];
    m_direction = (m_direction + step.turn + 8) % 8;
    m_size = std::clamp(m_size + step.grow, 0, 7);
    EndDragStep(before, tile, rect);
}

// The arrow is kept if any part of the line from tip to tail crosses the image, even when the tip
// itself lies outside.
int CPointerAnnotation::EndDrag(CImageTile* tile)
{
    if (ControlKeyHeld())
        Edit();
    EndEdit();
    const POINT tail = OffsetPoint(m_anchor, TailOffset());
    return SegmentIntersectsRect(GetImageRect(tile), m_anchor, tail) ? kKeepAnnotation
                                                                     : kOutOfImage;
}

// The dialog works on a copy, so the caption stays as it was when the edit is not accepted.
void CPointerAnnotation::Edit()
{
    std::string caption = m_text;
    if (EditAnnotationText(m_pTile, caption))
        m_text = caption;
}

void CPointerAnnotation::SaveState()
{
    CAnnotation::SaveState();
    m_savedDirection = m_direction;
    m_savedSize = m_size;
}

// With no saved state, direction and size are left alone.
BOOL CPointerAnnotation::RestoreState()
{
    if (!m_hasSavedState)
        return FALSE;
    m_direction = m_savedDirection;
    m_size = m_savedSize;
    return CAnnotation::RestoreState();
}

// The caption is encoded because Parse reads it back as a single token. The buffer holds two
// integers of any value with their spaces. An empty caption leaves nothing after the size, which
// Parse accepts.
std::string CPointerAnnotation::Format(BOOL comparisonForm)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d %d ", m_direction, m_size);
    return FormatHeader("pointer_x ", comparisonForm) + buffer + UrlEncode(m_text) + "\n";
}

// Direction, size and caption are assigned after both numbers pass their checks, so a refused line
// does not leave a mix of old and new values in them. A missing size fails, while a missing
// caption becomes an empty one.
BOOL CPointerAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    const char* p = ParseHeader(extendedForm, text);
    if (!p)
        return FALSE;
    const int direction = ReadCoordinate(p);
    p = SkipToNextTokenOnLine(p);
    if (!p || !*p)
        return FALSE;
    const int size = ReadCoordinate(p);
    // The outline tables have eight directions and eight sizes: anything else is refused.
    if (direction < 0 || direction > 7 || size < 0 || size > 7)
        return FALSE;
    const char* caption = SkipToNextTokenOnLine(p);
    m_direction = direction;
    m_size = size;
    m_text = caption && *caption ? UrlDecode(ReadToken(caption)) : std::string();
    ApplyParsedLabels(updateFlag);
    return TRUE;
}
