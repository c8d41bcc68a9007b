// Overlay tag layouts: the layout text, the built-in defaults, following the default row, the
// profile store and the tag settings list.
#include "../data/DcvTestRecords.h"
#include "PanelTestStudy.h"

#include "data/DcvImage.h"
#include "data/DicomFile.h"
#include "data/StudyHost.h"
#include "support/StubStudyHost.h"
#include "viewer/ImageTile.h"
#include "viewer/TagLabel.h"
#include "viewer/TagLayout.h"
#include "viewer/ViewerHost.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{

// The stored form covers the default flag, the font size and the items at once, so comparing two
// texts compares whole layouts.
std::string Text(const CTagLayout& layout)
{
    std::string text;
    layout.Serialize(text);
    return text;
}

std::vector<int> Kinds(const CTagLayout& layout)
{
    std::vector<int> kinds;
    for (const auto& item : layout.GetItems())
        kinds.push_back(item->GetKind());
    return kinds;
}

// One text per place of row 0. The first token is 0 for a layout of its own or 1 for one that
// follows row 0; then come the font size and the items, each led by its kind. Kind 1 takes a group
// and an element in decimal, so "1 8 4144" is (0x0008, 0x1030). Kind 2 takes a counted text, so "2
// 1 *" is a single asterisk. Kinds 3 to 12 stand alone.
const char* const kDefaults[] = {
    "0 80 1 16 16 3 1 16 32 ",
    "0 80 1 8 4144 3 1 40 17 2 1 *1 40 16 3 1 8 96 ",
    "0 80 7 3 8 3 9 ",
    "0 80 10 2 1 /11 3 1 8 4158 ",
    "0 120 1 16 16 1 16 32 2 6  DoB: 1 16 48 1 8 4144 1 8 96 ",
};

TEST(TagLayoutTest, DefaultsRoundTripAndTheOtherRowsFollowThem)
{
    CTagLayoutTable table;
    table.Reset();
    for (int place = 0; place < kTagPlaceCount; ++place) {
        SCOPED_TRACE(kTagPlaceNames[place]);
        EXPECT_EQ(Text(table.At(0, place)), kDefaults[place]);
        EXPECT_FALSE(table.At(0, place).IsUsingDefault());
        for (int row = 1; row < kTagRowCount; ++row) {
            ASSERT_TRUE(table.At(row, place).IsUsingDefault());
            // A follower stores the flag alone, without font size or items.
            EXPECT_EQ(Text(table.At(row, place)), "1 ");
        }
    }
    const CTagLayout& topLeft = table.At(0, 0);
    EXPECT_EQ(Kinds(topLeft), std::vector<int>({ 1, 3, 1 }));
    EXPECT_EQ(topLeft.GetItems()[0]->GetLine(), "PatientName");
    EXPECT_EQ(topLeft.GetItems()[2]->GetLine(), "PatientID");
    EXPECT_EQ(table.At(0, 4).GetFontSize(), 120u);
    // Row 7 holds no size of its own here; the 120 is answered from row 0 at the same place.
    EXPECT_EQ(table.At(7, 4).GetFontSize(), 120u);
    const auto& header = table.At(0, 4).GetItems();
    ASSERT_EQ(header.size(), 6u);
    // The line of a text item is put in quotes, which makes its outer blanks visible.
    EXPECT_EQ(header[2]->GetLine(), "\" DoB: \"");
}

TEST(TagLayoutTest, RowsAndPlacesAreFoundWithoutRegardToCase)
{
    CTagLayoutTable table;
    struct Case {
        const char* modality;
        const char* place;
        int row;
        int index; // -1: none
    };
    // The two arguments fail differently: an unknown or empty modality falls back to row 0, while
    // an unknown place gives no layout at all. Callers therefore have to check for null even with
    // a known modality.
    const Case cases[] = {
        { "ct", "top-left", 7, 0 },
        { "CT", "Print Header", 7, 4 },
        { "SC DI", "Bottom-Right", 32, 3 },
        { "XA", "BOTTOM-LEFT", 36, 2 },
        { "", "Top-Right", 0, 1 },
        { "NOPE", "Top-Right", 0, 1 },
        { "CT", "Print Caption", 0, -1 },
        { "CT", "", 0, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modality) + " / " + c.place);
        CTagLayout* found = table.Find(c.modality, c.place);
        if (c.index < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, &table.At(c.row, c.index));
    }
}

TEST(TagLayoutTest, AStoredTextReadsAsFarAsItCan)
{
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        std::vector<int> kinds; // after the parse
        const char* rewritten; // nullptr: as given
    };
    // A fault in the flag or the font size leaves the default items in place, while a fault among
    // the items keeps those read before it. In "0 80 1 16 16 99 3 " the field stays, 99 stops the
    // reading and the 3 after it is not reached.
    const Case cases[] = {
        { "default row as following: font size missing, items kept", "1 ", false, { 1, 3, 1 },
            "0 80 1 16 16 3 1 16 32 " },
        { "unknown kind after one field", "0 80 1 16 16 99 3 ", false, { 1 }, "0 80 1 16 16 " },
        { "empty text item", "0 80 2 0 ", true, { 2 }, nullptr },
        { "text with blanks and digits", "0 90 2 5 1 2 33 ", true, { 2, 3 }, nullptr },
        { "text shorter than its length", "0 80 2 9 abc", false, {}, "0 80 " },
        { "no items", "0 70 ", true, {}, nullptr },
        { "missing blank after the first token", "0", false, { 1, 3, 1 },
            "0 80 1 16 16 3 1 16 32 " },
        { "sign", "-1 ", false, { 1, 3, 1 }, "0 80 1 16 16 3 1 16 32 " },
        { "field without its element", "0 80 1 16 ", false, {}, "0 80 " },
        { "blanks before tokens", "0  80   3 ", true, { 3 }, "0 80 3 " },
        { "every value kind", "0 80 4 5 6 7 8 9 10 11 12 ", true, { 4, 5, 6, 7, 8, 9, 10, 11, 12 },
            nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh defaults, since several expect those very items to survive a
        // failed parse.
        CTagLayoutTable table;
        table.Reset();
        CTagLayout& layout = table.At(0, 0);
        EXPECT_EQ(layout.Parse(c.text) != FALSE, c.ok);
        EXPECT_EQ(Kinds(layout), c.kinds);
        // Writing back normalises the blanks: "0  80   3 " becomes "0 80 3 ".
        EXPECT_EQ(Text(layout), c.rewritten ? c.rewritten : c.text);
    }
}

TEST(TagLayoutTest, ALayoutThatFollowsTheDefaultHasNoItemsOfItsOwn)
{
    CTagLayoutTable table;
    table.Reset();
    CTagLayout& ct = table.At(7, 0);
    // A follower ignores changes to itself: the size still reads 80 from row 0, and the item added
    // below is dropped.
    ct.SetFontSize(140);
    EXPECT_EQ(ct.GetFontSize(), 80u);
    ct.AddItem(MakeValueItem(kTagItemWindow));
    EXPECT_TRUE(ct.GetItems().empty());

    // A row-1 text of "1 " follows, any other first token leaves the default.
    EXPECT_TRUE(ct.Parse("0 100 4 "));
    EXPECT_FALSE(ct.IsUsingDefault());
    EXPECT_EQ(ct.GetFontSize(), 100u);
    // The flag takes effect although the parse reports failure: nothing may follow "1 ", and here
    // a 4 does. So FALSE does not mean that the layout is unchanged.
    EXPECT_FALSE(ct.Parse("1 4 "));
    EXPECT_TRUE(ct.IsUsingDefault());
    EXPECT_TRUE(ct.Parse("1 "));

    // Leaving the default copies its items; later edits of the default row stay there.
    ct.SetUseDefault(FALSE);
    EXPECT_EQ(Text(ct), kDefaults[0]);
    // Row 0 now shows a single window item. The CT layout keeps the earlier text because it owns
    // copies of the items rather than sharing them.
    table.At(0, 0).Parse("0 80 4 ");
    EXPECT_EQ(Text(ct), kDefaults[0]);
    ct.SetUseDefault(TRUE);
    EXPECT_TRUE(ct.GetItems().empty());
    EXPECT_EQ(Text(ct), "1 ");
    // Row 0 never follows.
    table.At(0, 0).SetUseDefault(TRUE);
    EXPECT_FALSE(table.At(0, 0).IsUsingDefault());

    CTagLayoutTable copy;
    // Row 0 no longer has its built-in text at this point, so a copy that merely reset itself to
    // the defaults would fail the comparison.
    copy.CopyFrom(table);
    for (int row = 0; row < kTagRowCount; ++row)
        for (int place = 0; place < kTagPlaceCount; ++place)
            ASSERT_EQ(Text(copy.At(row, place)), Text(table.At(row, place)));
}

// Each kind read from a stored text is an item of its own class, and so is its copy.
TEST(TagLayoutTest, EveryKindIsReadIntoItsOwnClass)
{
    CTagLayout layout;
    ASSERT_TRUE(layout.Parse("0 80 3 4 5 6 7 8 9 10 11 12 "));
    const auto& items = layout.GetItems();
    ASSERT_EQ(items.size(), 10u);
    // The second argument is a null pointer that only carries the type to test for; it is never
    // dereferenced.
    auto is = [](const CTagLayoutItem* item, auto* typed) {
        return dynamic_cast<decltype(typed)>(item) != nullptr;
    };
    const CTagLayoutItem* item = nullptr;
    item = items[0].get();
    EXPECT_TRUE(is(item, static_cast<const CTagBreakItem*>(nullptr)));
    item = items[1].get();
    EXPECT_TRUE(is(item, static_cast<const CTagWindowItem*>(nullptr)));
    // Window and level must be told apart by class, not just by kind number.
    EXPECT_FALSE(is(item, static_cast<const CTagLevelItem*>(nullptr)));
    EXPECT_TRUE(is(items[2].get(), static_cast<const CTagLevelItem*>(nullptr)));
    EXPECT_TRUE(is(items[3].get(), static_cast<const CTagAnnotationItem*>(nullptr)));
    EXPECT_TRUE(is(items[4].get(), static_cast<const CTagZoomItem*>(nullptr)));
    EXPECT_TRUE(is(items[5].get(), static_cast<const CTagCompressionItem*>(nullptr)));
    EXPECT_TRUE(is(items[6].get(), static_cast<const CTagCompletionItem*>(nullptr)));
    EXPECT_TRUE(is(items[7].get(), static_cast<const CTagImageIndexItem*>(nullptr)));
    EXPECT_TRUE(is(items[8].get(), static_cast<const CTagSeriesSizeItem*>(nullptr)));
    EXPECT_TRUE(is(items[9].get(), static_cast<const CTagPacketSizeItem*>(nullptr)));
    for (const auto& each : items) {
        const std::unique_ptr<CTagLayoutItem> copy = each->Clone();
        // typeid on the dereferenced pointers compares the dynamic types, so a Clone inherited
        // from another item class would be noticed here.
        EXPECT_EQ(typeid(*copy), typeid(*each)) << each->GetLine();
        EXPECT_EQ(copy->GetKind(), each->GetKind());
    }
    // Value items are listed with "> " in front, unlike fields, which show a name or tag, and
    // texts, which show quotes.
    EXPECT_EQ(items[1]->GetLine(), "> Window");
    EXPECT_EQ(items[7]->GetLine(), "> Image Index");
}

// A counted text: its length, a blank, then exactly that many characters, blanks among them.
TEST(TagLayoutTest, ACountedTextIsReadByItsLength)
{
    struct Case {
        const char* text;
        bool read;
        const char* out;
        size_t end;
    };
    // The end is counted from the start of the text: in "6  DoB: 1 " the length and its blank take
    // 2 characters and the text 6, which gives 8. A length of 0 is a valid empty text. On failure
    // the position stays at 0.
    const Case cases[] = {
        { "6  DoB: 1 ", true, " DoB: ", 8 }, { "0 3 ", true, "", 2 }, { "1 *1 40 ", true, "*", 3 },
        { "9 short", false, "", 0 }, // the text ends early
        { "x 3 ", false, "", 0 }, { "5", false, "", 0 }, // no blank after the length
    };
    for (const Case& c : cases) {
        size_t pos = 0;
        std::string out;
        EXPECT_EQ(ParseCountedText(c.text, pos, out), c.read) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
}

TEST(TagLayoutTest, DependenciesFollowTheValuesALayoutShows)
{
    CTagLayoutTable table;
    table.Reset();
    // Kinds 4 and 5 are window and level, with a "/" between them as plain text.
    table.At(7, 0).Parse("0 80 4 2 1 /5 ");
    table.UpdateAllDependencies();
    struct Case {
        int row;
        int place;
        std::vector<int> depends;
    };
    // For the kinds that have a dependency, the index is the kind less 4: window 4 gives 0, and
    // the zoom, compression and completion kinds 7, 8 and 9 give 3, 4 and 5. Fields, texts,
    // breaks, image index and series size give none, which leaves places 0 and 3 of the default
    // row empty.
    const Case cases[] = {
        { 0, 0, {} },
        { 0, 2, { 3, 4, 5 } },
        { 20, 2, { 3, 4, 5 } }, // MR follows the default
        { 7, 0, { 0, 1 } },
        { 0, 3, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.place));
        std::vector<int> depends;
        for (int i = 0; i < kTagDependencyCount; ++i)
            if (table.At(c.row, c.place).DependsOn(i))
                depends.push_back(i);
        EXPECT_EQ(depends, c.depends);
    }
    CTagLayout& packet = table.At(0, 0);
    // Parsing does not touch the flags, so code that changes a layout has to call
    // UpdateDependencies before it asks DependsOn.
    packet.Parse("0 80 12 ");
    EXPECT_FALSE(packet.DependsOn(6)); // until the flags are made again
    packet.UpdateDependencies();
    EXPECT_TRUE(packet.DependsOn(6));
    // The valid indexes run from 0 to 6; others answer FALSE instead of reading past the flags.
    EXPECT_FALSE(packet.DependsOn(-1));
    EXPECT_FALSE(packet.DependsOn(7));
}

TEST(TagLayoutTest, ValuesAndFieldsJoinAsTheyAreFormatted)
{
    paneltest::CPanelTestStudy study("1.2.3", { 12 });
    // Index 11 is the twelfth image of a series of 12, which is why image index and series size
    // format as "12/12" below.
    CDcvImage* image = study.Images(0)[11];
    auto file = CDicomFile::CreateNew(nullptr, "test");
    file->PutString(0x0020, 0x0011, "3", EVR_IS, TRUE);
    file->PutString(0x0020, 0x0013, "12", EVR_IS, TRUE);
    file->PutString(0x0010, 0x0010, "Doe^Jane", EVR_PN, TRUE);
    file->PutString(0x0010, 0x0020, "ID7", EVR_LO, TRUE);
    // release() gives the file up here, so this unique_ptr no longer deletes it once the image has
    // the pointer.
    image->SetDicomFile(file.release());
    CImageTile tile;
    tile.SetImage(image, nullptr);
    tile.m_windowWidth = 400;
    tile.m_windowCentre = 40;
    // The two factors differ so that both appear in the text, as "1 : 2 / 1 : 4"; the single zoom
    // of other labels would not show which one was read.
    tile.m_storedZoomX = 0.5;
    tile.m_storedZoomY = 0.25;

    struct Case {
        const char* layout;
        const char* shown;
        const char* hidden; // identity not shown
    };
    // A blank joins two neighbouring values that both have text: series 3 and instance 12 give "3
    // 12". A text item between them replaces the blank, giving "3/12", and a break gives a new
    // line. The file has no (0x0008, 0x1030), so that field formats as empty and must not leave a
    // doubled or leading blank.
    const Case cases[] = {
        { "0 80 1 32 17 2 1 /1 32 19 ", "3/12", "3/12" },
        { "0 80 1 16 16 1 16 32 ", "Doe, Jane ID7", "" }, // names in their display form
        { "0 80 1 8 4144 1 32 17 ", "3", "3" }, // an empty first value: no blank
        { "0 80 1 32 17 1 8 4144 1 32 19 ", "3 12", "3 12" },
        { "0 80 1 32 17 3 1 32 19 ", "3\n12", "3\n12" },
        { "0 80 4 2 1 /5 ", "400/40", "400/40" },
        { "0 80 7 ", "1 : 2 / 1 : 4", "1 : 2 / 1 : 4" },
        { "0 80 10 2 1 /11 ", "12/12", "12/12" },
        { "0 80 6 ", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        CTagLayout layout;
        ASSERT_TRUE(layout.Parse(c.layout));
        EXPECT_EQ(layout.FormatText(&tile, TRUE), c.shown);
        // A second layout is used for the call without identity, so nothing kept from the first
        // formatting can influence it.
        CTagLayout again;
        again.Parse(c.layout);
        EXPECT_EQ(again.FormatText(&tile, FALSE), c.hidden);
        // The tile is known to the layout only while it formats; a pointer kept longer could
        // outlive the tile.
        EXPECT_EQ(layout.GetFormattingTile(), nullptr);
    }
    // Detaches the tile while the image and its study still exist.
    tile.SetImage(nullptr, nullptr);
}

// ---- Profile store and the tag settings list ----

class CTagProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host's profile is shared by the whole test program, so its content is set aside here
        // and put back in TearDown.
        m_saved = Profile();
        Profile().clear();
    }
    void TearDown() override { Profile() = m_saved; }
    // A fresh profile with these values.
    void UseProfile(const std::vector<std::vector<std::string>>& values)
    {
        // Clearing first also drops what the same test has saved, so the following load sees just
        // these values. Each one is a section, an entry and a value, in that order.
        Profile().clear();
        for (const auto& v : values)
            StudyHost().WriteProfileString(v[0].c_str(), v[1].c_str(), v[2].c_str());
    }
    std::string Value(const std::string& section, const char* entry) const
    {
        return StudyHost().GetProfileString(section.c_str(), entry, "<none>");
    }
    static std::map<std::pair<std::string, std::string>, std::string>& Profile()
    {
        // The cast to a reference throws std::bad_cast if a host other than the stub is installed,
        // instead of working on the wrong object.
        return dynamic_cast<CStubStudyHost&>(StudyHost()).profile;
    }

    std::map<std::pair<std::string, std::string>, std::string> m_saved;
};

TEST_F(CTagProfileTest, LayoutsAreSavedOneSectionEachAndReadBack)
{
    CTagLayoutTable table;
    table.Reset();
    // The text a"b has 3 characters and the next kind follows it without a blank: the count alone
    // ends it, and the quote needs no escape.
    table.At(7, 0).Parse("0 100 1 9 16 2 3 a\"b4 ");
    // Becomes a layout of its own with the items of row 0, so the stored text differs from the "1
    // " of the other MR places.
    table.At(20, 4).SetUseDefault(FALSE);
    table.SaveAll();
    // The section name is made of the modality row and the place, so both names are part of the
    // stored format: renaming either would lose sight of saved layouts.
    EXPECT_EQ(Value("TagSavedLabel2\\CT\\Top-Left", "Value"), "0 100 1 9 16 2 3 a\"b4 ");
    EXPECT_EQ(Value("TagSavedLabel2\\MR\\Top-Left", "Value"), "1 ");
    EXPECT_EQ(Value("TagSavedLabel2\\Default\\Print Header", "Value"), kDefaults[4]);

    CTagLayoutTable loaded;
    // The new table gets no Reset() before it; LoadAll must fill it completely by itself.
    loaded.LoadAll();
    for (int row = 0; row < kTagRowCount; ++row)
        for (int place = 0; place < kTagPlaceCount; ++place)
            ASSERT_EQ(Text(loaded.At(row, place)), Text(table.At(row, place)))
                << row << " " << place;
    EXPECT_EQ(loaded.At(7, 0).GetItems()[0]->GetLine(), "(0x0009, 0x0010)");
    // Loading makes the dependency flags as well, so no separate update is needed here, unlike
    // after Parse.
    EXPECT_TRUE(loaded.At(7, 0).DependsOn(0));

    // A bad stored text keeps what was read before the fault; an empty one changes nothing.
    UseProfile({ { "TagSavedLabel2\\CT\\Top-Left", "Value", "0 90 4 77 " },
        { "TagSavedLabel2\\CT\\Top-Right", "Value", "" } });
    CTagLayoutTable partial;
    partial.LoadAll();
    // 77 is not a known kind: reading stops there, with the font size and the window item kept.
    EXPECT_EQ(Text(partial.At(7, 0)), "0 90 4 ");
    EXPECT_EQ(Text(partial.At(7, 1)), "1 ");
}

TEST_F(CTagProfileTest, AStoredLayoutValueIsReadByRowAndPlace)
{
    UseProfile({ { "TagSavedLabel2\\CT\\Top-Left", "Value", "0 90 4 " },
        { "TagSavedLabel2\\Default\\Print Header", "Value", "1 " } });
    EXPECT_EQ(ReadTagLayoutValue(7, 0), "0 90 4 ");
    // The stored text comes back as it is, without being parsed: "1 " is returned for row 0
    // although that row cannot follow.
    EXPECT_EQ(ReadTagLayoutValue(0, 4), "1 ");
    // An entry that is absent and a row or place out of range all give an empty text.
    EXPECT_EQ(ReadTagLayoutValue(7, 1), "");
    EXPECT_EQ(ReadTagLayoutValue(kTagRowCount, 0), "");
    EXPECT_EQ(ReadTagLayoutValue(0, -1), "");
}

TEST_F(CTagProfileTest, AStoredLabelIsReadIntoTokens)
{
    struct Case {
        const char* stored;
        const char* size;
        bool follows;
        int tenths;
        const char* text; // rewritten
    };
    // The first two characters are the size and the third is the default flag; tokens follow. In
    // "1208 EPatient:C0x0010 0x0010 " that is size 12, flag 0, a text of 8 characters and a field
    // in hexadecimal. A T token names its field and is rewritten as a C token with numbers, a line
    // feed becomes B, and an unknown name becomes an empty text. Unreadable field numbers turn
    // into 0xffff, and a size that is no number gives 0 tenths.
    const Case cases[] = {
        { "1208 EPatient:C0x0010 0x0010 ", "12", false, 120, "8 EPatient:C0x0010 0x0010 " },
        { " 8011 TPatientNameB", " 8", false, 80, "C0x0010 0x0010 B" },
        { " 8012 TPatientsName\n", " 8", false, 80, "C0x0010 0x0010 B" },
        { " 8011 TImageNumber", " 8", false, 80, "C0x0020 0x0013 " },
        { " 80Cxyz", " 8", false, 80, "C0xffff 0xffff " },
        { " 805 TNoSuchName", " 8", false, 80, "0 E" },
        { " 809 Eshort", " 8", false, 80, "" },
        { "101", "10", true, 100, "" },
        { "ab", " 8", false, 80, "" },
        { "xx0C9 10 B", "xx", false, 0, "C0x0009 0x0010 B" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CTagLabel label;
        label.Parse(c.stored);
        EXPECT_EQ(label.GetSizeText(), c.size);
        EXPECT_EQ(label.IsUsingDefault() != FALSE, c.follows);
        EXPECT_EQ(label.GetSizeTenths(), c.tenths);
        EXPECT_EQ(label.GetText(), c.text);
    }

    CTagLabel label;
    label.AppendLabelledField("PatientName");
    label.AppendNamedField("(0x0009, 0x0010)");
    // A name that cannot be found adds nothing here, whereas in a parsed label it leaves an empty
    // text.
    label.AppendNamedField("NoSuchName");
    EXPECT_EQ(label.GetText(), "12 EPatientName:C0x0010 0x0010 BC0x0009 0x0010 ");
    // Format puts the size and the flag before the tokens; a new label has size " 8" and flag 0.
    EXPECT_EQ(label.Format(), " 8012 EPatientName:C0x0010 0x0010 BC0x0009 0x0010 ");
    // Reading works from a position kept in the label, so it has to be rewound before the first
    // NextToken.
    label.StartReading();
    std::string text;
    WORD group = 0;
    WORD element = 0;
    EXPECT_EQ(label.NextToken(text, group, element), kLabelText);
    EXPECT_EQ(text, "PatientName:");
    EXPECT_EQ(label.NextToken(text, group, element), kLabelField);
    EXPECT_EQ(group, 0x0010);
    EXPECT_EQ(element, 0x0010);
    EXPECT_EQ(label.NextToken(text, group, element), kLabelBreak);
    EXPECT_EQ(label.NextToken(text, group, element), kLabelField);
    EXPECT_EQ(element, 0x0010);
    EXPECT_EQ(label.NextToken(text, group, element), kLabelEnd);
}

TEST_F(CTagProfileTest, TheTagSettingsListKeepsEveryTagUsed)
{
    // The second tag has no line feed behind it, and Load takes only lines that are closed by one,
    // so a single tag is read.
    UseProfile({ { "TagSettings", "QB_Tag_Setting_Enum", "(0x0010, 0x0010)\n(0x0008, 0x0060)" } });
    CTagSettingEnum settings;
    settings.Load();
    EXPECT_EQ(settings.GetTags(), std::vector<std::string>({ "(0x0010, 0x0010)" }));

    settings.AddTag(0x0010, 0x0010); // listed: its value only
    EXPECT_EQ(Value("TagSettings", "(0x0010, 0x0010)"), "0");
    EXPECT_EQ(Value("TagSettings", "QB_Tag_Setting_Enum"), "(0x0010, 0x0010)\n(0x0008, 0x0060)");
    settings.AddTag(0x0009, 0x0010);
    // A new tag makes the list be written again from memory. The unclosed line is therefore gone,
    // and both lines now end with a line feed.
    EXPECT_EQ(Value("TagSettings", "QB_Tag_Setting_Enum"), "(0x0010, 0x0010)\n(0x0009, 0x0010)\n");

    // After a study opened, the next addition first marks the tags met in its images.
    StudyHost().RegisterAttributeTag(0x0010, 0x0010);
    // The marks are not refreshed by this call itself but by the next AddTag, which then clears
    // the changed state. A tag met in the images gets "1", the others "0".
    settings.MarkChanged();
    settings.AddTag(0x0020, 0x0013);
    EXPECT_EQ(Value("TagSettings", "(0x0010, 0x0010)"), "1");
    EXPECT_EQ(Value("TagSettings", "(0x0009, 0x0010)"), "0");
    EXPECT_FALSE(settings.IsChanged());
    // The fixture restores just the profile, so the tags registered with the host must be cleared
    // by hand.
    StudyHost().ClearAttributeTags();

    // Own layouts hand their fields to the list; followers do not.
    CTagLayoutTable table;
    table.Reset();
    // 24 and 80 are (0x0018, 0x0050), a field that no default layout shows.
    table.At(7, 2).Parse("0 80 1 24 80 ");
    CTagSettingEnum fresh;
    table.ForEachOwnLayout(fresh);
    // Tags come in the order they are met, row 0 place by place and then CT, and a repeated one is
    // listed once. The print header repeats name, ID, description and modality, so it adds just
    // (0x0010, 0x0030).
    EXPECT_EQ(fresh.GetTags(),
        std::vector<std::string>({ "(0x0010, 0x0010)", "(0x0010, 0x0020)", "(0x0008, 0x1030)",
            "(0x0028, 0x0011)", "(0x0028, 0x0010)", "(0x0008, 0x0060)", "(0x0008, 0x103e)",
            "(0x0010, 0x0030)", "(0x0018, 0x0050)" }));
}

} // namespace
