#include "viewer/ImageViewState.h"

#include "viewer/ImageTile.h"

#include <algorithm>

void CImageViewState::Reset()
{
    m_windowWidth = 0;
    m_windowCentre = 0;
    m_zoom = 1.0;
    m_text.clear();
}

void CImageViewState::CaptureFrom(CImageTile* tile)
{
    if (!tile)
        return;
    m_windowWidth = tile->m_windowWidth;
    m_windowCentre = tile->m_windowCentre;
}

BOOL CImageViewState::Parse(const char* text)
{
    m_text = text ? text : "";
    return text != nullptr;
}

void CImageViewState::RescaleZoom(
    int width, int height, int, int, int figureWidth, int figureHeight)
{
    if (width <= 0 || height <= 0 || figureWidth <= 0 || figureHeight <= 0)
        return;
    double scale = std::min(
        static_cast<double>(figureWidth) / width, static_cast<double>(figureHeight) / height);
    m_zoom = std::clamp(m_zoom * scale, 0.125, 8.0);
}
