#include "app/OverlayFontSize.h"

#include "app/QBApp.h"

#include <algorithm>

int GetOverlayFontSize()
{
    int size = g_app.GetProfileInt("General", "OverlayFontSize", kOverlayFontSizeDefault);
    return std::clamp(size, kOverlayFontSizeMin, kOverlayFontSizeMax);
}

void StoreOverlayFontSize(int size)
{
    g_app.WriteProfileInt("General", "OverlayFontSize", size);
}

void SetOverlayFontSize(int size)
{
    int before = GetOverlayFontSize();
    StoreOverlayFontSize(size);
    if (GetOverlayFontSize() != before)
        g_app.RedrawAllImages();
}
