#include "viewer/ImageTile.h"

#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DibSurface.h"
#include "data/DicomImage.h"
#include "data/WindowLut.h"
#include "platform/Mutex.h"
#include "platform/QtColor.h"
#include "server/JobScheduler.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTileShared.h"
#include "viewer/ImageViewState.h"
#include "viewer/OverlayText.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileGeometry.h"
#include "viewer/TileRaster.h"
#include "viewer/TileRef.h"
#include "viewer/TileRenderJob.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QPainter>
#include <QPen>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

using namespace image_tile_shared;

// "BackDIB" guards the tiles' copies and render jobs. It is held for a few pointer moves and
// never across a wait for this thread, so it is taken by blocking, not through the
// application's lock wait: a message served there could close the tile (a layout applied as a
// study arrives) under the operation that waits.

namespace
{

constexpr auto kJobWait = std::chrono::milliseconds(10);

// The image's patient orientation as the annotation list keeps it.
CPatientOrientation PatientOrientationOf(const CDcvImage* image)
{
    CPatientOrientation o;
    std::snprintf(o.row, sizeof o.row, "%.3s", image->GetRowOrientationText());
    std::snprintf(o.column, sizeof o.column, "%.3s", image->GetColumnOrientationText());
    const double* cosines = image->GetOrientation();
    std::copy(cosines, cosines + 3, o.rowCosines);
    std::copy(cosines + 3, cosines + 6, o.columnCosines);
    return o;
}

// The surfaces of tiles that went or left their views, for the next tiles to paint in: the
// first paint of a tile that replaces another (a step through a stack, a study opened again,
// a series sorted or split) then takes no fresh memory. Per painting thread; enough for the
// two surfaces of each of the views that one turn of cine or scrolling moves on.
constexpr size_t kMostSpareSurfaces = 16;
constexpr size_t kLeastSpareBytes = size_t(256) * 1024;

std::vector<std::unique_ptr<CDibSurface>>& SpareSurfaces()
{
    thread_local std::vector<std::unique_ptr<CDibSurface>> spares;
    return spares;
}

void KeepSpareSurface(std::unique_ptr<CDibSurface> surface)
{
    if (!surface || surface->GetCapacity() < kLeastSpareBytes)
        return;
    auto& spares = SpareSurfaces();
    spares.push_back(std::move(surface));
    if (spares.size() > kMostSpareSurfaces)
        spares.erase(std::min_element(spares.begin(), spares.end(),
            [](const auto& a, const auto& b) { return a->GetCapacity() < b->GetCapacity(); }));
}

// A tile's surface for bytes: its own while that holds them, else the smallest spare that does
// (its own, too small, goes to the spares), else its own or a new one, which take fresh memory.
// A tile that grows with its view so paints in what the page's resize counted as held.
void FitSurface(std::unique_ptr<CDibSurface>& surface, size_t bytes)
{
    if (surface && surface->GetCapacity() >= bytes)
        return;
    auto& spares = SpareSurfaces();
    auto best = spares.end();
    for (auto it = spares.begin(); it != spares.end(); ++it)
        if ((*it)->GetCapacity() >= bytes
            && (best == spares.end() || (*it)->GetCapacity() < (*best)->GetCapacity()))
            best = it;
    if (best == spares.end()) {
        if (!surface)
            surface = std::make_unique<CDibSurface>();
        return;
    }
    std::unique_ptr<CDibSurface> spare = std::move(*best);
    spares.erase(best);
    KeepSpareSurface(std::move(surface));
    surface = std::move(spare);
}

// The tiles' blocks. An open of a study of 300 images makes 900 to 1200 tiles in one turn
// (thumbnail strip, panel, the monitor card's mirror, later the study card); the reserve holds
// them (about 1.2 KB a tile). When a study closes the pool keeps twice the reserve backed, so
// that the next open of a usual study maps nothing; what a large study took beyond that goes
// back to the system.
constexpr std::size_t kTileReserve = 1536;
constexpr std::size_t kTileSlabBytes = std::size_t(256) * 1024;

CBlockPool& TilePool()
{
    // Never destroyed: tiles may go while the program exits.
    static CBlockPool* pool = new CBlockPool(sizeof(CImageTile),
        std::max(alignof(CImageTile), alignof(std::max_align_t)), kTileSlabBytes);
    return *pool;
}

} // namespace

namespace
{

// A frame of a playing cine is gone before its render lands, and the repaint the render asks
// for would cost the next frame its turn: its render waits with the others.
bool PlaysCine(const CImagePanel* panel)
{
    return panel && panel->IsCineRunning();
}

} // namespace

void* CImageTile::operator new(std::size_t size)
{
    if (size != sizeof(CImageTile)) // a larger derived class
        return ::operator new(size);
    if (void* block = TilePool().Take())
        return block;
    throw std::bad_alloc();
}

void CImageTile::operator delete(void* block, std::size_t size) noexcept
{
    if (size != sizeof(CImageTile))
        ::operator delete(block);
    else
        TilePool().Give(block);
}

int CImageTile::AttachView(CTileView* view, BOOL redraw)
{
    auto* old = static_cast<CTileView*>(m_pOwnerView);
    if (view == old)
        return 0;
    // The old view's hooks go with it before it lets go of the tile.
    SetRenderDoneHook(nullptr);
    m_viewDetachHook = nullptr;
    m_invalidateHook = nullptr;
    m_pOwnerView = nullptr;
    if (old && old->GetTile() == this)
        old->AttachTile(nullptr, redraw);
    m_pOwnerView = view;
    // A render waiting for this tile is waited for on screen now, or no longer.
    SetRenderUrgent(view != nullptr && !PlaysCine(m_pPanel));
    if (view) {
        view->AttachTile(this, redraw);
    } else {
        // A tile out of sight keeps no view-sized memory: a stack of a thousand images
        // stepped through would otherwise hold two surfaces for every image it showed, and
        // the next tile shown paints into these without faulting in fresh pages.
        DropImageLayer();
        ReleaseLayerRaster();
        KeepSpareSurface(std::move(m_pPaintSurface));
        KeepSpareSurface(std::move(m_pImageLayer));
        m_overlayLayer.Drop();
    }
    return 1;
}

void CImageTile::TrimBlockPool()
{
    TilePool().Trim(2 * kTileReserve);
}

CBlockPool::SCounters CImageTile::GetBlockCounters()
{
    return TilePool().GetCounters();
}

// A new tile takes the application's zoom mode and stretch value, which follow the modality.
CImageTile::CImageTile()
    : m_orientPenColour(ViewerSettings().Colour(kOrientPenCol))
    , m_zoomMode(ViewerSettings().ZoomMode())
    , m_stretch(ViewerSettings().StretchMode())
{
}

CTileRef& CTileRef::operator=(CImageTile* tile)
{
    m_tile = tile;
    m_life.reset();
    if (tile) {
        if (!tile->m_life)
            tile->m_life = std::make_shared<char>(0);
        m_life = tile->m_life;
    }
    return *this;
}

CImageTile::~CImageTile()
{
    // Whoever keeps this tile by a reference sees it gone from here on.
    m_life.reset();
    // The application keeps the marked tile by its address only while it lives.
    if (ViewerObjects().MarkedTile() == this)
        ViewerObjects().MarkedTile() = nullptr;
    if (m_viewDetachHook)
        m_viewDetachHook();
    if (m_pPanel)
        m_pPanel->RemoveTile(this);
    if (m_pImage)
        m_pImage->RemoveTile(this);
    if (m_pWindowLut)
        ViewerObjects().ReleaseSharedBuffer(m_pWindowLut);
    m_pWindowLut = nullptr;
    m_pOverlayText.reset();
    KeepSpareSurface(std::move(m_pPaintSurface));
    KeepSpareSurface(std::move(m_pImageLayer));

    // A render job refers to the tile until it is destroyed.
    CSingleLock hold(ViewerObjects().BackDibMutex());
    hold.Lock();
    if (CTileRaster* raster = m_pRaster.exchange(nullptr))
        raster->Release();
    if (m_pLayerRaster)
        m_pLayerRaster->Release();
    m_pLayerRaster = nullptr;
    if (CScheduledJob* job = m_pPendingJob) {
        hold.Unlock();
        if (ViewerObjects().ProcScheduler())
            ViewerObjects().ProcScheduler()->CancelJob(job);
        for (;;) {
            hold.Lock();
            const bool cleared = m_pPendingJob != job;
            hold.Unlock();
            if (cleared)
                break;
            std::this_thread::sleep_for(kJobWait);
        }
    }
    hold.Unlock();
    while (m_jobsInFlight.load() > 0)
        std::this_thread::sleep_for(kJobWait);
}

void CImageTile::SetDownloadPriority(int priority)
{
    m_downloadPriority = priority;
    // Every step through a stack sets the priority of each of its images again, and a render
    // job may hold "BackDIB" meanwhile: a tile with no render waiting needs no lock. A job
    // made after this look is made as it would have been after the lock.
    if (!m_pPendingJob.load(std::memory_order_acquire))
        return;
    CSingleLock hold(ViewerObjects().BackDibMutex());
    hold.Lock();
    CScheduledJob* job = m_pPendingJob;
    // Scrolling a long stack sets the priority of every image again at each step, mostly to
    // what it was; asking the scheduler costs a search of its queue each time.
    if (job && job->GetPriority() == priority)
        return;
    hold.Unlock();
    // The scheduler ignores a job it no longer holds.
    if (job && ViewerObjects().ProcScheduler())
        ViewerObjects().ProcScheduler()->SetJobPriority(job, priority);
}

void CImageTile::SetRenderUrgent(BOOL urgent)
{
    if (!m_pPendingJob.load(std::memory_order_acquire))
        return;
    CSingleLock hold(ViewerObjects().BackDibMutex());
    hold.Lock();
    CScheduledJob* job = m_pPendingJob;
    if (job && (job->IsUrgent() != FALSE) == (urgent != FALSE))
        return;
    hold.Unlock();
    // The scheduler ignores a job it no longer holds.
    if (job && ViewerObjects().ProcScheduler())
        ViewerObjects().ProcScheduler()->SetJobUrgent(job, urgent);
}

void CImageTile::SetRenderDoneHook(std::function<void()> hook)
{
    CSingleLock hold(ViewerObjects().BackDibMutex());
    hold.Lock();
    m_renderDoneHook = std::move(hook);
}

void CImageTile::OnRenderDone()
{
    ++m_renderCompletions;
    if (m_renderDoneHook)
        m_renderDoneHook();
}

void CImageTile::ReleaseRaster()
{
    CSingleLock hold(ViewerObjects().BackDibMutex());
    hold.Lock();
    if (CTileRaster* raster = m_pRaster.exchange(nullptr))
        raster->Release();
}

void CImageTile::StartRender(BOOL force)
{
    if (m_displayWidth < 2 || m_displayHeight < 2 || ViewerModes().OverlaySuppress() > 0)
        return;
    CDicomImage* source = m_pSource;
    if (!source || source->GetWidth() <= 0 || source->GetHeight() <= 0)
        return;
    const bool odd = IsOddOrientation(m_orientation);
    const int width = odd ? m_displayHeight : m_displayWidth;
    const int height = odd ? m_displayWidth : m_displayHeight;
    double zx = double(width) / source->GetWidth();
    double zy = double(height) / source->GetHeight();
    if (!(zx > 0) || !(zy > 0))
        return;
    const bool smallThumbnail = GetPanelKind() == kPanelThumbnail && source->GetWidth() < 200
        && source->GetHeight() < 200;
    // Only minified displays get a copy; near 1 and above the source is drawn directly.
    if (int(zx + 0.01) > 0 || int(zy + 0.01) > 0 || smallThumbnail)
        zx = zy = 1;
    // Thumbnails render on this thread: one out of sight renders when a view takes it, or a
    // thumbnail panel's resize would render every image of its series at once.
    if (GetPanelKind() == kPanelThumbnail && !m_pOwnerView) {
        ReleaseRaster();
        return;
    }

    CSingleLock hold(ViewerObjects().BackDibMutex());
    hold.Lock();
    CTileRaster* current = m_pRaster.load();
    if (current && !force && current->GetPixelObject() == source && current->GetZoomX() == zx
        && current->GetZoomY() == zy && current->GetWidth() == width
        && current->GetHeight() == height)
        return;
    CTileRaster* raster = CTileRaster::CreateScaled(source, width, height, zx, zy);
    if (CTileRaster* old = m_pRaster.exchange(raster))
        old->Release();
    CScheduledJob* previous = nullptr;
    CTileRenderJob* job = nullptr;
    if (raster->IsResampled()) {
        ++m_jobsInFlight;
        job = new CTileRenderJob(this, raster);
        // The render of a tile on screen goes before those of the tiles out of sight.
        job->SetUrgent(m_pOwnerView != nullptr && !PlaysCine(m_pPanel));
        previous = m_pPendingJob;
        m_pPendingJob = job;
    }
    hold.Unlock();
    // The scheduler's lock is never taken under "BackDIB": a finishing job takes them the
    // other way round.
    if (job) {
        const int kind = GetPanelKind();
        if (kind == kPanelThumbnail || kind == kPanelInsertedImages || !ViewerObjects().ProcScheduler()) {
            job->Run();
            delete job;
        } else {
            ViewerObjects().ProcScheduler()->AddJob(job);
        }
    }
    if (previous && ViewerObjects().ProcScheduler())
        ViewerObjects().ProcScheduler()->CancelJob(previous);
}

void CImageTile::PrepareFirstPaint(int width, int height, int tiles)
{
    TilePool().Reserve(kTileReserve);
    constexpr int kSurfacesPerTile = 2; // the composed picture and the kept image
    const size_t bytes = CDibSurface::BitsSize(FALSE, RECT { 0, 0, width, height });
    if (bytes == 0 || tiles <= 0)
        return;
    const auto& spares = SpareSurfaces();
    const auto held = std::count_if(spares.begin(), spares.end(),
        [bytes](const auto& spare) { return spare->GetCapacity() >= bytes; });
    const int need = kSurfacesPerTile * tiles - int(held);
    if (need > 0)
        CDibSurface::PrepareMemory(bytes, need);
}

bool CImageTile::SImageLayerKey::operator==(const SImageLayerKey& o) const
{
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    return source == o.source && raster == o.raster && lut == o.lut && table == o.table
        && slope == o.slope && intercept == o.intercept && window == o.window && level == o.level
        && invert == o.invert && inputBits == o.inputBits && shift == o.shift
        && entryBits == o.entryBits && outputBits == o.outputBits && entries == o.entries
        && sourceWidth == o.sourceWidth && sourceHeight == o.sourceHeight && offsetX == o.offsetX
        && offsetY == o.offsetY && displayWidth == o.displayWidth
        && displayHeight == o.displayHeight && imageWidth == o.imageWidth
        && imageHeight == o.imageHeight && orientation == o.orientation
        && resampleMode == o.resampleMode && greyscale == o.greyscale && grey == o.grey
        && clipActive == o.clipActive && hasImageClip == o.hasImageClip && same(clip, o.clip)
        && same(imageClip, o.imageClip) && background == o.background;
}

void CImageTile::SetSource(CDicomImage* source)
{
    if (source != m_pSource)
        DropImageLayer();
    m_pSource = source;
}

CImageTile::SImageLayerKey CImageTile::MakeImageLayerKey(
    const CTileRaster* raster, const BYTE* table) const
{
    SImageLayerKey key;
    key.source = m_pSource;
    key.raster = raster;
    key.lut = m_pWindowLut;
    key.table = table;
    if (const CWindowLut* lut = m_pWindowLut) {
        key.slope = lut->GetSlope();
        key.intercept = lut->GetIntercept();
        key.window = lut->GetWindowWidth();
        key.level = lut->GetWindowCenter();
        key.invert = lut->GetInvert();
        key.inputBits = lut->GetInputBits();
        key.shift = lut->GetShift();
        key.entryBits = lut->GetEntryBits();
        key.outputBits = lut->GetOutputBits();
        key.entries = lut->GetEntryCount();
    }
    key.sourceWidth = m_pSource ? m_pSource->GetWidth() : 0;
    key.sourceHeight = m_pSource ? m_pSource->GetHeight() : 0;
    key.offsetX = m_offsetX;
    key.offsetY = m_offsetY;
    key.displayWidth = m_displayWidth;
    key.displayHeight = m_displayHeight;
    key.imageWidth = m_imageWidth;
    key.imageHeight = m_imageHeight;
    key.orientation = m_orientation;
    key.resampleMode = m_resampleMode;
    key.greyscale = m_greyscale;
    key.grey = IsOnCalibratedMonitor();
    key.clipActive = m_clipActive;
    key.clip = m_clip;
    key.hasImageClip = m_hasImageClip;
    key.imageClip = m_hasImageClip ? m_imageClip : RECT {};
    key.background = CDibSurface::GetPanelBackground();
    return key;
}

bool CImageTile::CopyImageLayer(const SImageLayerKey& key, const RECT& clip, CDibSurface* surface)
{
    if (!m_imageLayerValid || !m_pImageLayer || !(key == m_imageLayerKey))
        return false;
    const RECT& kept = m_pImageLayer->GetRect();
    if (clip.left < kept.left || clip.top < kept.top || clip.right > kept.right
        || clip.bottom > kept.bottom || clip.right <= clip.left || clip.bottom <= clip.top)
        return false;
    if (!surface->Prepare(m_pImageLayer->IsGrey(), m_pImageLayer->GetPaletteNumber(), clip, FALSE))
        return false;
    surface->CopyOverlap(*m_pImageLayer);
    return true;
}

void CImageTile::KeepImageLayer(
    const SImageLayerKey& key, const CDibSurface& surface, CTileRaster* raster)
{
    m_imageLayerValid = FALSE;
    FitSurface(m_pImageLayer, CDibSurface::BitsSize(surface.IsGrey(), surface.GetRect()));
    if (!m_pImageLayer->Prepare(
            surface.IsGrey(), surface.GetPaletteNumber(), surface.GetRect(), FALSE))
        return;
    m_pImageLayer->CopyOverlap(surface);
    if (raster != m_pLayerRaster) {
        if (raster)
            raster->AddRef();
        ReleaseLayerRaster();
        m_pLayerRaster = raster;
    }
    m_imageLayerKey = key;
    m_imageLayerValid = TRUE;
}

void CImageTile::ReleaseLayerRaster()
{
    if (!m_pLayerRaster)
        return;
    CSingleLock hold(ViewerObjects().BackDibMutex());
    hold.Lock();
    m_pLayerRaster->Release();
    m_pLayerRaster = nullptr;
}

BOOL CImageTile::Paint(QPainter* dc, const RECT& clip)
{
    CDicomImage* source = m_pSource;
    const bool odd = IsOddOrientation(m_orientation);
    const int width = odd ? m_displayHeight : m_displayWidth;
    const int height = odd ? m_displayWidth : m_displayHeight;
    CSingleLock hold(ViewerObjects().BackDibMutex());
    hold.Lock();
    CTileRaster* raster = m_pRaster.load();
    if (raster && (raster->GetWidth() != width || raster->GetHeight() != height))
        raster = nullptr;
    if (raster)
        raster->AddRef();
    const bool fromRaster = raster && raster->GetBuffer() && !m_pPendingJob;
    hold.Unlock();

    FitSurface(m_pPaintSurface, CDibSurface::BitsSize(FALSE, clip));
    CDibSurface& surface = *m_pPaintSurface;
    surface.SetBackground(CDibSurface::GetPanelBackground());
    BOOL drawn = FALSE;
    if (source) {
        const BYTE* table = m_pWindowLut ? m_pWindowLut->GetTable8() : nullptr;
        const SImageLayerKey key = MakeImageLayerKey(fromRaster ? raster : nullptr, table);
        if (table && CopyImageLayer(key, clip, &surface)) {
            drawn = TRUE;
        } else {
            ++m_imageDraws;
            // Taken before the drawing: pixels that become whole while it runs were drawn in
            // part, and that picture must not be kept.
            const bool completeBefore = source->HasAllBytes();
            drawn = fromRaster ? source->DrawRaster(m_offsetX, m_offsetY, m_displayWidth,
                        m_displayHeight, clip, this, raster, &surface, table)
                               : source->Draw(m_offsetX, m_offsetY, m_displayWidth, m_displayHeight,
                                   clip, this, &surface, 0, table);
            // Pixels still arriving are written into the pixel object in place: what is drawn
            // from them now is not kept, nor what is drawn before any arrived.
            const bool complete = completeBefore && source->HasAllBytes();
            if (drawn && complete)
                KeepImageLayer(key, surface, fromRaster ? raster : nullptr);
            else
                DropImageLayer();
        }
        if (drawn && m_clipActive)
            DrawSelectionRect(
                &surface, GetClippedRect(m_offsetX, m_offsetY, m_displayWidth, m_displayHeight));
        const CTileView* view = static_cast<const CTileView*>(GetOwnerView());
        const CPanelRoi* region = view ? CPanelRoi::Of(view) : nullptr;
        if (drawn && region)
            region->DrawInTile(source, &surface, clip, this);
        m_overlayTextDue = FALSE;
        if (drawn)
            DrawOverlays(
                &surface, m_offsetX, m_offsetY, m_displayWidth, m_displayHeight, TRUE, m_lineScale);
        if (drawn && region)
            region->Draw(&surface);
        if (drawn && m_bandActive)
            DrawBand(&surface);
        if (drawn && dc) {
            surface.Blit(dc);
            if (m_overlayTextDue && m_pOverlayText)
                m_pOverlayText->Draw(dc, m_viewWidth, m_viewHeight, GetPrintZoom(), TRUE, TRUE);
            DrawNavigationFrame(dc);
        }
    }
    if (raster) {
        hold.Lock();
        raster->Release();
    }
    if (!source && dc && m_pImage && m_pImage->IsLoadFailed()) {
        DrawLoadFailure(dc);
        drawn = TRUE;
    }
    return drawn;
}

void CImageTile::DrawLoadFailure(QPainter* dc)
{
    const QRect box(0, 0, m_viewWidth, m_viewHeight);
    dc->fillRect(box, ToQColor(CDibSurface::GetPanelBackground()));
    const int side = std::min(box.width(), box.height()) / 3;
    const QPoint centre = box.center();
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing);
    dc->setPen(QPen(QColor(220, 40, 40), std::max(2, side / 12)));
    dc->drawLine(centre + QPoint(-side / 2, -side / 2), centre + QPoint(side / 2, side / 2));
    dc->drawLine(centre + QPoint(-side / 2, side / 2), centre + QPoint(side / 2, -side / 2));
    if (!IsSmallPanel()) {
        dc->setPen(QColor(220, 40, 40));
        const QRect below(box.left() + 4, centre.y() + side / 2 + 4, box.width() - 8,
            box.bottom() - centre.y() - side / 2 - 4);
        dc->drawText(below, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
            QString::fromStdString("Not loaded: " + m_pImage->GetLoadFailure()));
    }
    dc->restore();
    // The corner texts where an image of the panel would have them: a thumbnail has none.
    if (m_pOverlayText && ShowsOverlayText())
        m_pOverlayText->Draw(dc, m_viewWidth, m_viewHeight, GetPrintZoom(), TRUE, TRUE);
}

void CImageTile::SetImage(CDcvImage* image, CImagePanel* panel)
{
    if (m_pImage && m_pImage != image)
        m_pImage->RemoveTile(this);
    if (m_pPanel && m_pPanel != panel)
        m_pPanel->RemoveTile(this);
    m_pPanel = panel;
    if (panel) {
        panel->AddTile(this);
        const SIZE tileSize = panel->GetTileSize();
        if (tileSize.cx > 0 && tileSize.cy > 0) {
            m_viewWidth = tileSize.cx;
            m_viewHeight = tileSize.cy;
        }
    }
    m_pImage = image;
    if (panel)
        panel->NoteTileImageChanged();
    m_pOverlayText.reset(image ? CreateOverlayText(this) : nullptr);
    if (!image)
        return;
    m_imageWidth = image->GetColumns();
    m_imageHeight = image->GetRows();
    m_annotations.AttachTile(this, m_imageWidth, m_imageHeight, 0);
    m_annotations.SetPatientOrientation(PatientOrientationOf(image));
    m_roi = RECT { 0, 0, m_imageWidth, m_imageHeight };
    m_roiSet = FALSE;
    m_clip = RECT {};
    m_clipActive = FALSE;
    m_invert = image->IsInverted() ? 1 : 0;
    int width = 0;
    int centre = 0;
    if (GetPresetWindow(kInitialPreset, &width, &centre)) {
        m_windowWidth = width;
        m_windowCentre = centre;
        m_lightSettingName = kInitialPreset;
    }
    UpdateDisplaySize(TRUE);
    int changed = 0;
    CenterImage(&changed, FALSE);
    image->AddTile(this);
    SaveZoomState();
    UpdateWindowTable();
}

int CImageTile::GetPanelKind() const
{
    return m_pPanel ? m_pPanel->GetKind() : -1;
}

bool CImageTile::IsSmallPanel() const
{
    const int kind = GetPanelKind();
    return kind == kPanelThumbnail || kind == kPanelMiniature;
}

void CImageTile::OnImageChanged(UINT flags)
{
    CDicomImage* const shown = m_pSource;
    m_lastChangeFlags |= flags;
    // Any notice of the image may come with pixels streamed into the shown pixel object.
    DropImageLayer();
    if ((flags & 0x200) && m_pImage && !m_pImage->HasFullImage())
        flags |= 0x100;
    const int kind = GetPanelKind();
    const bool newPixels = (flags & 0x300) != 0;
    if (!newPixels) {
        UINT bit = 0;
        switch (kind) {
        case kPanelThumbnail:
            bit = 0x01;
            break;
        case kPanelMiniature:
            bit = 0x02;
            break;
        case kPanelReport:
        case kPanelTranscription:
            bit = 0x04;
            break;
        case kPanelPrint:
            bit = 0x08;
            break;
        case kPanelImageView:
            bit = 0x10;
            break;
        default:
            break;
        }
        if (bit && !(flags & bit))
            return;
    } else {
        if ((kind == kPanelThumbnail || kind == kPanelMiniature) && !(flags & 0x200))
            return;
        if (DrawsOverlays(kind) && !(flags & 0x100))
            return;
        UpdateDisplaySize(FALSE);
    }
    Relayout(m_orientation, m_zoomX, m_zoomY);
    Refresh(newPixels);
    // A tile that draws from other pixels now is painted again, in whatever view it is: a
    // thumbnail that became whole may be all a cell gets while its frame never comes, and
    // nothing else would repaint it.
    if (m_pSource != shown)
        Invalidate();
}

std::string CImageTile::GetZoomText() const
{
    const CImageTile* tile = this;
    if (IsSmallPanel()) {
        CImagePanel* mirror = m_pPanel ? m_pPanel->GetMirrorImageView() : nullptr;
        tile = mirror && m_pImage ? m_pImage->FindTile(mirror) : nullptr;
        if (!tile)
            return std::string();
    }
    return FormatZoomText(tile->m_storedZoomX);
}

std::string CImageTile::GetPatientLabel() const
{
    if (!m_pImage)
        return std::string();
    std::string label = m_pImage->GetPatientName();
    if (label.empty())
        label = "Patients name not available";
    label += " " + m_pImage->GetStudyText() + " (" + m_pImage->GetSourceText();
    const std::string zoom = GetZoomText();
    if (!zoom.empty())
        label += ", Z = " + zoom;
    return label + ")";
}

// ---- Report-figure mark ----

void CImageTile::SetFigureNumber(int number)
{
    m_figureNumber = number;
    CDcvStudy* study = m_pImage ? m_pImage->GetStudy() : nullptr;
    if (CReport* report = study ? study->GetReport() : nullptr)
        ViewerReports().RaiseHighestFigureNumber(report, number);
}

QWidget* CImageTile::GetViewParent() const
{
    return m_pPanel ? m_pPanel->GetWindow() : nullptr;
}

QWidget* CImageTile::GetViewFrame() const
{
    QWidget* parent = GetViewParent();
    return parent ? parent->window() : nullptr;
}

BOOL CImageTile::IsVisible()
{
    int mark = 0;
    CDcvStudy* study = m_pImage ? m_pImage->GetStudy() : nullptr;
    CReport* report = study ? study->GetReport() : nullptr;
    if (report && m_pImage->GetReportReferences() > 0)
        for (CImageViewState* figure : ViewerReports().ReportFigures(report))
            if (MatchesViewState(figure)) {
                mark = 1;
                break;
            }
    if (mark != m_figureMark) {
        m_figureMark = mark;
        Invalidate();
    }
    return mark ? TRUE : FALSE;
}

// ---- Overlay texts ----

void CImageTile::ClearOverlayText()
{
    if (!m_pOverlayText)
        return;
    m_pOverlayText->ClearCache();
    if (DrawsOverlays(GetPanelKind()) && GetOwnerView() && ViewerSettings().ShowImageInfo())
        Invalidate();
}

void CImageTile::InvalidateOverlayText(int valueIndex)
{
    const int kind = GetPanelKind();
    if (!m_pOverlayText || !DrawsOverlays(kind))
        return;
    const int corners = m_pOverlayText->Invalidate(valueIndex);
    if (!GetOwnerView())
        return;
    // Completion and compression notices come as a transfer streams pixels into the shown
    // frame: the whole view is painted again, whatever the corners show.
    if (valueIndex == kOverlayCompletion || valueIndex == kOverlayCompression) {
        Invalidate();
        return;
    }
    if (!corners || !ViewerSettings().ShowImageInfo())
        return;
    // Only the corners that show the value are painted again, where their text stood and where
    // the new one stands.
    const double scale = GetPrintZoom();
    for (int place = 0; place < 4; ++place) {
        if (!(corners & (1 << place)))
            continue;
        InvalidateRect(
            m_pOverlayText->RepaintArea(place, m_viewWidth, m_viewHeight, scale, TRUE));
    }
}
