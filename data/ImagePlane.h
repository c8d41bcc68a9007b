// The plane of one image in patient space, the four corners of an image and the distance
// between two image planes. Planes are computed on demand from the image and not kept.
#pragma once

#include "base/Vector3.h"

#include <string>

class CDcvImage;

class CImagePlane
{
public:
    void SetFromImage(CDcvImage* image);
    // The same, with the image's Frame of Reference UID (empty when it has none).
    void SetFromImageWithFrame(CDcvImage* image);
    bool IsInvalid() const { return m_invalid; }
    // Same directions and position within small tolerances, and the same pixel counts.
    bool SamePlane(const CImagePlane& other) const;

    bool m_invalid = true;
    CVector3 m_normal;
    CVector3 m_rowDirection;
    CVector3 m_columnDirection;
    CVector3 m_position; // centre of the first pixel
    int m_columns = 0;
    int m_rows = 0;
    // Extent in whole millimetres, truncated toward zero.
    int m_width = 0;
    int m_height = 0;
    double m_spacingX = 0;
    double m_spacingY = 0;
    std::string m_frameOfReference;
};

// Corners c0 position, c1 along the row direction, c2 along the column direction, c3 opposite.
class CImageQuad
{
public:
    // From the image's plane, even an invalid one; no image gives four zero corners.
    void SetFromImage(CDcvImage* image);
    void SetFromPlane(const CImagePlane& plane);

    CVector3 m_corners[4];
};

// The largest corner distance of the two quads, where the part across the candidate's plane
// counts twenty times: small when the two images lie nearly in the same place.
double QuadDistance(const CImageQuad& reference, const CImageQuad& candidate);
