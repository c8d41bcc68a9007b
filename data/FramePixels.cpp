#include "data/FramePixels.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CFrameRange ChooseFrameRange(const CSampleStatistics& s, uint16_t pixelRepresentation)
{
    CFrameRange range;
    range.pixelRepresentation = pixelRepresentation;
    if (s.IsEmpty())
        return range; // no sample measured: 0 .. 0
    const CFrameRange unsignedRange { int32_t(s.unsignedMin), int32_t(s.unsignedMax), 0 };
    const CFrameRange signedRange { s.signedMin, s.signedMax, 1 };
    if (pixelRepresentation != 0)
        return s.signedMin >= 0 ? unsignedRange : signedRange;
    if (s.unsignedMax & 0x8000u) {
        // A frame of one value has no signed spread: keep reading it unsigned.
        const int64_t signedSpread = int64_t(s.signedMax) - s.signedMin;
        const int64_t unsignedSpread = int64_t(s.unsignedMax) - s.unsignedMin;
        if (signedSpread > 0 && unsignedSpread / signedSpread >= 2)
            return signedRange;
    }
    return unsignedRange;
}

int BitsForRange(int32_t lo, int32_t hi)
{
    const int64_t spread = int64_t(hi) - lo;
    for (int n = 0; n <= 16; ++n)
        if ((int64_t(1) << n) > spread)
            return n;
    return 16;
}

namespace
{

// Sixteen samples a step, the rest one by one. Target and source may be the same.
void ShiftInto8(BYTE* target, const BYTE* source, size_t count, int32_t base, bool invert)
{
    const BYTE b = BYTE(base);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i vb = _mm_set1_epi8(char(b));
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i),
            invert ? _mm_sub_epi8(vb, v) : _mm_sub_epi8(v, vb));
    }
#endif
    for (; i < count; ++i)
        target[i] = invert ? BYTE(b - source[i]) : BYTE(source[i] - b);
}

} // namespace

void ShiftSamples8(BYTE* samples, size_t count, int32_t base, bool invert)
{
    ShiftInto8(samples, samples, count, base, invert);
}

void CopyShiftedSamples8(BYTE* target, const BYTE* source, size_t count, int32_t base, bool invert)
{
    ShiftInto8(target, source, count, base, invert);
}

namespace
{

// Eight samples a step (every x86-64 processor has the instructions), the rest one by one.
// Target and source may be the same.
void ShiftInto16(WORD* target, const WORD* source, size_t count, int32_t base, bool invert)
{
    const WORD b = WORD(base);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i vb = _mm_set1_epi16(short(b));
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i),
            invert ? _mm_sub_epi16(vb, v) : _mm_sub_epi16(v, vb));
    }
#endif
    for (; i < count; ++i)
        target[i] = invert ? WORD(b - source[i]) : WORD(source[i] - b);
}

} // namespace

void ShiftSamples16(WORD* samples, size_t count, int32_t base, bool invert)
{
    ShiftInto16(samples, samples, count, base, invert);
}

void CopyShiftedSamples16(WORD* target, const WORD* source, size_t count, int32_t base, bool invert)
{
    ShiftInto16(target, source, count, base, invert);
}

void CountSamples16(
    uint32_t* histogram, const WORD* samples, size_t count, CSampleStatistics* range)
{
    size_t i = 0;
    // The least and greatest values come with the counting (the histogram need not be searched
    // for them), eight at a time; unsigned ones as signed with the top bit flipped.
    int32_t signedLo = INT16_MAX;
    int32_t signedHi = INT16_MIN;
    int32_t flippedLo = INT16_MAX;
    int32_t flippedHi = INT16_MIN;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    __m128i lo = _mm_set1_epi16(INT16_MAX);
    __m128i hi = _mm_set1_epi16(INT16_MIN);
    __m128i flippedLoes = lo;
    __m128i flippedHies = hi;
    // Eight equal samples (an even area) are counted at once; others one by one, without a
    // branch per sample.
    for (; i + 8 <= count; i += 8) {
        const WORD* w = samples + i;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
        const __m128i f = _mm_xor_si128(v, flip);
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
        flippedLoes = _mm_min_epi16(flippedLoes, f);
        flippedHies = _mm_max_epi16(flippedHies, f);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(short(w[0])))) == 0xFFFF) {
            histogram[w[0]] += 8;
            continue;
        }
        for (int k = 0; k < 8; ++k)
            ++histogram[w[k]];
    }
    alignas(16) int16_t lanes[4][8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), flippedLoes);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[3]), flippedHies);
    for (int k = 0; k < 8; ++k) {
        signedLo = std::min<int32_t>(signedLo, lanes[0][k]);
        signedHi = std::max<int32_t>(signedHi, lanes[1][k]);
        flippedLo = std::min<int32_t>(flippedLo, lanes[2][k]);
        flippedHi = std::max<int32_t>(flippedHi, lanes[3][k]);
    }
#endif
    for (; i < count; ++i) {
        const WORD w = samples[i];
        ++histogram[w];
        signedLo = std::min<int32_t>(signedLo, int16_t(w));
        signedHi = std::max<int32_t>(signedHi, int16_t(w));
        flippedLo = std::min<int32_t>(flippedLo, int16_t(w ^ 0x8000));
        flippedHi = std::max<int32_t>(flippedHi, int16_t(w ^ 0x8000));
    }
    if (range && count > 0) {
        range->Add(uint32_t(flippedLo + 0x8000), signedLo);
        range->Add(uint32_t(flippedHi + 0x8000), signedHi);
    }
}

void CountSamples8(uint32_t* histogram, const BYTE* samples, size_t count)
{
    size_t i = 0;
    // Runs of one value (an even area) would wait on their own last count: four tables take
    // turns, and are added up at the end. Short pieces are not worth clearing them for.
    constexpr size_t kTurnsWorthIt = 1024;
    if (count >= kTurnsWorthIt) {
        uint32_t turns[3][256] = {};
        for (; i + 4 <= count; i += 4) {
            ++histogram[samples[i]];
            ++turns[0][samples[i + 1]];
            ++turns[1][samples[i + 2]];
            ++turns[2][samples[i + 3]];
        }
        for (int v = 0; v < 256; ++v)
            histogram[v] += turns[0][v] + turns[1][v] + turns[2][v];
    }
    for (; i < count; ++i)
        ++histogram[samples[i]];
}

namespace
{

BYTE ToByte(double value)
{
    // Out-of-range results are clamped so that saturated colours stay saturated.
    if (value <= 0)
        return 0;
    if (value >= 255)
        return 255;
    return BYTE(value);
}

} // namespace

void ConvertYbrFullToRgb(BYTE* pixels, size_t pixelCount, size_t step)
{
    if (step < 3)
        return;
    for (size_t i = 0; i < pixelCount; ++i) {
        BYTE* p = pixels + i * step;
        const double y = p[0];
        const double cb = double(p[1]) - 128.0;
        const double cr = double(p[2]) - 128.0;
        p[0] = ToByte(y + 1.402 * cr);
        p[1] = ToByte(y - 0.344 * cb - 0.7141 * cr);
        p[2] = ToByte(y + 1.772 * cb);
    }
}

int64_t FirstCounted(const uint32_t* counts, int64_t from, int64_t to)
{
    const int64_t block = kHistogramScanBlock;
    int64_t v = from;
    for (; v < to && v % block != 0; ++v)
        if (counts[v])
            return v;
    while (v + block <= to && !AnyCounted(counts + v))
        v += block;
    for (; v < to; ++v)
        if (counts[v])
            return v;
    return -1;
}

int64_t LastCounted(const uint32_t* counts, int64_t from, int64_t to)
{
    const int64_t block = kHistogramScanBlock;
    int64_t v = to;
    for (; v > from && v % block != 0; --v)
        if (counts[v - 1])
            return v - 1;
    while (v - block >= from && !AnyCounted(counts + v - block))
        v -= block;
    for (; v > from; --v)
        if (counts[v - 1])
            return v - 1;
    return -1;
}

namespace
{

uint32_t LogCompressed(uint32_t count)
{
    static const double kLn30 = std::log(30.0);
    static const double kLnStep = std::log(1.001);
    return uint32_t((std::log(double(count) + 30.0) - kLn30) / kLnStep + 0.5);
}

} // namespace

uint32_t LogCompressedCount(uint32_t count)
{
    // Nearly every entry has a small count: those come from a table.
    constexpr uint32_t kTabled = 4096;
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(kTabled);
        for (uint32_t c = 0; c < kTabled; ++c)
            t[c] = LogCompressed(c);
        return t;
    }();
    return count < kTabled ? table[count] : LogCompressed(count);
}

namespace
{

// Only the counted stretch of a table needs clearing.
void ClearCounts(std::vector<uint32_t>& table, const CSampleStatistics* counted)
{
    const int64_t n = int64_t(table.size());
    const CCountedStretches stretches = CountedStretches(counted, n);
    for (int s = 0; s < stretches.count; ++s) {
        const int64_t first = FirstCounted(table.data(), stretches.from[s], stretches.to[s]);
        if (first < 0)
            continue;
        const int64_t last = LastCounted(table.data(), first, stretches.to[s]);
        std::memset(table.data() + first, 0, size_t(last - first + 1) * sizeof(uint32_t));
    }
}

// Every load runs on a thread of its own: tables wait for the next load in one pool. Never
// destroyed, as loads may still end while static objects are destroyed at exit.
constexpr size_t kKeptTables = 16;

std::mutex& TablesMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<std::vector<uint32_t>>& KeptTables() // under TablesMutex, all 0
{
    static auto* tables = new std::vector<std::vector<uint32_t>>;
    return *tables;
}

} // namespace

CCountedStretches CountedStretches(const CSampleStatistics* range, int64_t n)
{
    CCountedStretches stretches;
    if (range && range->IsEmpty())
        return stretches;
    stretches.count = 1;
    stretches.to[0] = n;
    if (!range || n != 65536 || range->unsignedMax >= uint64_t(n))
        return stretches;
    stretches.from[0] = range->unsignedMin;
    stretches.to[0] = int64_t(range->unsignedMax) + 1;
    // Samples of both signs: the positive ones from the least unsigned value up, the negative
    // ones (the table's top) down from the greatest. Only when the signed values are those of
    // 16 bits (then a negative one is unsigned in the table's top half).
    const int64_t half = n / 2;
    if (range->signedMin < 0 && range->signedMax >= 0 && range->signedMin >= -half
        && int64_t(range->unsignedMin) < half && int64_t(range->unsignedMax) >= half) {
        stretches.to[0] = std::min<int64_t>(stretches.to[0], int64_t(range->signedMax) + 1);
        stretches.from[1] = std::max<int64_t>(int64_t(range->unsignedMin), n + range->signedMin);
        stretches.to[1] = int64_t(range->unsignedMax) + 1;
        stretches.count = 2;
    }
    return stretches;
}

void TakeHistogramTable(std::vector<uint32_t>& table, size_t size, const CSampleStatistics* counted)
{
    if (table.size() == size) {
        ClearCounts(table, counted);
        return;
    }
    GiveBackHistogramTable(table, counted);
    {
        std::lock_guard<std::mutex> guard(TablesMutex());
        std::vector<std::vector<uint32_t>>& kept = KeptTables();
        // The table given back last is the likeliest to be still in the caches.
        for (size_t i = kept.size(); i-- > 0;) {
            if (kept[i].size() == size) {
                table.swap(kept[i]);
                if (i + 1 != kept.size())
                    kept[i] = std::move(kept.back());
                kept.pop_back();
                return;
            }
        }
    }
    table.assign(size, 0);
}

void GiveBackHistogramTable(std::vector<uint32_t>& table, const CSampleStatistics* counted)
{
    if (table.empty())
        return;
    ClearCounts(table, counted);
    {
        std::lock_guard<std::mutex> guard(TablesMutex());
        std::vector<std::vector<uint32_t>>& kept = KeptTables();
        if (kept.size() < kKeptTables) {
            kept.push_back(std::move(table));
            table = std::vector<uint32_t>();
            return;
        }
    }
    table = std::vector<uint32_t>();
}
