/*
 * Owns the marks drawn over one image, reads and writes them as text records, and holds the size,
 * scale, offset and orientation that turn image pixels into display points. Parse walks a text
 * line by line: RecordType tells records from view-state lines, CreateAnnotation makes the object,
 * and the object's own Parse fills it. CreateAnnotation looks for a free number in a list ordered
 * by m_id, so code that may change ids ends with SortById. The last part places the patient
 * direction letters and draws a small lettered cube, whose nearest corner ComputeFigure picks for
 * DrawFigure.
 */
#include "annotations/AnnotationList.h"

#include "annotations/AngleAnnotation.h"
#include "annotations/DrawingRoutines.h"
#include "annotations/EllipseAnnotation.h"
#include "annotations/FreehandAnnotation.h"
#include "annotations/PointerAnnotation.h"
#include "annotations/RulerAnnotation.h"
#include "annotations/SpineLabelAnnotation.h"
#include "annotations/SpineLabelModel.h"
#include "annotations/TextAnnotation.h"
#include "base/Geometry.h"
#include "base/StateText.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// The keywords of the image state text, in the order they are matched.
const char* const kKeywords[33] = { "ID ", "sized ", "rescale ", "pixel ", "param ", "stretch ",
    "clip ", "light ", "setname ", "fignr ", "ruler ", "angle ", "oval ", "houns ", "text ",
    "pointer ", "free ", "calib ", "ruler_x ", "angle_x ", "oval_x ", "houns_x ", "text_x ",
    "pointer_x ", "free_x ", "calib_x ", "midrate", "origviewmark", "roi", "patient_orientation",
    "spinelabel_x ", "cobangle ", "cobangle_x " };
// Types of the record keywords 10..25.
const int kShortTypes[8] = { 2, 3, 6, 5, 9, 8, 7, 12 };

// The blank at the end of most keywords is part of the match, so "ruler " does not catch a
// "ruler_x " line. RecordType and ReadViewStateLine use the returned position as a fixed code, so
// a new keyword belongs at the end of the table.
int KeywordIndex(const char* line)
{
    for (int i = 0; i < 33; ++i)
        if (std::strncmp(line, kKeywords[i], std::strlen(kKeywords[i])) == 0)
            return i;
    return -1;
}

// Types 9 and 10 share the default "text_x ", which RecordType reads back as type 9.
const char* ExtendedKeyword(int type)
{
    switch (type) {
    case 2:
        return "ruler_x ";
    case 3:
        return "angle_x ";
    case 4:
        return "cobangle_x ";
    case 5:
        return "houns_x ";
    case 6:
        return "oval_x ";
    case 7:
        return "free_x ";
    case 8:
        return "pointer_x ";
    case 11:
        return "spinelabel_x ";
    case 12:
        return "calib_x ";
    default:
        return "text_x ";
    }
}

// Numbers of a view-state line, read in turn; a missing one fails the rest.
class CLineNumbers
{
public:
    explicit CLineNumbers(const char* p)
        : m_p(SkipBlanks(p))
    {
    }
    // Fails when the line has no token left, not when the token is no number: strtol turns such a
    // token into 0. On failure v keeps its value.
    bool Int(int& v)
    {
        return Next([&](const char* t) { v = int(std::strtol(t, nullptr, 10)); });
    }
    bool Real(double& v)
    {
        return Next([&](const char* t) { v = ParseCDouble(t); });
    }
    bool Word(std::string& v)
    {
        return Next([&](const char* t) { v = ReadToken(t); });
    }

private:
    // Hands the current token to read and moves to the next one on the same line. The end of the
    // text or of the line clears m_ok for good, so callers can chain reads with && and test the
    // result once.
    template <typename F> bool Next(F read)
    {
        if (!m_ok || !m_p || !*m_p || *m_p == '\r' || *m_p == '\n')
            return m_ok = false;
        read(m_p);
        m_p = SkipToNextTokenOnLine(m_p);
        return true;
    }
    const char* m_p;
    bool m_ok = true;
};

// The cube model: corners 0-7, then the letter strokes; 54-99 are the mirrored letters.
struct CubeModel {
    double p[100][3];
    CubeModel()
    {
        static const double base[54][3] = { { 1, 1, 1 }, { 1, 1, -1 }, { 1, -1, 1 }, { 1, -1, -1 },
            { -1, 1, 1 }, { -1, 1, -1 }, { -1, -1, 1 }, { -1, -1, -1 }, { 1, -0.4, 0.6 },
            { 1, -0.4, -0.6 }, { 1, 0.4, -0.6 }, { -1, 0.4, -0.6 }, { -1, 0.4, 0.6 },
            { -1, -0.2, 0.6 }, { -1, -0.4, 0.4 }, { -1, -0.4, 0 }, { -1, -0.2, -0.2 },
            { -1, 0.4, -0.2 }, { -1, -0.2, -0.2 }, { -1, -0.4, -0.6 }, { -0.4, 0.6, 1 },
            { -0.4, -0.6, 1 }, { 0.4, 0.6, 1 }, { 0.4, -0.6, 1 }, { -0.4, 0, 1 }, { 0.4, 0, 1 },
            { 0.4, -0.6, -1 }, { -0.4, -0.6, -1 }, { -0.4, 0.6, -1 }, { -0.4, 0, -1 },
            { 0.2, 0, -1 }, { -0.4, -1, -0.6 }, { 0, -1, 0.6 }, { 0.4, -1, -0.6 },
            { -0.3, -1, -0.3 }, { 0.3, -1, -0.3 }, { 0.4, 1, -0.6 }, { 0.4, 1, 0.6 },
            { -0.2, 1, 0.6 }, { -0.4, 1, 0.4 }, { -0.4, 1, 0 }, { -0.2, 1, -0.2 }, { 0.4, 1, -0.2 },
            { -0.4, -0.4, -1 }, { -0.2, -0.6, -1 }, { 0.2, -0.6, -1 }, { 0.4, -0.4, -1 },
            { 0.4, -0.2, -1 }, { 0, 0.2, -1 }, { 0, 0.4, -1 }, { 0, 0.55, -1 }, { 0.05, 0.6, -1 },
            { 0, 0.65, -1 }, { -0.05, 0.6, -1 } };
        for (int k = 0; k < 54; ++k)
            for (int i = 0; i < 3; ++i)
                p[k][i] = base[k][i];
        // Letter points sit 46 places before their mirrored twins. Points 8 to 19 lie on the x
        // faces and flip y, the others flip x: point 8 (1, -0.4, 0.6) gives point 54 (1, 0.4,
        // 0.6), and point 20 (-0.4, 0.6, 1) gives point 66 (0.4, 0.6, 1).
        for (int k = 8; k < 54; ++k) {
            for (int i = 0; i < 3; ++i)
                p[k + 46][i] = base[k][i];
            p[k + 46][k <= 19 ? 1 : 0] = -base[k][k <= 19 ? 1 : 0];
        }
    }
};

// The model is built on the first call and shared by ComputeFigure and DrawFigure.
const CubeModel& Cube()
{
    static const CubeModel model;
    return model;
}

// Stroke lists: n < 100 draws to point n, 100 + n moves there, -1 ends.
const int kFaceL[] = { 100, 1, 3, 2, 0, 108, 9, 10, -1 };
const int kFaceR[] = { 104, 5, 7, 6, 4, 111, 12, 13, 14, 15, 16, 17, 119, 18, -1 };
const int kFaceH[] = { 100, 4, 6, 2, 0, 120, 21, 122, 23, 124, 25, -1 };
const int kFaceF[] = { 101, 5, 7, 3, 1, 126, 27, 28, 129, 30, -1 };
const int kFaceP[] = { 100, 1, 5, 4, 0, 136, 37, 38, 39, 40, 41, 42, -1 };
const int kFaceA[] = { 102, 3, 7, 6, 2, 131, 32, 33, 134, 35, -1 };
const int kUndetermined[]
    = { 101, 5, 7, 3, 1, 143, 44, 45, 46, 47, 48, 49, 150, 51, 52, 53, 50, -1 };

// Tolerance for squared lengths in ComputeFigure, both for "zero" and for "longer than 1".
constexpr double kEpsilon = 1.1920929e-7;

double Dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The index of the component with the greatest magnitude. On a tie the lower index wins, and a
// zero vector gives 0.
int LargestAxis(const double v[3])
{
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs(v[i]) > std::abs(v[best]))
            best = i;
    return best;
}

// Halves go down: the floor unless the fraction exceeds 0.5.
int RoundHalfDown(double v)
{
    // 2.5 gives 2 and 2.6 gives 3; for negatives -1.5 gives -2, because the floor is taken first.
    const double f = std::floor(v);
    return int(v - f > 0.5 ? f + 1 : f);
}

// The part of a rectangle inside a tile of the given size.
RECT InsideTile(RECT r, int width, int height)
{
    // A rectangle wholly outside the tile comes back with its edges crossed: 700 to 900 in a tile
    // 512 wide gives left 700 and right 512.
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, width);
    r.bottom = std::min<LONG>(r.bottom, height);
    return r;
}

} // namespace

CAnnotationList::CAnnotationList() = default;

CAnnotationList::~CAnnotationList()
{
    // The list owns its annotations; pointers handed out by GetAt, SelectAt or CreateAnnotation
    // end with it.
    for (CAnnotation* a : m_annotations)
        delete a;
}

// ---- Geometry ----

void CAnnotationList::SetDisplaySize(int width, int height)
{
    m_displayWidth = width;
    m_displayHeight = height;
    // Odd orientation codes swap the axes, so the image width is measured against the display
    // height. An image of 400 by 200 shown with code 1 in 100 by 100 gets m_scaleX 100/400 = 0.25
    // and m_scaleY 100/200 = 0.5. The scales belong to the image axes, not to the screen axes.
    const bool odd = m_orientation & 1;
    m_scaleX = double(odd ? height : width) / m_imageWidth;
    m_scaleY = double(odd ? width : height) / m_imageHeight;
}

void CAnnotationList::SetScale(double scaleX, double scaleY)
{
    // Refuses a zero or negative scale and leaves scales and display size as they were.
    if (scaleX <= 0 || scaleY <= 0)
        return;
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    const bool odd = m_orientation & 1;
    m_displayWidth = int(odd ? scaleY * m_imageHeight : scaleX * m_imageWidth);
    m_displayHeight = int(odd ? scaleX * m_imageWidth : scaleY * m_imageHeight);
}

void CAnnotationList::SetOrientation(
    int code, double scaleX, double scaleY, int offsetX, int offsetY)
{
    // The code must be set before SetScale, which derives the display width and height from it.
    // The code and the offsets are taken even when SetScale refuses the scales.
    m_orientation = code;
    SetScale(scaleX, scaleY);
    m_offsetX = offsetX;
    m_offsetY = offsetY;
}

// Turns or mirrors the point in unscaled image pixels first, then scales, then adds the offset.
// With a 400 by 200 image, code 1, scales 0.25 and 0.5 and no offset, (40, 20) turns into (180,
// 40) and lands on (90, 10). OrientOffset and the table in PlaceLetters follow the same eight
// turns and must change together with this switch.
POINT CAnnotationList::ImageToDisplay(int x, int y) const
{
    const int w = m_imageWidth;
    const int h = m_imageHeight;
    POINT o { x, y };
    switch (m_orientation) {
    case 1:
        o = POINT { h - y, x };
        break;
    case 2:
        o = POINT { w - x, h - y };
        break;
    case 3:
        o = POINT { y, w - x };
        break;
    case 4:
        o = POINT { w - x, y };
        break;
    case 5:
        o = POINT { h - y, w - x };
        break;
    case 6:
        o = POINT { x, h - y };
        break;
    case 7:
        o = POINT { y, x };
        break;
    default:
        break;
    }
    // After an odd turn o.x comes from the image's y, so it takes the y scale, and o.y takes the x
    // scale.
    const bool odd = m_orientation & 1;
    return POINT { int(o.x * (odd ? m_scaleY : m_scaleX)) + m_offsetX,
        int(o.y * (odd ? m_scaleX : m_scaleY)) + m_offsetY };
}

// The inverse of ImageToDisplay, undone in reverse order: offset, scale, then turn. Display (90,
// 10) from the example there becomes (180, 40), then (40, 20). Both ways cut fractions toward
// zero, so a round trip can be off by a pixel.
POINT CAnnotationList::DisplayToImage(int x, int y) const
{
    // Guards the division; with a scale this small neither the offset nor the scale is undone and
    // the point goes straight to the turn.
    if (m_scaleX > 0.0001 && m_scaleY > 0.0001) {
        const bool odd = m_orientation & 1;
        x = int((x - m_offsetX) / (odd ? m_scaleY : m_scaleX));
        y = int((y - m_offsetY) / (odd ? m_scaleX : m_scaleY));
    }
    const int w = m_imageWidth;
    const int h = m_imageHeight;
    switch (m_orientation) {
    case 1:
        return POINT { y, h - x };
    case 2:
        return POINT { w - x, h - y };
    case 3:
        return POINT { w - y, x };
    case 4:
        return POINT { w - x, y };
    case 5:
        return POINT { w - y, h - x };
    case 6:
        return POINT { x, h - y };
    case 7:
        return POINT { y, x };
    default:
        return POINT { x, y };
    }
}

void CAnnotationList::AttachTile(CImageTile* tile, int width, int height, int)
{
    m_pTile = tile;
    // A size that is not positive keeps the known image size, since the scale formulas divide by
    // it. Likewise the pixel spacing stays as it was when the tile has no image.
    if (width > 0 && height > 0) {
        m_imageWidth = width;
        m_imageHeight = height;
    }
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    if (image) {
        m_pixelSpacingX = image->GetPixelSpacingX();
        m_pixelSpacingY = image->GetPixelSpacingY();
    }
}

// ---- Factory and queries ----

CAnnotation* CAnnotationList::NewOfType(int type) const
{
    // The caller owns the new object, and an unknown type gives null. A type added here also needs
    // a case in CreateAnnotation, whose default branch casts to a ruler.
    switch (type) {
    case kRulerAnnotation:
        return new CRulerAnnotation;
    case kAngleAnnotation:
        return new CAngleAnnotation;
    case kCobbAngleAnnotation:
        return new CCobbAngleAnnotation;
    case kHounsfieldAnnotation:
        return new CHounsfieldAnnotation;
    case kOvalAnnotation:
        return new COvalAnnotation;
    case kFreehandAnnotation:
        return new CFreehandAnnotation;
    case kPointerAnnotation:
        return new CPointerAnnotation;
    case kTextAnnotation:
        return new CTextAnnotation;
    case kNumberAnnotation:
        return new CNumberAnnotation;
    case kSpineLabelAnnotation:
        return new CSpineLabelAnnotation;
    case kCalibrationAnnotation:
        return new CCalibrationAnnotation;
    default:
        return nullptr;
    }
}

CAnnotation* CAnnotationList::CreateAnnotation(
    int type, int x, int y, COLORREF colour, int imageWidth, int imageHeight, int orientation)
{
    // A zero width or height keeps the size already known, but the orientation given always
    // replaces the list's own.
    if (imageWidth && imageHeight) {
        m_imageWidth = imageWidth;
        m_imageHeight = imageHeight;
    }
    m_orientation = orientation;
    CAnnotation* a = NewOfType(type);
    if (!a)
        return nullptr;
    // Finds the first gap in the ids and the place that keeps the list ordered. Ids 1, 2, 4 give
    // number 3, put in before 4. Duplicates push the number further: 1, 1, 2 gives 4, still unused
    // because each id passed is below the final number.
    int number = 1;
    auto place = m_annotations.begin();
    for (; place != m_annotations.end() && (*place)->m_id <= number; ++place)
        ++number;
    a->Init(this, number, x, y, colour, orientation);
    // Spacing and tile are copied in before the switch, whose cases call UpdateMeasurement.
    a->m_pixelSpacingX = m_pixelSpacingX;
    a->m_pixelSpacingY = m_pixelSpacingY;
    a->m_pTile = m_pTile;
    // An offset from x, y, not a position; the pointer case replaces it, and it is added to the
    // point once the switch is done.
    POINT label = TransformOffset(-10, -10, orientation);
    switch (type) {
    case kAngleAnnotation: {
        auto* angle = static_cast<CAngleAnnotation*>(a);
        const POINT arm = TransformOffset(40, 0, orientation);
        angle->m_arm1End = POINT { x + arm.x, y + arm.y };
        angle->UpdateMeasurement();
        // The second arm starts with no length at x, y, while the first is 40 pixels long in a
        // direction that depends on the orientation.
        angle->m_arm2End = POINT { x, y };
        angle->UpdateMeasurement();
        break;
    }
    case kCobbAngleAnnotation: {
        auto* cobb = static_cast<CCobbAngleAnnotation*>(a);
        // Both lines begin with an end 50 image pixels to the left: for a point at (200, 80) that
        // end is (150, 80).
        cobb->m_lineBCentre = POINT { x, y };
        cobb->UpdateMeasurement();
        cobb->SetLineAEnd(x - 50, y);
        cobb->SetLineBEnd(x - 50, y);
        break;
    }
    case kHounsfieldAnnotation:
    case kOvalAnnotation: {
        auto* ellipse = static_cast<CEllipseAnnotation*>(a);
        ellipse->m_halfAxes = SIZE {};
        ellipse->UpdateMeasurement();
        break;
    }
    case kFreehandAnnotation:
        static_cast<CFreehandAnnotation*>(a)->m_bounds = RECT { x, y, x, y };
        break;
    case kPointerAnnotation: {
        auto* pointer = static_cast<CPointerAnnotation*>(a);
        // The tail lies up and to the left of the tip on screen.
        const int o = orientation;
        // These are the image directions of DirectionCode, chosen so that the tail looks the same
        // on screen. Without a turn it is 5, up-left; after a half turn (code 2) screen up-left is
        // image down-right, which is 1.
        pointer->m_direction = o == 2 || o == 5 ? 1
            : o == 3 || o == 4                  ? 3
            : o == 1 || o == 6                  ? 7
                                                : 5;
        pointer->UpdateMeasurement();
        // The size grows with the shorter image side and stops at 7: a 512 by 512 image gives 2, a
        // side of 2000 would give 10 and is cut to 7.
        pointer->m_size = std::min(std::min(m_imageWidth, m_imageHeight) / 200, 7);
        pointer->UpdateMeasurement();
        label = pointer->GetIndexLabelPos();
        label = TransformOffset(label.x - x, label.y - y, orientation);
        break;
    }
    case kNumberAnnotation: {
        CDcvImage* image = m_pTile ? m_pTile->GetImage() : nullptr;
        CDcvStudy* study = image ? image->GetStudy() : nullptr;
        CReport* report = study ? study->GetReport() : nullptr;
        // Without a tile, image, study or report a null report is passed, which Next accepts.
        static_cast<CNumberAnnotation*>(a)->SetNumber(CSharedFigureNumber::Next(report));
        break;
    }
    case kTextAnnotation:
        break;
    case kSpineLabelAnnotation: {
        auto* spine = static_cast<CSpineLabelAnnotation*>(a);
        spine->m_textPoint = spine->m_savedTextPoint = spine->m_anchor;
        spine->m_showIndex = FALSE;
        break;
    }
    // Reached by the ruler and the calibration ruler, the two types that have no case of their
    // own. Both start with no length, the end on the first point.
    default: {
        auto* ruler = static_cast<CRulerAnnotation*>(a);
        ruler->m_endPoint = POINT { x, y };
        ruler->m_tickMarks = ViewerSettings().ShowTickMarks() ? TRUE : FALSE;
        ruler->UpdateMeasurement();
        break;
    }
    }
    a->SetIndexLabelPos(x + label.x, y + label.y);
    // The list takes ownership here; inserting at the place found above keeps it ordered by id.
    m_annotations.insert(place, a);
    return a;
}

CAnnotation* CAnnotationList::CreateAnnotation(int type, int x, int y)
{
    const COLORREF colour
        = ViewerSettings().Colour(type == kCalibrationAnnotation ? kCalibPenCol : kAnnotPenCol);
    return CreateAnnotation(type, x, y, colour, m_imageWidth, m_imageHeight, m_orientation);
}

BOOL CAnnotationList::HasAnnotations(BOOL calibration) const
{
    // Calibration rulers and the other marks are two separate groups: a call asks about one or the
    // other, never both.
    for (const CAnnotation* a : m_annotations)
        if ((a->GetType() == kCalibrationAnnotation) == (calibration != FALSE))
            return TRUE;
    return FALSE;
}

CAnnotation* CAnnotationList::GetAt(int index) const
{
    // Any index outside the list gives null, so the methods that take an index can pass on the -1
    // of IndexOf without a check of their own.
    return index >= 0 && index < GetCount() ? m_annotations[index] : nullptr;
}

int CAnnotationList::IndexOf(const CAnnotation* annotation) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_annotations[i] == annotation)
            return i;
    return -1;
}

int CAnnotationList::GetTypeAt(int index) const
{
    const CAnnotation* a = GetAt(index);
    return a ? a->GetType() : -1;
}

CAnnotation* CAnnotationList::SelectAt(int index)
{
    // Selection is single, so every flag is cleared first. An index outside the list therefore
    // deselects everything and returns null.
    for (CAnnotation* a : m_annotations)
        a->m_selected = FALSE;
    CAnnotation* a = GetAt(index);
    if (a)
        a->m_selected = TRUE;
    return a;
}

// ---- Changes by index ----

void CAnnotationList::RemoveAt(int index)
{
    if (CAnnotation* a = GetAt(index)) {
        // The pointer leaves the vector before the object is deleted, so the list does not hold a
        // dead pointer while the destructor runs.
        m_annotations.erase(m_annotations.begin() + index);
        delete a;
    }
}

void CAnnotationList::SetColorAt(int index, COLORREF colour)
{
    CAnnotation* a = GetAt(index);
    if (!a)
        return;
    a->m_color = colour;
    // Every copy of a spine label takes the colour.
    if (auto* spine = dynamic_cast<CSpineLabelAnnotation*>(a))
        if (CSpineLabelModel* model = LinkedSpineLabelModel(spine))
            model->UpdateLabel(nullptr, spine);
}

void CAnnotationList::ToggleShowIndexAt(int index)
{
    if (CAnnotation* a = GetAt(index))
        a->m_showIndex = !a->m_showIndex;
}

void CAnnotationList::ToggleShowValueAt(int index)
{
    if (CAnnotation* a = GetAt(index))
        a->m_showValue = !a->m_showValue;
}

void CAnnotationList::ToggleTickMarksAt(int index)
{
    if (auto* ruler = dynamic_cast<CRulerAnnotation*>(GetAt(index)))
        ruler->m_tickMarks = !ruler->m_tickMarks;
}

void CAnnotationList::ParseRecordAt(int index, const std::string& record)
{
    CAnnotation* a = GetAt(index);
    if (!a)
        return;
    // The record must carry the extended keyword of the annotation's present type, since Parse
    // fills the existing object and cannot change its kind. Any other record is ignored.
    const char* keyword = ExtendedKeyword(a->GetType());
    if (record.compare(0, std::strlen(keyword), keyword) != 0)
        return;
    a->Parse(TRUE, record.c_str() + std::strlen(keyword), TRUE);
    // The record may bring another id, and CreateAnnotation relies on id order.
    SortById();
}

BOOL CAnnotationList::UpdateMeasurements()
{
    BOOL any = FALSE;
    for (CAnnotation* a : m_annotations) {
        const int t = a->GetType();
        // Ruler, angle, Cobb angle, oval and free-hand. The result says whether at least one of
        // these was found, not whether a value changed.
        if (t == 2 || t == 3 || t == 4 || t == 6 || t == 7) {
            a->UpdateMeasurement();
            any = TRUE;
        }
    }
    return any;
}

void CAnnotationList::Remove(CAnnotation* annotation)
{
    // An annotation that is not in this list gives index -1, and nothing happens.
    RemoveAt(IndexOf(annotation));
}

void CAnnotationList::RemoveAll(BOOL calibration)
{
    if (!calibration) {
        // A linked spine label goes with all its copies in the other views.
        std::vector<CSpineLabelAnnotation*> linked;
        // Linked labels are gathered first because removing one through its model can change
        // m_annotations, which would break a loop running over it.
        for (CAnnotation* a : m_annotations)
            if (auto* spine = dynamic_cast<CSpineLabelAnnotation*>(a);
                spine && LinkedSpineLabelModel(spine))
                linked.push_back(spine);
        // An earlier RemoveAnnotation may already have deleted a later entry. IndexOf compares
        // pointers without following them, so a dead entry is dropped before it is used.
        for (CSpineLabelAnnotation* spine : linked)
            if (IndexOf(spine) >= 0)
                if (CSpineLabelModel* model = LinkedSpineLabelModel(spine))
                    model->RemoveAnnotation(spine);
    }
    // Runs from the end so that a removal does not shift the entries still to be visited.
    for (int i = GetCount() - 1; i >= 0; --i)
        if ((m_annotations[i]->GetType() == kCalibrationAnnotation) == (calibration != FALSE))
            RemoveAt(i);
}

int CAnnotationList::RemoveLinkedSpineLabels()
{
    int removed = 0;
    // Takes out the spine labels whose m_unlinked is set, as Parse sets it on those it reads, and
    // returns how many went. It works from the end for the same reason as RemoveAll.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (auto* spine = dynamic_cast<CSpineLabelAnnotation*>(m_annotations[i]);
            spine && spine->m_unlinked) {
            RemoveAt(i);
            ++removed;
        }
    return removed;
}

// ---- Drawing ----

void CAnnotationList::DrawAnnotations(QPainter* dc, double scale)
{
    CLabelFontPass pass;
    // Draws in list order, so a higher id paints over a lower one. Calibration rulers are left to
    // DrawCalibrationRulers, which lets a caller show either group alone.
    for (CAnnotation* a : m_annotations)
        if (a->GetType() != kCalibrationAnnotation)
            a->Draw(dc, scale);
}

void CAnnotationList::DrawCalibrationRulers(QPainter* dc, double scale)
{
    CLabelFontPass pass;
    for (CAnnotation* a : m_annotations)
        if (a->GetType() == kCalibrationAnnotation)
            a->Draw(dc, scale);
}

// ---- Records ----

std::string CAnnotationList::FormatAll(BOOL comparisonForm) const
{
    // Calibration rulers are included. Nothing is put between the records, so each Format must end
    // its own line.
    std::string text;
    for (CAnnotation* a : m_annotations)
        text += a->Format(comparisonForm);
    return text;
}

int CAnnotationList::RecordType(const char* line, BOOL& extended, const char*& rest)
{
    // Maps a keyword position to a type code; 0 means the line is no record, and then extended and
    // rest are left untouched. "oval_x " is at position 20, so kShortTypes[2] gives 6 in the
    // extended form, and rest points just past the keyword.
    const int k = KeywordIndex(line);
    int type = 0;
    if (k >= 10 && k <= 17) {
        type = kShortTypes[k - 10];
        extended = FALSE;
    } else if (k >= 18 && k <= 25) {
        type = kShortTypes[k - 18];
        extended = TRUE;
    } else if (k == 30) {
        type = kSpineLabelAnnotation;
        extended = TRUE;
    } else if (k == 32) {
        type = kCobbAngleAnnotation;
        extended = TRUE;
    }
    if (type)
        rest = line + std::strlen(kKeywords[k]);
    return type;
}

void CAnnotationList::ReadViewStateLine(const char* line, int imageWidth, int imageHeight)
{
    const int k = KeywordIndex(line);
    if (k < 0)
        return;
    CLineNumbers r(line + std::strlen(kKeywords[k]));
    switch (k) {
    case 1: {
        // Reads into locals first, so a line with a number missing changes nothing.
        int w = 0, h = 0, zoom = 0, code = 0;
        if (!(r.Int(w) && r.Int(h) && r.Int(zoom) && r.Int(code)))
            return;
        m_displayWidth = w;
        m_displayHeight = h;
        m_zoomMode = StoredCodeToZoomMode(zoom);
        m_orientation = code;
        if (imageWidth && imageHeight) {
            m_imageWidth = imageWidth;
            m_imageHeight = imageHeight;
        }
        // The same rule as in SetDisplaySize. The image size has to be settled before this, since
        // both scales divide by it.
        const bool even = !(code & 1);
        m_scaleX = double(even ? w : h) / m_imageWidth;
        m_scaleY = double(even ? h : w) / m_imageHeight;
        m_sizedRead = TRUE;
        break;
    }
    case 2:
        // The numbers go straight into the members, so those before a missing one have already
        // changed; the flag tells whether the line was complete.
        m_rescaleRead
            = r.Real(m_rescaleIntercept) && r.Real(m_rescaleSlope) && r.Int(m_rescaleType);
        break;
    case 3:
        m_pixelRead = r.Real(m_pixelSpacingX) && r.Real(m_pixelSpacingY);
        break;
    case 4:
    case 6: {
        // "param " and "clip " lines differ in the leading stretch mode; a "clip " line has none
        // and keeps the current one.
        int stretch = m_stretchMode;
        double sx = 0;
        int ox = 0, oy = 0, w = 0, h = 0;
        if (k == 4 && !r.Int(stretch))
            return;
        if (!(r.Real(sx) && r.Int(ox) && r.Int(oy) && r.Int(w) && r.Int(h)))
            return;
        double sy = sx;
        // The y scale is optional and comes last. "0.5 10 20 400 300" uses 0.5 for both axes, and
        // a further 0.25 would set the y scale alone. The result is not tested, because a failed
        // read leaves sy equal to sx.
        r.Real(sy);
        m_stretchMode = stretch;
        m_scaleX = sx;
        m_scaleY = sy;
        m_offsetX = ox;
        m_offsetY = oy;
        m_stateWidth = w;
        m_stateHeight = h;
        (k == 4 ? m_paramRead : m_clipRead) = TRUE;
        break;
    }
    case 5:
        m_stretchRead = r.Int(m_stretchMode);
        break;
    case 7: {
        int invert = 0, grey = 0;
        if (r.Int(m_window) && r.Int(m_level) && r.Int(invert) && r.Int(grey)) {
            m_invert = invert ? TRUE : FALSE;
            m_greyscale = grey ? TRUE : FALSE;
            m_lightRead = TRUE;
        }
        break;
    }
    case 8:
        // Starts again from the line itself, because r hands out single tokens and a name may hold
        // blanks.
        m_presetName = ReadLineText(SkipBlanks(line + std::strlen(kKeywords[k])));
        m_setnameRead = TRUE;
        break;
    case 28: {
        std::string flag;
        int v[4] = {};
        // An incomplete line clears m_roiRead but keeps the rectangle and the shown flag from
        // before.
        m_roiRead = r.Word(flag) && r.Int(v[0]) && r.Int(v[1]) && r.Int(v[2]) && r.Int(v[3]);
        if (m_roiRead) {
            m_roiShown = flag[0] == 'y';
            std::copy(v, v + 4, m_roiRect);
        }
        break;
    }
    case 29: {
        int colour = 0;
        std::string row, column;
        if (r.Int(colour) && r.Word(row) && r.Word(column)) {
            // Despite its name this member is a colour: DrawFigure uses it for the pen of the
            // cube. The line replaces the letters alone; the cosines and the cube's corner stay as
            // SetPatientOrientation left them.
            m_patientOrientation = colour;
            // The record holds three letters each; longer strings are cut.
            m_patientRow = UrlDecode(row).substr(0, 3);
            m_patientColumn = UrlDecode(column).substr(0, 3);
            std::snprintf(m_orientationRecord.row, 4, "%s", m_patientRow.c_str());
            std::snprintf(m_orientationRecord.column, 4, "%s", m_patientColumn.c_str());
        }
        break;
    }
    default:
        break;
    }
}

BOOL CAnnotationList::Parse(const char* text, int imageWidth, int imageHeight, BOOL apply)
{
    // Comment lines are skipped before the first line and after each step, so line always stands
    // on content or at the end.
    for (const char* line = SkipCommentLines(text); line && *line;
         line = SkipCommentLines(SkipToNextLine(line))) {
        BOOL extended = FALSE;
        const char* rest = nullptr;
        const int type = RecordType(line, extended, rest);
        if (!type) {
            ReadViewStateLine(line, imageWidth, imageHeight);
            continue;
        }
        // Records ahead of the "sized " and "light " lines are skipped, as the new object is built
        // with the image size and orientation known at that moment. The two flags are not reset
        // here, so lines read by an earlier call still count.
        if (!m_sizedRead || !m_lightRead)
            continue;
        // Position and colour are placeholders until the record is parsed into the object.
        CAnnotation* a
            = CreateAnnotation(type, 0, 0, 0, m_imageWidth, m_imageHeight, m_orientation);
        if (a && !a->Parse(extended, rest, apply)) {
            // Deletes the half-filled object, so one bad record costs that record and not the rest
            // of the text.
            Remove(a);
            continue;
        }
        // Marks the label as read from text; RemoveLinkedSpineLabels later picks out labels by
        // this mark.
        if (auto* spine = dynamic_cast<CSpineLabelAnnotation*>(a))
            spine->m_unlinked = 1;
        // A new record goes in at the first free number; move it last so that records that
        // share an id keep the order they were read in and a text written back reads the same.
        if (a) {
            auto at = std::find(m_annotations.begin(), m_annotations.end(), a);
            std::rotate(at, at + 1, m_annotations.end());
        }
    }
    // The moves above leave the list in reading order; this brings back the id order once, after
    // the last record.
    SortById();
    return m_sizedRead && m_lightRead ? TRUE : FALSE;
}

std::string CAnnotationList::ConvertRecords(const std::string& text)
{
    std::string out;
    for (const char* line = SkipCommentLines(text.c_str()); line && *line;
         line = SkipCommentLines(SkipToNextLine(line))) {
        BOOL extended = FALSE;
        const char* rest = nullptr;
        const int type = RecordType(line, extended, rest);
        // Each record is built as a temporary member of this list, written out with labels as
        // offsets and removed at once, so the list ends as it began. Unlike Parse, this does not
        // wait for the view-state lines, and it drops them from the result.
        CAnnotation* a = type
            ? CreateAnnotation(type, 0, 0, 0, m_imageWidth, m_imageHeight, m_orientation)
            : nullptr;
        if (!a)
            continue;
        if (a->Parse(extended, rest, FALSE))
            out += a->Format(TRUE);
        Remove(a);
    }
    return out;
}

void CAnnotationList::SortById()
{
    // The sort must be stable: annotations with equal ids keep their order, on which the reading
    // order kept by Parse depends.
    std::stable_sort(m_annotations.begin(), m_annotations.end(),
        [](const CAnnotation* a, const CAnnotation* b) { return a->m_id < b->m_id; });
}

// ---- Patient orientation ----

void CAnnotationList::SetPatientOrientation(const CPatientOrientation& orientation)
{
    m_orientationRecord = orientation;
    // Letters that came with the orientation win; they are worked out from the cosines only when
    // the first character is empty. The buffers hold three letters and the closing zero.
    if (!m_orientationRecord.row[0])
        std::snprintf(m_orientationRecord.row, 4, "%s",
            DirectionToLetters(m_orientationRecord.rowCosines).c_str());
    if (!m_orientationRecord.column[0])
        std::snprintf(m_orientationRecord.column, 4, "%s",
            DirectionToLetters(m_orientationRecord.columnCosines).c_str());
    const char r = m_orientationRecord.row[0];
    const char c = m_orientationRecord.column[0];
    // An empty or "?" first letter in either direction is enough to show the undetermined figure,
    // even when the cosines are usable.
    const BOOL undetermined = !r || r == '?' || !c || c == '?';
    ComputeFigure(undetermined, m_orientationRecord.rowCosines, m_orientationRecord.columnCosines);
}

void CAnnotationList::ComputeFigure(BOOL undetermined, const double rowIn[3], const double colIn[3])
{
    m_figureNumber = -1;
    double row[3] = { rowIn[0], rowIn[1], rowIn[2] };
    double col[3] = { colIn[0], colIn[1], colIn[2] };
    // It takes two zero vectors to make the orientation undetermined here; a single one goes on to
    // the corner search.
    if (Dot(row, row) <= kEpsilon && Dot(col, col) <= kEpsilon)
        undetermined = TRUE;
    if (undetermined) {
        // Fixed axes show the cube face on, so that the undetermined figure is a plain square with
        // its sign.
        const double r[3] = { 1, 0, 0 }, c[3] = { 0, 1, 0 };
        std::copy(r, r + 3, row);
        std::copy(c, c + 3, col);
    } else {
        for (double* v : { row, col }) {
            const double l2 = Dot(v, v);
            // Vectors longer than 1 are brought to length 1, so (2, 0, 0) becomes (1, 0, 0);
            // shorter ones are kept as they are.
            if (l2 - 1 > kEpsilon) {
                const double l = std::sqrt(l2);
                for (int i = 0; i < 3; ++i)
                    v[i] /= l;
            }
        }
    }
    std::copy(row, row + 3, m_cubeRow);
    std::copy(col, col + 3, m_cubeColumn);
    if (undetermined) {
        // 8 is one past the corner numbers 0 to 7 and selects the undetermined strokes in
        // DrawFigure.
        m_figureNumber = 8;
        return;
    }
    // The corner nearest the viewer: the least depth along the plane's normal.
    const double n[3] = { row[1] * col[2] - row[2] * col[1], row[2] * col[0] - row[0] * col[2],
        row[0] * col[1] - row[1] * col[0] };
    int best = 0;
    // The strict comparison keeps the lowest number on a tie. Row (1, 0, 0) and column (0, 1, 0)
    // give the normal (0, 0, 1); corners 1, 3, 5 and 7 are equally near and 1 wins, which shows
    // the faces F, P and L.
    for (int k = 1; k < 8; ++k)
        if (12 * Dot(n, Cube().p[k]) < 12 * Dot(n, Cube().p[best]))
            best = k;
    m_figureNumber = best;
}

// Classifies the plane by the main axis of each direction, z running from foot to head. Neither
// along z gives 2 (axial); one along z gives 1 when the other runs along y (sagittal) and 0 when
// it runs along x (coronal). Row (0, 1, 0) with column (0, 0, -1) gives 1.
int CAnnotationList::GetPlaneKind() const
{
    const int r = LargestAxis(m_orientationRecord.rowCosines);
    const int c = LargestAxis(m_orientationRecord.columnCosines);
    if (r != 2 && c != 2)
        return 2;
    if (r == 1 || c == 1)
        return 1;
    return 0;
}

// The turns of ImageToDisplay for a vector instead of a point: no image size, scale or offset.
// With code 1, (12, 12) becomes (-12, 12).
POINT CAnnotationList::OrientOffset(int x, int y) const
{
    switch (m_orientation) {
    case 1:
        return POINT { -y, x };
    case 2:
        return POINT { -x, -y };
    case 3:
        return POINT { y, -x };
    case 4:
        return POINT { -x, y };
    case 5:
        return POINT { -y, -x };
    case 6:
        return POINT { x, -y };
    case 7:
        return POINT { y, x };
    default:
        return POINT { x, y };
    }
}

std::vector<CAnnotationList::LetterPlacement> CAnnotationList::PlaceOrientationLetters(
    const RECT& visible, int tileWidth, int tileHeight, double scale) const
{
    return PlaceLetters(m_orientationRecord.row, m_orientationRecord.column, m_orientation, visible,
        tileWidth, tileHeight, scale);
}

std::vector<CAnnotationList::LetterPlacement> CAnnotationList::PlaceLetters(const std::string& row,
    const std::string& column, int orientation, const RECT& visible, int tileWidth, int tileHeight,
    double scale)
{
    // Four texts in fixed order: the row direction, its opposite, the column direction, its
    // opposite. The rows of kPlaces use the same order.
    std::string texts[4] = { row, row, column, column };
    MirrorLetters(texts[1]);
    MirrorLetters(texts[3]);
    const int h = int(std::floor(scale * 10 + 0.5));
    const int cx = (visible.left + visible.right) / 2;
    const int cy = (visible.top + visible.bottom) / 2;
    enum { kRight, kLeft, kBottom, kTop };
    // Letters stand h inside the visible edges but never closer than h to the centre, so they do
    // not run together on a narrow image. With h 10, a range of 0 to 512 puts the right one at
    // 502; for 250 to 260 the centre is 255 and it moves out to 265.
    const POINT points[4] = { { std::max<int>(visible.right - h, cx + h), cy },
        { std::min<int>(visible.left + h, cx - h), cy },
        { cx, std::max<int>(visible.bottom - h, cy + h) },
        { cx, std::min<int>(visible.top + h, cy - h) } };
    // One row per orientation code, giving the screen edge for each of the four texts. With code 1
    // the image's x runs down the screen and its y to the left, so the row text goes to the bottom
    // and the column text to the left.
    static const int kPlaces[8][4]
        = { { kRight, kLeft, kBottom, kTop }, { kBottom, kTop, kLeft, kRight },
              { kLeft, kRight, kTop, kBottom }, { kTop, kBottom, kRight, kLeft },
              { kLeft, kRight, kBottom, kTop }, { kTop, kBottom, kLeft, kRight },
              { kRight, kLeft, kTop, kBottom }, { kBottom, kTop, kRight, kLeft } };
    const int code = orientation >= 0 && orientation < 8 ? orientation : 0;
    std::vector<LetterPlacement> out;
    // Clamping to the tile comes last, as the spacing from the centre can push a letter beyond the
    // edge.
    for (int i = 0; i < 4; ++i)
        out.push_back(LetterPlacement {
            texts[i], ClampPointToTile(points[kPlaces[code][i]], tileWidth, tileHeight, h) });
    return out;
}

void CAnnotationList::DrawOrientationLabels(
    QPainter* dc, const RECT& imageRect, int tileWidth, int tileHeight, double scale)
{
    const RECT visible = InsideTile(imageRect, tileWidth, tileHeight);
    DrawLetters(dc, PlaceOrientationLetters(visible, tileWidth, tileHeight, scale), scale);
}

void CAnnotationList::DrawLetters(
    QPainter* dc, const std::vector<LetterPlacement>& letters, double scale)
{
    if (!dc)
        return;
    const DWORD colour = ViewerSettings().Colour(kOrientPenCol);
    // Font and pen changes are kept between save and restore, so the caller's painter comes back
    // unchanged.
    dc->save();
    dc->setFont(MakeLabelFont(400, scale));
    for (const LetterPlacement& l : letters)
        DrawShadowedText(dc, l.at.x, l.at.y, QString::fromStdString(l.text), colour);
    dc->restore();
}

std::vector<CAnnotationList::LetterPlacement> PlaceOrientationLabels(
    const double row[3], const double column[3], int x, int y, int width, int height)
{
    // Missing vectors or an empty size give no letters, and DrawLetters then has nothing to paint.
    if (!row || !column || width <= 0 || height <= 0)
        return {};
    // The box of the given size centred on the point, inside (0, 0, width, height).
    const int left = x - width / 2;
    const int top = y - height / 2;
    // The box is cut at the edges, so the letters centre on what is left: width 100 and x 80 give
    // 30 to 130, cut to 100, with the centre at 65.
    const RECT visible = InsideTile(RECT { left, top, left + width, top + height }, width, height);
    return CAnnotationList::PlaceLetters(
        DirectionToLetters(row), DirectionToLetters(column), 0, visible, width, height, 1.0);
}

void DrawOrientationLabels(
    const double row[3], const double column[3], QPainter* dc, int x, int y, int width, int height)
{
    CAnnotationList::DrawLetters(dc, PlaceOrientationLabels(row, column, x, y, width, height), 1.0);
}

void CAnnotationList::DrawFigure(
    QPainter* dc, const RECT& imageRect, int tileWidth, int tileHeight, double scale)
{
    if (!dc || m_figureNumber < 0 || m_figureNumber > 8)
        return;
    const RECT visible = InsideTile(imageRect, tileWidth, tileHeight);
    // The cube's centre goes a little left of the middle and 22 scaled pixels above the lower
    // edge. With perpendicular unit directions a corner reaches at most 12 times the root of 3,
    // about 20.8, so the cube stays inside that distance.
    const POINT anchor
        = ClampPointToTile(POINT { (visible.left + visible.right) / 2 - int(32 * scale),
                               visible.bottom - int(22 * scale) },
            tileWidth, tileHeight, int(22 * scale));
    POINT points[100];
    for (int k = 0; k < 100; ++k) {
        const double* p = Cube().p[k];
        // Projects a model point onto the image plane: its part along the row is x, along the
        // column y, 12 pixels to a unit. Corner 1 (1, 1, -1) with row (1, 0, 0) and column (0, 1,
        // 0) falls at (12, 12) from the anchor at scale 1, before the turn.
        const POINT turned = OrientOffset(RoundHalfDown(12 * Dot(m_cubeRow, p) * scale),
            RoundHalfDown(12 * Dot(m_cubeColumn, p) * scale));
        points[k] = POINT { turned.x + anchor.x, turned.y + anchor.y };
    }
    // Faces meeting at each corner, z face, y face, x face.
    const int* faces[8][3] = { { kFaceH, kFaceP, kFaceL }, { kFaceF, kFaceP, kFaceL },
        { kFaceH, kFaceA, kFaceL }, { kFaceF, kFaceA, kFaceL }, { kFaceH, kFaceP, kFaceR },
        { kFaceF, kFaceP, kFaceR }, { kFaceH, kFaceA, kFaceR }, { kFaceF, kFaceA, kFaceR } };
    // A real corner replaces this with the three faces that meet there. The order of the rows in
    // faces must match the corner numbers of the cube model.
    const int* strokes[3] = { kUndetermined, nullptr, nullptr };
    if (m_figureNumber < 8)
        std::copy(faces[m_figureNumber], faces[m_figureNumber] + 3, strokes);
    // Codes 4 to 7 contain a mirroring, which would make the letters read backwards. Using the
    // mirrored letter points cancels it; corners 0 to 7 need no twin, as an outline looks the same
    // either way.
    const bool mirrored = (m_orientation & 4) != 0;
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setPen(QPen(ToQColor(DWORD(m_patientOrientation)), ScaleLength(1, scale)));
    for (const int* list : strokes) {
        if (!list)
            continue;
        POINT at {};
        // 108 moves to point 8 without drawing, the 9 after it draws a line from there to point 9,
        // and -1 ends the list. The remainder by 100 gives the point in both cases.
        for (const int* s = list; *s >= 0; ++s) {
            int n = *s % 100;
            if (mirrored && n > 7)
                n += 46;
            if (*s >= 100)
                at = points[n];
            else {
                dc->drawLine(at.x, at.y, points[n].x, points[n].y);
                at = points[n];
            }
        }
    }
    dc->restore();
}

int CSharedFigureNumber::Next(CReport* report)
{
    // While s_depth is above 0 the first number fetched is kept and returned to later callers, so
    // annotations made together share one figure number. Otherwise each call fetches its own, and
    // 0 in s_number stands for "none yet".
    if (s_depth > 0 && s_number > 0)
        return s_number;
    // Without a report the number is 1.
    const int number = report ? ViewerReports().NextFigureNumber(report) : 1;
    if (s_depth > 0)
        s_number = number;
    return number;
}
