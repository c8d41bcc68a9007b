// The annotations of one tile. The annotation tools come with their own subsystem; until then a
// tile's list is empty, but it already learns how its tile maps the image to the view, which
// is what drawing and hit testing will need.
#pragma once

#include "platform/WinTypes.h"

class CDibSurface;

class CAnnotationList
{
public:
    // Orientation, view pixels per image pixel on each axis, and the image's offset in the view.
    void SetViewMapping(int orientation, double scaleX, double scaleY, int offsetX, int offsetY)
    {
        m_orientation = orientation;
        m_scaleX = scaleX;
        m_scaleY = scaleY;
        m_offsetX = offsetX;
        m_offsetY = offsetY;
    }
    // Draws the annotations, or the calibration rulers; an empty list draws nothing.
    void Draw(CDibSurface*, BOOL /*rulers*/) const { }
    // Drops the spine labels placed from another view; returns how many went (none yet).
    int RemoveLinkedSpineLabels() { return 0; }

    int m_orientation = 0;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    int m_offsetX = 0;
    int m_offsetY = 0;
};
