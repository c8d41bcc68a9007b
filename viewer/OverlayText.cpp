#include "viewer/OverlayText.h"

#include <cmath>
#include <cstdio>

BOOL COverlayText::Invalidate(int)
{
    return FALSE; // no corner text without a tag layout
}

void COverlayText::ClearCache() { }

void COverlayText::Draw(QPainter*, int, int, double, BOOL, BOOL) { }

COverlayText* CreateOverlayText(CImageTile*)
{
    // Least interface until the overlay layouts are built: no corner has a layout, so no
    // overlay text object is made.
    return nullptr;
}

std::string FormatOverlayNumber(double value)
{
    const double cut = std::floor(value * 100) * 0.01;
    char text[64];
    if (std::floor(cut) == cut)
        std::snprintf(text, sizeof text, "%d", int(cut));
    else
        std::snprintf(text, sizeof text, "%.2f", cut);
    return text;
}

std::string FormatOverlayZoom(double zoomX, double zoomY)
{
    auto one = [](double factor) -> std::string {
        if (factor >= 1)
            return FormatOverlayNumber(factor) + " : 1";
        if (factor > 0.0001)
            return "1 : " + FormatOverlayNumber(1 / factor);
        return std::string();
    };
    const std::string h = one(zoomX);
    const std::string v = one(zoomY);
    return h == v ? h : h + " / " + v;
}
