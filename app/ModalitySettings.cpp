/*
 * Holds display, compression and prefetch settings as one table per setting with one entry per
 * modality row, row 0 being the default row. Key tables tie a profile name to its settings table,
 * a function giving the default for a row and, except for "AutoSplit", one that turns an
 * unacceptable value into an acceptable one. In many settings a modality row can hold a marker
 * meaning that row 0 decides, which Effective and EffectiveGridMode resolve when the value is
 * read. Level ranges have no such fallback: ResolveLevelRanges replaces the marker with concrete
 * values.
 */
#include "app/ModalitySettings.h"

#include "base/ZoomModeCodes.h"

#include <cstring>

namespace
{

// The position is the row number, so "Default" must stay first. A name fewer than kRows would
// compile but leave a null pointer that RowIs hands to strcmp.
const char* const kRowNames[CModalitySettings::kRows]
    = { "Default", "AS", "BI", "CD", "CP", "CR", "CS", "CT", "DD", "DG", "DM", "DR", "EC", "ES",
          "FA", "FS", "HC", "LP", "LS", "MA", "MR", "MS", "NM", "OT", "PT", "RF", "RG", "RTDOSE",
          "RTIMAGE", "RTPLAN", "RTSTRUCT", "SC", "SC DI", "ST", "TG", "US", "XA" };

// Special cases go by code rather than row number, so they survive a change in the order of the
// names.
bool RowIs(int row, const char* code)
{
    return std::strcmp(CModalitySettings::RowName(row), code) == 0;
}

bool IsProjectionRow(int row)
{
    return RowIs(row, "CR") || RowIs(row, "DR") || RowIs(row, "XA");
}

bool InRange(int value, int lo, int hi)
{
    return value >= lo && value <= hi;
}

// The usual pattern: the default row takes lo..hi, a modality row also -1 (as Default).
template <int Lo, int Hi> int Ranged(int value, int row, int (*defaultOf)(int))
{
    // A value out of range is replaced by the default, not clamped: a ThumbSize of 200 becomes 64
    // in row 0 and -1 in a modality row.
    if (InRange(value, Lo, Hi) || (row != 0 && value == -1))
        return value;
    return defaultOf(row);
}

// The default is a template argument so that each instance is a plain int(int) function, which the
// key tables and Ranged can point to.
template <int D0> int DefaultOrFollow(int row)
{
    return row == 0 ? D0 : -1;
}

// A switch: the default row keeps any non-zero value as 1.
int BoundSwitch(int value, int row)
{
    if (row == 0)
        return value != 0 ? 1 : 0;
    return InRange(value, -1, 1) ? value : -1;
}

// The default row keeps 1 and turns anything else into 0.
int BoundOnlyOne(int value, int row)
{
    if (row == 0)
        return value == 1 ? 1 : 0;
    return InRange(value, -1, 1) ? value : -1;
}

// Here 0 is the marker for following row 0, where most other settings use -1; EffectiveGridMode
// depends on it.
int GridModeDefault(int row)
{
    return row == 0 ? 1 : 0;
}
int BoundGridMode(int value, int row)
{
    if (InRange(value, 1, 11) || (row != 0 && value == 0))
        return value;
    return GridModeDefault(row);
}

int BoundTwo(int value, int row)
{
    return Ranged<0, 2>(value, row, DefaultOrFollow<0>);
}

int BoundDicomCompress(int value, int row)
{
    return Ranged<0, 2>(value, row, DefaultOrFollow<2>);
}

// Modality rows get 3 rather than -1, and Effective would return that 3 unchanged instead of
// falling back to row 0.
int CompressionDefault(int row)
{
    return row == 0 ? 128 : 3;
}
int BoundCompression(int value, int row)
{
    if (InRange(value, 0, 2) || value == 128 || (row != 0 && value == 3))
        return value;
    return CompressionDefault(row);
}
// The default row of the prefetch compression has no automatic choice of its own.
int BoundPrefetchCompression(int value, int row)
{
    if (row == 0)
        return InRange(value, 0, 2) ? value : 128;
    return BoundCompression(value, row);
}

int BoundQuality(int value, int row)
{
    // There is a lower limit only: 0 becomes 1 in row 0 and -1 in a modality row, while any larger
    // number is kept.
    if (value >= 1 || (row != 0 && value == -1))
        return value;
    return DefaultOrFollow<1>(row);
}

// CT and MR start with a value of their own; the other modality rows follow row 0.
int OverrideDefault(int row)
{
    if (row == 0)
        return 0;
    return RowIs(row, "CT") || RowIs(row, "MR") ? 2 : -1;
}
int BoundOverride(int value, int row)
{
    return Ranged<0, 3>(value, row, OverrideDefault);
}

int FilterDefault(int row)
{
    if (row == 0)
        return 95;
    if (IsProjectionRow(row))
        return 75;
    return RowIs(row, "US") ? 100 : -1;
}
int BoundFilter(int value, int row)
{
    return Ranged<55, 100>(value, row, FilterDefault);
}

int ZoomFitDefault(int row)
{
    return row == 0 ? ZoomModeToStoredCode(kZoomFit) : -1;
}
int BoundZoomFit(int value, int row)
{
    // The round trip through the zoom mode leaves row 0 with a code that ZoomModeToStoredCode
    // itself produces. A modality row is only checked against -1..2.
    if (row == 0)
        return ZoomModeToStoredCode(StoredCodeToZoomMode(value));
    return InRange(value, -1, 2) ? value : -1;
}

int BoundStretch(int value, int row)
{
    if (value == 1 || value == 2 || (row != 0 && value == -1))
        return value;
    return DefaultOrFollow<2>(row);
}

int One(int)
{
    return 1;
}
int BoundGridSide(int value, int)
{
    return InRange(value, 1, 8) ? value : 1;
}

// This setting has no follow marker: modality rows outside the projection group get a plain 0. A
// stored 13 therefore becomes 8 for CR and 0 for CT, and -1 is rejected the same way.
int SplitDefault(int row)
{
    return row != 0 && IsProjectionRow(row) ? 8 : 0;
}
int BoundSplit(int value, int row)
{
    return InRange(value, 0, 12) ? value : SplitDefault(row);
}

int BoundThumb(int value, int row)
{
    return Ranged<16, 128>(value, row, DefaultOrFollow<64>);
}

int BoundFigure(int value, int row)
{
    return Ranged<16, 1024>(value, row, DefaultOrFollow<256>);
}

int Zero(int)
{
    return 0;
}
// Any number is accepted because level limits may be negative; ResolveLevelRanges later checks the
// two limits against each other.
int Keep(int value, int)
{
    return value;
}
int RangeMaxDefault(int)
{
    return 4096;
}

int True(int)
{
    return 1;
}

// Written in this order; "AutoSplit" is written but start-up never reads it.
const CModalityKey kDisplayKeys[] = {
    { "MultiMon", &CModalitySettings::multiMon, DefaultOrFollow<1>, BoundSwitch },
    { "AutoFindLocalizers", &CModalitySettings::autoFindLocalizers, DefaultOrFollow<1>,
        BoundSwitch },
    { "AllLocalizerLines", &CModalitySettings::allLocalizerLines, DefaultOrFollow<0>, BoundTwo },
    { "AllHashMarks", &CModalitySettings::allHashMarks, DefaultOrFollow<0>, BoundTwo },
    { "AutoSplitGroups", &CModalitySettings::autoSplitGroups, DefaultOrFollow<1>, BoundOnlyOne },
    { "AutoSortGroups", &CModalitySettings::autoSortGroups, DefaultOrFollow<1>, BoundOnlyOne },
    { "GridMode", &CModalitySettings::gridMode, GridModeDefault, BoundGridMode },
    { "CustomGridX", &CModalitySettings::customGridX, One, BoundGridSide },
    { "CustomGridY", &CModalitySettings::customGridY, One, BoundGridSide },
    { "SplitLength", &CModalitySettings::splitLength, SplitDefault, BoundSplit },
    { "ThumbSize", &CModalitySettings::thumbSize, DefaultOrFollow<64>, BoundThumb },
    { "FigureSize", &CModalitySettings::figureSize, DefaultOrFollow<256>, BoundFigure },
    { "OverrideWL", &CModalitySettings::overrideWL, OverrideDefault, BoundOverride },
    { "WLFilter", &CModalitySettings::wlFilter, FilterDefault, BoundFilter },
    { "ZoomFit", &CModalitySettings::zoomFit, ZoomFitDefault, BoundZoomFit },
    { "Stretch", &CModalitySettings::stretch, DefaultOrFollow<2>, BoundStretch },
    { "AutoSplit", &CModalitySettings::autoSplit, Zero, nullptr },
    { "LevelRangeAuto", &CModalitySettings::levelRangeAuto, DefaultOrFollow<1>, BoundSwitch },
    { "LevelRangeMin", &CModalitySettings::levelRangeMin, Zero, Keep },
    { "LevelRangeMax", &CModalitySettings::levelRangeMax, RangeMaxDefault, Keep },
};

const CModalityKey kReadOnlyKeys[] = {
    { "DicomCompress", &CModalitySettings::dicomCompress, DefaultOrFollow<2>, BoundDicomCompress },
    { "Compression", &CModalitySettings::compression, CompressionDefault, BoundCompression },
    { "ImgQuality", &CModalitySettings::imgQuality, DefaultOrFollow<1>, BoundQuality },
};

const CModalityKey kPrefetchKeys[] = {
    { "UseImageSettings", &CModalitySettings::useImageSettings, True, BoundSwitch },
    { "PrefetchDicomCompress", &CModalitySettings::prefetchDicomCompress, DefaultOrFollow<2>,
        BoundDicomCompress },
    { "PrefetchCompression", &CModalitySettings::prefetchCompression, CompressionDefault,
        BoundPrefetchCompression },
    { "PrefetchImgQuality", &CModalitySettings::prefetchImgQuality, DefaultOrFollow<1>,
        BoundQuality },
};

// The count is deduced from the array itself, so adding an entry to a key table needs no other
// change here.
template <std::size_t N> const CModalityKey* Keys(const CModalityKey (&keys)[N], int* count)
{
    *count = static_cast<int>(N);
    return keys;
}

} // namespace

const CModalityKey* ModalityDisplayKeys(int* count)
{
    return Keys(kDisplayKeys, count);
}

const CModalityKey* ModalityPrefetchKeys(int* count)
{
    return Keys(kPrefetchKeys, count);
}

const CModalityKey* ModalityReadOnlyKeys(int* count)
{
    return Keys(kReadOnlyKeys, count);
}

const char* CModalitySettings::RowName(int row)
{
    return kRowNames[ValidRow(row)];
}

std::string DefaultTemplateName(int row)
{
    if (row == 0)
        return "-4 up stack";
    // Projection images by the first two letters of the code.
    static const char* const kProjection[] = { "CR", "DR", "MG", "SC", "OT", "RG" };
    // Only two letters are compared, so "SC DI" matches through "SC". XA is not in this list,
    // although IsProjectionRow includes it, and gets "*".
    const char* code = CModalitySettings::RowName(row);
    for (const char* p : kProjection)
        if (std::strncmp(code, p, 2) == 0)
            return "-1 up stack";
    return "*";
}

CModalitySettings::CModalitySettings()
{
    // Uses only the default functions, so the null bounding function of "AutoSplit" is not touched
    // here.
    auto fill = [this](const CModalityKey* keys, int count) {
        for (int k = 0; k < count; ++k)
            for (int row = 0; row < kRows; ++row)
                (this->*keys[k].table)[static_cast<std::size_t>(row)] = keys[k].defaultOf(row);
    };
    int count = 0;
    const CModalityKey* keys = ModalityDisplayKeys(&count);
    fill(keys, count);
    keys = ModalityReadOnlyKeys(&count);
    fill(keys, count);
    keys = ModalityPrefetchKeys(&count);
    fill(keys, count);
    for (int row = 0; row < kRows; ++row)
        templateName[static_cast<std::size_t>(row)] = DefaultTemplateName(row);
    // Must follow the fills: modality rows hold -1 in levelRangeAuto until this call. Afterwards
    // CT has 0 with -1024..3072 and the other rows have 1 with 0..4096.
    ResolveLevelRanges(*this);
}

// Only for tables where -1 means following row 0. In levelRangeMin, for instance, -1 is an
// ordinary limit and would be mistaken for the marker.
int CModalitySettings::Effective(const Table& table, int row)
{
    const int value = table[static_cast<std::size_t>(ValidRow(row))];
    return value == -1 ? table[0] : value;
}

int CModalitySettings::EffectiveGridMode(int row) const
{
    const int value = gridMode[static_cast<std::size_t>(ValidRow(row))];
    return value == 0 ? gridMode[0] : value;
}

void ResolveLevelRanges(CModalitySettings& s)
{
    for (std::size_t row = 0; row < CModalitySettings::kRows; ++row) {
        // Only a reversed pair is reset, and both limits together; equal limits stay as they are.
        if (s.levelRangeMax[row] < s.levelRangeMin[row]) {
            s.levelRangeMin[row] = 0;
            s.levelRangeMax[row] = 4096;
        }
        // A row with an explicit 0 or 1 keeps its limits. For -1 the limits are overwritten
        // whatever they held, and since the marker is gone afterwards, a second call changes
        // nothing.
        if (s.levelRangeAuto[row] != -1)
            continue;
        const bool ct = RowIs(static_cast<int>(row), "CT");
        s.levelRangeAuto[row] = ct ? 0 : 1;
        s.levelRangeMin[row] = ct ? -1024 : 0;
        s.levelRangeMax[row] = ct ? 3072 : 4096;
    }
}
