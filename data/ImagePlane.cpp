/*
 * Works out where an image lies in patient space and how far two images lie apart. SetFromImage
 * derives the plane from orientation, position, spacing and pixel counts; the variant with the
 * Frame of Reference and the quad's own SetFromImage build on it. SamePlane compares two planes
 * within tolerances, while QuadDistance needs quads whose corners are already filled.
 */
#include "data/ImagePlane.h"

#include "data/DcvImage.h"

#include <algorithm>

namespace
{

// Length of the difference of two unit vectors: about 0.57 degrees between the directions.
constexpr double kSameDirection = 0.01;
constexpr double kSamePosition = 0.0001;
// A shift across the planes weighs this many times more than one within them.
constexpr double kAcrossWeight = 20;

} // namespace

void CImagePlane::SetFromImage(CDcvImage* image)
{
    *this = CImagePlane();
    if (!image)
        return;
    const double* orientation = image->GetOrientation();
    m_rowDirection = CVector3(orientation);
    m_columnDirection = CVector3(orientation + 3);
    m_position = CVector3(image->GetPosition());
    m_spacingX = image->GetPixelSpacingX();
    m_spacingY = image->GetPixelSpacingY();
    m_columns = image->GetColumns();
    m_rows = image->GetRows();
    // Truncation makes the extent up to a millimetre short: 512 columns at 0.7 give 358, not
    // 358.4.
    m_width = static_cast<int>(m_columns * m_spacingX);
    m_height = static_cast<int>(m_rows * m_spacingY);
    m_rowDirection.Normalize();
    m_columnDirection.Normalize();
    m_normal = CrossProduct(m_rowDirection, m_columnDirection);
    m_normal.Normalize();
    // Parallel row and column directions have no cross product, so the test of the normal catches
    // them.
    m_invalid = !image->HasPatientGeometry() || m_rowDirection.IsZero()
        || m_columnDirection.IsZero() || m_normal.IsZero();
}

void CImagePlane::SetFromImageWithFrame(CDcvImage* image)
{
    SetFromImage(image);
    if (image)
        m_frameOfReference = image->GetFrameOfReference();
}

// Spacing, Frame of Reference and validity are not compared.
bool CImagePlane::SamePlane(const CImagePlane& other) const
{
    return m_rowDirection.Subtract(other.m_rowDirection).Length() < kSameDirection
        && m_columnDirection.Subtract(other.m_columnDirection).Length() < kSameDirection
        && m_position.Subtract(other.m_position).Length() < kSamePosition
        && m_columns == other.m_columns && m_rows == other.m_rows;
}

void CImageQuad::SetFromImage(CDcvImage* image)
{
    if (!image) {
        *this = CImageQuad();
        return;
    }
    CImagePlane plane;
    plane.SetFromImage(image);
    SetFromPlane(plane);
}

void CImageQuad::SetFromPlane(const CImagePlane& plane)
{
    const CVector3 across = plane.m_rowDirection.Scale(plane.m_width);
    const CVector3 down = plane.m_columnDirection.Scale(plane.m_height);
    m_corners[0] = plane.m_position;
    m_corners[1] = plane.m_position.Add(across);
    m_corners[2] = plane.m_position.Add(down);
    m_corners[3] = plane.m_position.Add(across).Add(down);
}

double QuadDistance(const CImageQuad& reference, const CImageQuad& candidate)
{
    const CVector3* c = candidate.m_corners;
    CVector3 normal = CrossProduct(c[1].Subtract(c[0]), c[2].Subtract(c[0]));
    normal.Normalize();
    double largest = 0;
    for (int i = 0; i < 4; ++i) {
        const CVector3 d = reference.m_corners[i].Subtract(c[i]);
        // Adding 19 times the part along the normal leaves the part within the plane unchanged: 3
        // within and 0.2 across become 3 and 4, length 5.
        const CVector3 weighted = d.Add(normal.Scale((kAcrossWeight - 1) * d.Dot(normal)));
        largest = std::max(largest, weighted.Length());
    }
    return largest;
}
