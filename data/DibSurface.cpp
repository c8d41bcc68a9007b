#include "data/DibSurface.h"

#include "platform/PreparedMemory.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// A surface larger than this is refused: no screen or printer band needs it, and a bogus
// rectangle must not ask for gigabytes.
constexpr size_t kMaxSurfaceBytes = size_t(1) << 30;
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

std::atomic<DWORD> s_panelBackground { 0 };
std::atomic<long long> s_bitsAllocations { 0 };
std::atomic<long long> s_preparedTaken { 0 };
std::mutex s_paletteMutex;

struct LogPalette {
    CDibSurface::RgbQuad entries[256];
    LogPalette()
    {
        for (int i = 0; i < 256; ++i)
            entries[i] = { BYTE(i), BYTE(i), BYTE(i), 0 };
    }
};
LogPalette& Palette()
{
    static LogPalette palette;
    return palette;
}

BYTE GreyOf(DWORD colour)
{
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return BYTE((r + 2 * g + b) / 4);
}

void Put16(BYTE*& p, unsigned v)
{
    *p++ = BYTE(v);
    *p++ = BYTE(v >> 8);
}
void Put32(BYTE*& p, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        *p++ = BYTE(v >> (8 * i));
}

// View-sized buffers are mapped with their pages filled in by one call: touching fresh memory
// page by page costs a fault per page, which on a busy or virtual machine takes longer than
// the drawing itself.
constexpr size_t kMappedBytes = size_t(1) << 20;

// What a new allocation for bytes takes: room for a slightly larger next shape (a bar showing
// or going).
size_t RoomFor(size_t bytes)
{
    return std::min(bytes + bytes / 16, kMaxSurfaceBytes);
}

BYTE* MapBits(size_t bytes)
{
    if (bytes >= kMappedBytes)
        return static_cast<BYTE*>(MapPages(bytes, true));
    return static_cast<BYTE*>(std::malloc(bytes));
}

void FreeBits(BYTE* bits, size_t bytes)
{
    if (bits && bytes >= kMappedBytes)
        UnmapPages(bits, bytes);
    else
        std::free(bits);
}

// Large blocks mapped and filled in ahead by the memory worker, so that filling in the pages
// of a view's first surfaces does not hold up the thread that paints. A few blocks at most.
// The one instance lives as long as the process.
class CPreparedMemory : public CMemoryPreparer::CSource
{
public:
    void Ask(size_t bytes, int count)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_wantBytes = bytes;
            m_wantCount = std::min<size_t>(size_t(count), kMostBlocks);
            if (Ready())
                return;
        }
        CMemoryPreparer::Wake(this);
    }

    // The smallest ready block that holds bytes and is at most four times as large.
    BYTE* Take(size_t bytes, size_t& size)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto best = m_ready.end();
        for (auto it = m_ready.begin(); it != m_ready.end(); ++it)
            if (Fits(*it, bytes) && (best == m_ready.end() || it->bytes < best->bytes))
                best = it;
        if (best == m_ready.end())
            return nullptr;
        BYTE* bits = best->bits;
        size = best->bytes;
        m_ready.erase(best);
        return bits;
    }

    size_t Release()
    {
        std::vector<SBlock> blocks;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            blocks.swap(m_ready);
            m_wantCount = 0; // made again only when asked again
        }
        size_t bytes = 0;
        for (const SBlock& block : blocks) {
            bytes += block.bytes;
            FreeBits(block.bits, block.bytes);
        }
        return bytes;
    }

    // One block made on the worker thread; false once the blocks asked for are ready.
    bool PrepareStep() override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (Ready())
            return false;
        const size_t bytes = RoomFor(m_wantBytes);
        hold.unlock();
        BYTE* bits = MapBits(bytes);
        // A write to every page here: a mapping filled in at once may still leave each
        // page's first write to cost a fault (the host of a virtual machine backs a page
        // only then).
        if (bits)
            TouchPages(bits, bytes);
        hold.lock();
        if (!bits)
            return false;
        m_ready.push_back({ bits, bytes });
        // Blocks of a former size that the present one cannot use go first (one always
        // exists here: no more blocks are made than asked for), the smallest of them.
        std::vector<SBlock> dropped;
        while (m_ready.size() > kMostBlocks) {
            auto drop = m_ready.end();
            for (auto it = m_ready.begin(); it != m_ready.end(); ++it)
                if (!Fits(*it, m_wantBytes) && (drop == m_ready.end() || it->bytes < drop->bytes))
                    drop = it;
            if (drop == m_ready.end())
                break;
            dropped.push_back(*drop);
            m_ready.erase(drop);
        }
        hold.unlock();
        for (const SBlock& block : dropped)
            FreeBits(block.bits, block.bytes);
        return true;
    }

private:
    struct SBlock {
        BYTE* bits;
        size_t bytes;
    };
    static constexpr size_t kMostBlocks = 4;

    // A block made for a whole page also serves the tile of a page of two or four cells.
    static bool Fits(const SBlock& block, size_t bytes)
    {
        return block.bytes >= bytes && block.bytes / 4 <= bytes;
    }

    bool Ready() const // under m_lock
    {
        const auto fitting = std::count_if(m_ready.begin(), m_ready.end(),
            [this](const SBlock& block) { return Fits(block, m_wantBytes); });
        return size_t(fitting) >= m_wantCount;
    }

    std::mutex m_lock;
    std::vector<SBlock> m_ready;
    size_t m_wantBytes = 0;
    size_t m_wantCount = 0;
};

CPreparedMemory& PreparedMemory()
{
    // Never destroyed: the close's trim runs on a thread of its own that may still give the
    // blocks back while the program exits.
    static auto* memory = new CPreparedMemory;
    return *memory;
}

// Memory for bits that need bytes: a prepared block when one fits, else room for bytes taken
// now. size gets what the memory holds.
BYTE* AllocateBits(size_t bytes, size_t& size)
{
    if (bytes >= kMappedBytes) {
        if (BYTE* bits = PreparedMemory().Take(bytes, size)) {
            ++s_preparedTaken;
            return bits;
        }
    }
    size = RoomFor(bytes);
    BYTE* bits = MapBits(size);
    if (!bits)
        size = 0;
    return bits;
}

// The blit's top-down rows, kept by each painting thread.
struct SBlitRows {
    QRgb* rows = nullptr;
    size_t bytes = 0;
    ~SBlitRows() { FreeBits(reinterpret_cast<BYTE*>(rows), bytes); }
    QRgb* Get(size_t count)
    {
        const size_t need = count * sizeof(QRgb);
        if (need > bytes) {
            FreeBits(reinterpret_cast<BYTE*>(rows), bytes);
            rows = reinterpret_cast<QRgb*>(MapBits(need));
            bytes = rows ? need : 0;
        }
        return rows;
    }
};

// The blit goes out in bands of rows of about this size, so that its buffer stays small.
constexpr size_t kBlitBandBytes = size_t(256) * 1024;

bool EqualRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

void CDibSurface::SetPanelBackground(DWORD colour)
{
    s_panelBackground = colour;
}

DWORD CDibSurface::GetPanelBackground()
{
    return s_panelBackground;
}

void CDibSurface::SetLogPalette(const RgbQuad* entries256)
{
    std::lock_guard<std::mutex> hold(s_paletteMutex);
    std::memcpy(Palette().entries, entries256, sizeof(Palette().entries));
}

void CDibSurface::GetLogPalette(RgbQuad* entries256)
{
    std::lock_guard<std::mutex> hold(s_paletteMutex);
    std::memcpy(entries256, Palette().entries, sizeof(Palette().entries));
}

long long CDibSurface::GetBitsAllocations()
{
    return s_bitsAllocations;
}

long long CDibSurface::GetPreparedTaken()
{
    return s_preparedTaken;
}

size_t CDibSurface::BitsSize(BOOL grey, const RECT& rect)
{
    const std::int64_t width = std::int64_t(rect.right) - rect.left;
    const std::int64_t height = std::int64_t(rect.bottom) - rect.top;
    const std::int64_t rowLength = (width + 3) & ~std::int64_t(3);
    const auto cap = std::int64_t(kMaxSurfaceBytes);
    if (width <= 0 || height <= 0 || rowLength > cap || height > cap)
        return 0;
    const size_t bytes = size_t(rowLength) * size_t(height) * (grey ? 1 : 3);
    return bytes > kMaxSurfaceBytes ? 0 : bytes;
}

void CDibSurface::PrepareMemory(size_t bytes, int count)
{
    if (bytes < kMappedBytes || bytes > kMaxSurfaceBytes || count <= 0)
        return;
    PreparedMemory().Ask(bytes, count);
}

void CDibSurface::WaitForPreparedMemory()
{
    CMemoryPreparer::Wait();
}

size_t CDibSurface::ReleasePreparedMemory()
{
    return PreparedMemory().Release();
}

CDibSurface::CDibSurface()
    : m_background(GetPanelBackground())
{
}

CDibSurface::~CDibSurface()
{
    Release();
}

int CDibSurface::Prepare(BOOL grey, int paletteNumber, const RECT& rect, BOOL clear)
{
    grey = grey ? TRUE : FALSE;
    // While a painter is on the bits they keep their shape (EndDraw comes first).
    if (!m_bits || (!m_drawImage && (grey != m_grey || !EqualRect(rect, m_rect))))
        MakeBits(grey, paletteNumber, rect);
    else if (m_grey)
        GetLogPalette(m_colors); // a kept surface shows the palette of this drawing
    if (m_bits && clear)
        Clear();
    return m_kind;
}

void CDibSurface::MakeBits(BOOL grey, int paletteNumber, const RECT& rect)
{
    m_grey = grey;
    m_paletteNumber = paletteNumber;
    m_rect = rect;
    m_rowLength = 0;
    m_height = 0;
    const size_t bytes = BitsSize(grey, rect);
    if (bytes == 0) {
        Release();
        return;
    }
    const int rowLength = (rect.right - rect.left + 3) & ~3;
    const int height = rect.bottom - rect.top;

    if (grey)
        GetLogPalette(m_colors);
    m_info = InfoHeader {};
    m_info.width = LONG(rowLength);
    m_info.height = LONG(height);
    m_info.bitCount = grey ? 8 : 24;

    // Memory of the former shape that is large enough is used again: fresh memory of a
    // view-sized surface costs more than its drawing (every page faults on first touch).
    if (m_bits && bytes > m_capacity)
        Release();
    if (!m_bits) {
        m_bits = AllocateBits(bytes, m_capacity);
        ++s_bitsAllocations;
    }
    if (!m_bits)
        return;
    m_rowLength = rowLength;
    m_height = height;
    // Our own buffer can always be painted on, so it plays the part of the DIB section.
    m_kind = kDibSection;
}

void CDibSurface::Clear()
{
    const size_t rowBytes = size_t(GetRowBytes());
    if (m_grey) {
        std::memset(m_bits, GreyOf(m_background), rowBytes * size_t(m_height));
        return;
    }
    const BYTE bgr[3] = { BYTE(m_background >> 16), BYTE(m_background >> 8), BYTE(m_background) };
    for (size_t i = 0; i < rowBytes; i += 3)
        std::memcpy(m_bits + i, bgr, 3);
    for (int y = 1; y < m_height; ++y)
        std::memcpy(m_bits + size_t(y) * rowBytes, m_bits, rowBytes);
}

void CDibSurface::Release()
{
    if (m_drawImage)
        return; // a painter is still on the bits; EndDraw comes first
    FreeBits(m_bits, m_capacity);
    m_bits = nullptr;
    m_capacity = 0;
    m_kind = kNoBitmap;
}

BYTE* CDibSurface::GetPixelAddress(int x, int y) const
{
    if (!m_bits || x < 0 || y < 0 || x >= m_rowLength || y >= m_height)
        return nullptr;
    return m_bits + (size_t(m_height - 1 - y) * m_rowLength + x) * GetBytesPerPixel();
}

QImage CDibSurface::MirroredImage() const
{
    if (!m_bits)
        return QImage();
    if (m_grey) {
        QImage image(m_bits, m_rowLength, m_height, GetRowBytes(), QImage::Format_Indexed8);
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(m_colors[i].red, m_colors[i].green, m_colors[i].blue);
        image.setColorTable(table);
        return image;
    }
    return QImage(m_bits, m_rowLength, m_height, GetRowBytes(), QImage::Format_BGR888);
}

QPainter* CDibSurface::BeginDraw()
{
    if (m_kind != kDibSection || !m_bits || m_drawImage)
        return nullptr;
    // Painters cannot paint on indexed images; a grey surface is painted as grey levels.
    m_drawImage = new QImage(m_bits, m_rowLength, m_height, GetRowBytes(),
        m_grey ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    auto* painter = new QPainter;
    if (!painter->begin(m_drawImage)) {
        delete painter;
        delete m_drawImage;
        m_drawImage = nullptr;
        return nullptr;
    }
    // Destination coordinates onto bottom-up rows: row y lies at stored row bottom - 1 - y.
    painter->setTransform(QTransform(1, 0, 0, -1, -m_rect.left, m_rect.bottom));
    return painter;
}

void CDibSurface::EndDraw(QPainter* dc)
{
    if (!dc)
        return;
    dc->end();
    delete dc;
    delete m_drawImage;
    m_drawImage = nullptr;
}

void CDibSurface::Blit(QPainter* dc) const
{
    if (!dc || !m_bits)
        return;
    // A mirrored drawing takes the painter's transformed path, many times slower than a plain
    // copy for a view-sized surface; the rows are turned top-down into 32-bit pixels here, in
    // a buffer the thread keeps, so that the painter only copies. They go out in bands, unless
    // the painter scales: bands scaled one by one may meet at fractions of a row.
    const int width = m_rect.right - m_rect.left;
    const bool plain = dc->deviceTransform().type() <= QTransform::TxTranslate;
    const int band = plain ? int(std::clamp<size_t>(
                         kBlitBandBytes / (size_t(width) * sizeof(QRgb)), 1, size_t(m_height)))
                           : m_height;
    thread_local SBlitRows buffer;
    QRgb* const rows = buffer.Get(size_t(width) * size_t(band));
    if (!rows)
        return;
    QRgb table[256];
    if (m_grey)
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(m_colors[i].red, m_colors[i].green, m_colors[i].blue);
    const size_t rowBytes = size_t(GetRowBytes());
    for (int top = 0; top < m_height; top += band) {
        const int count = std::min(band, m_height - top);
        for (int y = 0; y < count; ++y) {
            const BYTE* src = m_bits + size_t(m_height - 1 - top - y) * rowBytes;
            QRgb* dst = rows + size_t(y) * width;
            if (m_grey) {
                for (int x = 0; x < width; ++x)
                    dst[x] = table[src[x]];
            } else {
                for (int x = 0; x < width; ++x, src += 3)
                    dst[x] = qRgb(src[2], src[1], src[0]);
            }
        }
        const QImage image(reinterpret_cast<const uchar*>(rows), width, count, qsizetype(width) * 4,
            QImage::Format_RGB32);
        dc->drawImage(QPoint(m_rect.left, m_rect.top + top), image);
    }
}

void CDibSurface::CopyOverlap(const CDibSurface& other)
{
    if (&other == this || other.m_grey != m_grey || m_kind != kDibSection
        || other.m_kind != kDibSection)
        return;
    const LONG left = std::max(m_rect.left, other.m_rect.left);
    const LONG right = std::min(m_rect.right, other.m_rect.right);
    const LONG top = std::max(m_rect.top, other.m_rect.top);
    const LONG bottom = std::min(m_rect.bottom, other.m_rect.bottom);
    if (left >= right || top >= bottom)
        return;
    const int bpp = GetBytesPerPixel();
    const size_t count = size_t(right - left) * bpp;
    for (LONG y = top; y < bottom; ++y) {
        const BYTE* src = other.m_bits
            + (size_t(other.m_rect.bottom - 1 - y) * other.m_rowLength + (left - other.m_rect.left))
                * bpp;
        BYTE* dst
            = m_bits + (size_t(m_rect.bottom - 1 - y) * m_rowLength + (left - m_rect.left)) * bpp;
        std::memcpy(dst, src, count);
    }
}

BOOL CDibSurface::SaveAsBitmapFile(const std::string& path) const
{
    if (!m_bits)
        return FALSE;
    const int bpp = GetBytesPerPixel();
    const LONG width = m_rect.right - m_rect.left;
    const size_t rowBytes = (size_t(bpp) * width + 3) & ~size_t(3);
    // A grey file carries its colour table, so that readers show it as the screen does.
    const size_t tableBytes = m_grey ? 256 * 4 : 0;
    const size_t offset = kFileHeaderSize + kInfoHeaderSize + tableBytes;

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return FALSE;
    BYTE head[kFileHeaderSize + kInfoHeaderSize];
    BYTE* p = head;
    *p++ = 'B';
    *p++ = 'M';
    Put32(p, DWORD(offset + size_t(m_height) * rowBytes));
    Put16(p, 0);
    Put16(p, 0);
    Put32(p, DWORD(offset));
    Put32(p, m_info.size);
    Put32(p, DWORD(width));
    Put32(p, DWORD(m_info.height));
    Put16(p, m_info.planes);
    Put16(p, m_info.bitCount);
    Put32(p, m_info.compression);
    Put32(p, m_info.sizeImage);
    Put32(p, DWORD(m_info.xPelsPerMeter));
    Put32(p, DWORD(m_info.yPelsPerMeter));
    Put32(p, m_info.clrUsed);
    Put32(p, m_info.clrImportant);
    bool ok = std::fwrite(head, 1, sizeof head, file) == sizeof head;
    if (ok && tableBytes)
        ok = std::fwrite(m_colors, 1, tableBytes, file) == tableBytes;
    const size_t stored = size_t(GetRowBytes());
    for (int y = 0; ok && y < m_height; ++y)
        ok = std::fwrite(m_bits + size_t(y) * stored, 1, rowBytes, file) == rowBytes;
    if (std::fclose(file) != 0)
        ok = false;
    return ok ? TRUE : FALSE;
}
