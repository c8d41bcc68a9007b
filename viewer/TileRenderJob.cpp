#include "viewer/TileRenderJob.h"

#include "data/DicomImage.h"
#include "platform/Mutex.h"
#include "viewer/ImageTile.h"
#include "viewer/TileRaster.h"
#include "viewer/ViewerHost.h"

namespace
{

constexpr LONG kRenderJobPriority = 5;

// "BackDIB" is taken by blocking, as in the tile: a thumbnail's job runs on the interface
// thread, where a message served while waiting could close its tile.

} // namespace

CTileRenderJob::CTileRenderJob(CImageTile* tile, CTileRaster* raster)
    : CScheduledJob(kRenderJobPriority)
    , m_pTile(tile)
    , m_pRaster(raster)
{
    m_pRaster->AddRef();
}

CTileRenderJob::~CTileRenderJob()
{
    CImageTile* tile = m_pTile;
    {
        CSingleLock hold(ViewerObjects().BackDibMutex());
        hold.Lock();
        const bool current = tile->m_pRaster.load() == m_pRaster;
        m_pRaster->Release();
        if (tile->m_pPendingJob == this)
            tile->m_pPendingJob = nullptr;
        if (current)
            tile->OnRenderDone();
    }
    // Last: once the count is down the tile may be gone.
    --tile->m_jobsInFlight;
}

DWORD CTileRenderJob::Run()
{
    CSingleLock hold(ViewerObjects().BackDibMutex());
    hold.Lock();
    if (IsAborted() || m_pTile->m_pRaster.load() != m_pRaster)
        return 0;
    hold.Unlock();
    // The buffer is made here, off the interface thread; a paint reads the raster's buffer
    // under "BackDIB", so it is handed over there. A copy whose job never ran has none and
    // is not drawn from.
    if (!m_pRaster->GetBuffer()) {
        BYTE* buffer = m_pRaster->NewScaledBuffer();
        hold.Lock();
        m_pRaster->AdoptBuffer(buffer);
        hold.Unlock();
    }
    CDicomImage* source = m_pRaster->GetPixelObject();
    if (source && m_pRaster->GetBuffer()) {
        const RECT whole { 0, 0, m_pRaster->GetWidth(), m_pRaster->GetHeight() };
        source->DrawAveraged(0, 0, m_pRaster->GetWidth(), m_pRaster->GetHeight(), whole, m_pTile,
            nullptr, m_pRaster);
    }
    hold.Lock();
    return 0;
}
