// A tile's stretch mode (0 to 3) and the different number that image state texts, text
// commands and the profile value "ZoomFit" keep for it. Within 0 to 3 mode and code differ
// only in their lowest bit.
#pragma once

enum ZoomMode : int {
    kZoomFit = 0, // the image fills the tile
    kZoomExplicit = 1, // the tile's own zoom factors
    kZoomFitTrueShape = 2, // fills the tile, pixels kept at their true aspect
    kZoomExplicitTrueShape = 3, // the tile's own factors, pixels kept at their true aspect
};

// The modes 2 and 3 need the pixel spacing of every image and a calibrated monitor.
constexpr bool IsTrueShapeZoomMode(int mode)
{
    return mode == kZoomFitTrueShape || mode == kZoomExplicitTrueShape;
}

// In the modes 0 and 2 a tile uses no zoom factors of its own.
constexpr bool IsImplicitZoomMode(int mode)
{
    return mode == kZoomFit || mode == kZoomFitTrueShape;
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
