// A tile's stretch mode (0 to 3) and the different number that image state texts, text
// commands and the profile value "ZoomFit" keep for it. Within 0 to 3 mode and code differ
// only in their lowest bit.
#pragma once

// In the modes 0 and 2 a tile uses no zoom factors of its own.
constexpr bool IsImplicitZoomMode(int mode)
{
    return mode == 0 || mode == 2;
}

constexpr bool IsExplicitZoomMode(int mode)
{
    return !IsImplicitZoomMode(mode);
}

constexpr int ZoomModeToStoredCode(int mode)
{
    switch (mode) {
    case 0:
        return 1;
    case 1:
        return 0;
    case 3:
        return 2;
    default:
        return 3;
    }
}

constexpr int StoredCodeToZoomMode(int code)
{
    switch (code) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 3:
        return 2;
    default:
        return 0;
    }
}
