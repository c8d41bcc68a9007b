// The base of every mark and measurement drawn over one displayed image. All points are image
// pixels unless named view or display points. A drag always starts from the state saved when
// it began plus the whole mouse movement, so restoring that state undoes it exactly.
#pragma once

#include "platform/WinTypes.h"

#include <QLine>

#include <functional>
#include <string>
#include <vector>

class CAnnotationList;
class CImageTile;
class QPainter;
class QPen;
using COLORREF = DWORD;

// Type codes.
enum : int {
    kRulerAnnotation = 2,
    kAngleAnnotation = 3,
    kCobbAngleAnnotation = 4,
    kHounsfieldAnnotation = 5,
    kOvalAnnotation = 6,
    kFreehandAnnotation = 7,
    kPointerAnnotation = 8,
    kTextAnnotation = 9,
    kNumberAnnotation = 10,
    kSpineLabelAnnotation = 11,
    kCalibrationAnnotation = 12,
};

// Grab modes (handle codes) shared with the tile and its view.
enum : int {
    kGrabNone = 0,
    kGrabWhole = 1,
    kGrabIndexLabel = 2,
    kGrabValueLabel = 3,
    kGrabStart = 4,
    kGrabEnd = 5,
    kGrabVertex = 6,
    kGrabArm1End = 7,
    kGrabArm2End = 8,
    kGrabFrameTopLeft = 9, // 9..16: top-left, top, top-right, left, right, bottom-left,
    kGrabFrameBottomRight = 16, // bottom, bottom-right of an ellipse's frame
    kGrabPointerTail = 25,
    kGrabFreehandVertex = 26,
    kGrabFreehandEdgeFirst = 27, // 27..30: an edge of a free-hand region
    kGrabFreehandEdgeLast = 30,
    kGrabSpinePoint = 31,
    kGrabTextPoint = 32,
    kGrabCobbCentreA = 33,
    kGrabCobbCentreB = 34,
    kGrabCobbEndA1 = 35,
    kGrabCobbEndB1 = 36,
    kGrabCobbEndA2 = 37,
    kGrabCobbEndB2 = 38,
};

// Results of EndDrag.
enum : int { kKeepAnnotation = 0, kOutOfImage = 1, kEmptyAnnotation = 2, kRemoveAnnotation = 3 };

// Whether Ctrl is down now.
bool ControlKeyHeld();

// A number of a record: decimal, cut to a range in which point arithmetic cannot overflow.
int ReadCoordinate(const char* text);
// Reads count numbers of a record's values; returns the position of the token after them on
// the record's line (the value text), null when any is missing.
const char* ReadRecordNumbers(const char* p, int* values, int count);
// The angle in degrees (0 to 180) between two image vectors, the x parts scaled by sx and the
// y parts by sy when both are non-zero.
double AngleBetween(POINT a, POINT b, double sx, double sy);

class CAnnotation
{
public:
    CAnnotation();
    virtual ~CAnnotation();
    CAnnotation(const CAnnotation&) = delete;
    CAnnotation& operator=(const CAnnotation&) = delete;

    virtual void Draw(QPainter* dc, double scale) = 0;
    virtual POINT GetIndexLabelPos() const;
    virtual void SetIndexLabelPos(int x, int y);
    virtual POINT GetValueLabelPos() const;
    virtual void SetValueLabelPos(int x, int y);
    virtual void UpdateMeasurement() { }
    // Everything the annotation paints, labels included, in display pixels.
    virtual void GetBounds(RECT& rect, CImageTile* tile) = 0;
    virtual void BeginDrag(int mode);
    virtual int HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating) = 0;
    virtual void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) = 0;
    virtual int EndDrag(CImageTile* tile);
    virtual BOOL IsEmpty() const { return m_value == 0; }
    virtual BOOL HasEditCommand() const { return FALSE; }
    virtual const char* GetEditCommandText() const { return nullptr; }
    virtual const char* GetOptionCommandText() const { return nullptr; }
    virtual void Edit() { }
    virtual void SaveState();
    virtual BOOL RestoreState();
    // One record line: stored form, or with comparisonForm the labels as offsets.
    virtual std::string Format(BOOL comparisonForm) = 0;
    virtual BOOL IsCalibration() const { return FALSE; }
    virtual int GetType() const = 0;
    virtual BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) = 0;
    virtual void GetValueLabelRect(RECT& rect, CImageTile* tile);

    void Init(CAnnotationList* list, int id, int x, int y, COLORREF colour, int orientation);
    double GetPixelSpacingX() const;
    double GetPixelSpacingY() const;
    // The record header up to and with "| ", and its reader: the position after the
    // separator, or null for a malformed header.
    std::string FormatHeader(const char* keyword, BOOL comparisonForm);
    const char* ParseHeader(BOOL extendedForm, const char* text);
    void ApplyParsedLabels(BOOL updateFlag);
    std::string GetText();
    void Select() { m_active = TRUE; }
    void EndMouseAction();
    virtual void MoveByScreenDelta(int dx, int dy, CImageTile* tile, RECT& rect);
    // Tab stepping through the vertices of a kind that has them: true when none is current.
    virtual BOOL StepHandle(int) { return TRUE; }
    void NotifyTile();
    RECT GetImageRect(CImageTile* tile) const;
    void EndEdit();

    // Shared drawing and hit tests.
    COLORREF GetDrawColor() const;
    void DrawIndexLabel(QPainter* dc, COLORREF colour, int x, int y, double scale);
    void DrawValueLabel(QPainter* dc, COLORREF colour, int x, int y, double scale);
    RECT GetIndexLabelRect(CImageTile* tile) const;
    void AddLabelBounds(RECT& rect, CImageTile* tile, BOOL withValue);
    int HitLabels(int x, int y, CImageTile* tile, BOOL withValue);
    static BOOL HitHandle(POINT point, POINT handle);
    static BOOL HitSegment(POINT point, POINT a, POINT b);
    static BOOL HitEllipseOutline(POINT point, POINT centre, int a, int b);
    QPen CreateShadowPen(double scale) const;
    static void LineToWithShadow(
        QPainter* dc, POINT from, POINT to, const QPen& pen, const QPen& shadow);
    // Many segments of one pen: every shadow first, then every line, in three calls.
    static void LinesWithShadow(
        QPainter* dc, const std::vector<QLine>& lines, const QPen& pen, const QPen& shadow);
    static void DrawHandle(QPainter* dc, int x, int y, const QPen& pen, const QPen* shadow);
    static void PolylineWithShadow(QPainter* dc, const POINT* points, int count, BOOL closed,
        const QPen& pen, const QPen& shadow);
    static void EllipseWithShadow(
        QPainter* dc, const RECT& rect, const QPen& pen, const QPen& shadow);
    // The main pen (drawing colour), the active pen (its active colour) and the shadow pen.
    void MakePens(double scale, QPen& main, QPen& active, QPen& shadow) const;
    // The direction code of an image vector: 0 down, 1 down-right, 2 right ... 7 down-left.
    static int DirectionCode(int dx, int dy);
    POINT ImageToDisplay(POINT p) const;
    POINT ToView(POINT p, CImageTile* tile) const;
    POINT FromView(POINT p, CImageTile* tile) const;

    CAnnotationList* m_pList = nullptr;
    int m_id = 0;
    COLORREF m_color = 0;
    POINT m_anchor {};
    POINT m_savedAnchor {};
    BOOL m_hasSavedState = FALSE;
    BOOL m_selected = FALSE;
    double m_value = 0;
    POINT m_parsedIndexLabelPos {};
    POINT m_parsedValueLabelPos {};
    POINT m_savedIndexLabelPos {};
    POINT m_savedValueLabelPos {};
    int m_orientation = 0;
    POINT m_indexLabelOffset {};
    POINT m_valueLabelOffset {};
    std::string m_text;
    BOOL m_showValue = TRUE;
    BOOL m_showIndex = TRUE;
    double m_pixelSpacingX = 0;
    double m_pixelSpacingY = 0;
    SIZE m_indexBoxSize {};
    SIZE m_valueBoxSize {};
    POINT m_dragOrigin {};
    POINT m_dragMouse {};
    int m_mode = 0;
    BOOL m_active = FALSE;
    BOOL m_creating = FALSE;
    CImageTile* m_pTile = nullptr;

protected:
    // Saves the state and starts a drag: the whole from the anchor, a label from its place;
    // any other mode keeps the origin it has.
    void BeginShapeDrag(int mode);
    // Modes 2 and 3: the index or the value label at its saved place plus delta.
    void DragLabel(int mode, POINT delta);
    // Both labels back at their saved places.
    void RestoreLabels();
    // The repaint rectangle of a drag step (the bounds before and now), and the tile told.
    void EndDragStep(const RECT& before, CImageTile* tile, RECT& rect);
    // After a hit: with startDrag the drag starts at the view point.
    int StartDragOnHit(int mode, int x, int y, CImageTile* tile, BOOL startDrag);
    // The mouse movement in image pixels since the press, the view point kept.
    POINT DragDelta(int x, int y, CImageTile* tile);
    // One step of a drag to the view point x, y: a label moves here, any other mode through
    // `moveParts(delta)`, which says whether the step goes on; one that does not moves nothing
    // and repaints nothing. Then the measurement follows and `rect` gets the repaint.
    void DragParts(int x, int y, CImageTile* tile, int mode, RECT& rect,
        const std::function<bool(POINT delta)>& moveParts);
    // Where a drag of a part (not a label) starts: the saved place of the point it moves.
    virtual POINT SavedDragOrigin(int) const { return m_savedAnchor; }
    // The kinds' reference points of the two labels, relative to the anchor.
    virtual POINT IndexReference() const { return POINT {}; }
    virtual POINT ValueReference() const { return POINT {}; }
};
