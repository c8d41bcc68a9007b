/*
 * Keeps a hand-drawn closed polygon as a vertex list with a bounding box and a tag point, and
 * turns mouse input and text records into that shape. HitTest picks what a press grabs and starts
 * a new outline, Drag applies the moves, and EndDrag thins the vertices, measures the area and
 * judges the result. Dragging an existing shape works from the copies made by SaveState, so each
 * step is the saved place plus the whole distance moved. The bounds only grow while vertices
 * change; Simplify rebuilds them, and therefore runs before the measuring or the tag placing that
 * rely on them.
 */
#include "annotations/FreehandAnnotation.h"

#include "annotations/AnnotationValues.h"
#include "annotations/PolygonMask.h"
#include "base/Geometry.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

// The vertex vector grows by this many slots at a time; its size is the room available, while
// m_pointCount says how many slots are in use.
constexpr int kSlotStep = 100;
// A mask of this many bytes or more takes long enough to show the wait cursor.
constexpr long long kWaitCursorBytes = 32768;

// Diagonal neighbours and equal points count as well: (5,5) and (6,6) are within one pixel, (5,5)
// and (7,5) are not.
bool WithinOnePixel(POINT a, POINT b)
{
    return std::abs(a.x - b.x) < 2 && std::abs(a.y - b.y) < 2;
}

// Shift as the move being handled carries it, not as the keyboard is by the time a busy
// program comes to the move.
bool ShiftHeld()
{
    return qGuiApp && (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
}

// Shows the wait cursor for the length of a scope. Qt stacks override cursors, so m_shown
// remembers whether one was pushed and the destructor pops exactly that one.
class CWaitCursorGuard
{
public:
    explicit CWaitCursorGuard(bool show)
        : m_shown(show && qGuiApp)
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CWaitCursorGuard()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_shown;
};

} // namespace

CFreehandAnnotation::CFreehandAnnotation()
    : m_points(kSlotStep)
{
}

// The spot for the index label, relative to the anchor: 10 pixels outside the middle of one side
// of the bounds. The side follows from m_orientation, and for every orientation it differs from
// the one ValueReference picks, so the two labels do not start on the same side.
POINT CFreehandAnnotation::IndexReference() const
{
    const RECT& b = m_bounds;
    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    POINT r;
    switch (m_orientation) {
    case 1:
    case 7:
        r = POINT { cx, b.bottom + 10 };
        break;
    case 2:
    case 4:
        r = POINT { b.right + 10, cy };
        break;
    case 3:
    case 5:
        r = POINT { cx, b.top - 10 };
        break;
    default:
        r = POINT { b.left - 10, cy };
        break;
    }
    return PointDelta(r, m_anchor);
}

// Works like IndexReference with another side for each case: orientation 4, for example, puts the
// index at the right and the value at the bottom.
POINT CFreehandAnnotation::ValueReference() const
{
    const RECT& b = m_bounds;
    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    POINT r;
    switch (m_orientation) {
    case 1:
    case 7:
        r = POINT { b.right + 10, cy };
        break;
    case 2:
    case 6:
        r = POINT { cx, b.top - 10 };
        break;
    case 3:
    case 5:
        r = POINT { b.left - 10, cy };
        break;
    default:
        r = POINT { cx, b.bottom + 10 };
        break;
    }
    return PointDelta(r, m_anchor);
}

// The right and bottom edges are exclusive, so a vertex at x = 9 needs right = 10. The box never
// shrinks here; during a drag it still covers places the vertices have left.
void CFreehandAnnotation::ExtendBounds(int x, int y)
{
    if (x < m_bounds.left)
        m_bounds.left = x;
    if (x >= m_bounds.right)
        m_bounds.right = x + 1;
    if (y < m_bounds.top)
        m_bounds.top = y;
    if (y >= m_bounds.bottom)
        m_bounds.bottom = y + 1;
}

// Makes the new vertex the current one. It does not touch the bounds, which the caller has to
// extend.
void CFreehandAnnotation::AppendVertex(POINT point)
{
    if (m_pointCount >= int(m_points.size()))
        m_points.resize(m_points.size() + kSlotStep);
    m_points[m_pointCount] = point;
    m_currentVertex = m_pointCount++;
}

// An index outside the list is clamped, and an index equal to m_pointCount appends, which is what
// an edge from the last vertex back to the first needs.
void CFreehandAnnotation::InsertVertex(int index, POINT point)
{
    index = std::clamp(index, 0, m_pointCount);
    if (m_pointCount >= int(m_points.size()))
        m_points.resize(m_points.size() + kSlotStep);
    // Copied from the back because source and target overlap; the iterators are taken after the
    // resize, which may have moved the storage.
    std::copy_backward(m_points.begin() + index, m_points.begin() + m_pointCount,
        m_points.begin() + m_pointCount + 1);
    m_points[index] = point;
    ++m_pointCount;
    m_currentVertex = index;
    ExtendBounds(point.x, point.y);
}

// Walks the polygon once, dropping vertices in place, then rebuilds the bounds from what is left.
// Vertex 0 is never dropped, as the walk starts at 1, and dropping stops at two vertices.
void CFreehandAnnotation::Simplify()
{
    int i = 1;
    while (m_pointCount > 2 && i < m_pointCount) {
        const POINT p = m_points[i - 1];
        const POINT c = m_points[i];
        // The polygon is closed, so the last vertex is followed by vertex 0.
        const POINT n = m_points[i + 1 < m_pointCount ? i + 1 : 0];
        const long long ax = n.x - c.x, ay = n.y - c.y, bx = p.x - c.x, by = p.y - c.y;
        // A zero cross product puts the three points on one line and a negative dot product puts c
        // between the others. For p (0,0), c (5,5), n (10,10) the vectors are (5,5) and (-5,-5):
        // cross 0, dot -50, so c goes. A spike that turns back on itself has a positive dot
        // product and stays.
        const bool onLine = ax * by - ay * bx == 0 && ax * bx + ay * by < 0;
        if (WithinOnePixel(c, p) || WithinOnePixel(c, n) || onLine) {
            // Keeps the current index inside the list when its last slot disappears.
            if (m_currentVertex == m_pointCount - 1)
                m_currentVertex = 0;
            // After a removal i stays put, so the vertex that moved into the slot is tested
            // against the same predecessor.
            std::copy(
                m_points.begin() + i + 1, m_points.begin() + m_pointCount, m_points.begin() + i);
            --m_pointCount;
        } else {
            ++i;
        }
    }
    if (m_pointCount > 0) {
        m_bounds = RECT { m_points[0].x, m_points[0].y, m_points[0].x + 1, m_points[0].y + 1 };
        for (int k = 1; k < m_pointCount; ++k)
            ExtendBounds(m_points[k].x, m_points[k].y);
    }
}

// Needs up-to-date bounds, since the direction is taken from their middle to vertex 0.
void CFreehandAnnotation::PlaceTag()
{
    if (m_pointCount < 1)
        return;
    // The offsets go round in steps of an eighth of a turn and are indexed by the direction code,
    // which must lie in 0 to 7.
    static const POINT kOffsets[8] = { { 0, 20 }, { 20, 20 }, { 20, 0 }, { 20, -20 }, { 0, -20 },
        { -20, -20 }, { -20, 0 }, { -20, 20 } };
    const POINT v = m_points[0];
    const int cx = (m_bounds.left + m_bounds.right) / 2;
    const int cy = (m_bounds.top + m_bounds.bottom) / 2;
    // A first vertex exactly on the vertical middle line gets the fixed offset (-20, -20) instead
    // of a looked-up one.
    const POINT offset
        = v.x == cx ? POINT { -20, -20 } : kOffsets[DirectionCode(v.x - cx, v.y - cy)];
    m_anchor = OffsetPoint(v, offset);
}

// Fills the polygon on a mask the size of the bounds, clears its outline and counts the bits left.
// The value stays 0 during creation, with fewer than three vertices, or when a side of the mask
// reaches 32768. The text is rewritten in every case.
void CFreehandAnnotation::UpdateMeasurement()
{
    m_value = 0;
    if (!m_creating && m_pointCount > 2) {
        const long long width = (long long)(m_bounds.right) - m_bounds.left;
        // The mask width is rounded up to a multiple of 32: 33 pixels become 64.
        const long long w = (width + 31) / 32 * 32;
        const long long h = (long long)(m_bounds.bottom) - m_bounds.top;
        if (w > 0 && w < 32768 && h > 0 && h < 32768) {
            // One bit per pixel: 512 by 512 makes 32768 bytes and just reaches the wait cursor.
            CWaitCursorGuard wait(w * h / 8 >= kWaitCursorBytes);
            std::vector<POINT> relative(m_points.begin(), m_points.begin() + m_pointCount);
            // The mask begins at (0, 0), so the vertices are moved by the corner of the bounds.
            for (POINT& p : relative)
                p = POINT { p.x - m_bounds.left, p.y - m_bounds.top };
            CPolygonMask mask { int(w), int(h) };
            mask.FillPolygon(relative.data(), m_pointCount);
            mask.ClearOutline(relative.data(), m_pointCount);
            m_value = double(mask.CountSetBits());
        }
    }
    const double sx = GetPixelSpacingX();
    const double sy = GetPixelSpacingY();
    const char* unit = "pix";
    // Without both spacings the area stays a pixel count. With them 200 pixels at 0.5 by 0.5
    // become 50 mm2.
    if (sx != 0 && sy != 0) {
        m_value = sy * sx * m_value;
        unit = "mm2";
    }
    m_value = std::abs(m_value);
    m_text = FormatOneDecimal(m_value) + " " + unit;
}

// Leaves the outline open and the tag hidden while the shape is still being created. A null dc
// skips the shapes but still goes through the label calls.
void CFreehandAnnotation::Draw(QPainter* dc, double scale)
{
    QPen main, active, shadow;
    MakePens(scale, main, active, shadow);
    std::vector<POINT> shown(m_pointCount);
    for (int i = 0; i < m_pointCount; ++i)
        shown[i] = ImageToDisplay(m_points[i]);
    if (dc) {
        dc->save();
        dc->setBrush(Qt::NoBrush);
        const QPen& outline = m_active && m_mode == kGrabWhole ? active : main;
        if (m_pointCount > 1)
            PolylineWithShadow(dc, shown.data(), m_pointCount, !m_creating, outline, shadow);
        if (!m_creating && m_pointCount > 0) {
            const POINT tag = ImageToDisplay(m_anchor);
            LineToWithShadow(dc, tag, shown[0], main, shadow);
            DrawHandle(dc, tag.x, tag.y, outline, &shadow);
        }
        if (m_selected && m_currentVertex >= 0 && m_currentVertex < m_pointCount) {
            const POINT v = shown[m_currentVertex];
            DrawHandle(
                dc, v.x, v.y, m_active && m_mode == kGrabFreehandVertex ? active : main, &shadow);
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

// The tag point lies outside the vertex bounds and is added as a one-pixel box before the mapping
// to the view.
void CFreehandAnnotation::GetBounds(RECT& rect, CImageTile* tile)
{
    RECT r = m_bounds;
    r = UnionRect(r, RECT { m_anchor.x, m_anchor.y, m_anchor.x + 1, m_anchor.y + 1 });
    const POINT a = ToView(POINT { r.left, r.top }, tile);
    const POINT b = ToView(POINT { r.right, r.bottom }, tile);
    // A mirrored view can swap the corners, hence the normalizing before the margin of 2 is added.
    rect = NormalizeRect(RECT { a.x, a.y, b.x, b.y });
    rect = RECT { rect.left - 2, rect.top - 2, rect.right + 2, rect.bottom + 2 };
    AddLabelBounds(rect, tile, TRUE);
}

// When creating, restarts the polygon with the anchor as its only vertex. Otherwise the order
// decides between overlapping targets: labels, tag point, vertex 0, then the other vertices and
// edges from the last to the first.
int CFreehandAnnotation::HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating)
{
    int mode = kGrabNone;
    int vertex = -1;
    if (creating) {
        m_pointCount = 0;
        AppendVertex(m_anchor);
        m_lastPoint = m_anchor;
        m_bounds = RECT { m_anchor.x, m_anchor.y, m_anchor.x, m_anchor.y };
        m_creating = TRUE;
        mode = kGrabWhole;
    } else {
        const POINT p { x, y };
        mode = HitLabels(x, y, tile, TRUE);
        if (mode == kGrabNone && HitHandle(p, ToView(m_anchor, tile)))
            mode = kGrabWhole;
        // Vertex 0 ends the closing edge, which the loop tests first; testing the vertex before it
        // lets the handle win at both ends of every edge.
        if (mode == kGrabNone && m_pointCount > 0 && HitHandle(p, ToView(m_points[0], tile))) {
            mode = kGrabFreehandVertex;
            vertex = 0;
        }
        for (int i = m_pointCount - 1; mode == kGrabNone && i >= 0; --i) {
            const POINT v = ToView(m_points[i], tile);
            const POINT next = ToView(m_points[i + 1 < m_pointCount ? i + 1 : 0], tile);
            if (HitHandle(p, v)) {
                mode = kGrabFreehandVertex;
                vertex = i;
            } else if (HitSegment(p, v, next)) {
                // A full polygon takes no more vertices, so an edge then grabs the whole shape.
                if (m_pointCount >= kMaxVertices) {
                    mode = kGrabWhole;
                } else {
                    const long dx = std::labs(long(next.x) - v.x);
                    const long dy = std::labs(long(next.y) - v.y);
                    const long long product = (long long)(next.x - v.x) * (long long)(next.y - v.y);
                    // Picks one of four modes by the slope of the edge in the view: dx 40, dy 10
                    // gives 27 as 30 < 40; dx 10, dy 40 gives 28; a diagonal gives 29 when x and y
                    // grow together and 30 otherwise.
                    mode = 3 * dy < dx ? 27 : 3 * dx < dy ? 28 : product <= 0 ? 30 : 29;
                    // The index at which a vertex on this edge has to be inserted, between i and
                    // its successor.
                    vertex = i + 1;
                }
            }
        }
    }
    // A hit on a label or the tag passes -1 and so clears the current vertex; a mere hover changes
    // nothing.
    if (startDrag && mode != kGrabNone)
        m_currentVertex = vertex;
    return StartDragOnHit(mode, x, y, tile, startDrag);
}

// The tag hangs on vertex 0 and is placed anew whenever that one moves.
void CFreehandAnnotation::MoveVertex(int index, POINT to)
{
    m_points[index] = to;
    ExtendBounds(to.x, to.y);
    if (index == 0)
        PlaceTag();
}

// Works from the saved places, so repeated steps do not add up. A vertex without a saved place is
// left alone.
void CFreehandAnnotation::DragVertex(int k, POINT d, BOOL pullNeighbours)
{
    if (k < 0 || k >= m_pointCount || k >= m_savedPointCount)
        return;
    MoveVertex(k, OffsetPoint(m_savedPoints[k], d));
    if (!pullNeighbours)
        return;
    const int n = m_pointCount;
    // The pull reaches m - 1 vertices to each side. With 20 vertices m is 4, so a d.x of 8 moves
    // the neighbours by 6, 4 and 2; with fewer than 4 vertices nothing is pulled.
    const int m = n > 14 ? n / 5 : n < 4 ? 1 : 2;
    for (int j = 1; j < m; ++j) {
        const POINT part { d.x * (m - j) / m, d.y * (m - j) / m };
        // Indices wrap round the closed polygon; the added n keeps the remainder from being
        // negative.
        for (int index : { ((k - j) % n + n) % n, (k + j) % n })
            if (index < m_savedPointCount)
                MoveVertex(index, OffsetPoint(m_savedPoints[index], part));
    }
}

void CFreehandAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    const POINT d = DragDelta(x, y, tile);
    const POINT q = FromView(m_dragMouse, tile);
    // Taken before anything changes, so that the last call knows the old extent as well as the new
    // one.
    RECT before {};
    GetBounds(before, tile);
    if (mode == kGrabWhole && m_creating) {
        // Moves of a pixel or less add no vertex and hand back an empty rectangle.
        if (WithinOnePixel(q, m_lastPoint)) {
            rect = RECT {};
            return;
        }
        // Once the limit is reached, the current vertex follows the mouse instead of a new one
        // being added.
        if (m_pointCount < kMaxVertices)
            AppendVertex(q);
        else if (m_currentVertex >= 0 && m_currentVertex < m_pointCount)
            m_points[m_currentVertex] = q;
        m_lastPoint = q;
        ExtendBounds(q.x, q.y);
    } else if (mode == kGrabWhole) {
        m_anchor = OffsetPoint(m_savedAnchor, d);
        const int saved = std::min(m_pointCount, int(m_savedPoints.size()));
        for (int i = 0; i < saved; ++i)
            m_points[i] = OffsetPoint(m_savedPoints[i], d);
        m_bounds = RECT { m_savedBounds.left + d.x, m_savedBounds.top + d.y,
            m_savedBounds.right + d.x, m_savedBounds.bottom + d.y };
    } else if (mode == kGrabFreehandVertex) {
        DragVertex(m_currentVertex, d, ShiftHeld());
    } else if (mode == kGrabIndexLabel || mode == kGrabValueLabel) {
        DragLabel(mode, d);
    }
    EndDragStep(before, tile, rect);
}

// Simplify comes first because the measuring relies on tight bounds. A value of 0 is reported as
// empty before the test against the image is made.
int CFreehandAnnotation::EndDrag(CImageTile* tile)
{
    Simplify();
    const BOOL created = m_creating;
    // UpdateMeasurement yields 0 while m_creating is set, so the flag is lowered for the call and
    // put back afterwards.
    m_creating = FALSE;
    UpdateMeasurement();
    m_creating = created;
    if (created) {
        PlaceTag();
        EndMouseAction();
        BeginDrag(m_mode);
    } else {
        EndMouseAction();
    }
    if (m_value == 0)
        return kEmptyAnnotation;
    return HitTestPolygon(GetImageRect(tile), m_points.data(), m_pointCount) ? kKeepAnnotation
                                                                             : kOutOfImage;
}

void CFreehandAnnotation::SaveState()
{
    CAnnotation::SaveState();
    // Copies the unused slots too; m_savedPointCount tells how many of them are vertices.
    m_savedPoints = m_points;
    m_savedPointCount = m_pointCount;
    m_savedBounds = m_bounds;
}

BOOL CFreehandAnnotation::RestoreState()
{
    if (!m_hasSavedState)
        return FALSE;
    m_pointCount = m_savedPointCount;
    m_points = m_savedPoints;
    m_bounds = m_savedBounds;
    return CAnnotation::RestoreState();
}

// Steps through the vertices with -1 as the "none" position. With three vertices, going forward
// runs 0, 1, 2, -1 and then 0 again; going back stops at -1. Returns TRUE when no vertex is
// current.
BOOL CFreehandAnnotation::StepHandle(int direction)
{
    if (direction < 0)
        m_currentVertex = std::max(m_currentVertex - 1, -1);
    else if (direction > 0)
        m_currentVertex = m_currentVertex + 1 < m_pointCount ? m_currentVertex + 1 : -1;
    return m_currentVertex < 0;
}

std::string CFreehandAnnotation::Format(BOOL comparisonForm)
{
    std::string text = FormatHeader("free_x ", comparisonForm) + std::to_string(m_pointCount) + " ";
    // Two ints of up to 11 characters, two blanks and the terminator take 25 bytes.
    char buffer[32];
    for (int i = 0; i < m_pointCount; ++i) {
        std::snprintf(buffer, sizeof buffer, "%d %d ", int(m_points[i].x), int(m_points[i].y));
        text += buffer;
    }
    // Encoding keeps the text a single token, which the token count in Parse depends on.
    return text + UrlEncode(m_text) + "\n";
}

// Reads the count, the pairs and the text into locals first, so a broken line leaves the vertex
// list as it was. The text is taken from the record, not measured again.
BOOL CFreehandAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    const char* p = ParseHeader(extendedForm, text);
    if (!p)
        return FALSE;
    const long count = std::strtol(p, nullptr, 10);
    p = SkipToNextTokenOnLine(p);
    if (count < 0 || !p || !*p)
        return FALSE;
    // The count must be matched by the pairs on the line before anything is sized by it.
    long available = 0;
    for (const char* t = p; t && *t && *t != '\r' && *t != '\n'; t = SkipToNextTokenOnLine(t))
        ++available;
    // The pairs and the text token.
    if (count > (available - 1) / 2)
        return FALSE;
    std::vector<POINT> points(std::size_t(count) + 10);
    for (long i = 0; i < count; ++i) {
        int v[2];
        p = ReadRecordNumbers(p, v, 2);
        if (!p)
            return FALSE;
        points[i] = POINT { v[0], v[1] };
    }
    m_points = std::move(points);
    m_pointCount = int(count);
    m_text = UrlDecode(ReadToken(p));
    // Rebuilds the bounds from the new vertices, which PlaceTag needs to find the anchor.
    Simplify();
    PlaceTag();
    ApplyParsedLabels(updateFlag);
    return TRUE;
}
