// The display half of the image document: stored and modality values, the windows the image
// offers (file, server best windows, histogram), the window/level bar range, the stored-value
// mode and the pixel spacing and calibration.
#include "data/DcvImage.h"
#include "data/StudyHost.h"

#include "data/DicomImage.h"
#include "data/DicomImageLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

constexpr double kMinSpacing = 0.0001; // mm
constexpr int kWindowLimit = 65535;

// 2^shift as a factor.
double ShiftFactor(int shift)
{
    if (shift > 0)
        return std::ldexp(1.0, shift);
    if (shift < 0)
        return 1.0 / std::ldexp(1.0, -shift);
    return 1.0;
}

int TruncToInt(double value)
{
    if (!(value == value)) // NaN
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

int ClampToInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

int ToStoredWidth(double width, double slope, int shift)
{
    double factor = slope * ShiftFactor(shift);
    if (factor == 0 || factor == 1)
        return TruncToInt(width);
    return TruncToInt(width / factor);
}

int ToStoredValue(double value, double intercept, double slope, int shift)
{
    double shifted = value - std::trunc(intercept);
    double factor = slope * ShiftFactor(shift);
    if (factor == 0 || factor == 1)
        return TruncToInt(shifted);
    return TruncToInt(shifted / factor);
}

double HalfStoredStep(double slope, int shift)
{
    double factor = slope * ShiftFactor(shift);
    if (factor == 0 || factor == 1)
        return 0.5;
    return 0.5 / factor;
}

int ToModalityWidth(double width, double slope)
{
    if (slope == 0 || slope == 1)
        return TruncToInt(width);
    return TruncToInt(slope * width);
}

int ToModalityValueRaw(double value, double slope, double intercept)
{
    double scaled = (slope == 0 || slope == 1) ? std::trunc(value) : std::trunc(slope * value);
    if (intercept != 0)
        scaled += std::trunc(intercept);
    return TruncToInt(scaled);
}

void ComputeNiceRange(int lo, int hi, int* lower, int* upper)
{
    if (lo >= 0 && hi <= 256) {
        *lower = 0;
        *upper = 256;
        return;
    }
    std::int64_t l = lo;
    std::int64_t h = hi;
    std::int64_t absLo = l < 0 ? -l : l;
    std::int64_t absHi = h < 0 ? -h : h;
    std::int64_t m = absHi >= absLo ? absHi : absLo;
    std::int64_t d = 1;
    std::int64_t f = 3;
    for (;;) {
        if (d + f >= m) {
            f = d + f;
            break;
        }
        f *= 2;
        d *= 2;
        if (f >= m)
            break;
    }
    std::int64_t up;
    std::int64_t down;
    if (m == h) {
        if (f - 4 * d > l)
            f = 4 * d;
        up = f;
        down = f - d;
        while (down > l) {
            down -= d;
            d *= 2;
        }
    } else {
        if (4 * d - f < h)
            f = 4 * d;
        down = -f;
        up = d - f;
        while (up < h) {
            up += d;
            d *= 2;
        }
    }
    *lower = ClampToInt(down);
    *upper = ClampToInt(up);
}

// ---------------------------------------------------------------------------------------------

const CDcvImage::WindowPair& CDcvImage::GetWindowPair(int i) const
{
    static const WindowPair none;
    if (i == 0)
        return m_firstWindow;
    return m_moreWindows && i > 0 && i < kMaxWindowPairs ? m_moreWindows[i - 1] : none;
}

CDcvImage::WindowPair& CDcvImage::WritableWindowPair(int i)
{
    if (i == 0)
        return m_firstWindow;
    if (!m_moreWindows)
        m_moreWindows = std::make_unique<WindowPair[]>(kMaxWindowPairs - 1);
    return m_moreWindows[i - 1];
}

void CDcvImage::ResetDisplayDefaults()
{
    m_bitsStored = 8;
    m_bitsInUse = 8;
    if (StudyHost().NegLevel()) {
        m_barLower = -64;
        m_barUpper = 320;
    } else {
        m_barLower = 0;
        m_barUpper = 256;
    }
    m_barMaxWidth = 512;
}

void CDcvImage::SetupDisplay(int fullPixelMode, int thumbPixelMode, const CImageRecord* record)
{
    if (!record)
        return;
    const CImageRecord& r = *record;
    const size_t frame = m_frameNumber > 0 ? static_cast<size_t>(m_frameNumber - 1) : 0;

    m_fullPixelMode = fullPixelMode;
    m_thumbPixelMode = thumbPixelMode;
    m_signed = r.pixelRepresentation ? TRUE : FALSE;
    m_rescaleIntercept = r.rescaleIntercept;
    m_rescaleSlope = r.rescaleSlope;
    m_bitsStored = r.bitsStored ? r.bitsStored : 1;

    int pairs = std::min({ r.windowCenterCount, r.windowWidthCount, kMaxWindowPairs,
        static_cast<int>(r.windowCenters.size()) });
    pairs = std::max(pairs, 0);
    m_windowCount = pairs;
    for (int i = 0; i < kMaxWindowPairs; ++i) {
        if (i >= pairs && i > 0 && !m_moreWindows)
            break;
        WindowPair& pair = WritableWindowPair(i);
        if (i < pairs) {
            pair.width = TruncToInt(r.windowWidths[i]);
            pair.centre = TruncToInt(r.windowCenters[i]);
            pair.explanation = i < r.explanationCount ? r.windowExplanations[i] : std::string();
            pair.index = i;
        } else {
            pair = WindowPair();
        }
    }

    m_bitsInUse = frame < r.actualBitsUsed.size() ? r.actualBitsUsed[frame] : m_bitsStored;
    if (m_bitsInUse != 0 && m_bitsInUse <= m_bitsStored) {
        m_shift = fullPixelMode == 1 ? std::max(m_bitsInUse - 8, 0) : 0;
    } else {
        m_shift = 0;
        m_bitsInUse = m_bitsStored;
    }

    m_packedMin = 2147483647;
    m_packedMax = -2147483647 - 1;
    if (frame < r.minValues.size() && frame < r.maxValues.size()) {
        m_packedMin = r.minValues[frame];
        m_packedMax = r.maxValues[frame];
    } else if (frame < r.serverMinValues.size() && frame < r.serverMaxValues.size()) {
        m_packedMin = r.serverMinValues[frame];
        m_packedMax = r.serverMaxValues[frame];
    }
    if (m_packedMin == 2147483647 || m_packedMax == -2147483647 - 1) {
        std::int64_t t = std::int64_t(1) << std::min(m_bitsInUse, 31);
        if (m_signed) {
            m_packedMin = static_cast<LONG>(-t / 2);
            m_packedMax = static_cast<LONG>(t - t / 2 - 1);
        } else {
            m_packedMin = 0;
            m_packedMax = static_cast<LONG>(std::min<std::int64_t>(t - 1, INT32_MAX));
        }
    }

    const bool serverLists = !r.bestWindow.empty() && !r.bestLevel.empty();
    if (m_packedMax < m_packedMin) {
        m_packingStep = -1;
    } else {
        m_packingStep = 1;
        if (r.bestWindow.empty() && r.bestLevel.empty())
            m_inverted = r.photometricInterpretation == "MONOCHROME1" ? TRUE : FALSE;
    }

    m_bestCount = 0;
    if (serverLists) {
        int skip = static_cast<int>(frame) * m_bestPerFrame;
        int widths[kMaxBestWindows];
        int centres[kMaxBestWindows];
        // The lists the record carries read, unless their texts changed since.
        std::shared_ptr<const CBestWindowLists> read = r.bestLists;
        if (!read || read->windowLength != r.bestWindow.size()
            || read->levelLength != r.bestLevel.size())
            read = ReadBestWindowLists(r);
        auto take = [&](const std::vector<int>& numbers, int* out) {
            int n = 0;
            for (size_t i = size_t(skip); i < numbers.size() && n < kMaxBestWindows; ++i)
                out[n++] = numbers[i];
            return n;
        };
        int nw = take(read->widths, widths);
        int nc = take(read->centres, centres);
        m_bestCount = std::min(nw, nc);
        for (int i = 0; i < m_bestCount; ++i) {
            m_bestWidths[i] = widths[i];
            m_bestCentres[i] = centres[i];
        }
    }

    UpdateValueRange();

    if (m_windowCount == 0) {
        m_windowCount = 1;
        WindowPair& pair = m_firstWindow;
        GetActualRangeWindow(&pair.width, &pair.centre);
        GetBestWindow(&pair.width, &pair.centre);
        pair.explanation.clear();
        pair.index = 0;
    } else {
        for (int i = 0; i < m_windowCount; ++i) {
            WindowPair& pair = WritableWindowPair(i);
            if (pair.width < 1 || pair.width > kWindowLimit || pair.centre < -kWindowLimit
                || pair.centre > kWindowLimit)
                GetBestWindow(&pair.width, &pair.centre);
        }
    }

    if (r.cemaxIcon) {
        m_cemaxIcon = TRUE;
        m_savedIntercept = m_rescaleIntercept;
        m_savedSlope = m_rescaleSlope;
    }

    ApplyModalityWindow(StudyHost().NegLevel(), nullptr);

    if (m_cemaxIcon && StudyHost().CemaxKludge())
        SetStoredValueMode(TRUE);
}

double CDcvImage::GetStoredIntercept() const
{
    return m_packedMin * m_rescaleSlope + m_rescaleIntercept;
}

double CDcvImage::GetStoredSlope() const
{
    return m_packingStep * m_rescaleSlope;
}

int CDcvImage::ToModalityValue(double stored) const
{
    return ToModalityValueRaw(stored, GetStoredSlope(), GetStoredIntercept());
}

int CDcvImage::GetInputBits() const
{
    std::int64_t n = std::llabs(static_cast<std::int64_t>(m_packedMax) - m_packedMin);
    int bits = 0;
    while (n) {
        n >>= 1;
        ++bits;
    }
    return bits;
}

void CDcvImage::UpdateValueRange()
{
    std::int64_t n = std::llabs(static_cast<std::int64_t>(m_packedMax) - m_packedMin);
    int a = ToModalityValue(0);
    int b = ToModalityValue(static_cast<double>(n));
    m_valueMin = std::min(a, b);
    m_valueMax = std::max(a, b);
}

void CDcvImage::GetActualRangeWindow(int* width, int* centre) const
{
    std::int64_t lo = m_valueMin;
    std::int64_t hi = m_valueMax;
    *width = ClampToInt(hi - lo + 1);
    *centre = ClampToInt((lo + hi + 1) / 2);
}

void CDcvImage::GetBestWindow(int* width, int* centre)
{
    if (m_bestCount > 0) {
        int p = StudyHost().GetAutoWindowPercent(GetModality().c_str());
        int index = std::clamp((102 - p) / 5, 0, m_bestCount - 1);
        *width = m_bestWidths[index];
        *centre = m_bestCentres[index];
    } else {
        ComputeHistogramWindow(width, centre);
    }
    // An image of two values (a 1-bit image): a window over both puts the upper sample on
    // the middle of the ramp, grey; the step at the upper sample shows them black and white
    // (the table's levels follow the samples, so an inverted image's step is at its lower
    // value).
    const std::int64_t w = std::llabs(static_cast<std::int64_t>(*width));
    const std::int64_t lower = *centre - w / 2;
    if (static_cast<std::int64_t>(m_valueMax) - m_valueMin == 1 && lower <= m_valueMin
        && lower + w > m_valueMax) {
        *width = 0;
        *centre = ToModalityValue(
            static_cast<double>(std::llabs(static_cast<std::int64_t>(m_packedMax) - m_packedMin)));
    }
}

void CDcvImage::ApplyBestWindow()
{
    if (m_windowCount == 0) {
        m_windowCount = 1;
        m_firstWindow = WindowPair();
        m_firstWindow.index = 0;
    }
    GetBestWindow(&m_firstWindow.width, &m_firstWindow.centre);
    ResetViewState();
}

void CDcvImage::ComputeHistogramWindow(int* width, int* centre)
{
    if (m_windowCount > 0) {
        *width = m_firstWindow.width;
        *centre = m_firstWindow.centre;
    } else {
        *width = m_barMaxWidth;
        *centre = (m_barLower + m_barUpper) / 2;
    }
    if (!HasFullImage())
        return;
    int first = 0;
    int last = -1;
    int total = 0;
    DWORD* histogram = m_pFullImage->BuildHistogram(first, last, total);
    if (!histogram)
        return;
    if (last >= first && first >= 0 && total > 0) {
        const std::int64_t p = StudyHost().GetAutoWindowPercent(GetModality().c_str());
        const std::int64_t target = (static_cast<std::int64_t>(total) * p + 50) / 100;
        // Narrowest run of entries that holds the target share of the samples.
        int bestStart = first;
        int bestLength = last - first;
        std::int64_t bestSum = total;
        int e = first;
        int i = first;
        std::int64_t sum = 0;
        for (;;) {
            while (sum < target && i <= last)
                sum += histogram[i++];
            if (sum < target)
                break;
            int length = i - e;
            if (length < bestLength || (length == bestLength && sum > bestSum)) {
                bestStart = e;
                bestLength = length;
                bestSum = sum;
            }
            sum -= histogram[e++];
            if (e > last)
                break;
        }
        // A frame kept in 8 bits counts its samples by their top bits: an entry stands for a
        // step of 2^shift stored values.
        const int shift = std::clamp(m_pFullImage->GetShift(), 0, 24);
        const double step = static_cast<double>(1 << shift);
        std::int64_t f = ToModalityValue(step * bestStart);
        std::int64_t g = ToModalityValue(step * (static_cast<double>(bestStart) + bestLength));
        *width = ClampToInt(std::llabs(g - f) + 1);
        *centre = ClampToInt((f + g + 1) / 2);
    }
    std::free(histogram);
}

int CDcvImage::GetWindowState() const
{
    if (m_windowCount <= 0)
        return -1;
    int width = 0;
    int centre = 0;
    GetActualRangeWindow(&width, &centre);
    const WindowPair& first = m_firstWindow;
    if (m_windowCount == 1 && std::abs(first.width - width) <= 1
        && std::abs(first.centre - centre) <= 1)
        return 1;
    if (first.centre < m_valueMin || first.centre > m_valueMax)
        return 2;
    if (2LL * width < first.width)
        return 3;
    return 0;
}

int CDcvImage::GetModalitySetting() const
{
    return StudyHost().ModalityIndex(GetModality().c_str());
}

void CDcvImage::ApplyModalityWindow(BOOL widen, CImageTile* tile)
{
    int automatic = 0;
    int lower = 0;
    int upper = 0;
    StudyHost().GetLevelRange(GetModalitySetting(), &automatic, &lower, &upper);
    if (m_cemaxIcon && !StudyHost().CemaxKludge()) {
        lower = ToModalityValueRaw(lower, m_savedSlope, m_savedIntercept);
        upper = ToModalityValueRaw(upper, m_savedSlope, m_savedIntercept);
    }
    SetWindow(automatic, lower, upper, widen, tile);
}

void CDcvImage::SetWindow(int automatic, int lower, int upper, BOOL widen, CImageTile* tile)
{
    if (automatic == 1)
        ComputeNiceRange(m_valueMin, m_valueMax, &lower, &upper);
    std::int64_t span = static_cast<std::int64_t>(upper) - lower;
    m_barLower = lower;
    m_barUpper = upper;
    m_barMaxWidth = ClampToInt(2 * span);
    if (widen) {
        std::int64_t e = 2 * span / 8;
        m_barLower = ClampToInt(lower - e);
        m_barUpper = ClampToInt(upper + e);
    }
    if (tile && TileViews().TilePanel(tile))
        TileViews().GivePanelTileWindow(tile);
}

void CDcvImage::SetStoredValueMode(BOOL on)
{
    on = on ? TRUE : FALSE;
    if (on == m_storedValueMode)
        return;

    struct TileWindow {
        CImageTile* tile;
        int width;
        int centre;
    };
    std::vector<TileWindow> tileWindows;
    for (CImageTile* tile : GetTiles()) {
        TileWindow t { tile, 0, 0 };
        TileViews().GetTileWindow(tile, t.width, t.centre);
        tileWindows.push_back(t);
    }

    if (on) {
        const double slope = m_rescaleSlope;
        const double intercept = m_rescaleIntercept;
        auto width = [&](int w) { return ToStoredWidth(w, slope, 0); };
        auto value = [&](int v) { return ToStoredValue(v, intercept, slope, 0); };
        m_savedFirstWindow = std::make_unique<WindowPair>(m_firstWindow);
        m_firstWindow.width = width(m_firstWindow.width);
        m_firstWindow.centre = value(m_firstWindow.centre);
        for (int i = 0; i < m_bestCount; ++i) {
            m_bestWidths[i] = width(m_bestWidths[i]);
            m_bestCentres[i] = value(m_bestCentres[i]);
        }
        for (TileWindow& t : tileWindows) {
            t.width = width(t.width);
            t.centre = value(t.centre);
        }
        m_barMaxWidth = width(m_barMaxWidth);
        m_barLower = value(m_barLower);
        m_barUpper = value(m_barUpper);
        m_valueMin = value(m_valueMin);
        m_valueMax = value(m_valueMax);
        m_rescaleIntercept = 0;
        m_rescaleSlope = 1;
    } else {
        m_firstWindow = m_savedFirstWindow ? *m_savedFirstWindow : WindowPair();
        m_savedFirstWindow.reset();
        m_rescaleIntercept = m_savedIntercept;
        m_rescaleSlope = m_savedSlope;
        const double slope = m_rescaleSlope;
        const double intercept = m_rescaleIntercept;
        auto width = [&](int w) { return ToModalityWidth(w, slope); };
        auto value = [&](int v) { return ToModalityValueRaw(v, slope, intercept); };
        m_barMaxWidth = width(m_barMaxWidth);
        m_barLower = value(m_barLower);
        m_barUpper = value(m_barUpper);
        m_valueMin = value(m_valueMin);
        m_valueMax = value(m_valueMax);
        for (int i = 0; i < m_bestCount; ++i) {
            m_bestWidths[i] = width(m_bestWidths[i]);
            m_bestCentres[i] = value(m_bestCentres[i]);
        }
        for (TileWindow& t : tileWindows) {
            t.width = width(t.width);
            t.centre = value(t.centre);
        }
    }
    m_storedValueMode = on;

    ApplyModalityWindow(StudyHost().NegLevel(), nullptr);

    // Every tile of the image takes its values in the new units and redraws; a tile showing a
    // named stored window keeps its own values but counts as changed all the same.
    for (const TileWindow& t : tileWindows) {
        if (TileViews().TileInitialLightIndex(t.tile) >= 1) {
            int changed = 1;
            int width = 0;
            int centre = 0;
            TileViews().GetTileWindow(t.tile, width, centre);
            TileViews().UseTileWindowLevel(t.tile, width, centre, &changed, TRUE);
        } else {
            int changed = 0;
            TileViews().UseTileWindowLevel(t.tile, t.width, t.centre, &changed, TRUE);
        }
    }
}

void CDcvImage::SetCalibration(
    double x, double y, double single, BOOL useSingle, int source, BOOL force)
{
    if (force || (m_calibX == 0 && m_calibY == 0)) {
        m_calibX = x;
        m_calibY = y;
    }
    if (force || m_calibSingle == 0)
        m_calibSingle = single;
    if (m_calibX == 0 || m_calibY == 0) {
        m_calibX = m_calibSingle;
        m_calibY = m_calibSingle;
    }
    if (m_calibSingle == 0)
        m_calibSingle = std::sqrt(m_calibX * m_calibX + m_calibY * m_calibY);
    m_useSingleFactor = useSingle ? TRUE : FALSE;
    m_spacingSource = source;
    for (CImageTile* tile : GetTiles()) {
        int kind = TileViews().TilePanelKind(tile);
        if (kind == kPanelImageView || kind == kPanelReport || kind == kPanelTranscription
            || kind == kPanelPrint)
            TileViews().InvalidateTileAnnotations(tile);
    }
}

double CDcvImage::AxisSpacing(double fromFile, double calibrated) const
{
    if (m_spacingSource == 0)
        return 0;
    if (m_spacingSource == 1 || m_calibSingle == 0)
        return fromFile;
    if (!m_useSingleFactor && calibrated != 0)
        return calibrated;
    return m_calibSingle;
}

double CDcvImage::GetPixelSpacingX() const
{
    return AxisSpacing(m_spacingX, m_calibX);
}

double CDcvImage::GetPixelSpacingY() const
{
    return AxisSpacing(m_spacingY, m_calibY);
}

BOOL CDcvImage::HasPixelSpacing() const
{
    return GetPixelSpacingX() > kMinSpacing && GetPixelSpacingY() > kMinSpacing;
}
