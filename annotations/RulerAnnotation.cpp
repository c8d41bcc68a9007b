/*
 * Measures, draws, drags and stores straight-line annotations between an anchor and an end point.
 * For the plain ruler, UpdateMeasurement derives value and text from the two points, and drawing,
 * ticks and the empty check in EndDrag rely on that value. The calibration ruler shares the
 * drawing and dragging but takes its value from a dialog that its EndDrag opens while none is set.
 * DrawLine also records how far the caps reach, and GetBounds uses that, so the bounds fit the
 * caps only after a drawing pass, which may run without a painter.
 */
#include "annotations/RulerAnnotation.h"

#include "annotations/AnnotationList.h"
#include "annotations/AnnotationValues.h"
#include "annotations/DrawingRoutines.h"
#include "base/Geometry.h"
#include "base/StateText.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>

POINT CRulerAnnotation::ValueReference() const
{
    return ValueReferenceBesideLine(m_anchor, m_endPoint);
}

// Both spacings must be non-zero for a result in mm; otherwise the length stays in pixels. Offsets
// of 30 and 40 pixels at a spacing of 0.5 become 15 and 20, so the value is 25 mm. Scaling each
// axis before the root keeps the length right when the spacings differ.
void CRulerAnnotation::UpdateMeasurement()
{
    double dx = m_endPoint.x - m_anchor.x;
    double dy = m_endPoint.y - m_anchor.y;
    const double sx = GetPixelSpacingX();
    const double sy = GetPixelSpacingY();
    const char* unit = "pix";
    if (sx != 0 && sy != 0) {
        dx *= sx;
        dy *= sy;
        unit = "mm";
    }
    m_value = std::sqrt(dx * dx + dy * dy);
    m_text = FormatOneDecimal(m_value) + " " + unit;
}

void CRulerAnnotation::Draw(QPainter* dc, double scale)
{
    DrawLine(dc, scale, m_tickMarks);
}

void CRulerAnnotation::DrawLine(QPainter* dc, double scale, BOOL ticks)
{
    const COLORREF colour = GetDrawColor();
    const int width = ScaleLength(1, scale);
    const QPen main(ToQColor(colour), width);
    const QPen active(ToQColor(ActiveColor(colour)), width);
    const QPen shadow = CreateShadowPen(scale);
    const POINT p0 = ImageToDisplay(m_anchor);
    const POINT p1 = ImageToDisplay(m_endPoint);
    const bool whole = m_active && m_mode == kGrabWhole;
    // The line and its caps go out in one batch: a ruler with ticks has hundreds of caps.
    std::vector<QLine> lines { QLine(p0.x, p0.y, p1.x, p1.y) };
    // Caps at right angles to the line: 12 display pixels at scale 1 (ticks 8 and 12).
    const POINT d { p1.x - p0.x, p1.y - p0.y };
    // A ruler of no length would divide by zero below; with a length of 1 the cap vectors simply
    // become zero.
    double len = std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
    if (len == 0)
        len = 1;
    // This is the line's direction turned by a right angle and cut to 8 pixels. For a horizontal
    // line of 100 pixels at scale 1, n is (0, -8), bigH is (0, 6) and bigF is (0, -12), so a long
    // cap runs from 6 below the line to 6 above it.
    const POINT n { int(8.0 * d.y / len), int(-8.0 * d.x / len) };
    const POINT h { ScaleLength(n.x / -2, scale), ScaleLength(n.y / -2, scale) };
    const POINT f { ScaleLength(n.x, scale), ScaleLength(n.y, scale) };
    const POINT bigH { int(1.5 * h.x), int(1.5 * h.y) };
    const POINT bigF { int(1.5 * f.x), int(1.5 * f.y) };
    // Kept for GetBounds, with 3 pixels to spare for pen width and shadow. It is set before
    // anything is painted, so a pass with a null dc updates it too.
    m_capExtent = SIZE { std::abs(bigH.x) + 3, std::abs(bigH.y) + 3 };
    const QPen& linePen = whole ? active : main;
    auto cap = [&](POINT at, POINT offset, POINT run) {
        if (!dc)
            return;
        const POINT a = OffsetPoint(at, offset);
        const POINT b = OffsetPoint(a, run);
        lines.emplace_back(a.x, a.y, b.x, b.y);
    };
    cap(p1, bigH, bigF);
    if (ticks) {
        // The first tick lies at 0 and is long, so it stands in for the start cap. A value of zero
        // or less yields no ticks, so the divisions by m_value are never reached with zero.
        for (const Tick& tick : TickPositions(m_value, len, scale)) {
            const POINT at { p0.x + int(tick.at * d.x / m_value),
                p0.y + int(tick.at * d.y / m_value) };
            cap(at, tick.isLong ? bigH : h, tick.isLong ? bigF : f);
        }
    } else {
        cap(p0, bigH, bigF);
    }
    if (dc) {
        // Pairs with the restore at the end, so the handles and labels are drawn under the same
        // saved state; both calls depend on dc in the same way.
        dc->save();
        dc->setRenderHint(QPainter::Antialiasing, false);
        LinesWithShadow(dc, lines, linePen, shadow);
    }
    if (dc && m_selected) {
        DrawHandle(dc, p0.x, p0.y, m_active && m_mode == kGrabStart ? active : main, &shadow);
        DrawHandle(dc, p1.x, p1.y, m_active && m_mode == kGrabEnd ? active : main, &shadow);
    }
    const POINT index = ImageToDisplay(GetIndexLabelPos());
    const POINT value = ImageToDisplay(GetValueLabelPos());
    DrawIndexLabel(dc, colour, index.x, index.y, scale);
    DrawValueLabel(dc, colour, value.x, value.y, scale);
    if (dc)
        dc->restore();
}

// Takes the measured length of l display pixels and rounds it up to a round spacing. For a value
// of 100 over 500 pixels with l = 4 that length is 0.8; its leading figure 8 is above 5, so the
// spacing becomes 1, or 5 pixels. A length of 0.3 would give 0.5.
std::vector<CRulerAnnotation::Tick> CRulerAnnotation::TickPositions(
    double value, double displayLength, double scale)
{
    std::vector<Tick> ticks;
    if (value <= 0 || displayLength <= 0)
        return ticks;
    // The smallest of 2, 5 or 10 times a power of ten that keeps ticks l pixels apart.
    const int l = ScaleLength(4, scale);
    const double m = std::log10(value / displayLength * l);
    const double power = std::floor(m);
    const double base = std::pow(10.0, power);
    const int mult = int(std::ceil(std::pow(10.0, m - power)));
    int step = 2;
    double unit = base;
    if (mult > 5) {
        step = 1;
        unit = 10 * base;
    } else if (mult > 2) {
        step = 5;
    }
    const double spacing = unit * step;
    // Counts in units rather than ticks, so a long tick comes every 10 units: every tenth tick for
    // step 1, every fifth for step 2, every second for step 5.
    int c = 0;
    // The end itself is left out, because DrawLine draws a cap there anyway.
    for (double p = 0; p < value; p += spacing) {
        ticks.push_back(Tick { p, c == 0 });
        c += step;
        if (c >= 10)
            c = 0;
    }
    return ticks;
}

void CRulerAnnotation::GetBounds(RECT& rect, CImageTile* tile)
{
    const POINT p0 = ToView(m_anchor, tile);
    const POINT p1 = ToView(m_endPoint, tile);
    rect = NormalizeRect(RECT { p0.x, p0.y, p1.x, p1.y });
    rect.left -= m_capExtent.cx;
    // The extra 1 makes the right edge, which is exclusive, take in the last pixel.
    rect.right += m_capExtent.cx + 1;
    rect.top -= m_capExtent.cy;
    rect.bottom += m_capExtent.cy + 1;
    AddLabelBounds(rect, tile, TRUE);
}

POINT CRulerAnnotation::SavedDragOrigin(int mode) const
{
    return mode == kGrabEnd ? m_savedEndPoint : m_savedAnchor;
}

int CRulerAnnotation::HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating)
{
    int mode = kGrabNone;
    const POINT p { x, y };
    if (creating) {
        m_creating = TRUE;
        mode = kGrabEnd;
    } else {
        const POINT a = ToView(m_anchor, tile);
        const POINT b = ToView(m_endPoint, tile);
        // The order sets the priority. The line runs through both handles, so it is tested last,
        // or the ends could not be grabbed singly; when both ends coincide, the end point wins.
        mode = HitLabels(x, y, tile, TRUE);
        if (mode == kGrabNone && HitHandle(p, b))
            mode = kGrabEnd;
        if (mode == kGrabNone && HitHandle(p, a))
            mode = kGrabStart;
        if (mode == kGrabNone && HitSegment(p, a, b))
            mode = kGrabWhole;
    }
    return StartDragOnHit(mode, x, y, tile, startDrag);
}

void CRulerAnnotation::Drag(int x, int y, CImageTile* tile, int mode, RECT& rect)
{
    // The offset is applied to the saved points, not the current ones, so repeated mouse moves do
    // not add up. SaveState must therefore have run before the drag.
    DragParts(x, y, tile, mode, rect, [&](POINT delta) {
        if (mode == kGrabWhole || mode == kGrabStart)
            m_anchor = OffsetPoint(m_savedAnchor, delta);
        if (mode == kGrabWhole || mode == kGrabEnd)
            m_endPoint = OffsetPoint(m_savedEndPoint, delta);
        return true; // any other mode still measures and repaints
    });
}

int CRulerAnnotation::EndDrag(CImageTile* tile)
{
    EndMouseAction();
    if (m_value == 0)
        return kEmptyAnnotation;
    // One visible stretch of the line is enough to keep it, even with both ends outside the image.
    return SegmentIntersectsRect(GetImageRect(tile), m_anchor, m_endPoint) ? kKeepAnnotation
                                                                           : kOutOfImage;
}

void CRulerAnnotation::SaveState()
{
    CAnnotation::SaveState();
    m_savedEndPoint = m_endPoint;
}

BOOL CRulerAnnotation::RestoreState()
{
    // Checked before the end point is touched: with nothing saved yet, m_savedEndPoint is still
    // (0, 0) and would move the ruler there.
    if (!m_hasSavedState)
        return FALSE;
    m_endPoint = m_savedEndPoint;
    return CAnnotation::RestoreState();
}

std::string CRulerAnnotation::FormatLine(const char* keyword, BOOL comparisonForm)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %d ", int(m_endPoint.x), int(m_endPoint.y));
    // The text is encoded because it holds a space, as before "mm", while ParseLine reads it back
    // as a single token.
    return FormatHeader(keyword, comparisonForm) + buffer + UrlEncode(m_text);
}

std::string CRulerAnnotation::Format(BOOL comparisonForm)
{
    return FormatLine("ruler_x ", comparisonForm) + (m_tickMarks ? " 1\n" : " 0\n");
}

// Results go to the caller's variables, so a caller can leave its own end point and text alone
// when null comes back.
const char* CRulerAnnotation::ParseLine(const char* p, POINT& end, std::string& text) const
{
    int v[2];
    p = ReadRecordNumbers(p, v, 2);
    if (!p)
        return nullptr;
    end = POINT { v[0], v[1] };
    text = UrlDecode(ReadToken(p));
    return p;
}

BOOL CRulerAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    const char* p = ParseHeader(extendedForm, text);
    POINT end {};
    std::string value;
    p = ParseLine(p, end, value);
    if (!p)
        return FALSE;
    const char* flag = SkipToNextTokenOnLine(p);
    // A record that ends without the flag counts as having ticks; only a flag that reads as 0
    // turns them off.
    const BOOL ticks = flag && *flag ? (std::strtol(flag, nullptr, 10) != 0) : TRUE;
    m_endPoint = end;
    m_text = value;
    m_tickMarks = ticks;
    ApplyParsedLabels(updateFlag);
    return TRUE;
}

// ---- Calibration ruler ----

void CCalibrationAnnotation::Draw(QPainter* dc, double scale)
{
    // Ticks stay off whatever m_tickMarks holds, so both ends get a full cap.
    DrawLine(dc, scale, FALSE);
}

// Works out a length to propose, lets Edit ask for the real one, and drops the ruler if none
// results. The tile's calibration comes first, then the image's pixel spacing. With 0.2 mm per
// pixel and offsets of 30 and 40 pixels, the dialog opens with 10. Once a value is set, later
// drags skip all this.
int CCalibrationAnnotation::EndDrag(CImageTile* tile)
{
    if (!m_valueSet) {
        double sx = 0, sy = 0;
        if (tile) {
            const CRulerCalibrationInfo info = tile->GetRulerCalibrationInfo();
            sx = info.mmPerPixelX;
            sy = info.mmPerPixelY;
            // One factor serves both axes when the calibration is common or lacks a factor for
            // either axis.
            if (info.common || sx == 0 || sy == 0)
                sx = sy = info.mmPerPixel;
        }
        if (sx == 0 || sy == 0) {
            sx = GetPixelSpacingX();
            sy = GetPixelSpacingY();
        }
        if (sx != 0 && sy != 0) {
            const double dx = m_endPoint.x - m_anchor.x;
            const double dy = m_endPoint.y - m_anchor.y;
            m_value = std::sqrt(std::pow(sy * dy, 2) + std::pow(sx * dx, 2));
        }
        Edit();
        if (!m_valueSet) {
            // This return bypasses the base EndDrag, which would otherwise end the mouse action.
            EndMouseAction();
            return kRemoveAnnotation;
        }
    }
    return CRulerAnnotation::EndDrag(tile);
}

// "12.5" sets 12.5, while "-3" sets 0 and leaves the value unset, which makes EndDrag remove a new
// ruler.
void CCalibrationAnnotation::SetEnteredText(const std::string& text)
{
    m_value = ParseCDouble(text.c_str());
    if (m_value > 0) {
        m_text = FormatShort(m_value) + " mm";
    } else {
        m_value = 0;
        m_text = "? mm";
    }
    m_valueSet = m_value > 0 ? TRUE : FALSE;
}

void CCalibrationAnnotation::Edit()
{
    CCalibrationValueDialog dialog(ViewerFrames().GetModalOwner(), FormatShort(m_value));
    if (ViewerFrames().DoModalDialog(&dialog) == IDOK)
        SetEnteredText(dialog.GetText());
    else
        m_valueSet = m_value > 0 ? TRUE : FALSE;
}

std::string CCalibrationAnnotation::Format(BOOL comparisonForm)
{
    // No tick flag is written, and Parse reads none.
    return FormatLine("calib_x ", comparisonForm) + "\n";
}

BOOL CCalibrationAnnotation::Parse(BOOL extendedForm, const char* text, BOOL updateFlag)
{
    const char* p = ParseHeader(extendedForm, text);
    POINT end {};
    std::string value;
    if (!ParseLine(p, end, value))
        return FALSE;
    m_endPoint = end;
    m_text = value;
    // The entered length is not kept in records: it is asked again.
    m_value = 0;
    // With this cleared, the next EndDrag opens the dialog.
    m_valueSet = FALSE;
    ApplyParsedLabels(updateFlag);
    return TRUE;
}

CCalibrationValueDialog::CCalibrationValueDialog(QWidget* parent, const std::string& text)
    : QDialog(parent)
{
    setWindowTitle(" Image calibration value");
    m_pEdit = new QLineEdit(QString::fromStdString(text), this);
    m_pEdit->setObjectName("1117");
    m_pEdit->setMaxLength(100);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Edit compares the dialog's result with IDOK, so the buttons finish with these codes.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(IDOK); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(IDCANCEL); });
    auto* row = new QHBoxLayout;
    row->addWidget(m_pEdit);
    row->addWidget(new QLabel("mm", this));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    m_pEdit->setCursorPosition(int(text.size()));
    m_pEdit->setFocus();
}

std::string CCalibrationValueDialog::GetText() const
{
    return m_pEdit->text().toStdString();
}
