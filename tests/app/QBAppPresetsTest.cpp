// Window/level presets through the profile store, and the saved layouts a profile keeps.
#include "../data/DcvTestRecords.h"
#include "app/AppActive.h"
#include "app/AppLayouts.h"
#include "app/AppModality.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/AppViewer.h"
#include "app/LayoutLearner.h"
#include "app/NewNameDlg.h"
#include "base/ProfileText.h"
#include "platform/DialogService.h"
#include "platform/Registry.h"
#include "support/TestFolder.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/LayoutRules.h"
#include "viewer/LightSetting.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The lookup runs during static initialisation, before any fixture exists, so ModalityIndex has to
// work without a profile or a settings home. Asking by name keeps the tests independent of where
// the modality stands in the list.
const int kCt = CAppModality::ModalityIndex("CT");

// Returns the names in list order, so a comparison with an expected vector checks the order of the
// presets as well as their presence. The result is a copy and stays valid when the list changes.
std::vector<std::string> PresetNames(int slot)
{
    std::vector<std::string> names;
    int position = AppViewer().GetLightPresetListHead(slot);
    // Nothing else in the loop changes position, so the call itself has to move it on; a null
    // preset ends the walk.
    while (const CLightSetting* preset = AppViewer().GetNextLightPresetAt(slot, position))
        names.push_back(preset->m_name);
    return names;
}

// Compares the exact spelling, unlike the viewer's own check for an existing name, so a test can
// tell "Lung" from "lung". The pointer comes straight from the list, and tests therefore look the
// preset up again after each change.
const CLightSetting* Preset(int slot, const std::string& name)
{
    int position = AppViewer().GetLightPresetListHead(slot);
    while (const CLightSetting* preset = AppViewer().GetNextLightPresetAt(slot, position))
        if (preset->m_name == name)
            return preset;
    return nullptr;
}

// A settings home of its own and a loaded profile store over a text.
class CProfileStoreTest : public ::testing::Test
{
protected:
    // The viewer, the profile and the other application objects outlive a test, so everything a
    // test relies on is set here. The home variable has to change before ResetRoots, so that
    // registry roots opened afterwards lie in the temporary folder.
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        // getenv gives null for an unset variable, which a std::string must not be built from. The
        // value is copied at once because the setenv below may invalidate the pointer.
        m_savedHome = home ? home : "";
        m_home = MakeTestFolder("qbpresets").string();
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        CRegistryStore::ResetRoots();
        // This text has content, so the store counts as loaded, but it has no light settings
        // section. A test that loads presets without calling UseStore again therefore starts from
        // the six built-in ones.
        UseStore("[General]\r\nToolTips=1\r\n");
        // AddLightPresetFromBar and DeleteLightPreset take no slot and work on the current one;
        // without this line they would not reach the list that the tests look at.
        AppViewer().m_currentPresetSlot = kCt;
        AppActive().m_pActiveImage = nullptr;
        AppActive().m_pActivePanel = nullptr;
    }
    // Undoes SetUp and clears the lists that tests fill. The folder is removed last, after the
    // variable has been restored and the registry roots have let go of it.
    void TearDown() override
    {
        AppViewer().DeleteAllLightPresets();
        AppViewer().m_currentPresetSlot = 0;
        AppLayouts().m_layoutNames.clear();
        AppLayouts().ClearSavedLayoutState();
        CLayoutLearner::Instance().Clear();
        if (AppProfile().m_pProfileText)
            AppProfile().m_pProfileText->Release();
        // UseStore releases whatever non-null pointer it finds, so a pointer left here would be
        // released a second time by the next fixture.
        AppProfile().m_pProfileText = nullptr;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        fs::remove_all(m_home);
    }

    // Starts a new store each time, so no entry of the earlier text survives. Presets already read
    // stay in the viewer; a test has to load them again before the new text shows.
    void UseStore(const char* text)
    {
        if (AppProfile().m_pProfileText)
            AppProfile().m_pProfileText->Release();
        AppProfile().m_pProfileText = new CProfileText;
        AppProfile().m_pProfileText->SetText(text);
    }

    std::string StoreValue(const char* section, const char* entry)
    {
        return AppProfile().m_pProfileText->GetString(section, entry, "<none>");
    }

    std::string m_home;
    std::string m_savedHome;
    // Answers are queued before the call that opens the box or dialog, because that call does not
    // return until it has one. Boxes() keeps the shown messages in order, from the start of the
    // test.
    CScriptedDialogs m_dialogs;
};

using CLightPresetsTest = CProfileStoreTest;

TEST_F(CLightPresetsTest, SectionsDecideWhatEachModalityOffers)
{
    struct Case {
        const char* profile;
        std::vector<std::string> ct;
    };
    const Case cases[] = {
        // No section: the built-in presets, in their order.
        { "[General]\r\nToolTips=1\r\n",
            { "Base", "Bone", "Crane", "Lung", "Mediastinum", "Pelvis" } },
        // A section with no presets: none.
        { "[Modality\\CT\\LightSettings]\r\nLS_Count=0\r\n", {} },
        // An entry named "Initial" is passed over.
        { "[Modality\\CT\\LightSettings]\r\nLS_Count=2\r\nLS_0_ID=Initial\r\nLS_0_Window=1\r\n"
          "LS_0_Level=2\r\nLS_1_ID=Soft\r\nLS_1_Window=350\r\nLS_1_Level=40\r\n",
            { "Soft" } },
        // A count far beyond the entries present reads only what is there.
        { "[Modality\\CT\\LightSettings]\r\nLS_Count=2000000000\r\nLS_0_ID=Soft\r\n", { "Soft" } },
    };
    for (const Case& c : cases) {
        UseStore(c.profile);
        AppViewer().LoadAllLightPresets();
        EXPECT_EQ(PresetNames(kCt), c.ct) << c.profile;
        // No row has an MR section, yet MR stays empty even where CT falls back to built-in
        // presets: a missing section gives a list only to modalities that have built-in ones.
        EXPECT_TRUE(PresetNames(CAppModality::ModalityIndex("MR")).empty());
    }
    UseStore("[Modality\\CT\\LightSettings]\r\nLS_Count=1\r\nLS_0_ID=Soft\r\n");
    AppViewer().LoadLightPresets(kCt);
    // Asserted, not just expected, because the next lines dereference the pointer.
    ASSERT_NE(Preset(kCt, "Soft"), nullptr);
    EXPECT_EQ(Preset(kCt, "Soft")->m_window, 256); // the defaults of a missing window and level
    EXPECT_EQ(Preset(kCt, "Soft")->m_level, 128);
}

// Names are matched without regard to case, so "lung" collides with the built-in "Lung". No leaves
// the old preset untouched; Yes replaces it, and the name takes the new spelling.
TEST_F(CLightPresetsTest, AddingAnExistingNameAsksAndRenames)
{
    AppViewer().LoadLightPresets(kCt);
    m_dialogs.AnswerBox(IDNO);
    AppViewer().AddLightPresetFromBar("lung", 1500, -600);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "lung is an existing name.\nOverwrite it?");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Add window/level setting");
    // 2000 is the built-in window; 1500 here would mean that the refused values had been stored
    // anyway.
    EXPECT_EQ(Preset(kCt, "Lung")->m_window, 2000);

    m_dialogs.AnswerBox(IDYES);
    AppViewer().AddLightPresetFromBar("lung", 1500, -600);
    EXPECT_EQ(Preset(kCt, "Lung"), nullptr);
    ASSERT_NE(Preset(kCt, "lung"), nullptr);
    EXPECT_EQ(Preset(kCt, "lung")->m_window, 1500);
    EXPECT_EQ(Preset(kCt, "lung")->m_level, -600);
    // One preset went and one came, 6 - 1 + 1 = 6. A seventh would mean that both spellings were
    // kept.
    EXPECT_EQ(PresetNames(kCt).size(), 6u);
}

TEST_F(CLightPresetsTest, ARangeItemsNameIsAskedAnewAndNeverSaved)
{
    AppViewer().LoadLightPresets(kCt);
    // TRUE marks the two as protected, like the items that BuildLightMenu adds for an image.
    // Adding them by hand avoids the need for an image and a tile.
    AppViewer().AddLightPreset(kCt, "Auto Range", 400, 40, TRUE);
    AppViewer().AddLightPreset(kCt, "Actual Range", 4096, 1024, TRUE);
    // The protected name is not taken: the dialog asks for one, and a protected name typed
    // there is refused before the new one is kept.
    std::vector<std::string> typed = { "Actual Range", "Abdomen" };
    for (const std::string& name : typed)
        m_dialogs.AnswerDialog([name](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("name")->setText(QString::fromStdString(name));
            return static_cast<int>(IDOK);
        });
    AppViewer().AddLightPresetFromBar("Auto Range", 300, 50);
    // "Auto Range" opens the first dialog without a message. The typed "Actual Range" brings the
    // single box and a second dialog, where "Abdomen" is accepted: two dialogs, one box.
    ASSERT_EQ(m_dialogs.DialogCount(), 2);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "Actual Range is a protected name.");
    ASSERT_NE(Preset(kCt, "Abdomen"), nullptr);
    // Still 400, so the 300 passed from the bar went to "Abdomen" and did not change the range
    // item.
    EXPECT_EQ(Preset(kCt, "Auto Range")->m_window, 400);

    AppViewer().SaveLightPresets(kCt);
    const std::string section = "Modality\\CT\\LightSettings";
    // The list holds nine presets: six built-in, two range items and "Abdomen". Leaving out the
    // range items gives 9 - 2 = 7, numbered LS_0 to LS_6.
    EXPECT_EQ(StoreValue(section.c_str(), "LS_Count"), "7");
    for (int i = 0; i < 7; ++i) {
        const std::string id
            = StoreValue(section.c_str(), ("LS_" + std::to_string(i) + "_ID").c_str());
        EXPECT_EQ(id.find("Range"), std::string::npos) << id;
    }
}

// Entries are numbered by position, so removing B moves C from LS_2 to LS_1. The old LS_2 entries
// have to be removed as well, or the profile would keep leftovers beyond the count.
TEST_F(CLightPresetsTest, DeletingSavesFewerEntriesAndRemovesTheRest)
{
    UseStore("[Modality\\CT\\LightSettings]\r\nLS_Count=3\r\nLS_0_ID=A\r\nLS_1_ID=B\r\n"
             "LS_2_ID=C\r\nLS_2_Window=9\r\nLS_2_Level=9\r\n");
    AppViewer().LoadLightPresets(kCt);
    m_dialogs.AnswerBox(IDYES);
    AppViewer().DeleteLightPreset("B");
    EXPECT_EQ(m_dialogs.Boxes().back().text, "Are you sure?");
    AppViewer().SaveLightPresets(kCt);
    const char* section = "Modality\\CT\\LightSettings";
    EXPECT_EQ(StoreValue(section, "LS_Count"), "2");
    EXPECT_EQ(StoreValue(section, "LS_0_ID"), "A");
    EXPECT_EQ(StoreValue(section, "LS_1_ID"), "C");
    // C's window moved with its name: the 9 was read from LS_2_Window.
    EXPECT_EQ(StoreValue(section, "LS_1_Window"), "9");
    for (const char* gone : { "LS_2_ID", "LS_2_Window", "LS_2_Level" })
        EXPECT_EQ(StoreValue(section, gone), "<none>") << gone;

    // A protected preset is refused with a message in place of the question, and it stays in the
    // list.
    AppViewer().AddLightPreset(kCt, "Auto Range", 1, 1, TRUE);
    AppViewer().DeleteLightPreset("Auto Range");
    EXPECT_EQ(m_dialogs.Boxes().back().text, "Auto Range is a protected name.");
    EXPECT_NE(Preset(kCt, "Auto Range"), nullptr);
}

TEST_F(CLightPresetsTest, ASaveBeforeTheFirstReadKeepsTheBuiltInPresets)
{
    // Settings are saved before the first sign-on reads any profile (a server change, the
    // end of a session that never signed on): the empty lists must not be stored as lists.
    AppSettings().SaveSettings(FALSE);
    // A missing LS_Count makes the next load offer the built-in presets, while a stored 0 means
    // that the user wants none. Saving the unread, empty list as 0 would therefore lose the
    // built-in presets for good.
    const char* section = "Modality\\CT\\LightSettings";
    EXPECT_EQ(StoreValue(section, "LS_Count"), "<none>");
    AppViewer().LoadAllLightPresets();
    EXPECT_EQ(PresetNames(kCt).size(), 6u);

    // Once read, the lists are saved, also when a list is emptied.
    for (const std::string& name : PresetNames(kCt)) {
        // The loop runs over the copy that PresetNames returned, so deleting does not disturb it.
        // Each deletion asks its own question and needs its own answer.
        m_dialogs.AnswerBox(IDYES);
        AppViewer().DeleteLightPreset(name);
    }
    AppSettings().SaveSettings(FALSE);
    EXPECT_EQ(StoreValue(section, "LS_Count"), "0");
    AppViewer().LoadAllLightPresets();
    EXPECT_TRUE(PresetNames(kCt).empty());
}

// The rows share one list, so each BuildLightMenu must also drop the range items of the image
// before. "Initial 1" from the first row, for example, may not appear in the second.
TEST_F(CLightPresetsTest, TheRangeItemsFollowTheTilesImage)
{
    UseStore("[Modality\\CT\\LightSettings]\r\nLS_Count=1\r\nLS_0_ID=Lung\r\n"
             "LS_0_Window=2000\r\nLS_0_Level=-500\r\n");
    AppViewer().LoadLightPresets(kCt);
    // BuildLightMenu has to choose the slot from the tile's image; the value from SetUp is put
    // aside so that the check after the call does not pass on it.
    AppViewer().m_currentPresetSlot = 0;
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> windows;
        // The items after the stored preset; "auto" stands for the image's preferred window.
        std::vector<std::pair<std::string, std::pair<int, int>>> items;
    };
    // A marker for values known only once the image exists. No row uses a width of -1, so it
    // cannot be mistaken for a real pair.
    const std::pair<int, int> autoRange { -1, -1 };
    // Each pair is width, then centre. The first item has no number, so the eighth pair is
    // "Initial 7". A zero first pair discards the others too: 1500/600 is not offered in the
    // second row.
    const Case cases[] = {
        { "two pairs", { { 400, 40 }, { 1500, 600 } },
            { { "Initial", { 400, 40 } }, { "Initial 1", { 1500, 600 } } } },
        { "first pair zero", { { 0, 0 }, { 1500, 600 } }, { { "Initial", autoRange } } },
        { "no pair", {}, { { "Initial", autoRange } } },
        { "eight pairs", { { 10, 1 }, { 11, 1 }, { 12, 1 }, { 13, 1 }, { 14, 1 }, { 15, 1 },
                             { 16, 1 }, { 17, 1 } },
            { { "Initial", { 10, 1 } }, { "Initial 1", { 11, 1 } }, { "Initial 2", { 12, 1 } },
                { "Initial 3", { 13, 1 } }, { "Initial 4", { 14, 1 } }, { "Initial 5", { 15, 1 } },
                { "Initial 6", { 16, 1 } }, { "Initial 7", { 17, 1 } } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the panel, so the panel and its tile are destroyed first and the image
        // reference outlasts them.
        CDcvImageRef image = dcvtest::WindowedImage(c.windows);
        CImagePanel panel(3);
        CImageTile* tile = panel.AddImage(image.Get());
        ASSERT_NE(tile, nullptr);
        AppViewer().BuildLightMenu(tile);
        EXPECT_EQ(AppViewer().m_currentPresetSlot, kCt);
        // The image is asked for its own windows, so the test checks that the menu passes them on,
        // not how they are computed.
        int bestWidth = 0;
        int bestCentre = 0;
        image->GetBestWindow(&bestWidth, &bestCentre);
        int actualWidth = 0;
        int actualCentre = 0;
        image->GetActualRangeWindow(&actualWidth, &actualCentre);
        // The stored preset comes first, then the two range items in this fixed order, then the
        // image's own windows.
        std::vector<std::string> expected = { "Lung", "Actual Range", "Auto Range" };
        for (const auto& item : c.items)
            expected.push_back(item.first);
        EXPECT_EQ(PresetNames(kCt), expected);
        EXPECT_EQ(Preset(kCt, "Actual Range")->m_window, actualWidth);
        EXPECT_EQ(Preset(kCt, "Auto Range")->m_window, bestWidth);
        EXPECT_EQ(Preset(kCt, "Auto Range")->m_level, bestCentre);
        for (const auto& [name, pair] : c.items) {
            // Replaces the marker with the preferred window, so "Initial" equals "Auto Range" when
            // the image has no usable first pair.
            const std::pair<int, int> want = pair == autoRange
                ? std::pair<int, int> { bestWidth, bestCentre } : pair;
            ASSERT_NE(Preset(kCt, name), nullptr) << name;
            EXPECT_TRUE(Preset(kCt, name)->m_protected) << name;
            EXPECT_EQ(Preset(kCt, name)->m_window, want.first) << name;
            EXPECT_EQ(Preset(kCt, name)->m_level, want.second) << name;
        }
    }
    // Saving keeps only the user's preset.
    AppViewer().SaveLightPresets(kCt);
    // After the last row the list holds 1 + 2 + 8 = 11 presets, of which ten are protected and
    // left out.
    EXPECT_EQ(StoreValue("Modality\\CT\\LightSettings", "LS_Count"), "1");
}

// ---- Saved layouts ----

using CSavedLayoutsTest = CProfileStoreTest;

// Eight groups that differ in one number, which runs from 0 to 7. The literals are joined where
// they happen to break, inside groups too, and the text is compared exactly, so each space counts.
const char* const kOneUpStack
    = "(0 8 (0 (0 )(0 )(1 0 0 1 0 1 i5 image11 1 1 0 0 0 0)0 )(0 (0 )(0 )(1 0 0 1 0 1 i5 "
      "image11 1 1 0 0 0 1)0 )(0 (0 )(0 )(1 0 0 1 0 1 i5 image11 1 1 0 0 0 2)0 )(0 (0 )(0 )(1 0 "
      "0 1 0 1 i5 image11 1 1 0 0 0 3)0 )(0 (0 )(0 )(1 0 0 1 0 1 i5 image11 1 1 0 0 0 4)0 )(0 "
      "(0 )(0 )(1 0 0 1 0 1 i5 image11 1 1 0 0 0 5)0 )(0 (0 )(0 )(1 0 0 1 0 1 i5 image11 1 1 0 "
      "0 0 6)0 )(0 (0 )(0 )(1 0 0 1 0 1 i5 image11 1 1 0 0 0 7)0 ))";

TEST_F(CSavedLayoutsTest, ANewProfileGetsTheThirteenBuiltInLayouts)
{
    // The store has no layout section yet, which makes this call install the built-in layouts and
    // write them to the profile.
    AppLayouts().LoadSavedLayoutNames();
    const std::vector<std::string> expected = { "1 up stack", "4 up stack", "1 up tile",
        "4 up tile", "~  1 series", "~  2 series landscape", "~  2 series portrait", "~  4 series",
        "~  6 series landscape", "~  6 series portrait", "~  9 series", "~ 12 series landscape",
        "~ 12 series portrait" };
    EXPECT_EQ(AppLayouts().m_layoutNames, expected);
    std::string list;
    for (const std::string& name : expected)
        list += name + "\n";
    // Every name ends with a newline, the last one included.
    EXPECT_EQ(StoreValue("EnumAllLayouts", "Enum"), list);

    std::string text;
    ASSERT_TRUE(AppLayouts().ReadSavedLayout("1 up stack", text));
    EXPECT_EQ(text, kOneUpStack);
    ASSERT_TRUE(AppLayouts().ReadSavedLayout("~  1 series", text));
    EXPECT_EQ(text, kOneUpStack);
    ASSERT_TRUE(AppLayouts().ReadSavedLayout("~  2 series landscape", text));
    // Cuts out the first group after the five-character prefix. find gives the start of its
    // closing ")0 )", + 4 steps past that mark, and - 5 turns the end position into a length.
    EXPECT_EQ(text.substr(5, text.find(")0 )") + 4 - 5),
        "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 i5 image11 1 1 0 0 0 01 2 1 0 1 i5 image11 1 1 0 0 0 1)0 "
        ")");
    std::string four, tile;
    ASSERT_TRUE(AppLayouts().ReadSavedLayout("4 up stack", four));
    ASSERT_TRUE(AppLayouts().ReadSavedLayout("~  4 series", text));
    EXPECT_EQ(text, four);
    ASSERT_TRUE(AppLayouts().ReadSavedLayout("4 up tile", tile));
    EXPECT_NE(tile.find("i5 image11 2 2 0 0 0 0)0 )"), std::string::npos);
    // 57 is the length of the expected tail: 28 digits, each followed by a space, and the closing
    // bracket.
    EXPECT_EQ(
        tile.substr(tile.size() - 57), "0 0 1 0 1 0 2 0 2 0 3 0 3 0 4 0 4 0 5 0 5 0 6 0 6 0 7 0 )");
    for (const char* name : { "~ 12 series landscape", "~ 12 series portrait" }) {
        ASSERT_TRUE(AppLayouts().ReadSavedLayout(name, text));
        EXPECT_EQ(text.size(), 3612u) << name;
    }

    // Read again, the section is there: nothing is installed a second time.
    AppLayouts().LoadSavedLayoutNames();
    EXPECT_EQ(AppLayouts().m_layoutNames, expected);
    // Neither installing nor reading again may ask the user about existing names.
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

// As with presets, the case of a name does not matter for the match. The replaced name is removed
// and the new spelling goes to the end of the list instead of taking the old place.
TEST_F(CSavedLayoutsTest, SavingUnderAnExistingNameAsksAndReplacesIt)
{
    AppLayouts().LoadSavedLayoutNames();
    m_dialogs.AnswerBox(IDNO);
    EXPECT_FALSE(AppLayouts().WriteSavedLayout("1 UP STACK", "(0 1 )"));
    m_dialogs.AnswerBox(IDYES);
    EXPECT_TRUE(AppLayouts().WriteSavedLayout("1 UP STACK", "(0 1 )"));
    ASSERT_EQ(m_dialogs.Boxes().size(), 2u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "1 UP STACK is an existing name.\nOverwrite it?");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Add layout template");
    EXPECT_EQ(AppLayouts().m_layoutNames.back(), "1 UP STACK");
    EXPECT_EQ(std::count(AppLayouts().m_layoutNames.begin(), AppLayouts().m_layoutNames.end(),
                  "1 up stack"),
        0);
    EXPECT_EQ(StoreValue("SavedLayouts", "1 UP STACK"), "(0 1 )");
    // The search is case-sensitive and includes the newline, so the new "1 UP STACK" does not
    // count as a match.
    EXPECT_EQ(StoreValue("EnumAllLayouts", "Enum").find("1 up stack\n"), std::string::npos);
    EXPECT_FALSE(AppLayouts().WriteSavedLayout("", "(0 1 )"));
}

TEST_F(CSavedLayoutsTest, DeletingTheLayoutInUseDeselectsIt)
{
    AppLayouts().LoadSavedLayoutNames();
    CLayoutRuleList& rules = CLayoutRuleList::Instance();
    // Each field is its length, a space and that many characters: "9 4 up tile" is the nine
    // characters "4 up tile". The count lets a name contain digits and spaces. Three fields make a
    // rule, so this text gives two.
    rules.Parse("4 Tile4 true9 4 up tile4 Keep4 true3 Two");
    ASSERT_EQ(rules.GetRules().size(), 2u);
    // SetUp left no active panel, yet applying still records the layout as the current one.
    ASSERT_TRUE(AppLayouts().ApplySavedLayout("4 up tile"));
    EXPECT_TRUE(AppLayouts().IsCurrentLayout("4 up tile"));
    std::string name;
    ASSERT_TRUE(AppLayouts().GetCurrentLayoutName(name));
    EXPECT_EQ(name, "4 up tile");
    m_dialogs.AnswerBox(IDYES);
    AppLayouts().DeleteSavedLayout("4 up tile");
    // An empty name stands for no layout selected.
    EXPECT_TRUE(AppLayouts().IsCurrentLayout(""));
    EXPECT_FALSE(AppLayouts().GetCurrentLayoutName(name));
    EXPECT_EQ(AppLayouts().FindSavedLayoutName("4 up tile"), nullptr);
    EXPECT_FALSE(AppLayouts().ReadSavedLayout("4 up tile", name));
    EXPECT_FALSE(AppLayouts().ApplySavedLayout("4 up tile"));
    // The rule that applied it went with it, in memory and in the profile.
    ASSERT_EQ(rules.GetRules().size(), 1u);
    // "Keep" stays although its layout "Two" is not among the built-in ones: a rule is dropped for
    // naming the deleted layout, not for naming an unknown one.
    EXPECT_EQ(rules.GetRules()[0]->GetName(), "Keep");
    EXPECT_EQ(StoreValue("Rules", "Rules"), "4 Keep4 true3 Two");
    // The rule list is shared by the whole process and TearDown does not touch it, so it is
    // emptied here.
    rules.Clear();
}

TEST_F(CSavedLayoutsTest, AnEmptyEntryIsToldApartFromAMissingOne)
{
    UseStore("[SavedLayouts]\r\nblank=\r\n");
    // Starts non-empty, so the empty result below shows that the call wrote to it. The return
    // value alone says whether the entry exists.
    std::string text = "x";
    EXPECT_TRUE(AppLayouts().ReadSavedLayout("blank", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(AppLayouts().ReadSavedLayout("missing", text));
    EXPECT_FALSE(AppLayouts().ReadSavedLayout("", text));
}

} // namespace
