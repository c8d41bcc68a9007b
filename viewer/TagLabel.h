// The older overlay field lists (label records per modality and place, converted into tag
// layouts on the first start without layouts) and the list of attribute tags any layout used.
#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <string>
#include <vector>

class CTagSet;

constexpr int kLegacyRowCount = 34;
constexpr int kLegacyPlaceCount = 6;
extern const char* const kLegacyRowNames[kLegacyRowCount];
extern const char* const kLegacyPlaceNames[kLegacyPlaceCount];

// The older spellings the lists were written with: "PatientName" -> "PatientsName",
// "ImageNumber" -> "InstanceNumber", "PatientBirthDate" -> "PatientsBirthDate".
std::string MapLegacyTagName(const std::string& name);

// Tokens of a label text.
enum : int { kLabelField = 0, kLabelText = 1, kLabelBreak = 2, kLabelEnd = 3 };

class CTagLabel
{
public:
    CTagLabel() { Reset(); }
    void Reset();
    void SetUseDefault(BOOL flag);
    BOOL IsUsingDefault() const { return m_useDefault; }
    void MarkLoaded() { m_loaded = TRUE; }
    BOOL IsLoaded() const { return m_loaded; }
    // Two size characters, '1' or '0' for the default flag, then the token text.
    std::string Format() const;
    void Parse(const std::string& stored);
    int GetSizeTenths() const;
    const std::string& GetText() const { return m_text; }
    const std::string& GetSizeText() const { return m_sizeText; }

    void AppendField(WORD group, WORD element);
    void AppendText(const std::string& text);
    void AppendBreak() { m_text += 'B'; }
    void AppendNamedField(const std::string& name);
    void AppendLabelledField(const std::string& name);

    void StartReading() { m_cursor = 0; }
    // kLabelField (with the tag), kLabelText (with the text), kLabelBreak or kLabelEnd.
    int NextToken(std::string& text, WORD& group, WORD& element);

private:
    std::string m_text;
    BOOL m_useDefault = FALSE;
    std::string m_sizeText;
    size_t m_cursor = 0;
    BOOL m_loaded = FALSE;
};

// The application's 34 x 6 label records and the numbering maps of the oldest stored form.
struct CLegacyFieldLists {
    static CLegacyFieldLists& Instance();
    CTagLabel& At(int row, int place)
    {
        return labels[static_cast<size_t>(row * kLegacyPlaceCount + place)];
    }

    std::array<CTagLabel, kLegacyRowCount * kLegacyPlaceCount> labels;
    BOOL loaded = FALSE;
    // For each of the 7 display places its stored place (-1 none); for each stored modality
    // row its row in the modality table.
    std::vector<int> placeMap;
    std::vector<int> modalityMap;
};

// The profile sections of the older forms.
std::string FormatTagSavedKey(int modality, int place);
BOOL ReadTagSaved(int modality, int place, std::string& text);
BOOL HasSavedTagLayouts();
void DeleteTagSavedSection();
std::string FormatTagSavedLabelKey(int modality, int place);
void WriteTagSavedLabel(int modality, int place, const std::string& stored);
BOOL ReadTagSavedLabel(int modality, int place, std::string& text);
BOOL HasSavedTagLabels();
void DeleteTagSavedLabelSection();

// The tags overlay layouts have used, kept in the profile for the tag list of the editor.
class CTagSettingEnum
{
public:
    static CTagSettingEnum& Instance();

    void Load();
    void Reload() { Load(); }
    void Save() const;
    std::string Format() const;
    BOOL Find(const std::string& tagText) const;
    void MarkChanged() { m_changed = TRUE; }
    BOOL IsChanged() const { return m_changed; }
    void AddTag(WORD group, WORD element);
    void RefreshValues();
    void CollectTags(CTagSet& set) const;
    const std::vector<std::string>& GetTags() const { return m_tags; }

private:
    std::vector<std::string> m_tags;
    BOOL m_changed = FALSE;
};
