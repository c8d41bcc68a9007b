// The operations of a pixel object that differ between the sample formats only in the size
// and reading of a pixel, written once over a description of the format:
//   kBytes (bytes a pixel), kSampleKind, kSignificantBits, kChannels (one grey sample, or
//   that many byte samples), Value(p) (the grey value of the pixel at p).
// Drawing stays with each format's class.
#pragma once

#include "data/DicomImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>

template <class Format> class CPixelImage : public CDicomImage
{
public:
    CPixelImage() { m_significantBits = Format::kSignificantBits; }

    BOOL SetGeometry(int width, int height) override
    {
        return StoreGeometry(width, height, Format::kBytes) ? TRUE : FALSE;
    }
    int SetGeometryBytes(int width, int height) override
    {
        StoreGeometry(width, height, Format::kBytes);
        return m_bufferSize;
    }
    BYTE* CopyRow(int x, int y, int count, BYTE* destination) override
    {
        return CopyRowOf(x, y, count, destination);
    }
    BYTE* GetPixelAddress(int x, int y) override { return PixelAddress(x, y, Format::kBytes); }
    int GetSampleKind() const override { return Format::kSampleKind; }
    int GetBytesPerPixel() const override { return Format::kBytes; }
    double GetRectMean(int x0, int y0, int x1, int y1) override { return RectMean(x0, y0, x1, y1); }
    double GetEllipseMean(int cx, int cy, int rx, int ry) override
    {
        return EllipseMean(cx, cy, rx, ry);
    }
    double GetValue(int x, int y) override
    {
        const BYTE* p = GetPixelAddress(x, y);
        return p ? Format::Value(p) : 0;
    }

    // The smallest and largest sample (of any channel) over the pixels present.
    void GetValueRange(int& smallest, int& largest) override
    {
        smallest = INT_MAX;
        largest = INT_MIN;
        CScopedDataLock lock(this);
        if (!m_data)
            return;
        const std::int64_t pixels = std::min<std::int64_t>(
            std::int64_t(m_width) * m_height, m_bufferSize / Format::kBytes);
        for (std::int64_t i = 0; i < pixels; ++i) {
            const BYTE* p = m_data + Format::kBytes * i;
            int lo, hi;
            if constexpr (Format::kChannels == 1) {
                lo = hi = Format::Value(p);
            } else {
                lo = *std::min_element(p, p + Format::kChannels);
                hi = *std::max_element(p, p + Format::kChannels);
            }
            if (lo < smallest)
                smallest = lo;
            if (hi > largest)
                largest = hi;
        }
    }

protected:
    void AddRowTotals(
        int y, int xFirst, int xLast, std::int64_t totals[3], std::int64_t& count) override
    {
        const BYTE* p = GetPixelAddress(xFirst, y);
        if (!p)
            return;
        std::int64_t sums[Format::kChannels] = {};
        for (int x = xFirst; x <= xLast; ++x, p += Format::kBytes) {
            if constexpr (Format::kChannels == 1) {
                sums[0] += Format::Value(p);
            } else {
                for (int c = 0; c < Format::kChannels; ++c)
                    sums[c] += p[c];
            }
        }
        for (int c = 0; c < Format::kChannels; ++c)
            totals[c] += sums[c];
        count += xLast - xFirst + 1;
    }
};
