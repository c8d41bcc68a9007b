// Overlay tag layouts: which DICOM attributes and live values are written into each corner of
// a displayed image (and into a printed image's header), per modality row and place. The
// application owns one table of 37 rows by 5 places, kept in the profile one layout a section.
#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CDcvImage;
class CImageTile;
class CTagLayout;
class CTagLabel;
class CTagSettingEnum;
class QListWidget;

constexpr int kTagPlaceCount = 5;
constexpr int kTagRowCount = 37;
constexpr int kTagDependencyCount = 7;
extern const char* const kTagPlaceNames[kTagPlaceCount];
extern const char* const kTagRowNames[kTagRowCount];

// The data dictionary's name of a tag; empty when it knows none.
std::string DicomDictionaryName(WORD group, WORD element);
// The tag of a dictionary name; the older spellings ("PatientsName") and the toolkit's
// ("PatientName") both find their tag.
BOOL DicomDictionaryTag(const std::string& name, WORD& group, WORD& element);
// The dictionary name, else the tag as "(0x0009, 0x0010)".
std::string TagDisplayName(WORD group, WORD element);

// Reads "%c%x%c%x%c": "(0x0009, 0x0010)" or "(9,10)".
BOOL ParseTagKey(const std::string& text, WORD& group, WORD& element);

class CTagLayoutItem
{
public:
    virtual ~CTagLayoutItem() = default;
    // The item's text for the tile and image the layout is formatting.
    virtual std::string Format(const CTagLayout& layout, BOOL showIdentity) = 0;
    virtual std::unique_ptr<CTagLayoutItem> Clone() const = 0;
    // Appends the item's tokens: the kind alone unless the item has data.
    virtual void Serialize(std::string& out) const;
    virtual int GetKind() const = 0;
    virtual void RegisterTag(CTagSettingEnum&) const { }
    // The item's line in the editor's item list.
    virtual std::string GetLine() const = 0;
    void AddToListBox(QListWidget* list) const;
    virtual void MarkDependency(std::array<BOOL, kTagDependencyCount>&) const { }
};

// Kinds 1 (attribute) to 12 (packet size).
enum : int {
    kTagItemField = 1,
    kTagItemText = 2,
    kTagItemBreak = 3,
    kTagItemWindow = 4,
    kTagItemLevel = 5,
    kTagItemAnnotation = 6,
    kTagItemZoom = 7,
    kTagItemCompression = 8,
    kTagItemCompletion = 9,
    kTagItemImageIndex = 10,
    kTagItemSeriesSize = 11,
    kTagItemPacketSize = 12,
};

class CTagFieldItem : public CTagLayoutItem
{
public:
    // The display name comes from the dictionary unless one is given.
    CTagFieldItem(WORD group, WORD element, std::string name = std::string());
    std::string Format(const CTagLayout& layout, BOOL showIdentity) override;
    std::unique_ptr<CTagLayoutItem> Clone() const override;
    void Serialize(std::string& out) const override;
    int GetKind() const override { return kTagItemField; }
    void RegisterTag(CTagSettingEnum& settings) const override;
    std::string GetLine() const override { return m_name; }
    WORD GetGroup() const { return m_group; }
    WORD GetElement() const { return m_element; }

private:
    WORD m_group;
    WORD m_element;
    std::string m_name;
    int m_visibility = 0; // 0 not yet known, 1 hidden unless identity may be shown, 2 shown
};

class CTagTextItem : public CTagLayoutItem
{
public:
    explicit CTagTextItem(std::string text)
        : m_text(std::move(text))
    {
    }
    std::string Format(const CTagLayout&, BOOL) override { return m_text; }
    std::unique_ptr<CTagLayoutItem> Clone() const override;
    void Serialize(std::string& out) const override;
    int GetKind() const override { return kTagItemText; }
    std::string GetLine() const override { return "\"" + m_text + "\""; }
    const std::string& GetText() const { return m_text; }

private:
    std::string m_text;
};

// The break and the value items: a kind and nothing else.
class CTagValueItem : public CTagLayoutItem
{
public:
    explicit CTagValueItem(int kind)
        : m_kind(kind)
    {
    }
    std::string Format(const CTagLayout& layout, BOOL showIdentity) override;
    std::unique_ptr<CTagLayoutItem> Clone() const override;
    int GetKind() const override { return m_kind; }
    std::string GetLine() const override;
    void MarkDependency(std::array<BOOL, kTagDependencyCount>& flags) const override;

private:
    int m_kind;
};

// Each kind of value item under a class of its own; the kind says what it formats.
template <int Kind> class CTagKindItem : public CTagValueItem
{
public:
    CTagKindItem()
        : CTagValueItem(Kind)
    {
    }
    std::unique_ptr<CTagLayoutItem> Clone() const override
    {
        return std::make_unique<CTagKindItem>();
    }
};
using CTagBreakItem = CTagKindItem<kTagItemBreak>;
using CTagWindowItem = CTagKindItem<kTagItemWindow>;
using CTagLevelItem = CTagKindItem<kTagItemLevel>;
using CTagAnnotationItem = CTagKindItem<kTagItemAnnotation>;
using CTagZoomItem = CTagKindItem<kTagItemZoom>;
using CTagCompressionItem = CTagKindItem<kTagItemCompression>;
using CTagCompletionItem = CTagKindItem<kTagItemCompletion>;
using CTagImageIndexItem = CTagKindItem<kTagItemImageIndex>;
using CTagSeriesSizeItem = CTagKindItem<kTagItemSeriesSize>;
using CTagPacketSizeItem = CTagKindItem<kTagItemPacketSize>;

// One item from its kind; null for a kind outside 1 to 12 or for kinds 1 and 2, which carry data.
std::unique_ptr<CTagLayoutItem> MakeValueItem(int kind);
// A counted text at pos: a length token, then exactly that many characters (blanks included);
// false, and pos unchanged, when the token is missing or the text ends early.
bool ParseCountedText(const std::string& text, size_t& pos, std::string& out);
// The stored text of the layout of a row and place ("Value" of its profile section); empty
// when none is stored.
std::string ReadTagLayoutValue(int row, int place);
// The line of a value item ("> Window"), or of the break ("<Break>"); empty for other kinds.
const char* ValueItemLine(int kind);

class CTagLayout
{
public:
    explicit CTagLayout(CTagLayout* defaultLayout = nullptr)
        : m_pDefault(defaultLayout)
    {
    }
    CTagLayout(const CTagLayout&) = delete;
    CTagLayout& operator=(const CTagLayout&) = delete;

    BOOL IsUsingDefault() const { return m_pDefault && m_useDefault; }
    CTagLayout* GetDefault() const { return m_pDefault; }
    const CTagLayout& Effective() const;
    void SetUseDefault(BOOL flag);
    void SetFontSize(UINT tenths);
    UINT GetFontSize() const { return Effective().m_fontSize; }
    void AddItem(std::unique_ptr<CTagLayoutItem> item);
    void RemoveAll() { m_items.clear(); }
    const std::vector<std::unique_ptr<CTagLayoutItem>>& GetItems() const { return m_items; }
    void CopyFrom(const CTagLayout& other);
    void CopyItemsFrom(const CTagLayout& other);

    void Serialize(std::string& out) const;
    BOOL Parse(const std::string& text);
    BOOL ParseItems(const std::string& text, size_t pos);

    BOOL DependsOn(int index) const;
    void UpdateDependencies();
    void RegisterTags(CTagSettingEnum& settings) const;
    // An older label record: following the default, or its size and fields.
    void ConvertLegacy(CTagLabel& label);
    void ParseLegacyItems(CTagLabel& label);

    // The text for one tile (its image and live values).
    std::string FormatText(CImageTile* tile, BOOL showIdentity);
    CImageTile* GetFormattingTile() const { return m_pTile; }
    CDcvImage* GetFormattingImage() const { return m_pImage; }

    void FillListBox(QListWidget* list) const;
    void FillListBoxEffective(QListWidget* list) const { Effective().FillListBox(list); }
    void LoadFromListBox(QListWidget* list);

private:
    std::vector<std::unique_ptr<CTagLayoutItem>> m_items;
    CTagLayout* m_pDefault;
    BOOL m_useDefault = FALSE;
    UINT m_fontSize = 0;
    std::array<BOOL, kTagDependencyCount> m_depends {};
    CImageTile* m_pTile = nullptr;
    CDcvImage* m_pImage = nullptr;
};

// One item from a layout text at `pos` (moved past it); null when it cannot be read.
std::unique_ptr<CTagLayoutItem> CreateTagLayoutItem(const std::string& text, size_t& pos);

class CTagLayoutTable
{
public:
    CTagLayoutTable();
    CTagLayoutTable(const CTagLayoutTable&) = delete;
    CTagLayoutTable& operator=(const CTagLayoutTable&) = delete;

    // The application's table; null until start-up made it.
    static CTagLayoutTable* Application();
    static void InstallApplication(std::unique_ptr<CTagLayoutTable> table);

    CTagLayout& At(int row, int place)
    {
        return *m_layouts[static_cast<size_t>(row * kTagPlaceCount + place)];
    }
    // Row by modality (ignoring case; unknown ones take "Default"), place by name; null for
    // an unknown place.
    CTagLayout* Find(const std::string& modality, const std::string& place);

    void LoadAll();
    void Reset();
    void SaveAll();
    void ReadAll();
    void UpdateAllDependencies();
    void CopyFrom(const CTagLayoutTable& other);
    void Assign(const CTagLayoutTable& other);
    void ForEachOwnLayout(CTagSettingEnum& settings) const;
    // The legacy field lists of the profile into layouts, written in the new form.
    void ConvertLegacy();

    // "TagSavedLabel2\CT\Top-Left".
    static std::string SectionName(int row, int place);

private:
    std::vector<std::unique_ptr<CTagLayout>> m_layouts;
};

// Makes the application's table and loads it from the profile (converting the older lists
// when it holds no layouts yet).
void LoadApplicationTagLayouts();

// Every tile of every image of the open studies drops its overlay texts and repaints.
void RefreshOverlayTextOfAllTiles();
