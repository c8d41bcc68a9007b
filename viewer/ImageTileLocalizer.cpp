// Localizer lines and patient positions of a tile.
#include "data/StudyHost.h"
#include "viewer/ImageTile.h"

#include "base/TextCompare.h"
#include "data/DcvImage.h"
#include "data/ImagePlane.h"
#include "platform/QtColor.h"
#include "viewer/ImagePanel.h"
#include "viewer/TileGeometry.h"
#include "viewer/ViewerHost.h"

#include <QPainter>
#include <QPen>

#include <cfloat>
#include <cmath>

namespace
{

// Products below this count as zero: the planes are parallel to that edge.
constexpr double kFloatEpsilon = 1.0 / (1 << 23);

// Gives an exact 0 for nearly parallel directions, so that the callers' != 0 tests keep them from
// dividing by a tiny number.
double ZeroBelowEpsilon(double value)
{
    return std::fabs(value) < kFloatEpsilon ? 0 : value;
}

// The image's plane when it can be placed in patient space at all.
bool PlaceImage(CDcvImage* image, CImagePlane& plane)
{
    if (!image || !image->HasPixelSpacing())
        return false;
    plane.SetFromImage(image);
    return !plane.IsInvalid();
}

// An image takes part in localizer lines through its localizer flag or its hash-mark flag,
// each as the application's mode for it allows (1 always, 2 never, 0 the image decides).
bool AllowedBy(BOOL imageFlag, int mode)
{
    return mode == 1 || (imageFlag && mode != 2);
}

// Either way in is enough: with localizer lines set to never, an image can still take part through
// its hash marks.
bool TakesPart(const CDcvImage* image)
{
    return AllowedBy(image->ShowsLocalizerLines(), ViewerSettings().AllLocalizerLines())
        || AllowedBy(image->ShowsHashMarks(), ViewerSettings().AllHashMarks());
}

// Patient positions can be compared only within one frame of reference; between two, the
// coordinates have no common origin.
bool SameFrameOfReference(const CDcvImage* a, const CDcvImage* b)
{
    return EqualsNoCase(a->GetFrameOfReference(), b->GetFrameOfReference());
}

double ImageDistance(const CDcvImage* a, const CDcvImage* b)
{
    // A missing image counts as infinitely far, so it never falls below a spacing limit.
    if (!a || !b)
        return DBL_MAX;
    return CVector3(a->GetPosition()).Subtract(CVector3(b->GetPosition())).Length();
}

// result is what GetLocalizerLine returned, 1 or 2, and picks the colour. The width is held at 1
// or more, as a small scale could round to 0.
QPen LineColour(int result, double width)
{
    const DWORD colour = ViewerSettings().Colour(result == 1 ? kHashLineCol : kHashShadCol);
    QPen pen(ToQColor(colour));
    pen.setWidth(std::max(1, RoundHalf(width)));
    pen.setStyle(Qt::SolidLine);
    return pen;
}

} // namespace

// Projects the point at right angles onto the image's plane, so its distance from the plane is
// lost, and the pixel may lie outside the image. Returns 0 and leaves column and row alone when
// the image cannot be placed.
int CImageTile::PatientToImage(const CVector3& position, int& column, int& row) const
{
    CImagePlane plane;
    if (!PlaceImage(m_pImage, plane))
        return 0;
    const CVector3 d = position.Subtract(plane.m_position);
    // floor(x + 0.5) rounds to the nearest pixel on both sides of zero: -0.6 gives -1, where a
    // plain cast after adding 0.5 would give 0. An offset of 12.4 mm at 0.5 mm spacing is 24.8,
    // hence column 25.
    column = static_cast<int>(std::floor(d.Dot(plane.m_rowDirection) / plane.m_spacingX + 0.5));
    row = static_cast<int>(std::floor(d.Dot(plane.m_columnDirection) / plane.m_spacingY + 0.5));
    return 1;
}

int CImageTile::GetPatientPosition(int column, int row, CVector3& position) const
{
    CImagePlane plane;
    if (!PlaceImage(m_pImage, plane))
        return 0;
    // The exact products: offsets rounded to whole millimetres would not map back to the pixel.
    position = plane.m_position.Add(plane.m_rowDirection.Scale(plane.m_spacingX * column))
                   .Add(plane.m_columnDirection.Scale(plane.m_spacingY * row));
    return 1;
}

BOOL CImageTile::ComputeLayout(POINT ends[2], CDcvImage* other)
{
    return GetLocalizerLine(other, ends) != 0 ? TRUE : FALSE;
}

// Returns 1 when two edges of the other image pierce this plane, 2 when the line comes from this
// image's own edges, and 0 for no line. Use ends only after a nonzero result, since a failed
// search may have filled one of them.
int CImageTile::GetLocalizerLine(CDcvImage* other, POINT ends[2])
{
    const int kind = GetPanelKind();
    if (kind != kPanelThumbnail && kind != kPanelImageView && kind != kPanelPrint)
        return 0;
    if (!m_pPanel || !m_pPanel->GetWindow() || m_pPanel->IsCineRunning())
        return 0;
    CImagePlane self;
    CImagePlane seen;
    if (!PlaceImage(m_pImage, self) || !PlaceImage(other, seen))
        return 0;
    const CVector3& n = self.m_normal;
    // With unit normals the product is 1 for parallel planes and 0 for perpendicular ones. A limit
    // of 0.5 would refuse planes less than 60 degrees apart.
    if (std::fabs(n.Dot(seen.m_normal)) > ViewerSettings().LocalizerCosine() + kFloatEpsilon)
        return 0;

    int found = 0;
    auto addMillimetres = [&](const CVector3& point) {
        const CVector3 d = point.Subtract(self.m_position);
        const int column = RoundHalf(d.Dot(self.m_rowDirection) / self.m_spacingX);
        const int row = RoundHalf(d.Dot(self.m_columnDirection) / self.m_spacingY);
        // ends holds two points, which is why later edges are tried only while found is below 2.
        ends[found++] = m_annotations.ImageToDisplay(column, row);
    };

    // The other image's rectangle against this plane: where its edges pierce it.
    const CVector3& r2 = seen.m_rowDirection;
    const CVector3& c2 = seen.m_columnDirection;
    const double a = ZeroBelowEpsilon(n.Dot(r2));
    const double b = ZeroBelowEpsilon(n.Dot(c2));
    const double width = seen.m_columns * seen.m_spacingX;
    const double height = seen.m_rows * seen.m_spacingY;
    // Signed distance from the other image's first corner to this plane. Each millimetre along its
    // row direction covers a of it, so the top edge meets the plane at u / a: 50 / 0.5 is 100 mm,
    // a hit if the image is wider than that.
    const double u = n.Dot(self.m_position.Subtract(seen.m_position));
    const CVector3 down = c2.Scale(height);
    const CVector3 across = r2.Scale(width);
    if (a != 0) {
        const double top = u / a;
        if (top >= 0 && top < width)
            addMillimetres(seen.m_position.Add(r2.Scale(top)));
        // The bottom edge starts lower by down, so the distance left to cover shrinks by down's
        // share along the normal.
        const double bottom = (u - n.Dot(down)) / a;
        if (found < 2 && bottom >= 0 && bottom < width)
            addMillimetres(seen.m_position.Add(down).Add(r2.Scale(bottom)));
    }
    if (b != 0) {
        const double left = u / b;
        // Strictly above 0, unlike the top edge: a hit exactly on the first corner was taken there
        // already and would otherwise fill both ends with one point.
        if (found < 2 && left > 0 && left < height)
            addMillimetres(seen.m_position.Add(c2.Scale(left)));
        const double right = (u - n.Dot(across)) / b;
        if (found < 2 && right > 0 && right < height)
            addMillimetres(seen.m_position.Add(across).Add(c2.Scale(right)));
    }
    if (found == 2)
        return 1;

    // Otherwise this image's rectangle against the other plane: a line across this image.
    found = 0;
    const CVector3& n2 = seen.m_normal;
    // Scaled by the spacing, p and q are distances per pixel, so v / p is directly a column and v
    // / q a row.
    const double p = ZeroBelowEpsilon(n2.Dot(self.m_rowDirection) * self.m_spacingX);
    const double q = ZeroBelowEpsilon(n2.Dot(self.m_columnDirection) * self.m_spacingY);
    const double v = n2.Dot(seen.m_position.Subtract(self.m_position));
    const int columns = self.m_columns;
    const int rows = self.m_rows;
    auto addPixel = [&](double column, double row) {
        ends[found++]
            = m_annotations.ImageToDisplay(static_cast<int>(column), static_cast<int>(row));
    };
    if (p != 0) {
        const double top = v / p;
        if (top >= 0 && top < columns)
            addPixel(top, 0);
        const double bottom = (v - q * rows) / p;
        if (found < 2 && bottom >= 0 && bottom < columns)
            addPixel(bottom, rows - 1);
    }
    if (q != 0) {
        const double left = v / q;
        if (found < 2 && left >= 0 && left < rows)
            addPixel(0, left);
        const double right = (v - p * columns) / q;
        if (found < 2 && right >= 0 && right < rows)
            addPixel(columns - 1, right);
    }
    return found == 2 ? 2 : 0;
}

void CImageTile::DrawLocalizerLine(QPainter* dc, CDcvImage* other, BOOL emphasise)
{
    if (!dc || !m_pImage || !other)
        return;
    // A print panel skips the image's own flags and the modes for them.
    if (GetPanelKind() != kPanelPrint && !TakesPart(m_pImage))
        return;
    if (!SameFrameOfReference(m_pImage, other))
        return;
    POINT ends[2];
    const int result = GetLocalizerLine(other, ends);
    if (result == 0)
        return;
    dc->setPen(LineColour(result, (emphasise ? 2 : 1) * m_lineScale));
    dc->drawLine(ends[0].x, ends[0].y, ends[1].x, ends[1].y);
}

// Returns how many images were collected, not how many lines were drawn; DrawReferenceLines uses
// it to decide on emphasis.
int CImageTile::DrawLocalizerLines(QPainter* dc)
{
    if (!dc || !m_pImage || !TakesPart(m_pImage))
        return 0;
    std::vector<CDcvImage*> images;
    ViewerObjects().CollectActivePanelImages(
        images, AllowedBy(m_pImage->ShowsHashMarks(), ViewerSettings().AllHashMarks()) ? TRUE : FALSE);
    const QPen pens[2] = { LineColour(1, m_lineScale), LineColour(2, m_lineScale) };
    const double spacing = ViewerSettings().HashmarkDist();
    CDcvImage* last = nullptr;
    for (CDcvImage* image : images) {
        // The active image is left out because DrawReferenceLines draws its line separately.
        if (image == StudyViews().GetActiveImage() || !SameFrameOfReference(m_pImage, image))
            continue;
        // Distance is measured from the last image kept, not from the previous one in the list:
        // positions 0, 4, 8 and 12 mm with a spacing of 10 keep 0 and 12.
        if (last && ImageDistance(image, last) < spacing)
            continue;
        // Moves on before the line is computed, so an image that yields no line still holds back
        // its close neighbours.
        last = image;
        POINT ends[2];
        const int result = GetLocalizerLine(image, ends);
        if (result == 0)
            continue;
        dc->setPen(pens[result - 1]);
        dc->drawLine(ends[0].x, ends[0].y, ends[1].x, ends[1].y);
    }
    return static_cast<int>(images.size());
}

void CImageTile::DrawReferenceLines(QPainter* dc)
{
    if (ViewerModes().OverlaySuppress() > 0 || !dc)
        return;
    const int kind = GetPanelKind();
    // Handled before the ShowLocalizers test, so that setting does not govern print panels here.
    if (kind == kPanelPrint) {
        ViewerPrint().DrawLocalizerLines(dc, m_pPanel);
        return;
    }
    if (!ViewerSettings().ShowLocalizers() || kind == kPanelReport || kind == kPanelTranscription)
        return;
    CDcvImage* active = StudyViews().GetActiveImage();
    if (kind == kPanelImageView) {
        // The list goes first, so the active image's line lies on top, doubled in width when there
        // were other images to tell it from.
        const int listed = DrawLocalizerLines(dc);
        DrawLocalizerLine(dc, active, listed > 0 ? TRUE : FALSE);
    } else {
        DrawLocalizerLine(dc, active, FALSE);
    }
}
