// The older overlay field lists of the profile, loaded for their conversion into tag layouts.
#include "app/FieldLists.h"

#include "app/AppProfile.h"
#include "app/ModalitySettings.h"
#include "platform/Registry.h"
#include "viewer/TagLabel.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// The display places of the oldest form, in their numbering.
const char* const kDisplayPlaceNames[7] = { "Top-Left", "Top-Right", "Bottom-Left", "Bottom-Right",
    "Info Panel", "Print Header", "Print Caption" };

// For each name of the first table its position in the second, -1 when absent.
std::vector<int> BuildNameIndexMap(
    const char* const* names, int count, const char* const* table, int tableCount)
{
    // The result has one entry for each name, in the order of the names, and the inner loop stops
    // at the first match. A name that stands third in the table maps to 2; an absent one keeps -1,
    // which callers must test before they use it as an index.
    std::vector<int> map;
    for (int i = 0; i < count; ++i) {
        int found = -1;
        for (int j = 0; j < tableCount && found < 0; ++j)
            if (std::string(names[i]) == table[j])
                found = j;
        map.push_back(found);
    }
    return map;
}

} // namespace

void BuildFieldIndexMaps()
{
    // placeMap is indexed by display place and gives the stored place; modalityMap is indexed by
    // stored row and gives the modality table's row. Swapping either direction would still compile
    // but load labels into the wrong record.
    CLegacyFieldLists& lists = CLegacyFieldLists::Instance();
    lists.placeMap = BuildNameIndexMap(kDisplayPlaceNames, 7, kLegacyPlaceNames, kLegacyPlaceCount);
    std::vector<const char*> rows;
    for (int row = 0; row < CModalitySettings::kRows; ++row)
        rows.push_back(CModalitySettings::RowName(row));
    lists.modalityMap = BuildNameIndexMap(
        kLegacyRowNames, kLegacyRowCount, rows.data(), static_cast<int>(rows.size()));
}

void LoadDicomFieldLists()
{
    CLegacyFieldLists& lists = CLegacyFieldLists::Instance();
    if (lists.placeMap.empty())
        BuildFieldIndexMaps();
    lists.loaded = TRUE;
    for (int row = 0; row < kLegacyRowCount; ++row) {
        for (int place = 0; place < kLegacyPlaceCount; ++place) {
            // Labels are reset before any form is read, so a record the profile lacks keeps these
            // defaults: rows above 0 have the use-default flag set, row 0 does not.
            CTagLabel& label = lists.At(row, place);
            label = CTagLabel();
            label.SetUseDefault(row != 0);
        }
    }
    std::string text;
    // Only one form is read: labels first, then tag layouts, then field names. The order matters
    // because the save below writes the label form and does not remove the others here.
    if (HasSavedTagLabels()) {
        for (int row = 0; row < kLegacyRowCount; ++row) {
            for (int place = 0; place < kLegacyPlaceCount; ++place) {
                if (ReadTagSavedLabel(row, place, text)) {
                    lists.At(row, place).Parse(text);
                    lists.At(row, place).MarkLoaded();
                }
            }
        }
    } else if (HasSavedTagLayouts()) {
        // Stored by the modality table's numbering and the display places'.
        for (int row = 0; row < kLegacyRowCount; ++row) {
            const int modality = lists.modalityMap[static_cast<size_t>(row)];
            // A row with no counterpart in the modality table (-1) skips the whole loop and keeps
            // its defaults.
            for (int display = 0; display < 7 && modality >= 0; ++display) {
                const int place = lists.placeMap[static_cast<size_t>(display)];
                if (place >= 0 && ReadTagSaved(modality, display, text)) {
                    lists.At(row, place).Parse(text);
                    lists.At(row, place).MarkLoaded();
                }
            }
        }
    } else {
        LoadDicomFieldLayout();
    }
    // A parsed text may have changed the flag, so row 0 is cleared again whichever form was read.
    for (int place = 0; place < kLegacyPlaceCount; ++place)
        lists.At(0, place).SetUseDefault(FALSE);
    SaveDicomFieldLayout();
}

void LoadDicomFieldLayout()
{
    CLegacyFieldLists& lists = CLegacyFieldLists::Instance();
    if (lists.placeMap.empty())
        BuildFieldIndexMaps();
    for (int row = 0; row < kLegacyRowCount; ++row) {
        const std::string section
            = std::string("Modality\\") + kLegacyRowNames[row] + "\\DicomFiles";
        for (int display = 0; display < 7; ++display) {
            const int place = lists.placeMap[static_cast<size_t>(display)];
            if (place < 0)
                continue;
            char key[48];
            std::snprintf(key, sizeof key, "Location%dCount", display);
            // The -1 tells a missing count from a stored 0. Missing leaves the label as it was; 0
            // still resets it, clears its use-default flag and marks it loaded, giving an empty
            // list.
            const int count = AppProfile().GetProfileInt(section.c_str(), key, -1);
            if (count < 0)
                continue;
            CTagLabel& label = lists.At(row, place);
            label.Reset();
            label.SetUseDefault(FALSE);
            label.MarkLoaded();
            // The bound of 1000 keeps a damaged count from running on. It also keeps the key
            // short: "Location6Field999" has 17 characters. Empty names are passed over, so the
            // fields after a gap move up.
            for (int field = 0; field < count && field < 1000; ++field) {
                std::snprintf(key, sizeof key, "Location%dField%d", display, field);
                const std::string name = AppProfile().GetProfileString(section.c_str(), key, "");
                if (!name.empty())
                    label.AppendNamedField(name);
            }
        }
    }
}

void SaveDicomFieldLayout()
{
    // The batch object has to outlive the loops, so that all the label writes fall within its
    // lifetime.
    CRegistryBatch batch;
    CLegacyFieldLists& lists = CLegacyFieldLists::Instance();
    for (int row = 0; row < kLegacyRowCount; ++row)
        for (int place = 0; place < kLegacyPlaceCount; ++place)
            WriteTagSavedLabel(row, place, lists.At(row, place).Format());
}
