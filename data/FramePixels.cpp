#include "data/FramePixels.h"

#include <cmath>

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

void ShiftSamples8(BYTE* samples, size_t count, int32_t base, bool invert)
{
    const BYTE b = BYTE(base);
    for (size_t i = 0; i < count; ++i)
        samples[i] = invert ? BYTE(b - samples[i]) : BYTE(samples[i] - b);
}

void ShiftSamples16(WORD* samples, size_t count, int32_t base, bool invert)
{
    const WORD b = WORD(base);
    for (size_t i = 0; i < count; ++i)
        samples[i] = invert ? WORD(b - samples[i]) : WORD(samples[i] - b);
}

void CopyShiftedSamples16(WORD* target, const WORD* source, size_t count, int32_t base, bool invert)
{
    const WORD b = WORD(base);
    if (invert) {
        for (size_t i = 0; i < count; ++i)
            target[i] = WORD(b - source[i]);
    } else {
        for (size_t i = 0; i < count; ++i)
            target[i] = WORD(source[i] - b);
    }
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
