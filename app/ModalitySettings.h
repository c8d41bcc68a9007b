// The per-modality display and transfer settings: one table of 37 entries per setting, entry 0
// the "Default" row and entries 1 to 36 the modality codes in the order of ModalityIndex. An
// entry of -1 (0 for "GridMode", 3 for "Compression" and "PrefetchCompression") means that the
// default row's entry applies.
#pragma once

#include <array>
#include <string>

struct CModalitySettings {
    static constexpr int kRows = 37;
    using Table = std::array<int, kRows>;

    // The built-in defaults of every row, as an empty profile loads them.
    CModalitySettings();

    static const char* RowName(int row); // "Default", "AS" ... "XA"; rows outside 0-36 as 0
    static int ValidRow(int row) { return row >= 0 && row < kRows ? row : 0; }

    // The entry that applies to a row: its own, or the default row's when its own says so.
    static int Effective(const Table& table, int row);
    int EffectiveGridMode(int row) const;

    // Profile section "Modality\<code>" of the display values.
    Table multiMon, autoFindLocalizers, allLocalizerLines, allHashMarks, autoSplitGroups,
        autoSortGroups, gridMode, customGridX, customGridY, splitLength, thumbSize, figureSize,
        overrideWL, wlFilter, zoomFit, stretch, autoSplit, levelRangeAuto, levelRangeMin,
        levelRangeMax;
    // Read but not written back.
    Table dicomCompress, compression, imgQuality;
    std::array<std::string, kRows> templateName;

    // Machine values "Special\Modality\<code>" of the background prefetch.
    Table useImageSettings, prefetchDicomCompress, prefetchCompression, prefetchImgQuality;
};

// Reading a stored value: what a row keeps of it (the row's default when it is out of range).
// The profile key names the setting.
struct CModalityKey {
    const char* key;
    CModalitySettings::Table CModalitySettings::*table;
    int (*defaultOf)(int row);
    int (*bound)(int value, int row); // the value kept for a value read
};

// The integer display keys in the order they are written back, then the prefetch keys.
const CModalityKey* ModalityDisplayKeys(int* count);
const CModalityKey* ModalityPrefetchKeys(int* count);
// "DicomCompress", "Compression" and "ImgQuality": read with the others, never written.
const CModalityKey* ModalityReadOnlyKeys(int* count);
std::string DefaultTemplateName(int row);
// A row whose "LevelRangeAuto" is still -1 after reading gets a definite switch and range.
void ResolveLevelRanges(CModalitySettings& settings);
