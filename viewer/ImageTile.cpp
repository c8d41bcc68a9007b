#include "viewer/ImageTile.h"

#include "annotations/DrawingRoutines.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DibSurface.h"
#include "data/DicomImage.h"
#include "data/StudyHost.h"
#include "data/WindowLut.h"
#include "platform/Mutex.h"
#include "platform/QtColor.h"
#include "server/JobScheduler.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageViewState.h"
#include "viewer/LightSetting.h"
#include "viewer/LinkGroup.h"
#include "viewer/OverlayText.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileGeometry.h"
#include "viewer/TileRaster.h"
#include "viewer/TileRenderJob.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QPainter>
#include <QPen>

#include <chrono>
#include <cmath>
#include <thread>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// "BackDIB" guards the tiles' copies and render jobs. It is held for a few pointer moves and
// never across a wait for this thread, so it is taken by blocking, not through the
// application's lock wait: a message served there could close the tile (a layout applied as a
// study arrives) under the operation that waits.

namespace
{

constexpr int kSmallIcon = 16;
constexpr auto kJobWait = std::chrono::milliseconds(10);
const char kInitialPreset[] = "Initial";

bool DrawsOverlays(int kind)
{
    return kind == kPanelImageView || kind == kPanelReport || kind == kPanelTranscription
        || kind == kPanelPrint;
}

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

CImageTile::~CImageTile()
{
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
            drawn = fromRaster ? source->DrawRaster(m_offsetX, m_offsetY, m_displayWidth,
                        m_displayHeight, clip, this, raster, &surface, table)
                               : source->Draw(m_offsetX, m_offsetY, m_displayWidth, m_displayHeight,
                                   clip, this, &surface, 0, table);
            // Pixels still arriving are written into the pixel object in place: what is drawn
            // from them now is not kept, nor what is drawn before any arrived.
            const bool complete = source->HasAllBytes();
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
    if (m_pOverlayText)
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

// ---- Geometry ----

bool CImageTile::IsClipWholeImage() const
{
    return m_clip.left == 0 && m_clip.top == 0 && m_clip.right == m_imageWidth
        && m_clip.bottom == m_imageHeight;
}

double CImageTile::ScreenZoomX() const
{
    return IsOddOrientation(m_orientation) ? m_zoomY : m_zoomX;
}

double CImageTile::ScreenZoomY() const
{
    return IsOddOrientation(m_orientation) ? m_zoomX : m_zoomY;
}

TileMonitorCalibration CImageTile::GetCalibration() const
{
    return m_pPanel ? m_pPanel->GetMonitorCalibration() : TileMonitorCalibration {};
}

void CImageTile::ComputeTrueSize(BOOL* changed)
{
    const TileMonitorCalibration cal = GetCalibration();
    const double sx = m_pImage ? m_pImage->GetPixelSpacingX() : 0;
    const double sy = m_pImage ? m_pImage->GetPixelSpacingY() : 0;
    BOOL valid = FALSE;
    double tx = 1;
    double ty = 1;
    if (cal.valid && cal.mmPerPixelX > 0.0001 && cal.mmPerPixelY > 0.0001 && sx > 0 && sy > 0) {
        valid = TRUE;
        const bool odd = IsOddOrientation(m_orientation);
        tx = sx / (odd ? cal.mmPerPixelY : cal.mmPerPixelX);
        ty = sy / (odd ? cal.mmPerPixelX : cal.mmPerPixelY);
    }
    if (changed)
        *changed = valid != m_trueSizeValid || tx != m_trueSizeX || ty != m_trueSizeY;
    m_trueSizeValid = valid;
    m_trueSizeX = tx;
    m_trueSizeY = ty;
}

void CImageTile::FitToView(double* fitX, double* fitY)
{
    const int cw = m_clip.right - m_clip.left;
    const int ch = m_clip.bottom - m_clip.top;
    const bool odd = IsOddOrientation(m_orientation);
    const int w = odd ? ch : cw;
    const int h = odd ? cw : ch;
    const double vw = m_viewWidth;
    const double vh = m_viewHeight;
    int width = 0;
    int height = 0;
    double zx = 1;
    double zy = 1;
    bool fitted = false;
    if (m_zoomMode == kZoomFitTrueShape && !IsSmallPanel()) {
        const TileMonitorCalibration cal = GetCalibration();
        const bool useCal = cal.valid && cal.mmPerPixelX > 0 && cal.mmPerPixelY > 0;
        const double dh = useCal ? 1 / cal.mmPerPixelX : 1;
        const double dv = useCal ? 1 / cal.mmPerPixelY : 1;
        double sx = m_pImage ? m_pImage->GetPixelSpacingX() : 0;
        double sy = m_pImage ? m_pImage->GetPixelSpacingY() : 0;
        if (!(sx > 0) || !(sy > 0))
            sx = sy = 1; // no spacing: square pixels
        const double cx = odd ? sx * dv : sx * dh;
        const double ry = odd ? sy * dh : sy * dv;
        const double dw = odd ? ch * ry : cw * cx;
        const double dhgt = odd ? cw * cx : ch * ry;
        if (dw > 0 && dhgt > 0) {
            double s;
            if (vw * dhgt <= vh * dw) {
                s = vw / dw;
                width = RoundHalf(vw);
                height = RoundHalf(vw * dhgt / dw);
            } else {
                s = vh / dhgt;
                height = RoundHalf(vh);
                width = RoundHalf(vh * dw / dhgt);
            }
            zx = s * cx;
            zy = s * ry;
            fitted = true;
        }
    }
    if (!fitted) {
        double s = 1;
        if (w == 0) {
            if (h > 0) {
                height = m_viewHeight;
                s = vh / h;
            }
        } else if (h == 0) {
            width = m_viewWidth;
            s = vw / w;
        } else if (vh * w < vw * h) {
            height = m_viewHeight;
            width = RoundHalf(vh * w / h);
            s = vh / h;
        } else {
            width = m_viewWidth;
            height = RoundHalf(vw * h / w);
            s = vw / w;
        }
        if (!(s > 0))
            s = 1;
        zx = zy = s;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int centredX = m_viewWidth / 2 - width / 2;
    const int centredY = m_viewHeight / 2 - height / 2;
    m_zoomX = zx;
    m_zoomY = zy;
    if (IsClipWholeImage()) {
        m_offsetX = centredX;
        m_offsetY = centredY;
        m_displayWidth = width;
        m_displayHeight = height;
    } else {
        const RECT clip = OrientRect(m_orientation, m_clip, m_imageWidth, m_imageHeight);
        const int wo = odd ? m_imageHeight : m_imageWidth;
        const int ho = odd ? m_imageWidth : m_imageHeight;
        const double sxz = ScreenZoomX();
        const double syz = ScreenZoomY();
        m_displayWidth = std::max(RoundHalf(wo * sxz), 1);
        m_displayHeight = std::max(RoundHalf(ho * syz), 1);
        m_offsetX = centredX - RoundHalf(clip.left * sxz);
        m_offsetY = centredY - RoundHalf(clip.top * syz);
    }
    *fitX = zx;
    *fitY = zy;
}

void CImageTile::UpdateDisplaySize(BOOL mayRender)
{
    if (m_pImage)
        SetSource(m_pImage->GetDisplayPixels(GetPanelKind()));
    if (m_imageWidth <= 0 || m_imageHeight <= 0)
        return;
    if (IsSmallPanel()) {
        m_clip = RECT { 0, 0, m_imageWidth, m_imageHeight };
        m_clipActive = FALSE;
    } else {
        m_clip = m_roiSet ? m_roi : RECT { 0, 0, m_imageWidth, m_imageHeight };
        m_clipActive = m_roiSet;
    }
    if (IsExplicitZoomMode(m_zoomMode) && !IsSmallPanel()) {
        int width = std::max(RoundHalf(m_imageWidth * m_zoomX), 1);
        int height = std::max(RoundHalf(m_imageHeight * m_zoomY), 1);
        if (IsOddOrientation(m_orientation))
            std::swap(width, height);
        m_displayWidth = width;
        m_displayHeight = height;
    } else {
        double fx = 1;
        double fy = 1;
        FitToView(&fx, &fy);
        m_fitZoomX = fx;
        m_fitZoomY = fy;
        if (!IsSmallPanel()) {
            // The stored zooms of a fitted tile are what an explicit zoom would start from.
            if (m_zoomMode == kZoomFitTrueShape && m_trueSizeX > 0.0001 && m_trueSizeY > 0.0001) {
                m_storedZoomX = fx / m_trueSizeX;
                m_storedZoomY = fy / m_trueSizeY;
            } else {
                m_zoomMode = kZoomFit;
                m_storedZoomX = fx;
                m_storedZoomY = fy;
            }
        }
    }
    if (mayRender && m_pSource)
        StartRender(FALSE);
    SaveZoomState();
}

void CImageTile::Relayout(int oldOrientation, double oldZoomX, double oldZoomY)
{
    if (m_imageWidth <= 0 || m_imageHeight <= 0)
        return;
    if (IsImplicitZoomMode(m_zoomMode) || IsSmallPanel()) {
        UpdateDisplaySize(FALSE);
        return;
    }
    m_clip = m_roiSet ? m_roi : RECT { 0, 0, m_imageWidth, m_imageHeight };
    m_clipActive = m_roiSet;
    const int n = static_cast<int>(m_storedZoomX + 0.01);
    const int m = static_cast<int>(m_storedZoomY + 0.01);
    if (n > 0 && m > 0 && std::abs(m_storedZoomX - n) <= 0.01 && std::abs(m_storedZoomY - m) <= 0.01
        && (m_storedZoomX != n || m_storedZoomY != m))
        SetZoom(m_zoomMode, n, m, nullptr, FALSE, FALSE);
    if (m_zoomX == oldZoomX && m_zoomY == oldZoomY && m_orientation == oldOrientation) {
        return;
    }
    const bool oldOdd = IsOddOrientation(oldOrientation);
    const double zx0 = oldOdd ? oldZoomY : oldZoomX;
    const double zy0 = oldOdd ? oldZoomX : oldZoomY;
    const int u = zx0 > 0 ? RoundHalf((m_viewWidth / 2 - m_offsetX) / zx0) : 0;
    const int v = zy0 > 0 ? RoundHalf((m_viewHeight / 2 - m_offsetY) / zy0) : 0;
    const POINT centre = UnorientPoint(oldOrientation, u, v, m_imageWidth, m_imageHeight);
    int width = std::max(RoundHalf(m_imageWidth * m_zoomX), 1);
    int height = std::max(RoundHalf(m_imageHeight * m_zoomY), 1);
    if (IsOddOrientation(m_orientation))
        std::swap(width, height);
    m_displayWidth = width;
    m_displayHeight = height;
    const POINT oriented
        = OrientPoint(m_orientation, centre.x, centre.y, m_imageWidth, m_imageHeight);
    m_offsetX = m_viewWidth / 2 - RoundHalf(oriented.x * ScreenZoomX());
    m_offsetY = m_viewHeight / 2 - RoundHalf(oriented.y * ScreenZoomY());
}

BOOL CImageTile::SetZoom(int mode, double zx, double zy, int* changed, BOOL notify, BOOL relayout)
{
    if (mode == 2 || mode == 3) {
        if (!m_trueSizeValid)
            ComputeTrueSize(nullptr);
        if (!m_trueSizeValid) {
            // The application's mode without the true size it cannot have either.
            mode = ViewerSettings().ZoomMode() & 1;
            zx = zy = 1;
        }
    }
    const bool small = IsSmallPanel();
    const bool differs = (changed && *changed) || mode != m_zoomMode || zx != m_storedZoomX
        || zy != m_storedZoomY || (!small && (zx != m_zoomX || zy != m_zoomY));
    if (!differs)
        return FALSE;
    const double oldX = m_zoomX;
    const double oldY = m_zoomY;
    m_zoomMode = mode;
    m_storedZoomX = zx;
    m_storedZoomY = zy;
    InvalidateOverlayText(kOverlayZoom);
    if (!small) {
        m_zoomX = zx;
        m_zoomY = zy;
        if (mode == 2 || mode == 3) {
            m_zoomX *= m_trueSizeX;
            m_zoomY *= m_trueSizeY;
        }
        if (GetPanelKind() == kPanelPrint && m_printSetup && IsExplicitZoomMode(mode)) {
            const double print = GetPrintZoom();
            m_zoomX *= print;
            m_zoomY *= print;
        }
    }
    if (changed)
        *changed = 1;
    if (notify || relayout)
        Relayout(m_orientation, oldX, oldY);
    if (notify)
        Refresh(FALSE);
    return TRUE;
}

void CImageTile::SetOrientation(int code, int* changed, BOOL notify)
{
    code &= 7;
    if (!(changed && *changed) && code == m_orientation)
        return;
    const int old = m_orientation;
    m_orientation = code;
    if (changed)
        *changed = 1;
    if (IsOddOrientation(old) != IsOddOrientation(code)) {
        BOOL trueChanged = FALSE;
        ComputeTrueSize(&trueChanged);
        if (IsTrueShapeZoomMode(m_zoomMode) && trueChanged) {
            int again = 1;
            SetZoom(m_zoomMode, m_storedZoomX, m_storedZoomY, &again, FALSE, TRUE);
        }
    }
    if (notify) {
        Relayout(old, m_zoomX, m_zoomY);
        Refresh(FALSE);
    }
}

void CImageTile::FlipX(int* changed, BOOL notify)
{
    SetOrientation(
        CombineTileOrientation(m_orientation, TileOrientationOp::FlipX), changed, notify);
}

void CImageTile::FlipY(int* changed, BOOL notify)
{
    SetOrientation(
        CombineTileOrientation(m_orientation, TileOrientationOp::FlipY), changed, notify);
}

void CImageTile::RotateRight(int* changed, BOOL notify)
{
    SetOrientation(
        CombineTileOrientation(m_orientation, TileOrientationOp::RotateRight), changed, notify);
}

void CImageTile::RotateLeft(int* changed, BOOL notify)
{
    SetOrientation(
        CombineTileOrientation(m_orientation, TileOrientationOp::RotateLeft), changed, notify);
}

void CImageTile::UpdateTrueSize(BOOL notify)
{
    BOOL trueChanged = FALSE;
    ComputeTrueSize(&trueChanged);
    if (IsTrueShapeZoomMode(m_zoomMode) && trueChanged) {
        int again = 1;
        SetZoom(m_zoomMode, m_storedZoomX, m_storedZoomY, &again, notify, TRUE);
    }
}

void CImageTile::SetViewSize(int width, int height)
{
    if (width == m_viewWidth && height == m_viewHeight)
        return;
    if (!DrawsOverlays(GetPanelKind()) || IsImplicitZoomMode(m_zoomMode)) {
        m_viewWidth = width;
        m_viewHeight = height;
        UpdateDisplaySize(TRUE);
        return;
    }
    m_offsetX += width / 2 - m_viewWidth / 2;
    m_offsetY += height / 2 - m_viewHeight / 2;
    m_viewWidth = width;
    m_viewHeight = height;
    SaveZoomState();
}

void CImageTile::SetOffset(int x, int y, int* changed, BOOL scroll)
{
    if (IsSmallPanel())
        return;
    // The image always covers the view centre.
    x = std::clamp(x, m_viewWidth / 2 - m_displayWidth, m_viewWidth / 2);
    y = std::clamp(y, m_viewHeight / 2 - m_displayHeight, m_viewHeight / 2);
    if (x != m_offsetX || y != m_offsetY) {
        m_offsetX = x;
        m_offsetY = y;
        if (changed)
            *changed = 1;
        (void)scroll; // the view scrolls its contents once one is attached
    }
    SaveZoomState();
}

void CImageTile::PanBy(int dx, int dy, int* changed, BOOL scroll)
{
    SetOffset(m_offsetX + dx, m_offsetY + dy, changed, scroll);
}

void CImageTile::CenterImage(int* changed, BOOL scroll)
{
    const RECT shown = GetDisplayedClipRect();
    const int dx = m_viewWidth / 2 - (shown.left + shown.right) / 2;
    const int dy = m_viewHeight / 2 - (shown.top + shown.bottom) / 2;
    SetOffset(m_offsetX + dx, m_offsetY + dy, changed, scroll);
}

void CImageTile::ResetView(int* changed, BOOL notify)
{
    int local = changed ? *changed : 0;
    const int oldOrientation = m_orientation;
    const double oldX = m_zoomX;
    const double oldY = m_zoomY;
    m_stretch = ViewerSettings().StretchMode();
    SetOrientation(0, &local, FALSE);
    SetZoom(ViewerSettings().ZoomMode(), 1, 1, &local, FALSE, TRUE);
    if (IsExplicitZoomMode(m_zoomMode))
        CenterImage(&local, FALSE);
    ResetWindowLevel(&local, FALSE);
    if (changed)
        *changed = local;
    if (local && notify) {
        Relayout(oldOrientation, oldX, oldY);
        Refresh(FALSE);
    }
}

void CImageTile::SetRoi(const RECT& roi, BOOL notify)
{
    RECT r { std::clamp<LONG>(std::min(roi.left, roi.right), 0, m_imageWidth),
        std::clamp<LONG>(std::min(roi.top, roi.bottom), 0, m_imageHeight),
        std::clamp<LONG>(std::max(roi.left, roi.right), 0, m_imageWidth),
        std::clamp<LONG>(std::max(roi.top, roi.bottom), 0, m_imageHeight) };
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    m_roi = r;
    m_roiSet = TRUE;
    if (notify) {
        UpdateDisplaySize(TRUE);
        Refresh(TRUE);
    }
}

POINT CImageTile::ImageToView(POINT p) const
{
    const POINT o = OrientPoint(m_orientation, p.x, p.y, m_imageWidth, m_imageHeight);
    return POINT { RoundHalf(o.x * ScreenZoomX()) + m_offsetX,
        RoundHalf(o.y * ScreenZoomY()) + m_offsetY };
}

POINT CImageTile::ViewToImage(POINT v, BOOL clamp) const
{
    const double zx = ScreenZoomX();
    const double zy = ScreenZoomY();
    const int ox = zx > 0 ? RoundHalf((v.x - m_offsetX) / zx) : 0;
    const int oy = zy > 0 ? RoundHalf((v.y - m_offsetY) / zy) : 0;
    POINT p = UnorientPoint(m_orientation, ox, oy, m_imageWidth, m_imageHeight);
    if (clamp) {
        p.x = std::clamp<LONG>(p.x, 0, m_imageWidth);
        p.y = std::clamp<LONG>(p.y, 0, m_imageHeight);
    }
    return p;
}

RECT CImageTile::ImageRectToView(const RECT& r) const
{
    const POINT a = ImageToView(POINT { r.left, r.top });
    const POINT b = ImageToView(POINT { r.right, r.bottom });
    return RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

RECT CImageTile::ViewRectToImage(const RECT& r, BOOL clamp) const
{
    const POINT a = ViewToImage(POINT { r.left, r.top }, clamp);
    const POINT b = ViewToImage(POINT { r.right, r.bottom }, clamp);
    return RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

POINT CImageTile::GetCenterPoint() const
{
    return ViewToImage(POINT { m_viewWidth / 2, m_viewHeight / 2 }, TRUE);
}

RECT CImageTile::GetClippedRect(int x, int y, int w, int h) const
{
    RECT r { x, y, x + w, y + h };
    const bool whole
        = !m_clipActive || IsClipWholeImage() || m_imageWidth <= 0 || m_imageHeight <= 0;
    if (!whole) {
        const RECT c = OrientRect(m_orientation, m_clip, m_imageWidth, m_imageHeight);
        const bool odd = IsOddOrientation(m_orientation);
        const double wo = odd ? m_imageHeight : m_imageWidth;
        const double ho = odd ? m_imageWidth : m_imageHeight;
        r.left = x + RoundHalf(w * c.left / wo);
        r.top = y + RoundHalf(h * c.top / ho);
        r.right = std::max<LONG>(x + RoundHalf(w * c.right / wo), r.left + 1);
        r.bottom = std::max<LONG>(y + RoundHalf(h * c.bottom / ho), r.top + 1);
    }
    if (m_hasImageClip) {
        r.left = std::max(r.left, m_imageClip.left);
        r.top = std::max(r.top, m_imageClip.top);
        r.right = std::min(r.right, m_imageClip.right);
        r.bottom = std::min(r.bottom, m_imageClip.bottom);
    }
    return r;
}

RECT CImageTile::GetDisplayedClipRect() const
{
    return GetClippedRect(m_offsetX, m_offsetY, m_displayWidth, m_displayHeight);
}

double CImageTile::GetPrintZoom() const
{
    if (GetPanelKind() != kPanelPrint)
        return 1;
    const SIZE print = m_pPanel->GetPrintSize();
    int sw = m_sourceViewWidth;
    int sh = m_sourceViewHeight;
    if (m_sourceKind == kPanelThumbnail || m_sourceKind == kPanelMiniature) {
        sw = m_imageWidth;
        sh = m_imageHeight;
        if (IsOddOrientation(m_orientation))
            std::swap(sw, sh);
    }
    if (sw <= 0 || sh <= 0)
        return 1;
    return double(print.cx + print.cy) / double(sw + sh);
}

double CImageTile::GetRasterScale() const
{
    const int shown = std::min(m_displayWidth, m_displayHeight);
    return shown == 0 ? 1.0 : double(std::min(m_imageWidth, m_imageHeight)) / shown;
}

void CImageTile::SaveZoomState()
{
    if (!IsSmallPanel()) {
        if (IsTrueShapeZoomMode(m_zoomMode) && m_trueSizeX > 0.0001 && m_trueSizeY > 0.0001) {
            m_storedZoomX = m_zoomX / m_trueSizeX;
            m_storedZoomY = m_zoomY / m_trueSizeY;
        } else if (GetPanelKind() != kPanelPrint || !m_printSetup) {
            m_storedZoomX = m_zoomX;
            m_storedZoomY = m_zoomY;
        }
    }
    m_sharedOffsetX = m_offsetX;
    m_sharedOffsetY = m_offsetY;
    m_sharedViewWidth = m_viewWidth;
    m_sharedViewHeight = m_viewHeight;
}

// ---- Window/level ----

void CImageTile::UseWindowLevel(int width, int centre, int* changed, BOOL notify)
{
    int local = changed ? *changed : 0;
    SetWindow(width, &local, FALSE);
    SetLevel(centre, &local, notify);
    if (changed)
        *changed = local;
}

BOOL CImageTile::IsInitialLightSetting() const
{
    // "Initial" alone follows the image's windows; a named stored window stays as set.
    return GetInitialLightIndex() >= 0 && m_lightSettingName.size() > sizeof kInitialPreset - 1
        ? TRUE
        : FALSE;
}

int CImageTile::GetInitialLightIndex() const
{
    const size_t n = sizeof kInitialPreset - 1;
    if (m_lightSettingName.compare(0, n, kInitialPreset) != 0)
        return -1;
    const char* rest = m_lightSettingName.c_str() + n;
    if (*rest == ' ')
        ++rest;
    if (*rest < '0' || *rest > '9')
        return 0;
    return static_cast<int>(std::strtol(rest, nullptr, 10));
}

BOOL CImageTile::GetPresetWindow(const std::string& name, int* width, int* centre) const
{
    if (!m_pImage)
        return FALSE;
    const int fullWidth = m_pImage->GetBarMaxWidth();
    const int middle = (m_pImage->GetValueMin() + m_pImage->GetValueMax() + 1) / 2;
    const size_t n = sizeof kInitialPreset - 1;
    if (name.compare(0, n, kInitialPreset) == 0 && (name.size() == n || name[n] == ' ')) {
        int index = 0;
        if (name.size() > n) {
            char* end = nullptr;
            const long parsed = std::strtol(name.c_str() + n + 1, &end, 10);
            if (end == name.c_str() + n + 1 || *end != '\0')
                return FALSE;
            index = parsed < 0 || parsed > 1000 ? -1 : static_cast<int>(parsed);
        }
        if (index >= 0 && index < m_pImage->GetWindowCount()) {
            *width = m_pImage->GetWindowPair(index).width;
            *centre = m_pImage->GetWindowPair(index).centre;
        } else {
            *width = fullWidth;
            *centre = middle;
        }
        return TRUE;
    }
    if (name == "Actual Range") {
        m_pImage->GetActualRangeWindow(width, centre);
        return TRUE;
    }
    if (name == "Auto Range") {
        m_pImage->GetBestWindow(width, centre);
        return TRUE;
    }
    // A preset of the application for the image's modality, by name.
    const int slot = StudyHost().ModalityIndex(m_pImage->GetModality().c_str());
    int position = ViewerSettings().GetLightPresetListHead(slot);
    while (const CLightSetting* preset = ViewerSettings().GetNextLightPresetAt(slot, position)) {
        if (preset->m_name == name) {
            *width = int(preset->m_window);
            *centre = int(preset->m_level);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CImageTile::MatchesPreset() const
{
    int width = 0;
    int centre = 0;
    return GetPresetWindow(m_lightSettingName, &width, &centre) && width == m_windowWidth
            && centre == m_windowCentre
        ? TRUE
        : FALSE;
}

void CImageTile::NoteLightChange(bool differs, int overlayValue, int* changed, BOOL notify)
{
    if (differs && changed)
        *changed = 1;
    if (differs && overlayValue >= 0)
        InvalidateOverlayText(overlayValue);
    if (notify && (differs || (changed && *changed)))
        Refresh(FALSE);
}

void CImageTile::SetWindow(int value, int* changed, BOOL notify)
{
    const bool differs = value != m_windowWidth;
    m_windowWidth = value;
    NoteLightChange(differs, kOverlayWindow, changed, notify);
}

void CImageTile::SetLevel(int value, int* changed, BOOL notify)
{
    const bool differs = value != m_windowCentre;
    m_windowCentre = value;
    NoteLightChange(differs, kOverlayLevel, changed, notify);
}

void CImageTile::SetInvert(int value, int* changed, BOOL notify)
{
    const bool differs = (value != 0) != (m_invert != 0);
    m_invert = value ? 1 : 0;
    NoteLightChange(differs, -1, changed, notify);
}

void CImageTile::SetGreyscale(int value, int* changed, BOOL notify)
{
    const bool differs = (value != 0) != (m_greyscale != 0);
    m_greyscale = value ? TRUE : FALSE;
    NoteLightChange(differs, -1, changed, notify);
}

void CImageTile::SetLight(
    int window, int level, int invert, int greyscale, int* changed, BOOL notify)
{
    int local = changed ? *changed : 0;
    SetWindow(window, &local, FALSE);
    SetLevel(level, &local, FALSE);
    SetInvert(invert, &local, FALSE);
    SetGreyscale(greyscale, &local, notify);
    if (changed)
        *changed = local;
}

void CImageTile::ResetLight(int* changed, BOOL notify)
{
    int width = m_windowWidth;
    int centre = m_windowCentre;
    GetPresetWindow(kInitialPreset, &width, &centre);
    SetLight(width, centre, m_pImage && m_pImage->IsInverted() ? 1 : 0, 0, changed, notify);
    m_lightSettingName = kInitialPreset;
}

void CImageTile::ResetWindowLevel(int* changed, BOOL notify)
{
    int width = m_windowWidth;
    int centre = m_windowCentre;
    GetPresetWindow(kInitialPreset, &width, &centre);
    int local = changed ? *changed : 0;
    SetWindow(width, &local, FALSE);
    SetLevel(centre, &local, notify);
    if (changed)
        *changed = local;
    m_lightSettingName = kInitialPreset;
}

void CImageTile::DragWindowLevel(int dw, int dl, int* changed, BOOL notify)
{
    if (!m_pImage)
        return;
    const int width = std::clamp(m_dragWindow + dw, 0, std::max(m_pImage->GetBarMaxWidth(), 0));
    const int low = m_pImage->GetValueMin();
    const int high = std::max(m_pImage->GetValueMax(), low);
    const int level = std::clamp(m_dragLevel + dl, low, high);
    int local = changed ? *changed : 0;
    SetWindow(width, &local, FALSE);
    SetLevel(level, &local, notify);
    if (changed)
        *changed = local;
}

void CImageTile::UpdateWindowTable()
{
    if (!m_pImage || !m_pSource)
        return;
    const double slope = m_pImage->GetStoredSlope();
    const double intercept = m_pImage->GetStoredIntercept();
    const int inputBits = m_pImage->GetInputBits();
    // The table steps through stored values reduced by the pixel object's shift; its bit depth
    // is not a shift.
    const int shift = m_pSource->GetShift();
    if (m_pWindowLut
        && m_pWindowLut->Matches(
            intercept, slope, m_windowWidth, m_windowCentre, m_invert, inputBits, shift, 8, 8))
        return;
    if (m_pWindowLut)
        ViewerObjects().ReleaseSharedBuffer(m_pWindowLut);
    DropImageLayer();
    m_pWindowLut = ViewerObjects().AcquireSharedBuffer(
        slope, intercept, m_windowWidth, m_windowCentre, m_invert, inputBits, shift, 8, 8);
}

void CImageTile::Refresh(BOOL rerender)
{
    if (!m_pImage || !m_pSource)
        return;
    DropImageLayer();
    UpdateWindowTable();
    StartRender(rerender);
    SaveZoomState();
    if (m_viewActive)
        Invalidate();
}

// ---- Drawing additions ----

void CImageTile::DrawSelectionRect(CDibSurface* surface, const RECT& r) const
{
    if (!surface || !surface->GetBits() || r.right <= r.left || r.bottom <= r.top)
        return;
    const RECT& area = surface->GetRect();
    auto put = [&](int x, int y, int along) {
        BYTE* p = surface->GetPixelAddress(x - area.left, y - area.top);
        if (!p)
            return;
        const BYTE value = ((along % 10) + 10) % 10 < 5 ? 255 : 0;
        for (int i = 0; i < surface->GetBytesPerPixel(); ++i)
            p[i] = value;
    };
    for (int x = r.left; x < r.right; ++x) {
        put(x, r.top, x);
        put(x, r.bottom - 1, x);
    }
    for (int y = r.top; y < r.bottom; ++y) {
        put(r.left, y, y);
        put(r.right - 1, y, y);
    }
}

namespace
{

// Fills a view rectangle of the surface with a grey value (grey surfaces) or a colour.
void FillSurfaceRect(CDibSurface* surface, const RECT& r, BYTE grey, DWORD colour)
{
    const RECT& area = surface->GetRect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            BYTE* p = surface->GetPixelAddress(x - area.left, y - area.top);
            if (!p)
                continue;
            if (surface->GetBytesPerPixel() == 1) {
                *p = grey;
            } else {
                p[0] = BYTE(colour >> 16); // blue
                p[1] = BYTE(colour >> 8);
                p[2] = BYTE(colour);
            }
        }
}

// A small icon: a filled square, or its outline when not filled.
void DrawSmallIcon(CDibSurface* surface, const RECT& r, BYTE grey, DWORD colour, bool filled)
{
    const RECT inner { r.left + 2, r.top + 2, r.right - 2, r.bottom - 2 };
    if (filled) {
        FillSurfaceRect(surface, inner, grey, colour);
        return;
    }
    FillSurfaceRect(
        surface, RECT { inner.left, inner.top, inner.right, inner.top + 1 }, grey, colour);
    FillSurfaceRect(
        surface, RECT { inner.left, inner.bottom - 1, inner.right, inner.bottom }, grey, colour);
    FillSurfaceRect(
        surface, RECT { inner.left, inner.top, inner.left + 1, inner.bottom }, grey, colour);
    FillSurfaceRect(
        surface, RECT { inner.right - 1, inner.top, inner.right, inner.bottom }, grey, colour);
}

} // namespace

int CImageTile::DrawOverlays(CDibSurface* surface, int x, int y, int width, int height, BOOL icons,
    double lineScale, const SIZE* frame)
{
    const int kind = GetPanelKind();
    if (ViewerModes().OverlaySuppress() > 0 || !DrawsOverlays(kind))
        return 1;
    if (!surface || !surface->GetBits() || !m_pImage)
        return 0;
    const bool complete = m_pImage->HasCompletePixels() != FALSE;
    const CLabelFontPass fontPass;
    m_lineScale = lineScale;
    const bool odd = IsOddOrientation(m_orientation);
    const int shownWidth = odd ? height : width;
    const int shownHeight = odd ? width : height;
    m_annotations.SetViewMapping(m_orientation,
        m_imageWidth > 0 ? double(shownWidth) / m_imageWidth : 1.0,
        m_imageHeight > 0 ? double(shownHeight) / m_imageHeight : 1.0, x, y);
    const bool annotations = complete && ViewerModes().IsToolModeActive();
    const bool calibration = complete && ViewerModes().IsViewLocked();
    // Orientation letters and cube: image views and print panels by the settings, report
    // figures and transcriptions always (letters only).
    const bool withWindow = m_pPanel && m_pPanel->GetWindow();
    const bool viewKind = kind == kPanelImageView || kind == kPanelPrint;
    const bool letters = withWindow
        && ((viewKind && ViewerSettings().ShowOrientation() && complete) || kind == kPanelReport
            || kind == kPanelTranscription);
    const bool cube = withWindow && viewKind && ViewerSettings().ShowOrientCube() && complete;
    if (annotations || calibration || letters || cube) {
        if (QPainter* dc = surface->BeginDraw()) {
            // The surface's painter draws in destination coordinates; the tile's origin is there.
            const RECT imageRect = GetClippedRect(x, y, width, height);
            const int frameWidth = frame ? int(frame->cx) : m_viewWidth;
            const int frameHeight = frame ? int(frame->cy) : m_viewHeight;
            m_overlayLayer.Draw(dc, QRect(0, 0, frameWidth, frameHeight), [&](QPainter* p) {
                if (annotations)
                    m_annotations.DrawAnnotations(p, lineScale);
                if (calibration)
                    m_annotations.DrawCalibrationRulers(p, lineScale);
                if (letters)
                    m_annotations.DrawOrientationLabels(
                        p, imageRect, frameWidth, frameHeight, lineScale);
                if (cube)
                    m_annotations.DrawFigure(p, imageRect, frameWidth, frameHeight, lineScale);
            });
            surface->EndDraw(dc);
        }
    }
    const bool shown = m_pPanel && m_pPanel->IsOverlayShown();
    const bool cine = m_pPanel && m_pPanel->IsCineRunning();
    if ((kind == kPanelImageView || kind == kPanelPrint) && shown && ViewerSettings().ShowImageInfo() && !cine)
        m_overlayTextDue = TRUE;
    if (icons && shown)
        DrawStatusIcons(surface, cine);
    if (icons && m_markerShown) {
        const POINT at = ImageToView(POINT { m_markerX, m_markerY });
        const RECT box { at.x - kSmallIcon / 2, at.y - kSmallIcon / 2, at.x + kSmallIcon / 2,
            at.y + kSmallIcon / 2 };
        // A cross of two lines through the marked point.
        const DWORD colour = m_markerIcon ? DWORD(m_markerIcon) : 0x0000FFFF;
        FillSurfaceRect(surface, RECT { box.left, at.y, box.right, at.y + 1 }, 255, colour);
        FillSurfaceRect(surface, RECT { at.x, box.top, at.x + 1, box.bottom }, 255, colour);
    }
    if (ViewerSettings().ShowLocalizers() || kind == kPanelPrint) {
        if (QPainter* dc = surface->BeginDraw()) {
            DrawReferenceLines(dc);
            surface->EndDraw(dc);
        }
    }
    return 1;
}

void CImageTile::DrawStatusIcons(CDibSurface* surface, bool cine)
{
    const int kind = GetPanelKind();
    CTileView* view = static_cast<CTileView*>(GetOwnerView());
    const bool current = m_pPanel && view && m_pPanel->GetCurrentTileView() == view;
    // By what each icon is: current view, marker, report figure, link.
    RECT rects[4] {};
    int count = 0;
    auto next = [&](int which) -> RECT {
        const RECT r { count * kSmallIcon, 0, (count + 1) * kSmallIcon, kSmallIcon };
        ++count;
        rects[which] = r;
        return r;
    };
    if (current)
        DrawSmallIcon(surface, next(0), 255, 0x0000FF00, m_pPanel->IsFullScreen() == FALSE);
    if (kind != kPanelPrint && !cine && m_sourceKind > 0)
        DrawSmallIcon(surface, next(1), 192, 0x00FF8000, true);
    if (kind != kPanelReport && kind != kPanelTranscription && kind != kPanelPrint && !cine
        && m_pImage->GetReportReferences() > 0)
        DrawSmallIcon(surface, next(2), 224, 0x000080FF, m_figureMark == 1);
    if (current && m_pPanel->IsInCineLinkGroup())
        DrawSmallIcon(surface, next(3), 160,
            LinkGroupColor(m_pPanel->GetCineLinkGroup()->GetColorNumber()), true);
    if (view)
        for (int i = 0; i < 4; ++i)
            view->m_iconRects[i] = rects[i];
}

void CImageTile::SetBand(POINT from, POINT to)
{
    m_bandFrom = from;
    m_bandTo = to;
    m_bandActive = TRUE;
}

void CImageTile::DrawBand(CDibSurface* surface) const
{
    if (!surface || !surface->GetBits())
        return;
    const RECT r { std::min(m_bandFrom.x, m_bandTo.x), std::min(m_bandFrom.y, m_bandTo.y),
        std::max(m_bandFrom.x, m_bandTo.x), std::max(m_bandFrom.y, m_bandTo.y) };
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const RECT& area = surface->GetRect();
    // Dashes of 3 pixels on and 3 off along each edge, grey 170.
    auto put = [&](int px, int py, int along) {
        if (along % 6 >= 3)
            return;
        BYTE* p = surface->GetPixelAddress(px - area.left, py - area.top);
        if (!p)
            return;
        for (int i = 0; i < surface->GetBytesPerPixel(); ++i)
            p[i] = 170;
    };
    for (int px = r.left; px < r.right; ++px) {
        put(px, r.top, px - r.left);
        put(px, r.bottom - 1, px - r.left);
    }
    for (int py = r.top; py < r.bottom; ++py) {
        put(r.left, py, py - r.top);
        put(r.right - 1, py, py - r.top);
    }
}

void CImageTile::KeepGeometry()
{
    m_keptZoomMode = m_zoomMode;
    m_keptZoomX = m_storedZoomX;
    m_keptZoomY = m_storedZoomY;
    m_keptOffsetX = m_offsetX;
    m_keptOffsetY = m_offsetY;
    m_keptViewWidth = m_viewWidth;
    m_keptViewHeight = m_viewHeight;
    m_geometryKept = TRUE;
}

void CImageTile::RestoreGeometry()
{
    m_printSetup = FALSE;
    if (!m_geometryKept)
        return;
    int changed = 0;
    SetViewSize(m_keptViewWidth, m_keptViewHeight);
    SetZoom(m_keptZoomMode, m_keptZoomX, m_keptZoomY, &changed, FALSE, TRUE);
    SetOffset(m_keptOffsetX, m_keptOffsetY, &changed, FALSE);
    UpdateDisplaySize(FALSE);
}

void CImageTile::SetMarker(int x, int y, int icon)
{
    if (m_markerShown && m_markerX == x && m_markerY == y && m_markerIcon == icon)
        return;
    const bool wasShown = m_markerShown;
    const POINT old = ImageToView(POINT { m_markerX, m_markerY });
    m_markerX = x;
    m_markerY = y;
    m_markerIcon = icon;
    m_markerShown = TRUE;
    const POINT at = ImageToView(POINT { x, y });
    RECT r { at.x - kSmallIcon / 2, at.y - kSmallIcon / 2, at.x + kSmallIcon / 2,
        at.y + kSmallIcon / 2 };
    if (wasShown) {
        r.left = std::min<LONG>(r.left, old.x - kSmallIcon / 2);
        r.top = std::min<LONG>(r.top, old.y - kSmallIcon / 2);
        r.right = std::max<LONG>(r.right, old.x + kSmallIcon / 2);
        r.bottom = std::max<LONG>(r.bottom, old.y + kSmallIcon / 2);
    }
    if (GetOwnerView())
        InvalidateRect(RECT { r.left - 1, r.top - 1, r.right + 1, r.bottom + 1 });
}

void CImageTile::EraseMarker()
{
    if (!m_markerShown)
        return;
    m_markerShown = FALSE;
    const POINT at = ImageToView(POINT { m_markerX, m_markerY });
    if (GetOwnerView())
        InvalidateRect(RECT { at.x - kSmallIcon / 2 - 1, at.y - kSmallIcon / 2 - 1,
            at.x + kSmallIcon / 2 + 1, at.y + kSmallIcon / 2 + 1 });
}

// ---- View-state exchange ----

BOOL CImageTile::ApplyImageViewState(const CImageViewState* state)
{
    if (!state || state->GetImage() != m_pImage)
        return FALSE;
    if (!state->m_fromDisplay)
        return TRUE; // a fresh state: the tile's own defaults stand
    // The image's own state keeps its preset name as it stands.
    int changed = 0;
    ApplyViewState(state, &changed);
    m_lightSettingName = state->m_presetName;
    Refresh(FALSE);
    return TRUE;
}

// ---- Navigation frame ----

RECT CImageTile::ComputeNavigationFrame() const
{
    auto* active = dynamic_cast<CImagePanel*>(ViewerObjects().ActivePanel());
    if (active && active->GetKind() == kPanelMiniature)
        active = active->GetMirrorImageView();
    CImageTile* shown = active ? active->GetCurrentTile() : nullptr;
    if (!shown || shown == this || !m_pImage || shown->GetImage() != m_pImage)
        return RECT {};
    // The part of the image that the active view shows, in this tile's view.
    const RECT visible = shown->ViewRectToImage(
        RECT { 0, 0, shown->m_sharedViewWidth, shown->m_sharedViewHeight }, TRUE);
    RECT r = ImageRectToView(visible);
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, m_viewWidth);
    r.bottom = std::min<LONG>(r.bottom, m_viewHeight);
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT {};
    return r;
}

void CImageTile::SetHighlight(int mode)
{
    if (!m_pImage)
        return;
    const RECT old = m_navigationFrame;
    if (mode == m_highlight && mode == 0)
        return;
    m_highlight = mode;
    m_navigationFrame = mode ? ComputeNavigationFrame() : RECT {};
    const bool same = old.left == m_navigationFrame.left && old.top == m_navigationFrame.top
        && old.right == m_navigationFrame.right && old.bottom == m_navigationFrame.bottom;
    if (same)
        return;
    // The old band goes and the new one comes.
    for (const RECT& r : { old, m_navigationFrame })
        if (r.right > r.left && r.bottom > r.top)
            InvalidateRect(RECT { r.left, r.top, r.right + 1, r.bottom + 1 });
}

void CImageTile::DrawNavigationFrame(QPainter* dc) const
{
    const RECT& r = m_navigationFrame;
    if (!m_highlight || r.right <= r.left || r.bottom <= r.top)
        return;
    // A one-pixel band in a dotted pattern, visible on dark and bright images alike.
    QPen pen(Qt::white, 1, Qt::CustomDashLine);
    pen.setDashPattern({ 2, 2 });
    dc->save();
    dc->setPen(QPen(Qt::black, 1));
    dc->drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    dc->setPen(pen);
    dc->drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    dc->restore();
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
    Invalidate();
}

void CImageTile::InvalidateOverlayText(int valueIndex)
{
    const int kind = GetPanelKind();
    if (!m_pOverlayText || !DrawsOverlays(kind))
        return;
    if (m_pOverlayText->Invalidate(valueIndex))
        Invalidate();
}
