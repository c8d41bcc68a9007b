// The measurements and in-place conversions that end a frame: signedness and range from the
// sample statistics, the bits the range needs, the shift or inversion that makes the smallest
// sample 0, and YBR_FULL to RGB.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Smallest and largest sample of a frame, read both as unsigned and as signed values.
struct CSampleStatistics {
    uint32_t unsignedMin = 0xFFFFFFFFu;
    uint32_t unsignedMax = 0;
    int32_t signedMin = INT32_MAX;
    int32_t signedMax = INT32_MIN;

    bool IsEmpty() const { return unsignedMax < unsignedMin; }
    // Both ends of another's ranges.
    void Add(const CSampleStatistics& other)
    {
        if (other.IsEmpty())
            return;
        Add(other.unsignedMin, other.signedMin);
        Add(other.unsignedMax, other.signedMax);
    }
    void Add(uint32_t unsignedValue, int32_t signedValue)
    {
        if (unsignedValue < unsignedMin)
            unsignedMin = unsignedValue;
        if (unsignedValue > unsignedMax)
            unsignedMax = unsignedValue;
        if (signedValue < signedMin)
            signedMin = signedValue;
        if (signedValue > signedMax)
            signedMax = signedValue;
    }
};

// The value range settled for a frame and the Pixel Representation it implies.
struct CFrameRange {
    int32_t lo = 0;
    int32_t hi = 0;
    uint16_t pixelRepresentation = 0;
};

// Signed images without negative samples become unsigned; unsigned 16-bit images whose
// unsigned range is at least twice their signed range become signed.
CFrameRange ChooseFrameRange(const CSampleStatistics& stats, uint16_t pixelRepresentation);

// The smallest n (0 to 16) with 2^n > hi - lo; 16 when none is.
int BitsForRange(int32_t lo, int32_t hi);

// sample - base, or base - sample when inverted, in the samples' own width (results wrap).
void ShiftSamples8(BYTE* samples, size_t count, int32_t base, bool invert);
// The same while copying count samples from source to target.
void CopyShiftedSamples8(BYTE* target, const BYTE* source, size_t count, int32_t base, bool invert);
void ShiftSamples16(WORD* samples, size_t count, int32_t base, bool invert);
// The same while copying count samples from source to target.
void CopyShiftedSamples16(
    WORD* target, const WORD* source, size_t count, int32_t base, bool invert);

// Adds every sample to its count (histogram holds 65,536 counts), and, with range, the
// samples' least and greatest values, read unsigned and signed, to range.
void CountSamples16(
    uint32_t* histogram, const WORD* samples, size_t count, CSampleStatistics* range = nullptr);
// The same for byte samples (histogram holds 256 counts).
void CountSamples8(uint32_t* histogram, const BYTE* samples, size_t count);

// Converts Y, Cb, Cr (the first three bytes of every step bytes) to R, G, B in place.
void ConvertYbrFullToRgb(BYTE* pixels, size_t pixelCount, size_t step);

// Histogram searches, a block of entries at a time: most entries of a 16-bit histogram are
// empty.
constexpr uint32_t kHistogramScanBlock = 16;
// Whether any of the kHistogramScanBlock entries from block has a count.
inline bool AnyCounted(const uint32_t* block)
{
    // Two entries a load.
    uint64_t any = 0;
    for (uint32_t k = 0; k < kHistogramScanBlock; k += 2) {
        uint64_t pair;
        std::memcpy(&pair, block + k, sizeof pair);
        any |= pair;
    }
    return any != 0;
}
// The first (last) entry of [from, to) with a count, or -1.
int64_t FirstCounted(const uint32_t* counts, int64_t from, int64_t to);
int64_t LastCounted(const uint32_t* counts, int64_t from, int64_t to);
// A histogram count compressed to the log scale of the best-window search.
uint32_t LogCompressedCount(uint32_t count);

// The stretches [from, to) of a table of n entries that can hold counts of samples whose values
// lie in range (16-bit samples read both ways: a range of negative and positive values holds
// the table's two ends and not its middle). Without range, or for other tables, the whole
// table.
struct CCountedStretches {
    int64_t from[2] = {};
    int64_t to[2] = {};
    int count = 0;
};
CCountedStretches CountedStretches(const CSampleStatistics* range, int64_t n);

// Histogram tables are kept between frames and loads (whichever thread runs them), as a fresh
// table costs an allocation and the clearing of every entry. A table taken has size entries,
// all 0. counted, when given, holds the values of every sample counted in the caller's table
// since it was taken: only their entries are cleared.
void TakeHistogramTable(
    std::vector<uint32_t>& table, size_t size, const CSampleStatistics* counted = nullptr);
// Gives a table back for the next load; the caller's table is left empty.
void GiveBackHistogramTable(
    std::vector<uint32_t>& table, const CSampleStatistics* counted = nullptr);
