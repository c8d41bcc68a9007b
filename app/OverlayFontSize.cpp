/*
 * Reads and writes the overlay text size in the profile; a write stores the number unclamped and a
 * read clamps it.
 */
#include "app/OverlayFontSize.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"

#include <algorithm>

int GetOverlayFontSize()
{
    int size = AppProfile().GetProfileInt("General", "OverlayFontSize", kOverlayFontSizeDefault);
    return std::clamp(size, kOverlayFontSizeMin, kOverlayFontSizeMax);
}

void StoreOverlayFontSize(int size)
{
    AppProfile().WriteProfileInt("General", "OverlayFontSize", size);
}

void SetOverlayFontSize(int size)
{
    // Both reads are clamped, so going from 15 to a stored 40 redraws nothing.
    int before = GetOverlayFontSize();
    StoreOverlayFontSize(size);
    if (GetOverlayFontSize() != before)
        AppSettings().RedrawAllImages();
}
