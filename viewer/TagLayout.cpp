/*
 * Turns strings of blank-terminated tokens into lists of items and back, and formats those items
 * into the text drawn over a tile. Loading starts from built-in defaults, lays stored profile
 * values or converted legacy ones over them, then recomputes the dependency flags. A layout
 * outside row 0 either owns its items or defers to the row 0 layout of the same place. While
 * formatting, items read the tile and image from two pointers the layout holds for that one call,
 * so a layout serves one tile at a time.
 */
#include "viewer/TagLayout.h"

#include "annotations/Annotation.h"
#include "base/TextCompare.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/StudyHost.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "viewer/ImageTile.h"
#include "viewer/OverlayText.h"
#include "viewer/TagLabel.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "viewer/ViewerHost.h"

#include <QListWidget>

#include <cctype>
#include <cstdio>
#include <limits>

// The order gives each place its index, and the spelling is part of the profile section path and
// the key Find compares, so a renamed entry no longer reaches values stored under its former name.
const char* const kTagPlaceNames[kTagPlaceCount]
    = { "Top-Left", "Top-Right", "Bottom-Left", "Bottom-Right", "Print Header" };

// Indexed by row, with the same ties to section paths and Find as the place names. "Default" has
// to stay first, because row 0 is the row the others fall back on.
const char* const kTagRowNames[kTagRowCount]
    = { "Default", "AS", "BI", "CD", "CP", "CR", "CS", "CT", "DD", "DG", "DM", "DR", "EC", "ES",
          "FA", "FS", "HC", "LP", "LS", "MA", "MR", "MS", "NM", "OT", "PT", "RF", "RG", "RTDOSE",
          "RTIMAGE", "RTPLAN", "RTSTRUCT", "SC", "SC DI", "ST", "TG", "US", "XA" };

namespace
{

constexpr char kLayoutSection[] = "TagSavedLabel2";
constexpr char kLayoutValue[] = "Value";

// One text per place, in the form Serialize writes. "0 80 7 3 8 3 9 " reads as own layout, size
// 80, zoom, break, compression, break, completion. The closing blank matters: a number without a
// blank after it is refused.
const char* const kDefaultLayoutTexts[kTagPlaceCount] = {
    "0 80 1 16 16 3 1 16 32 ",
    "0 80 1 8 4144 3 1 40 17 2 1 *1 40 16 3 1 8 96 ",
    "0 80 7 3 8 3 9 ",
    "0 80 10 2 1 /11 3 1 8 4158 ",
    "0 120 1 16 16 1 16 32 2 6  DoB: 1 16 48 1 8 4144 1 8 96 ",
};

// The table the program installed (CTagLayoutTable::Application).
std::unique_ptr<CTagLayoutTable> g_installedTable;

// Blanks, zero or more digits and the one blank that must follow.
bool ParseDecimalToken(const std::string& text, size_t& pos, unsigned long& value)
{
    // Works on a copy of the position, so a failed read leaves pos where it was; value is
    // overwritten either way. All leading blanks are taken here, so a token without digits cannot
    // succeed.
    size_t i = pos;
    while (i < text.size() && text[i] == ' ')
        ++i;
    constexpr unsigned long kMax = std::numeric_limits<unsigned long>::max();
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const unsigned long digit = static_cast<unsigned long>(text[i] - '0');
        // Tests before multiplying, so an oversized number sticks at the maximum instead of
        // wrapping round to a small, plausible one.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
        ++i;
    }
    if (i >= text.size() || text[i] != ' ')
        return false;
    // Steps past exactly one blank. A counted text may itself begin with blanks, and those belong
    // to the text.
    pos = i + 1;
    return true;
}

void AppendToken(std::string& out, unsigned long value)
{
    out += std::to_string(value);
    out += ' ';
}

bool IsIdentityTag(WORD group, WORD element)
{
    // Patient name and patient ID, the two tags CTagFieldItem::Format withholds when identity is
    // not to be shown.
    return group == 0x0010 && (element == 0x0010 || element == 0x0020);
}

// The older dictionary spellings and the toolkit's, both ways.
const char* const kNameAliases[][2] = {
    { "PatientsName", "PatientName" },
    { "PatientsBirthDate", "PatientBirthDate" },
    { "ImageNumber", "InstanceNumber" },
};

// Looks up one spelling only. group and element are written on success alone, so
// DicomDictionaryTag can go on to try the aliases with the same variables.
BOOL DictionaryTagExact(const std::string& name, WORD& group, WORD& element)
{
    if (name.empty())
        return FALSE;
    BOOL found = FALSE;
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    if (const DcmDictEntry* entry = dictionary.findEntry(name.c_str())) {
        // A repeating entry covers a range of groups, so there is no single tag to hand back.
        if (!entry->isRepeating()) {
            group = entry->getGroup();
            element = entry->getElement();
            found = TRUE;
        }
    }
    // Every path after rdlock comes through here; a return added in between would leave the
    // dictionary locked.
    dcmDataDict.rdunlock();
    return found;
}

} // namespace

std::string DicomDictionaryName(WORD group, WORD element)
{
    // Private attributes: the dictionary names only their creator slots, and that generically.
    if (group & 1)
        return {};
    // The name is copied while the lock is held, since the entry belongs to the dictionary and may
    // not be used once the lock is released.
    std::string name;
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    // A repeating entry (an overlay or curve group) names a range, not this tag: its name would
    // read back as no tag at all.
    if (const DcmDictEntry* entry = dictionary.findEntry(DcmTagKey(group, element), nullptr))
        if (entry->getTagName() && !entry->isRepeating())
            name = entry->getTagName();
    dcmDataDict.rdunlock();
    return name;
}

// Tries the name as given, then its counterpart in the alias table. If the dictionary knows only
// "PatientName", then "PatientsName" fails the first lookup and succeeds through alias[1].
BOOL DicomDictionaryTag(const std::string& name, WORD& group, WORD& element)
{
    if (DictionaryTagExact(name, group, element))
        return TRUE;
    for (const auto& alias : kNameAliases) {
        if (name == alias[0] && DictionaryTagExact(alias[1], group, element))
            return TRUE;
        if (name == alias[1] && DictionaryTagExact(alias[0], group, element))
            return TRUE;
    }
    return FALSE;
}

// Never returns an empty string, which lets CTagFieldItem use an empty name to mean "look it up".
std::string TagDisplayName(WORD group, WORD element)
{
    std::string name = DicomDictionaryName(group, element);
    if (!name.empty())
        return name;
    char text[40];
    std::snprintf(text, sizeof text, "(%0#6x, %0#6x)", group, element);
    return text;
}

BOOL ParseTagKey(const std::string& text, WORD& group, WORD& element)
{
    unsigned int g = 0;
    unsigned int e = 0;
    char a = 0;
    char b = 0;
    char c = 0;
    // All five conversions must succeed, so the closing character is required, though any
    // character will do as a separator. %x skips blanks and accepts an optional 0x; digits are
    // hexadecimal either way, so "(9,10)" gives element 0x0010. On failure the outputs stay
    // untouched.
    if (std::sscanf(text.c_str(), "%c%x%c%x%c", &a, &g, &b, &e, &c) != 5)
        return FALSE;
    group = static_cast<WORD>(g);
    element = static_cast<WORD>(e);
    return TRUE;
}

// ---- Items ----

void CTagLayoutItem::Serialize(std::string& out) const
{
    // Enough for kinds without data. Field and text items override this to add what
    // CreateTagLayoutItem expects after the kind.
    AppendToken(out, static_cast<unsigned long>(GetKind()));
}

void CTagLayoutItem::AddToListBox(QListWidget* list) const
{
    list->addItem(AnsiToQString(GetLine()));
}

CTagFieldItem::CTagFieldItem(WORD group, WORD element, std::string name)
    : m_group(group)
    , m_element(element)
    , m_name(name.empty() ? TagDisplayName(group, element) : std::move(name))
{
}

std::string CTagFieldItem::Format(const CTagLayout& layout, BOOL showIdentity)
{
    // Worked out on first use and kept, which is why Format is not const. The tag never changes
    // after construction, so the answer stays valid.
    if (m_visibility == 0)
        m_visibility = IsIdentityTag(m_group, m_element) ? 1 : 2;
    if (!showIdentity && m_visibility == 1)
        return {};
    CDcvImage* image = layout.GetFormattingImage();
    if (!image)
        return {};
    // Group in the high word, element in the low: (0x0010, 0x0020) becomes 0x00100020. A missing
    // attribute gives an empty string, which FormatText treats as nothing written.
    return image->GetAttributeTextOr((DWORD(m_group) << 16) | m_element, std::string());
}

std::unique_ptr<CTagLayoutItem> CTagFieldItem::Clone() const
{
    // Passing the name along spares the copy a dictionary lookup.
    return std::make_unique<CTagFieldItem>(m_group, m_element, m_name);
}

void CTagFieldItem::Serialize(std::string& out) const
{
    // Numbers go out in decimal, so group 0x0010 is stored as 16. The display name is not stored;
    // reading the item back derives it from the tag again.
    AppendToken(out, kTagItemField);
    AppendToken(out, m_group);
    AppendToken(out, m_element);
}

void CTagFieldItem::RegisterTag(CTagSettingEnum& settings) const
{
    settings.AddTag(m_group, m_element);
}

std::unique_ptr<CTagLayoutItem> CTagTextItem::Clone() const
{
    return std::make_unique<CTagTextItem>(m_text);
}

void CTagTextItem::Serialize(std::string& out) const
{
    AppendToken(out, kTagItemText);
    // The length lets the text hold blanks and digits without being mistaken for tokens. No blank
    // follows the text, because the next token starts right after the counted characters.
    AppendToken(out, m_text.size());
    out += m_text;
}

const char* ValueItemLine(int kind)
{
    switch (kind) {
    case kTagItemBreak:
        return "<Break>";
    case kTagItemWindow:
        return "> Window";
    case kTagItemLevel:
        return "> Level";
    case kTagItemAnnotation:
        return "> Current Annotation";
    case kTagItemZoom:
        return "> Zoom";
    case kTagItemCompression:
        return "> Compression";
    case kTagItemCompletion:
        return "> Completion";
    case kTagItemImageIndex:
        return "> Image Index";
    case kTagItemSeriesSize:
        return "> Series Size";
    case kTagItemPacketSize:
        return "> Packet Size";
    default:
        return "";
    }
}

// Must cover the same kinds as ValueItemLine and CTagValueItem::Format. A kind missing here makes
// CreateTagLayoutItem fail, which ends the reading of the whole layout.
std::unique_ptr<CTagLayoutItem> MakeValueItem(int kind)
{
    switch (kind) {
    case kTagItemBreak:
        return std::make_unique<CTagBreakItem>();
    case kTagItemWindow:
        return std::make_unique<CTagWindowItem>();
    case kTagItemLevel:
        return std::make_unique<CTagLevelItem>();
    case kTagItemAnnotation:
        return std::make_unique<CTagAnnotationItem>();
    case kTagItemZoom:
        return std::make_unique<CTagZoomItem>();
    case kTagItemCompression:
        return std::make_unique<CTagCompressionItem>();
    case kTagItemCompletion:
        return std::make_unique<CTagCompletionItem>();
    case kTagItemImageIndex:
        return std::make_unique<CTagImageIndexItem>();
    case kTagItemSeriesSize:
        return std::make_unique<CTagSeriesSizeItem>();
    case kTagItemPacketSize:
        return std::make_unique<CTagPacketSizeItem>();
    default:
        return nullptr;
    }
}

bool ParseCountedText(const std::string& text, size_t& pos, std::string& out)
{
    size_t at = pos;
    unsigned long length = 0;
    // After a successful token, at is no greater than the text size, so the subtraction cannot
    // wrap. Comparing this way also avoids adding a huge length to at.
    if (!ParseDecimalToken(text, at, length) || length > text.size() - at)
        return false;
    out = text.substr(at, length);
    pos = at + length;
    return true;
}

std::string ReadTagLayoutValue(int row, int place)
{
    // SectionName indexes the name arrays unchecked, so the range is tested before it is called.
    if (row < 0 || row >= kTagRowCount || place < 0 || place >= kTagPlaceCount)
        return std::string();
    return StudyHost().GetProfileString(
        CTagLayoutTable::SectionName(row, place).c_str(), kLayoutValue, "");
}

std::string CTagValueItem::GetLine() const
{
    return ValueItemLine(m_kind);
}

std::unique_ptr<CTagLayoutItem> CTagValueItem::Clone() const
{
    return std::make_unique<CTagValueItem>(m_kind);
}

// Sets the flag for the live value this item shows; flags already set stay set, so one array
// gathers a whole layout. The numbers are those DependsOn takes and do not follow the kind order:
// completion is 4 and compression 5, though their kinds are 9 and 8. Break, image index and series
// size set none.
void CTagValueItem::MarkDependency(std::array<BOOL, kTagDependencyCount>& flags) const
{
    int index = -1;
    switch (m_kind) {
    case kTagItemWindow:
        index = 0;
        break;
    case kTagItemLevel:
        index = 1;
        break;
    case kTagItemAnnotation:
        index = 2;
        break;
    case kTagItemZoom:
        index = 3;
        break;
    case kTagItemCompletion:
        index = 4;
        break;
    case kTagItemCompression:
        index = 5;
        break;
    case kTagItemPacketSize:
        index = 6;
        break;
    default:
        return;
    }
    flags[static_cast<size_t>(index)] = TRUE;
}

namespace
{

// Gives the text of the first selected annotation in list order; further selected ones are
// ignored.
std::string SelectedAnnotationText(CImageTile* tile)
{
    CAnnotationList& list = tile->GetAnnotationList();
    for (int i = 0; i < list.GetCount(); ++i) {
        CAnnotation* annotation = list.GetAt(i);
        if (annotation && annotation->m_selected)
            return annotation->GetText();
    }
    return {};
}

std::string CompressionText(CDcvImage* image)
{
    const DWORD value = ViewerSettings().GetModalityValue(image, FALSE);
    if (value == 0)
        return "none";
    // Values other than 0, 1 and 2 show nothing, rather than a wrong label.
    if (value != 1 && value != 2)
        return {};
    std::string text = value == 1 ? "jpg" : "wav";
    const double ratio = image->GetCompressionRatio();
    // The ratio is added only when positive, so an image without one shows just "jpg" or "wav".
    if (ratio > 0)
        text += " " + FormatOverlayNumber(ratio) + " : 1";
    return text;
}

} // namespace

std::string CTagValueItem::Format(const CTagLayout& layout, BOOL)
{
    // Break and packet size need neither tile nor image, so they are answered first and appear
    // even when the layout formats without a tile.
    if (m_kind == kTagItemBreak)
        return "\n";
    if (m_kind == kTagItemPacketSize)
        return std::to_string(ViewerSettings().GetPacketSizeSetting(0));
    CImageTile* tile = layout.GetFormattingTile();
    CDcvImage* image = layout.GetFormattingImage();
    switch (m_kind) {
    case kTagItemWindow:
        return tile ? std::to_string(tile->m_windowWidth) : std::string();
    case kTagItemLevel:
        return tile ? std::to_string(tile->m_windowCentre) : std::string();
    case kTagItemAnnotation:
        return tile ? SelectedAnnotationText(tile) : std::string();
    case kTagItemZoom:
        return tile ? FormatOverlayZoom(tile->m_storedZoomX, tile->m_storedZoomY) : std::string();
    case kTagItemCompression:
        return image ? CompressionText(image) : std::string();
    case kTagItemCompletion:
        return image ? std::to_string(static_cast<int>(image->GetLoadPercent())) + "%"
                     : std::string();
    case kTagItemImageIndex:
    case kTagItemSeriesSize: {
        // Both counts come from the image's group; an image without a group shows nothing.
        CDcvGroup* group = image ? image->GetGroup() : nullptr;
        if (!group)
            return {};
        // The position is shown counting from one: the image at index 0 reads "1".
        const int n = m_kind == kTagItemImageIndex ? group->IndexOfImage(image) + 1
                                                   : group->GetImageCount();
        return std::to_string(n);
    }
    default:
        return {};
    }
}

// Reads the kind, then whatever data that kind carries. From "2 6  DoB: 1 16 48 " it takes kind 2,
// length 6 and the six characters " DoB: ", leaving pos at the "1" of the next item. pos moves
// only when an item is returned.
std::unique_ptr<CTagLayoutItem> CreateTagLayoutItem(const std::string& text, size_t& pos)
{
    size_t at = pos;
    unsigned long kind = 0;
    if (!ParseDecimalToken(text, at, kind))
        return nullptr;
    std::unique_ptr<CTagLayoutItem> item;
    if (kind == kTagItemField) {
        unsigned long group = 0;
        unsigned long element = 0;
        if (!ParseDecimalToken(text, at, group) || !ParseDecimalToken(text, at, element))
            return nullptr;
        item
            = std::make_unique<CTagFieldItem>(static_cast<WORD>(group), static_cast<WORD>(element));
    } else if (kind == kTagItemText) {
        std::string counted;
        if (!ParseCountedText(text, at, counted))
            return nullptr;
        item = std::make_unique<CTagTextItem>(std::move(counted));
    } else {
        // The range is tested while the kind is still unsigned long, so a huge number cannot
        // narrow into a valid kind. Zero makes MakeValueItem return null.
        item = MakeValueItem(kind > 12 ? 0 : static_cast<int>(kind));
        if (!item)
            return nullptr;
    }
    pos = at;
    return item;
}

// ---- One layout ----

const CTagLayout& CTagLayout::Effective() const
{
    const CTagLayout* layout = this;
    // Ends at the first layout with its own content, so default links must not form a ring. In the
    // table this is one step at most, as row 0 has no default.
    while (layout->IsUsingDefault())
        layout = layout->m_pDefault;
    return *layout;
}

void CTagLayout::SetUseDefault(BOOL flag)
{
    // BOOL may hold any nonzero value, so both sides are reduced to true or false before
    // comparing. A layout without a default ignores the call.
    if (!m_pDefault || (flag != FALSE) == (m_useDefault != FALSE))
        return;
    if (flag) {
        // The layout's own items are gone for good: switching back copies the default's items and
        // does not restore these.
        m_items.clear();
        m_useDefault = TRUE;
        return;
    }
    // Starts the layout from what it has been showing, so leaving the default changes nothing
    // visible until an edit. The flag is cleared last, once items and size are in place.
    const CTagLayout& source = m_pDefault->Effective();
    CopyItemsFrom(source);
    m_fontSize = source.m_fontSize;
    m_useDefault = FALSE;
}

void CTagLayout::SetFontSize(UINT tenths)
{
    if (!IsUsingDefault())
        m_fontSize = tenths;
}

// An item offered while the layout follows its default is dropped, so call SetUseDefault(FALSE)
// before adding.
void CTagLayout::AddItem(std::unique_ptr<CTagLayoutItem> item)
{
    if (item && !IsUsingDefault())
        m_items.push_back(std::move(item));
}

void CTagLayout::CopyFrom(const CTagLayout& other)
{
    // Only the flag is copied, not the default link, so a layout copied between tables keeps
    // following row 0 of its own table. Dependency flags are not copied either; UpdateDependencies
    // has to run afterwards.
    m_useDefault = other.m_useDefault;
    if (IsUsingDefault()) {
        m_items.clear();
        return;
    }
    CopyItemsFrom(other);
    m_fontSize = other.m_fontSize;
}

void CTagLayout::CopyItemsFrom(const CTagLayout& other)
{
    // Without this test, clearing the items would destroy the very source to be copied.
    if (&other == this)
        return;
    m_items.clear();
    for (const auto& item : other.m_items)
        m_items.push_back(item->Clone());
}

void CTagLayout::Serialize(std::string& out) const
{
    if (IsUsingDefault()) {
        // A follower stores just this marker, neither size nor items, so later changes to the
        // default reach it after a reload as well.
        out += "1 ";
        return;
    }
    out += "0 ";
    AppendToken(out, m_fontSize);
    for (const auto& item : m_items)
        item->Serialize(out);
}

// Reads what Serialize wrote. The result is not all or nothing: after FALSE the layout may already
// have a new flag, size or some items.
BOOL CTagLayout::Parse(const std::string& text)
{
    size_t pos = 0;
    unsigned long first = 0;
    if (!ParseDecimalToken(text, pos, first))
        return FALSE;
    // Without a default the first number is read and ignored, since such a layout can only own its
    // content.
    if (m_pDefault) {
        if (first == 1) {
            m_items.clear();
            m_useDefault = TRUE;
            return pos == text.size() ? TRUE : FALSE;
        }
        m_useDefault = FALSE;
    }
    unsigned long size = 0;
    if (!ParseDecimalToken(text, pos, size))
        return FALSE;
    m_fontSize = static_cast<UINT>(std::min<unsigned long>(size, std::numeric_limits<UINT>::max()));
    return ParseItems(text, pos);
}

// Replaces the items with those read from pos to the end of the text. On the first unreadable item
// it stops and returns FALSE, keeping the ones before it.
BOOL CTagLayout::ParseItems(const std::string& text, size_t pos)
{
    m_items.clear();
    while (pos < text.size()) {
        std::unique_ptr<CTagLayoutItem> item = CreateTagLayoutItem(text, pos);
        if (!item)
            return FALSE;
        m_items.push_back(std::move(item));
    }
    return TRUE;
}

BOOL CTagLayout::DependsOn(int index) const
{
    if (index < 0 || index >= kTagDependencyCount)
        return FALSE;
    // A follower answers with the flags of the layout it shows, so its own flags are never
    // consulted and UpdateDependencies can skip it.
    return Effective().m_depends[static_cast<size_t>(index)];
}

// Must be called after the items change; adding, parsing and copying leave the flags as they were.
void CTagLayout::UpdateDependencies()
{
    if (IsUsingDefault())
        return;
    m_depends.fill(FALSE);
    for (const auto& item : m_items)
        item->MarkDependency(m_depends);
}

void CTagLayout::RegisterTags(CTagSettingEnum& settings) const
{
    for (const auto& item : m_items)
        item->RegisterTag(settings);
}

std::string CTagLayout::FormatText(CImageTile* tile, BOOL showIdentity)
{
    // Hands the whole call on, so the formatting pointers are set on the layout whose items run.
    if (IsUsingDefault())
        return m_pDefault->FormatText(tile, showIdentity);
    m_pTile = tile;
    m_pImage = tile ? tile->GetImage() : nullptr;
    std::string text;
    int previous = 0;
    for (const auto& item : m_items) {
        const std::string part = item->Format(*this, showIdentity);
        // A blank goes only between two fields with no other visible output between them. Fields
        // giving "A", "" and "B" yield "A B", because an empty part leaves previous alone. A break
        // or text in between suppresses the blank, so no line starts with one.
        if (item->GetKind() == kTagItemField && previous == kTagItemField && !part.empty())
            text += ' ';
        text += part;
        if (!part.empty())
            previous = item->GetKind();
    }
    // Cleared so the layout keeps no pointer to a tile or image that may be gone by the next call.
    m_pTile = nullptr;
    m_pImage = nullptr;
    return text;
}

// Lists own items only, so a follower gives an empty list; FillListBoxEffective shows what it
// actually displays.
void CTagLayout::FillListBox(QListWidget* list) const
{
    list->clear();
    for (const auto& item : m_items)
        item->AddToListBox(list);
}

// ---- The table ----

CTagLayoutTable::CTagLayoutTable()
{
    // Row 0 is built first because later rows point to its layouts. Layouts live on the heap, so
    // those pointers stay valid whatever the vector does. Row 7, place 2 sits at index 7 * 5 + 2 =
    // 37 and defaults to index 2.
    m_layouts.reserve(kTagRowCount * kTagPlaceCount);
    for (int row = 0; row < kTagRowCount; ++row)
        for (int place = 0; place < kTagPlaceCount; ++place)
            m_layouts.push_back(std::make_unique<CTagLayout>(
                row == 0 ? nullptr : m_layouts[static_cast<size_t>(place)].get()));
}

CTagLayoutTable* CTagLayoutTable::Application()
{
    return g_installedTable.get();
}

void CTagLayoutTable::InstallApplication(std::unique_ptr<CTagLayoutTable> table)
{
    // Destroys the table installed before, and with it every layout pointer taken from that table.
    g_installedTable = std::move(table);
}

CTagLayout* CTagLayoutTable::Find(const std::string& modality, const std::string& place)
{
    int row = 0;
    // Starts at 1 because row 0 is already the answer when nothing matches.
    for (int r = 1; r < kTagRowCount; ++r)
        if (EqualsNoCase(modality, kTagRowNames[r]))
            row = r;
    for (int p = 0; p < kTagPlaceCount; ++p)
        if (EqualsNoCase(place, kTagPlaceNames[p]))
            return &At(row, p);
    return nullptr;
}

std::string CTagLayoutTable::SectionName(int row, int place)
{
    return std::string(kLayoutSection) + "\\" + kTagRowNames[row] + "\\" + kTagPlaceNames[place];
}

// Gives row 0 the built-in texts and makes the other rows follow it. Dependency flags are left for
// the caller to update.
void CTagLayoutTable::Reset()
{
    for (int place = 0; place < kTagPlaceCount; ++place)
        At(0, place).Parse(kDefaultLayoutTexts[place]);
    for (int row = 1; row < kTagRowCount; ++row)
        for (int place = 0; place < kTagPlaceCount; ++place)
            At(row, place).SetUseDefault(TRUE);
}

void CTagLayoutTable::SaveAll()
{
    CRegistryBatch batch; // 185 values in one write of the store
    for (int row = 0; row < kTagRowCount; ++row) {
        for (int place = 0; place < kTagPlaceCount; ++place) {
            std::string text;
            At(row, place).Serialize(text);
            StudyHost().WriteProfileString(SectionName(row, place).c_str(), kLayoutValue, text.c_str());
        }
    }
}

void CTagLayoutTable::ReadAll()
{
    for (int row = 0; row < kTagRowCount; ++row) {
        for (int place = 0; place < kTagPlaceCount; ++place) {
            const std::string text = ReadTagLayoutValue(row, place);
            // An empty value leaves the layout as it stands, which after Reset means the built-in
            // text or following the default.
            if (!text.empty())
                At(row, place).Parse(text);
        }
    }
}

void CTagLayoutTable::UpdateAllDependencies()
{
    // Row 0 first: the rows that follow it read its flags.
    for (auto& layout : m_layouts)
        layout->UpdateDependencies();
}

void CTagLayoutTable::LoadAll()
{
    // Reset comes first so that places without a stored value still have content. Flags come last,
    // as they depend on the final items whichever way those were obtained.
    Reset();
    if (ViewerSettings().ProfileSectionExists(kLayoutSection))
        ReadAll();
    else
        ConvertLegacy();
    UpdateAllDependencies();
}

void CTagLayoutTable::CopyFrom(const CTagLayoutTable& other)
{
    // Pairs layouts by index; the constructor gives every table the same number in the same order.
    for (size_t i = 0; i < m_layouts.size(); ++i)
        m_layouts[i]->CopyFrom(*other.m_layouts[i]);
}

// Tiles are cleared last, so overlay text rebuilt from this table uses the new items and flags.
void CTagLayoutTable::Assign(const CTagLayoutTable& other)
{
    CopyFrom(other);
    SaveAll();
    UpdateAllDependencies();
    RefreshOverlayTextOfAllTiles();
}

void CTagLayoutTable::ForEachOwnLayout(CTagSettingEnum& settings) const
{
    // Followers are skipped: the items they show belong to row 0, which registers them itself.
    for (const auto& layout : m_layouts)
        if (!layout->IsUsingDefault())
            layout->RegisterTags(settings);
}

void LoadApplicationTagLayouts()
{
    // The table is filled before it is installed, so Application() never returns one that is half
    // loaded.
    auto table = std::make_unique<CTagLayoutTable>();
    table->LoadAll();
    CTagLayoutTable::InstallApplication(std::move(table));
}

void RefreshOverlayTextOfAllTiles()
{
    if (!StudyHost().CurrentDocument())
        return;
    // A null group yields an empty list, so the walk simply passes over it. The temporary vector
    // lives until its loop ends.
    for (CDcvStudy* study : StudyHost().CurrentDocument()->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group ? group->GetImages() : std::vector<CDcvImage*>())
                for (CImageTile* tile : image->GetTiles())
                    tile->ClearOverlayText();
}
