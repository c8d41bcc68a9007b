// Fills a tile's raster from its source on "ProcScheduler". The job holds a reference to the
// raster; the tile counts it as in flight from creation until it is destroyed.
#pragma once

#include "server/ScheduledJob.h"

class CImageTile;
class CTileRaster;

class CTileRenderJob : public CScheduledJob
{
public:
    CTileRenderJob(CImageTile* tile, CTileRaster* raster);
    ~CTileRenderJob() override; // under "BackDIB": drops its raster, tells the tile
    DWORD Run() override;

private:
    CImageTile* m_pTile;
    CTileRaster* m_pRaster;
};
