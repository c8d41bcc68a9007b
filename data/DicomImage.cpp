/*
 * Keeps one image's pixels in a reference-counted cache block, with a counted lock, a write
 * cursor, and histogram and mean calculations over them. Lock maps the block and sets m_data,
 * m_write and m_end, and the last Unlock clears them, so methods that walk the pixels hold a
 * CScopedDataLock and test m_data first. StoreGeometry sets the size that Lock checks a block
 * against. The Put methods share WriteSamples, whose cursor survives unmapping as an offset.
 * GetSampleKind and GetBytesPerPixel decide how the bytes are read.
 */
#include "data/DicomImage.h"

#include "server/CacheBlock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// A histogram of more than 16 value bits would be 2^bits entries of nothing useful.
constexpr int kMaxHistogramBits = 16;
// Counts pixels, not bytes: with three bytes per pixel, 48 bytes are looked at.
constexpr int kClampedSampleCount = 16;
} // namespace

CDicomImage* CDicomImage::CreateObject()
{
    return new CDicomImage;
}

CDicomImage::CDicomImage() = default;

// Gives back the references but does not unmap, so locks must have been returned before. A retired
// block exists here only if a swap happened under a lock that was never fully released.
CDicomImage::~CDicomImage()
{
    if (m_retiredBuffer)
        m_retiredBuffer->Release();
    if (m_pixelBuffer)
        m_pixelBuffer->Release();
}

BOOL CDicomImage::SetGeometry(int, int)
{
    return FALSE;
}

int CDicomImage::SetGeometryBytes(int, int)
{
    return 0;
}

BYTE* CDicomImage::CopyRow(int, int, int, BYTE*)
{
    return nullptr;
}

BYTE* CDicomImage::GetPixelAddress(int, int)
{
    return nullptr;
}

int CDicomImage::GetSampleKind() const
{
    // Kind 1 is read as one byte per pixel, kind 2 as two bytes with the low one first, and other
    // values as three bytes weighted 1:2:1. It has to agree with GetBytesPerPixel.
    return 0;
}

int CDicomImage::GetBytesPerPixel() const
{
    return 3;
}

void CDicomImage::GetValueRange(int& smallest, int& largest)
{
    // An inverted range means that there are no values; the first real value compared against it
    // replaces both ends.
    smallest = INT_MAX;
    largest = INT_MIN;
}

double CDicomImage::GetRectMean(int, int, int, int)
{
    return 0;
}

double CDicomImage::GetEllipseMean(int, int, int, int)
{
    return 0;
}

double CDicomImage::GetValue(int, int)
{
    return 0;
}

BOOL CDicomImage::Draw(int, int, int, int, const RECT&, CImageTile*, CDibSurface*, int, const BYTE*)
{
    return FALSE;
}

BOOL CDicomImage::DrawAveraged(
    int, int, int, int, const RECT&, CImageTile*, CDibSurface**, CTileRaster*)
{
    return FALSE;
}

BOOL CDicomImage::DrawRaster(
    int, int, int, int, const RECT&, CImageTile*, CTileRaster*, CDibSurface*, const BYTE*)
{
    return FALSE;
}

int CDicomImage::Lock()
{
    std::lock_guard<std::mutex> guard(m_lockGuard);
    // Only the outermost lock maps; nested ones just raise the count.
    if (m_lockCount == 0 && m_pixelBuffer) {
        m_pixelBuffer->Lock();
        m_mappedBuffer = m_pixelBuffer;
        BYTE* data = static_cast<BYTE*>(m_pixelBuffer->GetData());
        // A block smaller than the geometry needs is never handed out as the pixel data.
        const std::uint64_t header = m_pixelBuffer->HasHeader() ? kCacheHeaderSize : 0;
        // The subtraction is guarded because the sizes are unsigned: a block smaller than its
        // header would otherwise appear enormous.
        const std::uint64_t mapped = m_pixelBuffer->GetMappedSize();
        const std::uint64_t available = mapped > header ? mapped - header : 0;
        if (data && available >= static_cast<std::uint64_t>(m_bufferSize)) {
            m_data = data;
            m_end = data + m_bufferSize;
            // The cursor is restored from an offset because the block may be mapped at another
            // address each time. An offset outside the present size starts again at 0.
            DWORD offset = m_writeOffset < static_cast<DWORD>(m_bufferSize) ? m_writeOffset : 0;
            m_write = data + offset;
        }
    }
    // The count rises even when nothing could be mapped, so each Lock needs its Unlock, and
    // callers must test m_data rather than the returned count.
    return ++m_lockCount;
}

void CDicomImage::Unlock()
{
    CCacheBlock* retired = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lockGuard);
        // A surplus Unlock is ignored instead of driving the count below zero.
        if (m_lockCount <= 0)
            return;
        if (--m_lockCount > 0)
            return;
        if (m_data) {
            // Must be saved before the pointers are cleared on the next line, or the position for
            // the next Lock is lost.
            m_writeOffset = static_cast<DWORD>(m_write - m_data);
            m_data = m_write = m_end = nullptr;
        }
        // The block that was mapped, which a swap while locked may have retired.
        CCacheBlock* mapped = m_mappedBuffer;
        m_mappedBuffer = nullptr;
        // The mapped block may be the retired one, so it is unlocked while its reference is still
        // held. That reference is dropped after the mutex is free, so a final Release does not run
        // under it.
        if (mapped)
            mapped->Unlock();
        retired = m_retiredBuffer;
        m_retiredBuffer = nullptr;
    }
    if (retired)
        retired->Release();
}

DWORD CDicomImage::GetWriteOffset() const
{
    std::lock_guard<std::mutex> guard(m_lockGuard);
    // While mapped, m_write is the current position and m_writeOffset may be stale.
    return m_data ? static_cast<DWORD>(m_write - m_data) : m_writeOffset;
}

CCacheBlock* CDicomImage::GetPixelBuffer() const
{
    std::lock_guard<std::mutex> guard(m_lockGuard);
    // No reference is added for the caller; one who keeps the pointer past a SetPixelBuffer needs
    // an AddRef of its own.
    return m_pixelBuffer;
}

void CDicomImage::SetPixelBuffer(CCacheBlock* block)
{
    if (block) {
        // Taken before the old reference is dropped, so that setting the same block again cannot
        // destroy it.
        block->AddRef();
        block->SetTag(1);
    }
    CCacheBlock* previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lockGuard);
        previous = m_pixelBuffer;
        m_pixelBuffer = block;
        // Whoever holds the lock goes on reading the block it mapped: that one is let go by
        // the last unlock, and the next lock maps the new one.
        if (previous && previous == m_mappedBuffer) {
            // If A is mapped and B and then C are set, A waits here for the last unlock, while B,
            // never mapped, is released at once.
            m_retiredBuffer = previous;
            previous = nullptr;
        }
    }
    if (previous)
        previous->Release();
}

void CDicomImage::SetSampleStride(int stride)
{
    // Counted in samples, not bytes; zero or less becomes 1. The cursor goes back to the start,
    // both as the saved offset and, when mapped, as the live pointer.
    m_sampleStride = stride > 0 ? stride : 1;
    m_writeOffset = 0;
    if (m_data)
        m_write = m_data;
}

void CDicomImage::SetBitsUsed(int bits)
{
    // The value can only go down, and not below 4 through this call: from 12, a call with 10 gives
    // 10, one with 14 changes nothing and one with 2 gives 4.
    if (bits < 4)
        bits = 4;
    if (bits < m_significantBits)
        m_significantBits = bits;
}

void CDicomImage::SetOwner(CDcvImage* owner, int valueBits, int shift)
{
    m_owner = owner;
    // BuildHistogram sizes its table by this and ClampLeadingSamples derives its limit from it;
    // with 0 or less both do nothing.
    m_valueBits = valueBits;
    m_shift = shift;
}

void CDicomImage::PutByte(BYTE value)
{
    WriteSamples(&value, 1, 1, false);
}

void CDicomImage::PutBytes(const BYTE* bytes, int count)
{
    WriteSamples(bytes, count, 1, false);
}

void CDicomImage::PutLowBytes(const WORD* words, int count)
{
    // Keeps the low byte of each word: 0x1234 is stored as 0x34.
    WriteSamples(words, count, 1, true);
}

void CDicomImage::PutWords(const WORD* words, int count)
{
    WriteSamples(words, count, 2, false);
}

// The cursor advances by the stride; past the end it wraps to the next byte (or word) of the
// first sample, which interleaves colour planes written one after another.
void CDicomImage::WriteSamples(const void* samples, int count, int sampleBytes, bool lowBytes)
{
    if (!samples || count <= 0)
        return;
    CScopedDataLock lock(this);
    if (!m_data || m_bufferSize < sampleBytes)
        return;
    const std::size_t size = static_cast<std::size_t>(m_bufferSize);
    // With stride 3 and single bytes in a 12-byte buffer, the first four samples go to 0, 3, 6 and
    // 9. The cursor then reaches 12 and wraps to 12 - 12 + 1 = 1, so the second plane fills 1, 4,
    // 7 and 10, and the third starts at 2.
    const std::size_t step = static_cast<std::size_t>(m_sampleStride) * sampleBytes;
    std::size_t pos = static_cast<std::size_t>(m_write - m_data);
    const BYTE* bytes = static_cast<const BYTE*>(samples);
    const WORD* words = static_cast<const WORD*>(samples);
    for (int i = 0; i < count; ++i) {
        // A restored cursor may leave less than one whole sample before the end.
        if (pos + sampleBytes > size)
            pos = 0;
        if (sampleBytes == 2) {
            WORD w = words[i];
            // Low byte first whatever the machine's order, matching how BuildHistogram and
            // ClampLeadingSamples read words.
            m_data[pos] = static_cast<BYTE>(w & 0xFF);
            m_data[pos + 1] = static_cast<BYTE>(w >> 8);
        } else {
            m_data[pos] = lowBytes ? static_cast<BYTE>(words[i] & 0xFF) : bytes[i];
        }
        pos += step;
        if (pos >= size) {
            pos = pos - size + sampleBytes;
            // More samples than the buffer holds must not walk off its end.
            if (pos + sampleBytes > size)
                pos = 0;
        }
    }
    m_write = m_data + pos;
}

// Counts the pixels per value, then compresses the counts logarithmically. The table comes from
// calloc and belongs to the caller, who must free it with std::free. Null means unusable value
// bits or no memory, with the three outputs at 0.
DWORD* CDicomImage::BuildHistogram(int& first, int& last, int& total)
{
    total = 0;
    first = 0;
    last = 0;
    if (m_valueBits < 1 || m_valueBits > kMaxHistogramBits)
        return nullptr;
    const int entries = 1 << m_valueBits;
    DWORD* table = static_cast<DWORD*>(std::calloc(entries, sizeof(DWORD)));
    if (!table)
        return nullptr;
    first = 0;
    last = entries - 1;

    CScopedDataLock lock(this);
    const int bytesPerPixel = GetBytesPerPixel();
    const std::int64_t pixels = static_cast<std::int64_t>(m_width) * m_height;
    // If the pixels cannot be read, the table stays zero, total is 0 and first and last span the
    // full range.
    if (m_data && pixels * bytesPerPixel <= m_bufferSize) {
        const int kind = GetSampleKind();
        for (std::int64_t i = 0; i < pixels; ++i) {
            const BYTE* p = m_data + i * bytesPerPixel;
            unsigned value;
            if (kind == 1)
                value = p[0];
            else if (kind == 2)
                value = p[0] | (p[1] << 8);
            else
                value = (p[0] + 2 * p[1] + p[2]) / 4;
            // Values beyond the stored bits land in the top entry rather than outside the table.
            if (value >= static_cast<unsigned>(entries))
                value = entries - 1;
            ++table[value];
        }
    }

    const double scale = std::log(1.001);
    const double base = std::log(30.0);
    for (int i = 0; i < entries; ++i) {
        // Computes ln((n + 30) / 30) / ln(1.001), rounded: 0 stays 0, 1 becomes 33 and 1000
        // becomes 3538. Since a single pixel already gives 33, no occupied entry vanishes from the
        // range search below. total sums these scaled values, not pixels.
        table[i] = static_cast<DWORD>((std::log(table[i] + 30.0) - base) / scale + 0.5);
        total += static_cast<int>(table[i]);
    }
    for (int i = 0; i < entries; ++i) {
        if (table[i] >= 1) {
            first = i;
            break;
        }
    }
    for (int i = entries - 1; i >= first; --i) {
        if (table[i] > 0) {
            last = i;
            break;
        }
    }
    return table;
}

void CDicomImage::ClampLeadingSamples()
{
    // Without known value bits there is no bound to clamp to.
    if (m_valueBits <= 0)
        return;
    // Twelve bits give 0x0FFF. Larger values are set to the limit, not masked, so 0x1234 becomes
    // 0x0FFF and not 0x0234.
    const unsigned mask = m_valueBits >= 16 ? 0xFFFFu : (1u << m_valueBits) - 1;
    CScopedDataLock lock(this);
    if (!m_data)
        return;
    const int bytesPerPixel = GetBytesPerPixel();
    std::int64_t n = static_cast<std::int64_t>(m_width) * m_height;
    if (n > kClampedSampleCount)
        n = kClampedSampleCount;
    // A buffer shorter than the geometry reduces the count to the whole pixels it holds.
    if (n * bytesPerPixel > m_bufferSize)
        n = m_bufferSize / bytesPerPixel;
    const int kind = GetSampleKind();
    // From 8 value bits up this is 0xFF and byte samples stay as they are; 6 bits give 0x3F.
    const BYTE lowMask = static_cast<BYTE>(mask & 0xFF);
    for (std::int64_t i = 0; i < n; ++i) {
        BYTE* p = m_data + i * bytesPerPixel;
        if (kind == 2) {
            unsigned w = p[0] | (p[1] << 8);
            if (w > mask) {
                p[0] = static_cast<BYTE>(mask & 0xFF);
                p[1] = static_cast<BYTE>(mask >> 8);
            }
        } else {
            for (int c = 0; c < bytesPerPixel; ++c) {
                if (p[c] > lowMask)
                    p[c] = lowMask;
            }
        }
    }
}

bool CDicomImage::StoreGeometry(int width, int height, int bytesPerPixel)
{
    if (width < 0 || height < 0)
        return false;
    // Worked out in 64 bits, so 40000 x 30000 x 2 = 2400000000 is recognised as above INT_MAX and
    // refused, with the old geometry untouched. A zero width or height is accepted and gives size
    // 0.
    const std::int64_t size = static_cast<std::int64_t>(width) * height * bytesPerPixel;
    if (size > INT_MAX)
        return false;
    m_width = width;
    m_height = height;
    m_bufferSize = static_cast<int>(size);
    return true;
}

// Called with a row and its first and last column, both inclusive. This version adds nothing, so
// count stays 0 and the mean is 0.
void CDicomImage::AddRowTotals(int, int, int, std::int64_t[3], std::int64_t&) { }

double CDicomImage::MeanFromTotals(const std::int64_t totals[3], std::int64_t count) const
{
    if (count == 0)
        return 0;
    if (GetSampleKind() == 0) {
        // Same 1:2:1 weighting as the histogram, with the fraction dropped before the mean is
        // taken: totals 100, 201, 100 over 2 pixels give 602 / 4 = 150 and a mean of 75.
        const std::int64_t grey = (totals[0] + 2 * totals[1] + totals[2]) / 4;
        return static_cast<double>(grey) / static_cast<double>(count);
    }
    return static_cast<double>(totals[0]) / static_cast<double>(count);
}

double CDicomImage::RectMean(int x0, int y0, int x1, int y1)
{
    CScopedDataLock lock(this);
    if (!m_data)
        return 0;
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 >= m_width)
        x1 = m_width - 1;
    if (y1 >= m_height)
        y1 = m_height - 1;
    std::int64_t totals[3] = { 0, 0, 0 };
    std::int64_t count = 0;
    // Both corners are inclusive. A rectangle right of the image, say x0 = 600 at width 512, has
    // x1 clipped to 511 and is skipped, which yields 0.
    if (x0 <= x1) {
        for (int y = y0; y <= y1; ++y)
            AddRowTotals(y, x0, x1, totals, count);
    }
    return MeanFromTotals(totals, count);
}

double CDicomImage::EllipseMean(int cx, int cy, int rx, int ry)
{
    CScopedDataLock lock(this);
    if (!m_data)
        return 0;
    // Widened to 64 bits so that centre plus or minus radius cannot overflow an int.
    const std::int64_t firstRow = std::max<std::int64_t>(std::int64_t(cy) - ry, 0);
    const std::int64_t lastRow = std::min<std::int64_t>(std::int64_t(cy) + ry, m_height - 1);
    std::int64_t totals[3] = { 0, 0, 0 };
    std::int64_t count = 0;
    for (std::int64_t i = firstRow; i <= lastRow; ++i) {
        // A flat ellipse (ry 0) is the centre row at full width.
        const double h = ry > 0 ? static_cast<double>(i - cy) / ry : 0.0;
        const double root = std::sqrt(std::max(0.0, 1.0 - h * h));
        // Half the width of this row, rounded: for rx 10 and ry 5, three rows off centre, h is
        // 0.6, root 0.8 and half 8, so 17 pixels before clipping.
        const std::int64_t half = static_cast<std::int64_t>(root * rx + 0.5);
        const std::int64_t xFirst = std::max<std::int64_t>(std::int64_t(cx) - half, 0);
        const std::int64_t xLast = std::min<std::int64_t>(std::int64_t(cx) + half, m_width - 1);
        if (xFirst <= xLast)
            AddRowTotals(static_cast<int>(i), static_cast<int>(xFirst), static_cast<int>(xLast),
                totals, count);
    }
    return MeanFromTotals(totals, count);
}

BYTE* CDicomImage::PixelAddress(int x, int y, int bytesPerPixel) const
{
    if (!m_data || x < 0 || x >= m_width || y < 0 || y >= m_height)
        return nullptr;
    // At width 512 with 2 bytes per pixel, x 3 and y 2 give (1024 + 3) * 2 = 2054. The address
    // holds only while the data stays locked.
    const std::int64_t offset = (static_cast<std::int64_t>(y) * m_width + x) * bytesPerPixel;
    if (offset + bytesPerPixel > m_bufferSize)
        return nullptr;
    return m_data + offset;
}

// Returns either a pointer into the image, leaving destination untouched, or destination filled
// with a copy. Callers must therefore read through the result and not through destination.
BYTE* CDicomImage::CopyRowOf(int x, int y, int count, BYTE* destination)
{
    const int bytesPerPixel = GetBytesPerPixel();
    if (static_cast<std::int64_t>(x) + count <= m_width) {
        if (BYTE* row = GetPixelAddress(x, y))
            return row;
    }
    if (!destination || count <= 0)
        return destination;
    // Pixels outside the image read as 0, as does the whole row when y is out of range.
    std::memset(destination, 0, static_cast<std::size_t>(count) * bytesPerPixel);
    if (y < 0 || y >= m_height)
        return destination;
    std::int64_t from = x;
    std::int64_t n = count;
    BYTE* to = destination;
    // At x = -2 and count 5, the target moves on two pixels and n drops to 3, so image pixels 0 to
    // 2 land at positions 2 to 4.
    if (from < 0) {
        to += -from * bytesPerPixel;
        n += from;
        from = 0;
    }
    if (from + n > m_width)
        n = m_width - from;
    if (n > 0) {
        if (const BYTE* src = GetPixelAddress(static_cast<int>(from), y))
            std::memcpy(to, src, static_cast<std::size_t>(n) * bytesPerPixel);
    }
    return destination;
}
