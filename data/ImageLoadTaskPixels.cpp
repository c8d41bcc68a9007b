// The load task's samples: pixels written into the frame, frames finished, their histograms and
// best windows.
#include "data/ImageLoadTask.h"

#include "data/DicomImage.h"
#include "data/DicomImageLoader.h"
#include "server/CacheBlock.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <algorithm>
#include <cstring>

namespace
{

int32_t TruncateToInt32(double value)
{
    if (!(value > double(INT32_MIN)))
        return INT32_MIN;
    if (!(value < double(INT32_MAX)))
        return INT32_MAX;
    return int32_t(value);
}

} // namespace

void CImageLoadTask::WriteSamples(const BYTE* bytes, DWORD count)
{
    if (!m_framePixels || !m_pixelBlock)
        return;
    if (!m_frameWritten && m_formatCode != kFormatColourPlanar && size_t(count) == m_frameSize
        && m_framePixels->GetBufferSize() == int(m_frameSize)) {
        m_pixelBlock->Lock();
        if (BYTE* data = m_pixelBlock->GetData()) {
            // A grey frame that arrived whole has all its samples counted: its range is settled
            // now and the samples shifted on the way in, not in a second pass.
            const bool grey = m_colourKind == kColourMonochrome && m_bytesPerPixel == 1;
            int32_t base = 0;
            const bool invert = m_invert != 0;
            if (grey && m_rangeInHistogram) {
                AddHistogramRange();
                m_rangeInHistogram = false;
                m_settledRange = ChooseFrameRange(AllSamples(), m_pixelRepresentation);
                m_rangeSettled = true;
                base = invert ? m_settledRange.hi : m_settledRange.lo;
            }
            if (m_rangeSettled && (base != 0 || invert)) {
                CopyShiftedSamples8(data, bytes, m_frameSize, base, invert);
                m_shiftApplied = true;
            } else {
                std::memcpy(data, bytes, m_frameSize);
            }
            m_frameWritten = true;
            m_bufferUncleared = false;
        }
        m_pixelBlock->Unlock();
        if (m_frameWritten)
            return;
    }
    ClearUnwrittenBuffer();
    m_frameWritten = true;
    m_framePixels->PutBytes(bytes, int(count));
}

void CImageLoadTask::PutPixelByte(BYTE value)
{
    // Nothing is measured outside a frame: before the first one, or once a frame ended.
    if (!m_frameStarted || !m_histogramLive)
        return;
    if (m_samplesToSkip > 0) {
        --m_samplesToSkip;
        m_skippedStats.Add(value, int32_t(int16_t(value)));
        m_skipped.push_back(value);
    } else {
        m_stats.Add(value, int32_t(int16_t(value)));
    }
    m_sampleWidth = 8;
    m_histogram[value] += 1;
    if (m_framePixels && m_pixelBlock) {
        ClearUnwrittenBuffer();
        m_frameWritten = true;
        m_framePixels->PutByte(value);
    }
}

void CImageLoadTask::PutPixelBytes(const BYTE* bytes, DWORD count)
{
    // Nothing is measured outside a frame: before the first one, or once a frame ended.
    if (!m_frameStarted || !m_histogramLive)
        return;
    uint32_t* histogram = m_histogram.data();
    DWORD i = 0;
    for (; i < count && m_samplesToSkip > 0; ++i) {
        --m_samplesToSkip;
        m_skippedStats.Add(bytes[i], int32_t(int8_t(bytes[i])));
        ++histogram[bytes[i]];
        m_skipped.push_back(bytes[i]);
    }
    // Only the counts are taken per sample: the frame's range is read from them.
    if (i < count) {
        CountSamples8(histogram, bytes + i, count - i);
        m_rangeInHistogram = true;
    }
    m_sampleWidth = 8;
    WriteSamples(bytes, count);
}

void CImageLoadTask::PutPixelWords(const WORD* words, DWORD count)
{
    // Nothing is measured outside a frame: before the first one, or once a frame ended.
    if (!m_frameStarted || !m_histogramLive)
        return;
    uint32_t* histogram = m_histogram.data();
    const bool narrow = m_formatCode != kFormatGrey12 && m_formatCode != kFormatGrey16;
    DWORD i = 0;
    if (narrow) {
        for (; i < count; ++i) {
            const BYTE b = BYTE(words[i]);
            if (m_samplesToSkip > 0) {
                --m_samplesToSkip;
                m_skippedStats.Add(b, int32_t(int8_t(b)));
                m_skipped.push_back(b);
            } else {
                m_stats.Add(b, int32_t(int8_t(b)));
            }
            ++histogram[b];
        }
        m_sampleWidth = 8;
        if (m_framePixels && m_pixelBlock) {
            ClearUnwrittenBuffer();
            m_frameWritten = true;
            m_framePixels->PutLowBytes(words, int(count));
        }
        return;
    }
    for (; i < count && m_samplesToSkip > 0; ++i) {
        --m_samplesToSkip;
        m_skippedStats.Add(words[i], int32_t(int16_t(words[i])));
        ++histogram[words[i]];
        m_skipped.push_back(words[i]);
    }
    // Every sample of a 16-bit image passes here: only the histogram is counted, and the
    // samples' range beside it.
    if (i < count)
        CountSamples16(histogram, words + i, count - i, &m_stats);
    m_sampleWidth = 16;
    if (!m_framePixels || !m_pixelBlock)
        return;
    // A whole frame arriving at once on an empty buffer is copied in one piece; anything
    // else goes through the pixel object's write cursor.
    // Its samples are all measured then, so the frame's range is settled here and the
    // samples are shifted on the way in instead of in a second pass.
    if (!m_frameWritten && m_formatCode != kFormatColourPlanar && size_t(count) * 2 == m_frameSize
        && m_framePixels->GetBufferSize() == int(m_frameSize)) {
        m_pixelBlock->Lock();
        if (BYTE* data = m_pixelBlock->GetData()) {
            if (m_rangeInHistogram)
                AddHistogramRange();
            m_rangeInHistogram = false;
            m_settledRange = ChooseFrameRange(AllSamples(), m_pixelRepresentation);
            m_rangeSettled = true;
            const bool invert = m_invert != 0;
            const int32_t base = invert ? m_settledRange.hi : m_settledRange.lo;
            WORD* target = reinterpret_cast<WORD*>(data);
            const bool shift = m_colourKind == kColourMonochrome && (base != 0 || invert);
            if (shift) {
                CopyShiftedSamples16(target, words, count, base, invert);
                m_shiftApplied = true;
            } else {
                std::memcpy(data, words, m_frameSize);
            }
            m_frameWritten = true;
            m_bufferUncleared = false;
        }
        m_pixelBlock->Unlock();
        if (m_frameWritten)
            return;
    }
    ClearUnwrittenBuffer();
    m_frameWritten = true;
    m_framePixels->PutWords(words, int(count));
}

void CImageLoadTask::ClearUnwrittenBuffer()
{
    if (!m_bufferUncleared || !m_pixelBlock)
        return;
    m_bufferUncleared = false;
    m_pixelBlock->Lock();
    if (BYTE* data = m_pixelBlock->GetData())
        std::memset(data, 0, m_frameSize);
    m_pixelBlock->Unlock();
}

void CImageLoadTask::FinishFrame()
{
    CDicomImageLoader* loader = m_loader.get();

    if (m_rangeInHistogram)
        AddHistogramRange();

    // Signedness and range: of every sample, as the stored values keep every sample's value.
    const CFrameRange range
        = m_rangeSettled ? m_settledRange : ChooseFrameRange(AllSamples(), m_pixelRepresentation);
    if (range.pixelRepresentation != m_pixelRepresentation) {
        m_pixelRepresentation = range.pixelRepresentation;
        if (loader)
            loader->SetPixelRepresentation(range.pixelRepresentation);
    }
    const int32_t lo = range.lo;
    const int32_t hi = range.hi;

    // Stored bits.
    const int bits = BitsForRange(lo, hi);
    if (bits > m_bitsStored) {
        m_bitsStored = uint16_t(bits);
        if (loader) {
            loader->SetBitsStored(uint16_t(bits));
            loader->SetHighBit(uint16_t(bits - 1));
        }
    }

    // Best windows: over the range of the samples measured, which leaves out the task's
    // first samples (as a rule a frame's corner, which may hold a marker value).
    if (m_histogramLive) {
        int32_t windowLo = lo;
        int32_t windowHi = hi;
        if (!m_stats.IsEmpty()) {
            const bool isSigned = range.pixelRepresentation != 0;
            windowLo = isSigned ? m_stats.signedMin : int32_t(m_stats.unsignedMin);
            windowHi = isSigned ? m_stats.signedMax : int32_t(m_stats.unsignedMax);
        }
        const CSampleStatistics counted = AllSamples();
        const CBestWindows windows = ComputeWindows(
            m_histogram.data(), windowLo, windowHi, uint32_t(m_histogram.size()), &counted);
        if (loader) {
            for (const CBestWindow& w : windows) {
                loader->AppendBestWindow(TruncateToInt32(w.width * m_rescaleSlope));
                loader->AppendBestLevel(
                    TruncateToInt32(w.centre * m_rescaleSlope + m_rescaleIntercept));
            }
        }
        m_histogramLive = false;
    }

    // Smallest sample becomes 0 (or, inverted, the largest does); the modality values stay.
    const bool invert = m_invert != 0;
    if (loader) {
        loader->AppendMinValue(invert ? hi : lo);
        loader->AppendMaxValue(invert ? lo : hi);
    }
    const int32_t base = invert ? hi : lo;
    m_rescaleIntercept = base * m_rescaleSlope + m_rescaleIntercept;
    if (invert)
        m_rescaleSlope = -m_rescaleSlope;
    if (loader)
        loader->SetActualBitsUsed(uint16_t(bits));

    // A frame that got fewer samples than it holds shows zeros past them.
    ClearUnwrittenBuffer();
    if (m_pixelBlock && m_framePixels) {
        m_pixelBlock->Lock();
        BYTE* data = m_pixelBlock->GetData();
        // Colour samples are never shifted: that would change the colours.
        const bool grey = m_colourKind == kColourMonochrome;
        const bool bytes = m_sampleWidth == 8 || (m_sampleWidth == 0 && m_bytesPerPixel != 2);
        if (data && grey && !m_shiftApplied && (base != 0 || invert)) {
            if (bytes)
                ShiftSamples8(data, m_frameSize, base, invert);
            else
                ShiftSamples16(reinterpret_cast<WORD*>(data), m_frameSize / 2, base, invert);
        }
        if (data && m_colourKind == kColourYbrFull && m_bytesPerPixel == 3)
            ConvertYbrFullToRgb(data, m_frameSize / 3, 3);
        m_pixelBlock->Unlock();
    }

    // The table's counts stay until it is taken for the next frame or given back.
    m_tableCounted.Add(AllSamples());
    m_stats = CSampleStatistics();
    m_sampleWidth = 0;
    m_rangeInHistogram = false;
    m_rangeSettled = false;
    m_shiftApplied = false;
    m_skipped.clear();
    m_skippedStats = CSampleStatistics();
}

CSampleStatistics CImageLoadTask::AllSamples() const
{
    CSampleStatistics all = m_stats;
    if (!m_skippedStats.IsEmpty()) {
        all.Add(m_skippedStats.unsignedMin, m_skippedStats.signedMin);
        all.Add(m_skippedStats.unsignedMax, m_skippedStats.signedMax);
    }
    return all;
}

void CImageLoadTask::AddHistogramRange()
{
    // The samples left out of the statistics are taken off while the histogram is read.
    for (WORD v : m_skipped)
        if (v < m_histogram.size() && m_histogram[v] > 0)
            --m_histogram[v];
    const uint32_t* counts = m_histogram.data();
    const int64_t n = int64_t(m_histogram.size());
    const int64_t half = n / 2;
    const int64_t umin = FirstCounted(counts, 0, n);
    if (umin < 0) {
        for (WORD v : m_skipped)
            if (v < m_histogram.size())
                ++m_histogram[v];
        return;
    }
    const int64_t umax = LastCounted(counts, umin, n);
    // Values of the upper half are the negative ones when read as signed; only a range that
    // straddles the middle needs another search.
    int32_t smin;
    int32_t smax;
    if (umax < half) {
        smin = int32_t(umin);
        smax = int32_t(umax);
    } else if (umin >= half) {
        smin = int32_t(umin - n);
        smax = int32_t(umax - n);
    } else {
        smin = int32_t(FirstCounted(counts, half, umax + 1) - n);
        smax = int32_t(LastCounted(counts, umin, half));
    }
    m_stats.Add(uint32_t(umin), smin);
    m_stats.Add(uint32_t(umax), smax);
    for (WORD v : m_skipped)
        if (v < m_histogram.size())
            ++m_histogram[v];
}

CBestWindows CImageLoadTask::ComputeWindows(
    uint32_t* h, int32_t lo, int32_t hi, uint32_t n, const CSampleStatistics* counted)
{
    CBestWindows result;
    if (!h || n == 0)
        return result;

    // Log compression keeps a few very frequent values (air, background) from dominating.
    // An empty entry stays 0; most entries of a 16-bit histogram are empty, and runs of them
    // are passed over a block at a time.
    uint64_t total = 0;
    const CCountedStretches stretches = CountedStretches(counted, n);
    for (int s = 0; s < stretches.count; ++s) {
        const uint32_t end = uint32_t(stretches.to[s]);
        uint32_t i = uint32_t(stretches.from[s]);
        while (i < end) {
            if (i + kHistogramScanBlock <= end && !AnyCounted(h + i)) {
                i += kHistogramScanBlock;
                continue;
            }
            const uint32_t blockEnd = std::min<uint32_t>(end, i + kHistogramScanBlock);
            for (; i < blockEnd; ++i) {
                if (h[i] == 0)
                    continue;
                h[i] = LogCompressedCount(h[i]);
                total += h[i];
            }
        }
    }

    // The counts of lo .. hi side by side. Entries of negative values sit at n + value;
    // anything outside the table counts 0.
    const int64_t span = std::max<int64_t>(int64_t(hi) - lo + 1, 0);
    std::vector<uint32_t> counts(size_t(span), 0);
    for (int64_t v = lo; v <= hi; ++v) {
        const int64_t index = v < 0 ? int64_t(n) + v : v;
        if (index >= 0 && index < int64_t(n))
            counts[size_t(v - lo)] = h[index];
    }

    struct Level {
        int64_t bestStart = 0;
        int64_t bestEnd = 0;
    };
    Level levels[10];
    // Each coverage level slides its own window over the starts: the narrowest window from
    // each start that holds the level's share of the total, until no window from a start does.
    for (int k = 0; k < 10; ++k) {
        const uint64_t target = uint64_t(100 - 5 * k) * total / 100;
        int64_t end = 0;
        uint64_t sum = 0;
        int64_t bestStart = 0;
        int64_t bestEnd = span;
        uint64_t bestSum = total;
        for (int64_t s = 0; s < span; ++s) {
            while (sum < target && end < span)
                sum += counts[size_t(end++)];
            if (sum < target)
                break;
            const int64_t width = end - s;
            const int64_t bestWidth = bestEnd - bestStart;
            if (width < bestWidth || (width == bestWidth && sum > bestSum)) {
                bestStart = s;
                bestEnd = end;
                bestSum = sum;
            }
            // An empty window (a share of 0) has nothing to give back.
            if (end > s)
                sum -= counts[size_t(s)];
            else
                end = s + 1;
        }
        levels[k].bestStart = lo + bestStart;
        levels[k].bestEnd = lo + bestEnd;
    }

    for (int k = 0; k < 10; ++k) {
        const Level& l = levels[k];
        result[k].width = int32_t(l.bestEnd - l.bestStart + 1);
        result[k].centre = int32_t((l.bestStart + l.bestEnd + 1) / 2);
    }
    return result;
}
