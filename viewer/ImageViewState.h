// The saved display state of one image: the least of it that the data model needs until
// the viewer is built.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CDcvImage;
class CImageTile;

class CImageViewState
{
public:
    explicit CImageViewState(CDcvImage* image)
        : m_pImage(image)
    {
    }

    CDcvImage* GetImage() const { return m_pImage; }
    void Reset();
    void CaptureFrom(CImageTile* tile);
    BOOL Parse(const char* text);
    // Rescales zoom and offsets so that the image fits a report figure (zoom 0.125 ... 8).
    void RescaleZoom(int width, int height, int x, int y, int figureWidth, int figureHeight);

    int m_windowWidth = 0;
    int m_windowCentre = 0;
    double m_zoom = 1.0;
    std::string m_text;

private:
    CDcvImage* m_pImage;
};
