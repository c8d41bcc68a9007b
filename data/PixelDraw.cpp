// Drawing operations of the three pixel-format classes.
#include "data/ColorImage.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"

BOOL CMonoImage8::Draw(int, int, int, int, const RECT&, CImageTile*, CDibSurface*, int, const BYTE*)
{
    return FALSE;
}
BOOL CMonoImage8::DrawAveraged(int, int, int, int, const RECT&, CImageTile*, CDibSurface**,
                               CTileRaster*)
{
    return FALSE;
}
BOOL CMonoImage8::DrawRaster(int, int, int, int, const RECT&, CImageTile*, CTileRaster*,
                             CDibSurface*, const BYTE*)
{
    return FALSE;
}

BOOL CMonoImage16::Draw(int, int, int, int, const RECT&, CImageTile*, CDibSurface*, int,
                        const BYTE*)
{
    return FALSE;
}
BOOL CMonoImage16::DrawAveraged(int, int, int, int, const RECT&, CImageTile*, CDibSurface**,
                                CTileRaster*)
{
    return FALSE;
}
BOOL CMonoImage16::DrawRaster(int, int, int, int, const RECT&, CImageTile*, CTileRaster*,
                              CDibSurface*, const BYTE*)
{
    return FALSE;
}

BOOL CColorImage::Draw(int, int, int, int, const RECT&, CImageTile*, CDibSurface*, int, const BYTE*)
{
    return FALSE;
}
BOOL CColorImage::DrawAveraged(int, int, int, int, const RECT&, CImageTile*, CDibSurface**,
                               CTileRaster*)
{
    return FALSE;
}
BOOL CColorImage::DrawRaster(int, int, int, int, const RECT&, CImageTile*, CTileRaster*,
                             CDibSurface*, const BYTE*)
{
    return FALSE;
}
