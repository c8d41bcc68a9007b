/*
 * Reads the older overlay label records, turns them into tag layouts, and keeps the list of tags
 * that layouts have used. A label text is a run of tokens: the Append methods write them, and
 * NextToken takes them apart from the label's own cursor until it reports kLabelEnd. The
 * conversion of the whole table loads the records, converts those that are loaded and have a
 * matching layout, saves, and then deletes the older profile sections. CTagSettingEnum works apart
 * from this on its own profile section.
 */
#include "viewer/TagLabel.h"

#include "data/StudyHost.h"
#include "viewer/TagLayout.h"
#include "viewer/TagListEditor.h"
#include "viewer/TagNameMap.h"
#include "viewer/ViewerHost.h"

#include <cstdio>
#include <cstdlib>

// The position in this table is the modality number used in record indexes and in
// FormatTagSavedKey, and the text is part of the label keys. Reordering or renaming an entry would
// detach stored records from their rows.
const char* const kLegacyRowNames[kLegacyRowCount] = { "Default", "AS", "BI", "CD", "CP", "CR",
    "CS", "CT", "DD", "DG", "DM", "EC", "ES", "FA", "FS", "HC", "LP", "LS", "MA", "MR", "MS", "NM",
    "OT", "PT", "RF", "RG", "RTDOSE", "RTIMAGE", "RTPLAN", "RTSTRUCT", "ST", "TG", "US", "XA" };

const char* const kLegacyPlaceNames[kLegacyPlaceCount]
    = { "Top-Left", "Top-Right", "Bottom-Left", "Bottom-Right", "Print Header", "Print Caption" };

namespace
{

constexpr char kTagSavedSection[] = "TagSaved";
constexpr char kTagSavedLabelSection[] = "TagSavedLabel";
constexpr char kTagSettingsSection[] = "TagSettings";
constexpr char kTagSettingsValue[] = "QB_Tag_Setting_Enum";
// Two characters wide on purpose: Parse takes the size from the first two positions and the flag
// from the third.
constexpr char kDefaultSize[] = " 8";

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One hexadecimal number as "%x" reads it (blanks, an optional 0x); npos when none.
size_t ReadHex(const std::string& text, size_t pos, unsigned long& value)
{
    size_t i = pos;
    while (i < text.size()
        && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    // The prefix is skipped only when a hex digit follows it; otherwise the 0 itself is read as
    // the number and reading stops at the x.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')
        && IsHexDigit(text[i + 2]))
        i += 2;
    const size_t start = i;
    value = 0;
    while (i < text.size() && IsHexDigit(text[i])) {
        const char c = text[i];
        // Setting bit 0x20 turns an upper-case letter into lower case, so both 'A' and 'a' give
        // 10.
        const unsigned long digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = (value << 4 | digit) & 0xFFFFFFFFul;
        ++i;
    }
    return i == start ? std::string::npos : i;
}

} // namespace

std::string MapLegacyTagName(const std::string& name)
{
    if (name == "PatientName")
        return "PatientsName";
    if (name == "ImageNumber")
        return "InstanceNumber";
    if (name == "PatientBirthDate")
        return "PatientsBirthDate";
    return name;
}

// ---- Label records ----

void CTagLabel::Reset()
{
    m_text.clear();
    m_useDefault = FALSE;
    m_sizeText = kDefaultSize;
    m_cursor = 0;
}

// Switching the default on drops the label's own text and size; switching it off leaves both as
// they are.
void CTagLabel::SetUseDefault(BOOL flag)
{
    m_useDefault = flag;
    if (flag) {
        m_text.clear();
        m_sizeText = kDefaultSize;
    }
}

// Size " 8", no default and one break give " 80B".
std::string CTagLabel::Format() const
{
    return m_sizeText + (m_useDefault ? '1' : '0') + m_text;
}

// A stored text of two characters or fewer has no flag and leaves the label in its reset state.
// Reading stops at the first piece that NextToken cannot make out, and what follows it is dropped.
void CTagLabel::Parse(const std::string& stored)
{
    Reset();
    if (stored.size() <= 2)
        return;
    m_sizeText = stored.substr(0, 2);
    m_useDefault = stored[2] == '1';
    m_text = stored.substr(3);
    // Rewritten in the written form: named fields become tag fields.
    CTagLabel read;
    // The tokens are read from a copy, because m_text is emptied and rebuilt while they come in.
    read.m_text = m_text;
    read.StartReading();
    m_text.clear();
    std::string text;
    WORD group = 0;
    WORD element = 0;
    for (;;) {
        const int token = read.NextToken(text, group, element);
        if (token == kLabelField)
            AppendField(group, element);
        else if (token == kLabelText)
            AppendText(text);
        else if (token == kLabelBreak)
            AppendBreak();
        else
            break;
    }
}

// " 8" gives 80 and "12" gives 120; a size that does not start with a number gives 0.
int CTagLabel::GetSizeTenths() const
{
    return std::atoi(m_sizeText.c_str()) * 10;
}

// Tag (0010,0020) becomes "C0x0010 0x0020 ". A zero is printed as 000000 without the prefix, which
// ReadHex also reads as 0.
void CTagLabel::AppendField(WORD group, WORD element)
{
    char text[32];
    std::snprintf(text, sizeof text, "C%#06x %#06x ", group, element);
    m_text += text;
}

// "abc" becomes "3 Eabc". The length in front lets the text contain digits, B or C without being
// taken for tokens.
void CTagLabel::AppendText(const std::string& text)
{
    m_text += std::to_string(text.size()) + " E" + text;
}

// The name is tried in the dictionary first and then as a written tag key; if neither knows it,
// nothing is appended.
void CTagLabel::AppendNamedField(const std::string& name)
{
    WORD group = 0;
    WORD element = 0;
    if (DicomDictionaryTag(MapLegacyTagName(name), group, element)
        || ParseTagKey(name, group, element))
        AppendField(group, element);
}

// The caption and the break are written even when the name is unknown and adds no field.
void CTagLabel::AppendLabelledField(const std::string& name)
{
    AppendText(name + ":");
    AppendNamedField(name);
    AppendBreak();
}

// Each call reads one token at the cursor and moves past it. The first character decides: B or a
// line feed is a break, C a tag in hexadecimal, and a digit starts a length followed by a blank, T
// for a field name or E for plain text. Anything else ends the reading.
int CTagLabel::NextToken(std::string& text, WORD& group, WORD& element)
{
    if (m_cursor >= m_text.size())
        return kLabelEnd;
    const char c = m_text[m_cursor];
    if (c == '\n' || c == 'B') {
        ++m_cursor;
        return kLabelBreak;
    }
    if (c == 'C') {
        ++m_cursor;
        unsigned long g = 0;
        unsigned long e = 0;
        const size_t first = ReadHex(m_text, m_cursor, g);
        const size_t second = first == std::string::npos ? first : ReadHex(m_text, first, e);
        if (second == std::string::npos) {
            // An unreadable tag is still reported as a field, with 0xFFFF in both halves. The
            // cursor has passed only the C, so the next call goes on from there and the loop
            // cannot stall.
            group = element = 0xFFFF;
            return kLabelField;
        }
        group = static_cast<WORD>(g);
        element = static_cast<WORD>(e);
        m_cursor = second < m_text.size() && m_text[second] == ' ' ? second + 1 : second;
        return kLabelField;
    }
    if (c >= '0' && c <= '9') {
        unsigned long length = 0;
        size_t i = m_cursor;
        while (i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9') {
            // The length stops growing above 100000000, so a long run of digits cannot overflow
            // it.
            length = length > 100000000ul
                ? length
                : length * 10 + static_cast<unsigned long>(m_text[i] - '0');
            ++i;
        }
        const size_t blank = m_text.find(' ', i);
        if (blank == std::string::npos || blank + 1 >= m_text.size())
            return kLabelEnd;
        const char kind = m_text[blank + 1];
        if (kind != 'T' && kind != 'E')
            return kLabelEnd;
        const size_t start = blank + 2;
        const size_t available = m_text.size() - start;
        text = m_text.substr(start, std::min<size_t>(length, available));
        m_cursor = start + text.size();
        // The text is shorter than its length claims: the cursor now stands at the end, and the
        // cut piece is not reported as text.
        if (length > available)
            return kLabelEnd;
        if (kind == 'E')
            return kLabelText;
        // "11 TPatientName" is looked up as PatientsName and comes back as a field. A name missing
        // from the dictionary comes back as an empty text, so the caller keeps reading.
        if (DicomDictionaryTag(MapLegacyTagName(text), group, element))
            return kLabelField;
        text.clear();
        return kLabelText;
    }
    return kLabelEnd;
}

// Holds one label per row and place at row * 6 + place, so CT (row 7) with Bottom-Left (place 2)
// is label 44.
CLegacyFieldLists& CLegacyFieldLists::Instance()
{
    static CLegacyFieldLists lists;
    return lists;
}

// ---- Older profile forms ----

std::string FormatTagSavedKey(int modality, int place)
{
    return std::to_string(modality) + " " + std::to_string(place);
}

BOOL ReadTagSaved(int modality, int place, std::string& text)
{
    const std::string key = FormatTagSavedKey(modality, place);
    text = StudyHost().GetProfileString(kTagSavedSection, key.c_str(), "");
    // This also settles an entry whose text is "a"; it never reaches the second read, where it
    // would look missing.
    if (!text.empty())
        return TRUE;
    // An empty entry counts: tell it from a missing one by another default.
    return StudyHost().GetProfileString(kTagSavedSection, key.c_str(), "a") != "a" ? TRUE : FALSE;
}

BOOL HasSavedTagLayouts()
{
    return ViewerSettings().ProfileSectionExists(kTagSavedSection);
}

void DeleteTagSavedSection()
{
    StudyHost().DeleteProfileSection(kTagSavedSection);
}

// Row 7 and place 0 give "CT\Top-Left". The numbers index the tables unchecked, so they must lie
// within 0 to 33 and 0 to 5.
std::string FormatTagSavedLabelKey(int modality, int place)
{
    // The row and place names; a backslash joins them, as a line break cannot stand in a
    // profile key.
    return std::string(kLegacyRowNames[modality]) + "\\" + kLegacyPlaceNames[place];
}

void WriteTagSavedLabel(int modality, int place, const std::string& stored)
{
    StudyHost().WriteProfileString(
        kTagSavedLabelSection, FormatTagSavedLabelKey(modality, place).c_str(), stored.c_str());
}

// Unlike ReadTagSaved, this takes an empty entry for a missing one; a record made by Format has at
// least three characters.
BOOL ReadTagSavedLabel(int modality, int place, std::string& text)
{
    text = StudyHost().GetProfileString(
        kTagSavedLabelSection, FormatTagSavedLabelKey(modality, place).c_str(), "");
    return text.empty() ? FALSE : TRUE;
}

BOOL HasSavedTagLabels()
{
    return ViewerSettings().ProfileSectionExists(kTagSavedLabelSection);
}

void DeleteTagSavedLabelSection()
{
    StudyHost().DeleteProfileSection(kTagSavedLabelSection);
}

// ---- Conversion into layouts ----

void CTagLayout::ConvertLegacy(CTagLabel& label)
{
    // A label that asks for the default is still read in full when this layout has no default to
    // fall back on. Sizes below zero become 0.
    if (!m_pDefault || !label.IsUsingDefault()) {
        m_useDefault = FALSE;
        m_fontSize = static_cast<UINT>(label.GetSizeTenths() > 0 ? label.GetSizeTenths() : 0);
        ParseLegacyItems(label);
        return;
    }
    m_items.clear();
    m_useDefault = TRUE;
}

void CTagLayout::ParseLegacyItems(CTagLabel& label)
{
    m_items.clear();
    // Needed because the label keeps its cursor: after an earlier pass it stands at the end, and
    // the layout would get no items.
    label.StartReading();
    std::string text;
    WORD group = 0;
    WORD element = 0;
    for (;;) {
        const int token = label.NextToken(text, group, element);
        if (token == kLabelField)
            m_items.push_back(std::make_unique<CTagFieldItem>(group, element));
        else if (token == kLabelText)
            m_items.push_back(std::make_unique<CTagTextItem>(text));
        else if (token == kLabelBreak)
            m_items.push_back(MakeValueItem(kTagItemBreak));
        else
            break;
    }
}

void CTagLayoutTable::ConvertLegacy()
{
    ViewerSettings().LoadFieldLists();
    CLegacyFieldLists& lists = CLegacyFieldLists::Instance();
    for (int row = 0; row < kLegacyRowCount; ++row) {
        for (int place = 0; place < kLegacyPlaceCount; ++place) {
            CTagLabel& label = lists.At(row, place);
            // Unloaded records are passed over, so their layouts keep what they have and are not
            // overwritten with an empty label.
            if (!label.IsLoaded())
                continue;
            if (CTagLayout* layout = Find(kLegacyRowNames[row], kLegacyPlaceNames[place]))
                layout->ConvertLegacy(label);
        }
    }
    // The layouts are saved before the older sections go; the other way round, a stop in between
    // would leave neither form in the profile.
    SaveAll();
    DeleteTagSavedSection();
    DeleteTagSavedLabelSection();
}

// ---- The tag settings list ----

CTagSettingEnum& CTagSettingEnum::Instance()
{
    static CTagSettingEnum settings;
    return settings;
}

// Replaces the list: "a\nb\n" gives a and b, the form that Format writes.
void CTagSettingEnum::Load()
{
    m_tags.clear();
    const std::string text = StudyHost().GetProfileString(kTagSettingsSection, kTagSettingsValue, "");
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // a last piece without its newline is dropped
        m_tags.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string CTagSettingEnum::Format() const
{
    std::string text;
    for (const std::string& tag : m_tags)
        text += tag + "\n";
    return text;
}

void CTagSettingEnum::Save() const
{
    StudyHost().WriteProfileString(kTagSettingsSection, kTagSettingsValue, Format().c_str());
}

// Compares plain text, so a tag is found only in the exact spelling that FormatTagKey gives it.
BOOL CTagSettingEnum::Find(const std::string& tagText) const
{
    for (const std::string& tag : m_tags)
        if (tag == tagText)
            return TRUE;
    return FALSE;
}

// The tag's own entry is set to 0 on every call, but the list is saved only when the tag is new to
// it.
void CTagSettingEnum::AddTag(WORD group, WORD element)
{
    // The refresh has to come before the 0 is written below: it sets listed tags with a known name
    // to 1 and would otherwise overwrite that entry.
    if (m_changed) {
        RefreshValues();
        m_changed = FALSE;
    }
    const std::string key = FormatTagKey(group, element);
    ViewerSettings().WriteProfileInt(kTagSettingsSection, key.c_str(), 0);
    if (!Find(key)) {
        m_tags.push_back(key);
        Save();
    }
}

void CTagSettingEnum::RefreshValues()
{
    for (const std::string& tag : m_tags) {
        WORD group = 0;
        WORD element = 0;
        // Tags without a known name keep the value they have; nothing is reset to 0 here.
        if (ParseTagKey(tag, group, element) && ViewerSettings().KnowsTagName(group, element))
            ViewerSettings().WriteProfileInt(kTagSettingsSection, tag.c_str(), 1);
    }
}

void CTagSettingEnum::CollectTags(CTagSet& set) const
{
    for (const std::string& tag : m_tags) {
        WORD group = 0;
        WORD element = 0;
        // Entries that do not parse as a tag are left out of the set but stay in the list.
        if (ParseTagKey(tag, group, element))
            set.AddTag(group, element);
    }
}
