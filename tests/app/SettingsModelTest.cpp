// The settings model: stored values loaded within their bounds, the writer and its round trips,
// the Customize record and its apply, the per-modality write-back rule, the annotation text
// history and the interface images.
#include "support/TestFolder.h"

#include "annotations/SpineLabelDialog.h"
#include "app/AppDocument.h"
#include "app/AppLife.h"
#include "app/AppModality.h"
#include "app/AppMonitors.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppResources.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/AppViewer.h"
#include "app/CustomizeSettings.h"
#include "app/HelpFiles.h"
#include "app/ModalitySettings.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomImageLoader.h"
#include "frames/T3Image.h"
#include "platform/DialogService.h"
#include "platform/Registry.h"
#include "settings/PropCustomize.h"

#include <gtest/gtest.h>

#include <QCursor>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// Maps a modality code to its row in the per-modality tables. The tests address the default row as
// index 0 and the others through this function, so that they do not depend on the order of the
// rows.
int Row(const char* code)
{
    return CAppModality::ModalityIndex(code);
}

// The section of one modality in the user's profile. The prefetch values live elsewhere, under
// "Special\\Modality\\" in the machine store, and their test builds that path itself.
std::string Section(const char* code)
{
    return std::string("Modality\\") + code;
}

// The key of that name among the display, read-only and prefetch keys.
const CModalityKey* FindKey(const char* name)
{
    // The three functions share one signature: each returns its array and puts the length in the
    // out parameter. The lists are searched in this order and the first match wins.
    for (auto list : { ModalityDisplayKeys, ModalityReadOnlyKeys, ModalityPrefetchKeys }) {
        int count = 0;
        const CModalityKey* keys = list(&count);
        for (int k = 0; k < count; ++k)
            if (std::string(keys[k].key) == name)
                return &keys[k];
    }
    // An unknown name gives null. Callers assert on the result before using its table pointer, so
    // a misspelt key in a case list fails the test and does not crash it.
    return nullptr;
}

// Every test reads and writes a settings folder of its own, and leaves the application's
// settings as a fresh start would have them.
class CSettingsModelTest : public ::testing::Test
{
protected:
    // The order matters: the variable has to name the new folder before the roots are reset, so
    // that the store is next opened there and not in the user's real settings.
    void SetUp() override
    {
        // The value is copied into a string because the setenv below may invalidate the pointer
        // that getenv returned. An unset variable gives null and is kept as an empty string.
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        m_home = MakeTestFolder("qbsettings");
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        CRegistryStore::ResetRoots();
        Reset();
    }
    // Undoes SetUp: the application's state first, then the variable and the store roots, and the
    // folder last, when the store no longer points into it. A folder that cannot be removed sets
    // the error code and does not throw out of the teardown.
    void TearDown() override
    {
        Reset();
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }
    // Covers the modality tables, the selected row and the study document only. Other application
    // fields, such as the fixed packet size, keep their values from one test to the next unless
    // the test that sets them puts them back.
    static void Reset()
    {
        AppModality().m_modalityTables = CModalitySettings();
        // The transfer side works from its own copy of tables, so fresh modality tables have to be
        // copied over or it would go on with those of the previous test.
        AppModality().CopyTransferTables();
        AppModality().m_currentModality = 0;
        // A test may install a document that lives on its own stack, so the pointer must not
        // outlive the test.
        AppDocument().m_pStudyDoc = nullptr;
    }
    // The files of the settings folder, by name.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        // Walks the subfolders too, so a file that a save adds or drops anywhere below the
        // settings folder changes the map as well as one whose content differs.
        for (const auto& entry : fs::recursive_directory_iterator(m_home)) {
            if (!entry.is_regular_file())
                continue;
            // Binary mode keeps the bytes as they are, so two snapshots are equal only when the
            // files are identical byte for byte.
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files[entry.path().string()] = text.str();
        }
        return files;
    }
    // One full pass from store to application and back. The save writes what the load left in the
    // application, so a pass over files that the save itself wrote must reproduce them.
    void LoadAndSave()
    {
        AppSettings().LoadStartupSettings();
        AppSettings().SaveSettings(FALSE);
    }

    std::string m_savedHome;
    // The root of this test's store. Snapshot walks it, and the startup test puts one subfolder
    // per case below it, which TearDown removes with the rest.
    fs::path m_home;
};

// Each case stores at most one value, loads the whole set of tables and looks at the one cell the
// key belongs to. The key's own descriptor leads to the table, so the cases need no list of table
// members.
TEST_F(CSettingsModelTest, StoredModalityValuesLoadWithinTheirBounds)
{
    // kind: 'i' a number, 't' a text where a number belongs, '-' nothing stored.
    struct Case {
        const char* code;
        const char* key;
        char kind;
        // Used for kind 'i' only. For the other kinds it merely appears in the trace text.
        int stored;
        int expected;
    };
    // What replaces a bad value depends on the row. Default has no other row to refer to and gets
    // a definite value: MultiMon 5 becomes 1. Another row may fall back to -1, which means "as
    // Default": MultiMon 5 for CT becomes -1. Some keys have a built-in value per modality
    // instead: SplitLength 13 becomes 0 for CT but 8 for DR.
    const Case cases[] = {
        { "Default", "CustomGridY", 'i', 9, 1 },
        { "CT", "CustomGridX", 'i', 9, 1 },
        { "CT", "CustomGridY", 'i', 8, 8 },
        { "Default", "GridMode", 'i', 0, 1 },
        { "CT", "GridMode", 'i', 0, 0 },
        { "CT", "GridMode", 'i', 12, 0 },
        { "MR", "GridMode", 'i', 4, 4 },
        { "Default", "MultiMon", 'i', 5, 1 },
        { "CT", "MultiMon", 'i', 5, -1 },
        { "CT", "MultiMon", 'i', 0, 0 },
        { "Default", "AutoSplitGroups", 'i', 5, 0 },
        { "CT", "AutoSplitGroups", 'i', 2, -1 },
        { "Default", "AllLocalizerLines", 'i', -1, 0 },
        { "US", "AllHashMarks", 'i', 2, 2 },
        { "Default", "Compression", 'i', 3, 128 },
        { "CT", "Compression", 'i', 3, 3 },
        { "CT", "Compression", 'i', 128, 128 },
        { "CT", "Compression", 'i', 7, 3 },
        { "Default", "DicomCompress", 'i', 3, 2 },
        { "Default", "ImgQuality", 'i', 0, 1 },
        { "CT", "ImgQuality", 'i', -1, -1 },
        { "CT", "ImgQuality", 'i', 5, 5 },
        { "CT", "OverrideWL", '-', 0, 2 },
        { "NM", "OverrideWL", '-', 0, -1 },
        { "CT", "OverrideWL", 'i', 4, 2 },
        { "CR", "WLFilter", '-', 0, 75 },
        { "US", "WLFilter", '-', 0, 100 },
        { "Default", "WLFilter", 'i', 50, 95 },
        { "MR", "WLFilter", 'i', 101, -1 },
        { "Default", "ZoomFit", '-', 0, ZoomModeToStoredCode(0) },
        { "Default", "ZoomFit", 'i', 2, 2 },
        { "Default", "ZoomFit", 'i', 7, 1 },
        { "CT", "ZoomFit", 'i', 3, -1 },
        { "CT", "ZoomFit", 'i', 0, 0 },
        { "Default", "Stretch", 'i', 3, 2 },
        { "XA", "SplitLength", '-', 0, 8 },
        { "CT", "SplitLength", 'i', 13, 0 },
        { "DR", "SplitLength", 'i', 13, 8 },
        { "Default", "ThumbSize", 'i', 200, 64 },
        { "Default", "ThumbSize", 't', 0, 64 },
        { "CT", "ThumbSize", 'i', 10, -1 },
        { "Default", "FigureSize", 'i', 1024, 1024 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.key + " " + std::to_string(c.stored));
        const std::string section = Section(c.code);
        // Clears the entry before the kind is looked at, so that a '-' case really finds nothing
        // stored.
        AppProfile().DeleteProfileEntry(section.c_str(), c.key);
        if (c.kind == 'i')
            AppProfile().WriteProfileInt(section.c_str(), c.key, c.stored);
        else if (c.kind == 't')
            AppProfile().WriteProfileString(section.c_str(), c.key, "abc");
        AppSettings().LoadModalitySettings();
        const CModalityKey* key = FindKey(c.key);
        ASSERT_NE(key, nullptr);
        // The descriptor holds a pointer to a member of CModalitySettings. The outer parentheses
        // are needed because the index binds more tightly than the member pointer operator;
        // without them the index would apply to the pointer.
        EXPECT_EQ((AppModality().m_modalityTables.*key->table)[Row(c.code)], c.expected);
        AppProfile().DeleteProfileEntry(section.c_str(), c.key);
    }
}

// The level range is made of three stored values that are checked together, so the rows here are
// broken in different ways and read after a single load.
TEST_F(CSettingsModelTest, LevelRangesAndTemplateNamesOfMissingAndStoredRows)
{
    AppProfile().WriteProfileInt(Section("MR").c_str(), "LevelRangeAuto", 0);
    // Each bound is plausible alone, but 100 to 50 is no range. Both are then replaced, giving 0
    // to 4096, while the stored automatic flag of 0 stays.
    AppProfile().WriteProfileInt(Section("MR").c_str(), "LevelRangeMin", 100);
    AppProfile().WriteProfileInt(Section("MR").c_str(), "LevelRangeMax", 50);
    // The flag is 0 or 1, so 7 is out of range and ends as 1, the value of the Default row.
    AppProfile().WriteProfileInt(Section("NM").c_str(), "LevelRangeAuto", 7);
    AppProfile().WriteProfileString(Section("US").c_str(), "TemplateName", "my stack");
    AppSettings().LoadModalitySettings();
    struct Case {
        const char* code;
        int automatic, lower, upper;
        const char* templateName;
    };
    // With nothing stored, the result still differs by modality: CT gets a fixed range of -1024 to
    // 3072 and PT an automatic one. Template names differ likewise, and a stored name such as "my
    // stack" is taken as it is.
    const Case cases[] = {
        { "CT", 0, -1024, 3072, "*" }, // nothing stored
        { "PT", 1, 0, 4096, "*" },
        { "MR", 0, 0, 4096, "*" }, // a maximum below the minimum
        { "NM", 1, 0, 4096, "*" }, // out of range: as Default, then definite
        { "Default", 1, 0, 4096, "-4 up stack" },
        { "SC DI", 1, 0, 4096, "-1 up stack" },
        { "CR", 1, 0, 4096, "-1 up stack" },
        { "US", 1, 0, 4096, "my stack" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // None of the cases expects -5, so an output that GetLevelRange leaves unwritten shows up
        // as a failure.
        int automatic = -5, lower = -5, upper = -5;
        AppStudyDoc().GetLevelRange(Row(c.code), &automatic, &lower, &upper);
        EXPECT_EQ(automatic, c.automatic);
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(AppModality().m_modalityTables.templateName[Row(c.code)], c.templateName);
    }
}

// The prefetch tables have their own loader and read the machine store, not the user's profile.
// Otherwise the check works as for the display keys, through the key's descriptor.
TEST_F(CSettingsModelTest, PrefetchRowsLoadWithinTheirBounds)
{
    struct Case {
        const char* code;
        const char* key;
        int stored;
        int expected;
    };
    // The fallbacks again depend on the row: a PrefetchCompression of 5 becomes 128 for Default,
    // while 9 becomes 3 for CT. A PrefetchDicomCompress of 3 sends CT to the default row with -1,
    // and Default itself may not hold -1, so its PrefetchImgQuality of -1 becomes 1.
    const Case cases[] = {
        { "Default", "PrefetchCompression", 128, 128 },
        { "Default", "PrefetchCompression", 5, 128 },
        { "Default", "PrefetchCompression", 1, 1 },
        { "CT", "PrefetchCompression", 128, 128 },
        { "CT", "PrefetchCompression", 9, 3 },
        { "CT", "PrefetchDicomCompress", 3, -1 },
        { "Default", "PrefetchImgQuality", -1, 1 },
        { "CT", "UseImageSettings", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.key + " " + std::to_string(c.stored));
        const std::string subKey = std::string("Special\\Modality\\") + c.code;
        AppProfile().WriteMachineInt(subKey.c_str(), c.key, c.stored);
        AppSettings().LoadPrefetchModalitySettings();
        const CModalityKey* key = FindKey(c.key);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ((AppModality().m_modalityTables.*key->table)[Row(c.code)], c.expected);
        // Removes the entry so that the next case is loaded with its own value as the only one
        // stored.
        AppProfile().DeleteMachineValue(subKey.c_str(), c.key);
    }
}

// Each case pairs a function that prepares the store with one that inspects the application after
// the load. Neither captures anything, since both work on the application's global objects.
TEST_F(CSettingsModelTest, StartupValuesTakeTheirBoundsAndOldValuesGo)
{
    struct Case {
        const char* name;
        std::function<void()> store;
        std::function<bool()> check;
    };
    const Case cases[] = {
        { "vertical split 8 / 3",
            [] {
                AppProfile().WriteMachineInt("Special", "SplitMonitors", 3);
                // Columns and rows share a budget of eight: three columns leave 8 / 3 = 2 rows, so
                // the stored 4 is cut to 2.
                AppProfile().WriteMachineInt("Special", "SplitMonitorsV", 4);
            },
            [] { return AppMonitors().m_splitColumns == 3 && AppMonitors().m_splitRows == 2; } },
        { "split columns clamped",
            [] { AppProfile().WriteMachineInt("Special", "SplitMonitors", 12); },
            [] { return AppMonitors().m_splitColumns == 8 && AppMonitors().m_splitRows == 1; } },
        { "printer memory at least 100",
            [] { AppProfile().WriteMachineInt("Special", "PrinterMemory", 50); },
            [] { return AppPlugins().m_printerMemory == 100; } },
        { "printer memory at most 2,000,000",
            [] { AppProfile().WriteMachineInt("Special", "PrinterMemory", 3000000); },
            [] { return AppPlugins().m_printerMemory == 2000000; } },
        { "multi-monitor limit at least 1",
            [] { AppProfile().WriteProfileInt("General", "MultiMonLimit", 0); },
            [] { return AppSettings().m_multiMonLimit == 1; } },
        { "old dome mode becomes the greyscale mask and goes",
            [] { AppProfile().WriteMachineInt("Special", "DebugDomeMode", 5); },
            [] {
                // The read uses -1 as its default, so getting -1 back proves that the old entry
                // was removed and not just ignored. Otherwise it would be converted again at each
                // start.
                return AppSettings().m_forcedGreyscaleMonitors == 5
                    && AppProfile().GetMachineInt("Special", "DebugDomeMode", -1) == -1;
            } },
        { "old colour dome mode forces all to colour and goes",
            [] { AppProfile().WriteMachineInt("Special", "ColorDomeMode", 1); },
            [] {
                // 255 has all eight low bits set, one per monitor, so the old on/off value of 1
                // turns into a mask that takes in all of them.
                return AppSettings().m_forcedColorMonitors == 255
                    && AppProfile().GetMachineInt("Special", "ColorDomeMode", -1) == -1;
            } },
        { "a stored mask wins over the old value",
            [] {
                // Both entries are present, and the result has to be 2, not 5: the old value is
                // converted only when no mask has been stored yet.
                AppProfile().WriteMachineInt("Special", "DebugDomeMode", 5);
                AppProfile().WriteMachineInt("Special", "ForcedGreyscaleMonitors", 2);
            },
            [] { return AppSettings().m_forcedGreyscaleMonitors == 2; } },
        { "negative Magic X limit: off with its size",
            [] { AppProfile().WriteProfileInt("General", "MagicXLimit1", -25); },
            [] { return !AppSettings().m_magicX1 && AppSettings().m_magicXLimit1 == 25; } },
        { "Magic X limit 0: off",
            [] { AppProfile().WriteProfileInt("General", "MagicXLimit2", 0); },
            [] { return !AppSettings().m_magicX2 && AppSettings().m_magicXLimit2 == 0; } },
        { "spine size that is no number",
            [] { AppProfile().WriteProfileString("General", "SpnSizeCH", "abc"); },
            [] {
                // Text that is no number reads as 0 and does not bring back the default. The
                // neighbouring size has nothing stored and shows the default of 10, so the bad
                // entry affects its own size only.
                return AppSettings().m_spine.sizes[0] == 0 && AppSettings().m_spine.sizes[1] == 10;
            } },
        { "spine size with decimals",
            [] { AppProfile().WriteProfileString("General", "SpnSizeTLV", "16.25"); },
            [] { return AppSettings().m_spine.sizes[11] == 16.25; } },
        { "frame background follows the workspace",
            [] {
                AppProfile().WriteProfileInt("General", "FrameBgrDef", 1);
                // A colour is stored as well, to show that the flag takes precedence over it. The
                // next case stores the same colour without the flag and gets it.
                AppProfile().WriteProfileInt("General", "FrameBgrCol", 0x123456);
            },
            [] {
                return AppSettings().m_colors[CAppSettings::kFrameBgrCol]
                    == AppSettings().m_workspaceColor
                    && AppSettings().m_frameBgrDefault;
            } },
        { "a stored frame background",
            [] { AppProfile().WriteProfileInt("General", "FrameBgrCol", 0x123456); },
            [] { return AppSettings().m_colors[CAppSettings::kFrameBgrCol] == 0x123456u; } },
        { "normal by default ignores case",
            [] {
                AppProfile().WriteProfileString("server\\gui.conf", "isNormalByDefault", "TRUE");
            },
            [] { return AppSettings().m_normalByDefault == TRUE; } },
        { "normal by default only for true",
            [] { AppProfile().WriteProfileString("server\\gui.conf", "isNormalByDefault", "yes"); },
            [] { return AppSettings().m_normalByDefault == FALSE; } },
        { "text history at least 10",
            [] { AppProfile().WriteProfileInt("General", "AnnTextHistory", 5); },
            [] { return AppSettings().m_annotationHistoryLength == 10; } },
        { "text history at most 99",
            [] { AppProfile().WriteProfileInt("General", "AnnTextHistory", 150); },
            [] { return AppSettings().m_annotationHistoryLength == 99; } },
        { "standby and prefetching start off",
            [] {
                // Both are set in memory, not in the store, so the check holds only if the load
                // itself switches them off.
                AppLife().m_standbyModeSetting = TRUE;
                AppLife().m_prefetchEnabled = TRUE;
            },
            [] { return !AppLife().m_standbyModeSetting && !AppLife().m_prefetchEnabled; } },
    };
    // The element has to be taken by reference: the pointer difference below is the case's index
    // in the array and names its folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a store of its own.
        const fs::path home = m_home / std::to_string(&c - cases);
        fs::create_directories(home);
        setenv("QUORBEX_HOME", home.c_str(), 1);
        // The fixture has already opened its store, so the roots are reset again after each change
        // of the variable. Without this the cases would share one store, and an entry left by one
        // would reach the next.
        CRegistryStore::ResetRoots();
        c.store();
        AppSettings().LoadStartupSettings();
        EXPECT_TRUE(c.check());
    }
}

// Nothing is written before the loads, so the values below are the built-in ones, including
// settings that land in the study document and modality objects.
TEST_F(CSettingsModelTest, AnEmptyProfileLoadsTheDefaultsIntoTheRecordAndTheApplication)
{
    AppSettings().LoadStartupSettings();
    AppSettings().LoadSettings();
    EXPECT_TRUE(AppSettings().m_toolTips);
    EXPECT_TRUE(AppStudyDoc().m_cemaxKludge);
    EXPECT_FALSE(AppStudyDoc().m_negLevel);
    EXPECT_EQ(AppSettings().m_colors[CAppSettings::kPanelBgrCol], 0x000000u);
    EXPECT_EQ(AppSettings().m_colors[CAppSettings::kSplitLineCol], 0x555555u);
    EXPECT_EQ(AppSettings().m_colors[CAppSettings::kGroup3Col], 0xAAAA00u);
    EXPECT_EQ(AppSettings().m_colors[CAppSettings::kReportBackCol], 0xC0C0C0u);
    EXPECT_EQ(AppSettings().m_hashmarkDist, 0);
    EXPECT_EQ(AppSettings().m_localizerAngle, 10);
    // The cosine of the default 10 degrees, kept beside the angle; the two must always be set
    // together.
    EXPECT_NEAR(AppSettings().m_localizerCosine, 0.98481, 1e-5);
    EXPECT_TRUE(AppSettings().m_magicX1);
    EXPECT_EQ(AppSettings().m_magicXLimit2, 100);
    EXPECT_EQ(AppSettings().m_spine.regions[3], "S");
    EXPECT_EQ(AppSettings().m_spine.sizes[9], 8.0);
    EXPECT_EQ(AppSettings().m_proposedReportStates, "RRDP");
    EXPECT_TRUE(AppSettings().m_normalByDefault);
    EXPECT_EQ(AppModality().m_zoomMode, 0);
    EXPECT_EQ(AppModality().m_stretchMode, 2);
}

// Checks that loading and saving reach a fixed point: after one pass has put the files into the
// form the save uses, a second pass must not change a byte. This is done for an empty profile and
// for one full of other values.
TEST_F(CSettingsModelTest, SaveWritesEveryValueAndBothProfilesRoundTripUnchanged)
{
    // A fresh profile: what the save writes, read and saved again, gives the same files.
    LoadAndSave();
    const auto fresh = Snapshot();
    LoadAndSave();
    EXPECT_EQ(Snapshot(), fresh);
    EXPECT_EQ(AppProfile().GetProfileString("General", "Version", ""), CAppSettings::kVersionText);
    // Sizes are written as text with six decimals, so the default 8 is stored as "8.000000".
    EXPECT_EQ(AppProfile().GetProfileString("General", "SpnSizeCCV", ""), "8.000000");
    EXPECT_EQ(AppProfile().GetProfileInt(Section("CT").c_str(), "OverrideWL", 0), 2);
    EXPECT_EQ(
        AppProfile().GetProfileString(Section("CR").c_str(), "TemplateName", ""), "-1 up stack");
    EXPECT_EQ(
        AppProfile().GetMachineInt("Special\\Modality\\Default", "PrefetchCompression", 0), 128);
    // Read but never written.
    EXPECT_EQ(AppProfile().GetProfileInt(Section("CT").c_str(), "Compression", -7), -7);

    // A full profile of values away from their defaults.
    AppProfile().WriteProfileString("General", "Version", "4.2 (Build 01.1)");
    AppProfile().WriteProfileInt("General", "NegLevel", 1);
    AppProfile().WriteProfileInt("General", "ToolTips", 0);
    AppProfile().WriteProfileInt("General", "ShowOrientCube", 1);
    // The sign carries the on/off state: -30 loads as "off, with size 30" and has to be put
    // together again as -30 on saving, or the limit would come back switched on.
    AppProfile().WriteProfileInt("General", "MagicXLimit1", -30);
    AppProfile().WriteProfileHex("General", "Group_1_Col", 0x102030);
    AppProfile().WriteProfileString("General", "ProposedReportStates", "PDRR");
    AppProfile().WriteProfileString("General", "TextAnnotations", "fracture\nnormal\n");
    AppProfile().WriteProfileString("General", "SpnStringL", "Lu");
    AppProfile().WriteProfileString("General", "SpnSizeLH", "42.5");
    AppProfile().WriteMachineInt("Special", "UseProxy", 0);
    AppProfile().WriteMachineInt("Special", "ForcedColorMonitors", 6);
    AppProfile().WriteProfileInt(Section("CT").c_str(), "ZoomFit", 0);
    AppProfile().WriteProfileInt(Section("MR").c_str(), "AutoSortGroups", 0);
    AppProfile().WriteProfileInt(Section("Default").c_str(), "ThumbSize", 96);
    AppProfile().WriteMachineInt("Special\\Modality\\US", "UseImageSettings", 0);
    LoadAndSave();
    // Taken after the first pass, not straight after the writes, because that pass may change the
    // form of a value without changing its meaning: "42.5" becomes "42.500000".
    const auto full = Snapshot();
    LoadAndSave();
    EXPECT_EQ(Snapshot(), full);
    EXPECT_EQ(AppProfile().GetProfileString("General", "Version", ""), "4.2 (Build 01.1)");
    EXPECT_EQ(AppProfile().GetProfileInt("General", "MagicXLimit1", 0), -30);
    EXPECT_EQ(AppProfile().GetProfileInt("General", "Group_1_Col", 0), 0x102030);
    EXPECT_EQ(
        AppProfile().GetProfileString("General", "TextAnnotations", ""), "fracture\nnormal\n");
    EXPECT_EQ(AppProfile().GetProfileString("General", "SpnSizeLH", ""), "42.500000");
    EXPECT_EQ(AppProfile().GetProfileString("General", "SpnStringL", ""), "Lu");
    EXPECT_EQ(AppProfile().GetMachineInt("Special", "UseProxy", 1), 0);
    EXPECT_EQ(AppProfile().GetMachineInt("Special", "ForcedColorMonitors", 0), 6);
    EXPECT_EQ(AppProfile().GetProfileInt(Section("CT").c_str(), "ZoomFit", -5), 0);
    EXPECT_EQ(AppProfile().GetProfileInt(Section("MR").c_str(), "AutoSortGroups", -5), 0);
    EXPECT_EQ(AppProfile().GetProfileInt(Section("Default").c_str(), "ThumbSize", 0), 96);
    EXPECT_EQ(AppProfile().GetMachineInt("Special\\Modality\\US", "UseImageSettings", 1), 0);
    // Guards the comparison itself: if the values written above had not reached the files, both
    // round trips could pass on the same defaults.
    EXPECT_NE(full, fresh);
}

// RegisterSoundEvents works in two directions: with TRUE it makes the event keys and gives them
// the profile's sound, with FALSE it copies the sound from the registry back into the profile.
TEST_F(CSettingsModelTest, SoundEventKeysAreMadeOnceAndTheirSoundIsSaved)
{
    const char* current = "AppEvents\\Schemes\\Apps\\.Default\\SpeechMikeClick\\.Current";
    // Reads the unnamed default value of a key. A missing key or value gives an empty string,
    // which makes the comparisons below fail with a readable message.
    auto readDefault = [](const char* path) {
        std::string text;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            // Zero filled, so a short string that was stored without its terminator still ends
            // inside the buffer.
            char buffer[128] = {};
            DWORD size = sizeof buffer;
            if (RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size)
                == ERROR_SUCCESS)
                text = buffer;
            RegCloseKey(key);
        }
        return text;
    };
    AppProfile().WriteProfileString("General", "SpeechMikeClick", "click.wav");
    AppSettings().RegisterSoundEvents(TRUE);
    EXPECT_EQ(readDefault(current), "click.wav");
    EXPECT_EQ(readDefault("AppEvents\\EventLabels\\SpeechMikeClick"), "SpeechMike Click");

    // The user's own choice stays at the next start and is what the save keeps.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, current, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const char chosen[] = "ding.wav";
    // The size of the array counts the terminating null, which a REG_SZ value is expected to
    // include.
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(chosen), sizeof chosen);
    RegCloseKey(key);
    // The profile still says "click.wav" at this point. The key already exists, so registering
    // again must leave "ding.wav" alone.
    AppSettings().RegisterSoundEvents(TRUE);
    EXPECT_EQ(readDefault(current), "ding.wav");
    AppSettings().RegisterSoundEvents(FALSE);
    EXPECT_EQ(AppProfile().GetProfileString("General", "SpeechMikeClick", ""), "ding.wav");

    // A value of another type gives the built-in sound.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, current, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // A number where a sound name belongs. The save then writes "start.wav", neither the number
    // nor the "ding.wav" that the profile held before.
    const DWORD number = 3;
    RegSetValueExA(key, "", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    AppSettings().RegisterSoundEvents(FALSE);
    EXPECT_EQ(AppProfile().GetProfileString("General", "SpeechMikeClick", ""), "start.wav");
}

// ApplySettings records the name of each step it runs, and the trace starts anew with each call.
// The test fixes that order, so a step that is moved or added has to be entered here too.
TEST_F(CSettingsModelTest, ApplyRunsItsStepsInOrder)
{
    CCustomizeSettings record;
    AppSettings().FillCustomizeRecord(record, CCustomizeSettings::kAllGroups);
    AppSettings().ApplySettings(record, CCustomizeSettings::kAllGroups,
        AppModality().m_modalityTables.multiMon[0], AppModality().m_modalityTables.multiMon[0]);
    EXPECT_EQ(AppSettings().m_applyTrace,
        (std::vector<std::string> { "layout", "images", "view", "cards", "colors", "standby",
            "advanced", "spine", "hashmarks", "split", "switches", "multimon", "spinestore",
            "invalidate" }));
    // A partial mask runs just the steps of its groups, in the same relative order. "spinestore"
    // comes along with the spine group, and "invalidate" closes this run as it closes the full
    // one.
    AppSettings().ApplySettings(
        record, CCustomizeSettings::kColors | CCustomizeSettings::kSpine, 1, 1);
    EXPECT_EQ(AppSettings().m_applyTrace,
        (std::vector<std::string> { "colors", "spine", "spinestore", "invalidate" }));
}

// Fills a record from the application, changes fields in several groups and checks that the apply
// carries each to the object that owns it: settings, study document, transfers, modality tables or
// the spine label dialog.
TEST_F(CSettingsModelTest, ApplyHandsTheRecordsValuesOn)
{
    CCustomizeSettings record;
    AppSettings().FillCustomizeRecord(record, CCustomizeSettings::kAllGroups);
    record.hashmarkDist = 7;
    // Sixty degrees, because its cosine is 0.5 and shows plainly that the derived value was
    // computed again.
    record.localizerAngle = 60;
    record.magicX1 = FALSE;
    record.negLevel = TRUE;
    record.toolTips = FALSE;
    record.packetSize = 4096;
    record.spine.regions[0] = "Cx";
    record.spine.sizes[2] = 33.5;
    record.cardOnTop[CCustomizeSettings::kCacheCard] = TRUE;
    record.colors[CAppSettings::kPanelBgrCol] = 0x010203;
    record.tables.autoSortGroups[0] = 0;
    record.tables.levelRangeAuto[Row("CT")] = 1;
    // The counter runs on across tests, so only its growth is checked.
    const int notices = AppLife().m_tileNotices;
    AppSettings().ApplySettings(record, CCustomizeSettings::kAllGroups, 1, 1);
    EXPECT_EQ(AppSettings().m_hashmarkDist, 7);
    EXPECT_EQ(AppSettings().m_localizerAngle, 60);
    EXPECT_NEAR(AppSettings().m_localizerCosine, 0.5, 1e-9);
    EXPECT_FALSE(AppSettings().m_magicX1);
    EXPECT_TRUE(AppStudyDoc().m_negLevel);
    EXPECT_FALSE(AppSettings().m_toolTips);
    EXPECT_EQ(AppTransfers().m_fixedPacketSize, 4096u);
    EXPECT_EQ(AppLife().m_tileNotices, notices + 1); // the tiles hear of the packet size
    EXPECT_EQ(AppSettings().m_spine.regions[0], "Cx");
    EXPECT_EQ(AppSettings().GetSpineLabelDialog()->m_sizes[2], 33.5);
    EXPECT_TRUE(AppSettings().m_cardOnTop[CCustomizeSettings::kCacheCard]);
    EXPECT_EQ(AppSettings().m_colors[CAppSettings::kPanelBgrCol], 0x010203u);
    // Row 0 is the selected one after the reset, so a change to its table entry must also reach
    // the value in force, not the table alone.
    EXPECT_FALSE(AppModality().m_autoSortGroups);
    EXPECT_EQ(AppModality().m_modalityTables.levelRangeAuto[Row("CT")], 1);
    // Nothing changed: the packet size is not passed on again.
    AppSettings().ApplySettings(record, CCustomizeSettings::kAdvanced, 1, 1);
    EXPECT_EQ(AppLife().m_tileNotices, notices + 1);

    // The fixture does not restore these values, so the test puts them back for those that follow.
    AppModality().SetNegLevel(FALSE);
    AppModality().SetToolTips(TRUE);
    AppSettings().SetPanelBackground(0);
    AppTransfers().m_fixedPacketSize = 0;
}

// A download sizes its next range on its worker while the settings are read again on this
// thread: each range has either the measured size or the new fixed one, never a torn value.
TEST_F(CSettingsModelTest, ADownloadSizesItsRangeWhileTheSettingsSetAFixedSize)
{
    // A stored size of 0 means that none is fixed, and ComputePacketSize then works the size out
    // from its arguments.
    AppProfile().WriteMachineInt("Special", "PacketSize", 0);
    AppSettings().LoadStartupSettings();
    const DWORD measured = AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 1);
    // If the measured size happened to be 4096, the checks below could not tell the two sources
    // apart.
    ASSERT_NE(measured, 4096u);
    // Stored before the worker starts, so the only thing the two threads share is the
    // application's value, which the load changes while the worker reads it.
    AppProfile().WriteMachineInt("Special", "PacketSize", 4096);
    // Given its full length beforehand, so the worker fills existing elements and the vector never
    // reallocates. This thread does not touch it until the join.
    std::vector<DWORD> sizes(2000);
    std::thread download([&] {
        for (DWORD& size : sizes)
            size = AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 1);
    });
    AppSettings().LoadStartupSettings();
    download.join();
    for (DWORD size : sizes)
        ASSERT_TRUE(size == measured || size == 4096u) << size;
    // Once the load has finished there is only one valid answer, the fixed size.
    EXPECT_EQ(AppTransfers().ComputePacketSize(1, 0x7fffffff, 1000, 1), 4096u);
    AppTransfers().m_fixedPacketSize = 0;
}

TEST_F(CSettingsModelTest, CancelledSheetKeepsNothingAndOkCommitsTheEdits)
{
    // Stands in for the user. Answers are queued before the sheet is run, because the sheet does
    // not return until it has been answered.
    CScriptedDialogs dialogs;
    const CModalitySettings before = AppModality().m_modalityTables;
    // Builds an answer that edits the sheet's record like a user and closes with the given result.
    // A dialog of another type is cancelled, so an unexpected one cannot pass as the sheet.
    auto edit = [](int result, BOOL imagesChanged) {
        return [result, imagesChanged](QDialog& dialog) {
            auto* sheet = dynamic_cast<CPropCustomize*>(&dialog);
            if (!sheet)
                return IDCANCEL;
            CCustomizeSettings* r = sheet->GetRecord();
            r->tables.gridMode[Row("CT")] = 4;
            r->tables.wlFilter[Row("MR")] = 60;
            r->tables.allHashMarks[0] = 2;
            r->tables.dicomCompress[Row("US")] = 1;
            r->hashmarkDist = 9;
            // This flag sits in the application and not in the record, so cancelling the sheet
            // does not undo it. The next part relies on that.
            AppSettings().m_studySettingsChanged = imagesChanged;
            return result;
        };
    };
    dialogs.AnswerDialog(edit(IDCANCEL, FALSE));
    AppSettings().RunCustomizeSheet(CCustomizeSettings::kAllGroups);
    // A reference to the live tables, unlike the copy in "before". The checks after OK read the
    // committed values through it.
    const CModalitySettings& now = AppModality().m_modalityTables;
    EXPECT_EQ(now.gridMode, before.gridMode);
    EXPECT_EQ(now.wlFilter, before.wlFilter);
    EXPECT_EQ(now.allHashMarks, before.allHashMarks);
    EXPECT_EQ(now.dicomCompress, before.dicomCompress);
    EXPECT_NE(AppSettings().m_hashmarkDist, 9);
    EXPECT_TRUE(dialogs.Boxes().empty());

    // A cancelled sheet still asks about the refresh when the Images page took a change.
    dialogs.AnswerDialog(edit(IDCANCEL, TRUE));
    // Answers the refresh question with No. The box appears after the sheet has closed, so this
    // answer is queued along with the sheet's own.
    dialogs.AnswerBox(IDNO);
    AppSettings().RunCustomizeSheet(CCustomizeSettings::kAllGroups);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Warning");
    EXPECT_EQ(dialogs.Boxes()[0].text,
        "The setting of the loaded study has been changed\nDo you want to refresh?");
    EXPECT_EQ(now.gridMode, before.gridMode);

    dialogs.AnswerDialog(edit(IDOK, FALSE));
    AppSettings().RunCustomizeSheet(CCustomizeSettings::kAllGroups);
    EXPECT_EQ(now.gridMode[Row("CT")], 4);
    EXPECT_EQ(now.wlFilter[Row("MR")], 60);
    EXPECT_EQ(now.allHashMarks[0], 2);
    EXPECT_EQ(now.dicomCompress[Row("US")], 1);
    EXPECT_EQ(AppSettings().m_hashmarkDist, 9);
    AppSettings().m_hashmarkDist = 0;
}

// The mask has more bits than the sheet has pages: the eleven bits of 0x7FF give nine pages, and
// the three bits of 0x0C8 give the Images page alone. The space before "Spine" is part of the
// page's name.
TEST_F(CSettingsModelTest, SheetShowsThePagesOfItsMask)
{
    EXPECT_EQ(CPropCustomize::PageNames(0x7FF),
        (std::vector<std::string> { "Settings", "View", "Layout", "Images", "Dicom fields",
            "Hash marks", "Colors", "Advanced", " Spine" }));
    EXPECT_EQ(CPropCustomize::PageNames(0x0C8), (std::vector<std::string> { "Images" }));
}

TEST_F(CSettingsModelTest, GroupColoursGoRoundInTurnsPastUncolouredSeries)
{
    CDicomDoc document;
    // Handed over to the document by AddStudy, so the test does not delete it.
    auto* study = new CDcvStudy;
    std::vector<CDcvGroup*> groups;
    for (int i = 0; i < 6; ++i) {
        CImageRecord record;
        // A series UID of its own makes each record open a new group; the assertion on six groups
        // below depends on it.
        record.seriesInstanceUid = "1.2.3." + std::to_string(i);
        record.seriesNumber = i + 1;
        groups.push_back(study->FindOrAddGroup(&record));
    }
    ASSERT_EQ(study->GetGroupCount(), 6);
    document.AddStudy(study);
    AppDocument().m_pStudyDoc = &document;
    groups[2]->SetExcludedFromColors(TRUE);
    AppStudyDoc().ApplyGroupColors();
    const DWORD* c = &AppSettings().m_colors[CAppSettings::kGroup0Col];
    // Four colours go round. Group 2 is excluded: it gets 0 and uses up no turn, so group 3 takes
    // c[2] and group 4 takes c[3]. Group 5 starts again at c[0].
    const DWORD expected[6] = { c[0], c[1], 0, c[2], c[3], c[0] };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(groups[i]->GetColor(), expected[i]) << i;
    EXPECT_EQ(groups[0]->GetTextColor(), ContrastTextColor(c[0]));

    // A series that keeps the turn gives the next one the same colour.
    groups[0]->SetKeepColorTurn(TRUE);
    AppStudyDoc().ApplyGroupColors();
    EXPECT_EQ(groups[1]->GetColor(), c[0]);
    // The document deletes its studies only while it is the application's.
    document.OnCloseDocument();
    // Cleared after the close, which needs the pointer, and before the document leaves scope.
    AppDocument().m_pStudyDoc = nullptr;
}

// The strongest component is raised to 0xFF and the others by the same factor, rounded down. For
// 0x804020 that is 255 / 128: 0x40 gives 127, or 0x7F, and 0x20 gives 63, or 0x3F. Black has
// nothing to scale and becomes mid grey.
TEST(ContrastTextColorTest, BrightensTheStrongestComponent)
{
    struct Case {
        DWORD colour, expected;
    };
    const Case cases[] = { { 0x000000, 0x808080 }, { 0x000080, 0x0000FF }, { 0x0000AA, 0x0000FF },
        { 0x004080, 0x007FFF }, { 0x00AA00, 0x00FF00 }, { 0xAAAA00, 0xFFFF00 },
        { 0x804020, 0xFF7F3F } };
    for (const Case& c : cases)
        EXPECT_EQ(ContrastTextColor(c.colour), c.expected) << std::hex << c.colour;
}

// A setter compares with the value in force, which for an entry of -1 is that of the default row,
// and writes to the selected modality's row only on a difference. So a row goes on following
// Default until the user really departs from it.
TEST_F(CSettingsModelTest, ChangedValuesWriteBackOnlyWhenTheyDifferFromTheEntryInForce)
{
    CModalitySettings& t = AppModality().m_modalityTables;
    const int ct = Row("CT");
    t.autoSortGroups[0] = 1;
    t.autoSortGroups[ct] = -1;
    AppModality().SelectModalitySettings("CT");
    EXPECT_EQ(AppModality().m_currentModality, ct);
    // CT holds -1 and Default holds 1, so TRUE is already in force and the -1 must survive.
    // Storing 1 here would cut CT off from later changes to the default row.
    AppModality().SetAutoSortGroups(TRUE);
    EXPECT_EQ(t.autoSortGroups[ct], -1);
    // FALSE differs from the inherited value and goes into the CT row. The default row stays at 1,
    // or every modality that follows it would change too.
    AppModality().SetAutoSortGroups(FALSE);
    EXPECT_EQ(t.autoSortGroups[ct], 0);
    EXPECT_EQ(t.autoSortGroups[0], 1);

    // A mode out of range is taken as 0.
    AppModality().SetLocalizerLinesMode(5);
    EXPECT_EQ(AppStudyDoc().m_allLocalizerLines, 0);
    AppModality().SetHashMarksMode(2);
    EXPECT_EQ(t.allHashMarks[ct], 2);

    // Zoom: the mode is kept as its stored code.
    AppModality().SetZoomMode(1);
    EXPECT_EQ(t.zoomFit[ct], ZoomModeToStoredCode(1));

    // A code that is not in the table takes the default row's values.
    t.zoomFit[0] = ZoomModeToStoredCode(3);
    AppModality().SelectModalitySettings("DX");
    EXPECT_EQ(AppModality().m_currentModality, 0);
    EXPECT_EQ(AppModality().m_zoomMode, 3);
    // CT was set to 0 above. TRUE here shows that the values come from row 0 and that nothing of
    // the modality selected before is left.
    EXPECT_EQ(AppModality().m_autoSortGroups, TRUE);
    AppModality().SelectModalitySettings("");
}

TEST_F(CSettingsModelTest, AnnotationTextHistoryKeepsTheMostRecentFirstWithoutDuplicates)
{
    // The history is stored as one string, each text ended by a newline, the most recent first.
    AppProfile().WriteProfileString("General", "TextAnnotations", "one\ntwo\nthree\n");
    AppProfile().WriteProfileInt("General", "AnnTextHistory", 10);
    AppSettings().LoadAnnotationTextHistory();
    EXPECT_EQ(
        AppSettings().m_annotationTexts, (std::vector<std::string> { "one", "two", "three" }));
    // A text that is already in the list moves to the front and is not entered twice; the empty
    // text on the next line is ignored.
    AppSettings().AddAnnotationTextHistory("three");
    AppSettings().AddAnnotationTextHistory("");
    EXPECT_EQ(
        AppSettings().m_annotationTexts, (std::vector<std::string> { "three", "one", "two" }));
    // Twelve new texts against a limit of ten: t11 down to t2 remain, while t0, t1 and the three
    // loaded texts drop off the end.
    for (int i = 0; i < 12; ++i)
        AppSettings().AddAnnotationTextHistory("t" + std::to_string(i));
    ASSERT_EQ(AppSettings().m_annotationTexts.size(), 10u);
    EXPECT_EQ(AppSettings().m_annotationTexts.front(), "t11");
    EXPECT_EQ(AppSettings().m_annotationTexts.back(), "t2");
    // The shorter limit cuts the list at once to t11, t10 and t9, so removing t10 leaves two
    // texts, and t8 does not come back to fill the gap.
    AppSettings().SetAnnotationHistoryLength(3);
    AppSettings().RemoveAnnotationText("t10");
    EXPECT_EQ(AppSettings().m_annotationTexts, (std::vector<std::string> { "t11", "t9" }));
    AppSettings().SaveAnnotationTextHistory();
    EXPECT_EQ(AppProfile().GetProfileString("General", "TextAnnotations", ""), "t11\nt9\n");
    EXPECT_EQ(AppProfile().GetProfileInt("General", "AnnTextHistory", 0), 3);
    AppSettings().m_annotationTexts.clear();
    AppSettings().m_annotationHistoryLength = 20;
}

TEST_F(CSettingsModelTest, TransferCompressionFollowsTheModalityOnlyWithAProfileStore)
{
    CModalitySettings& t = AppModality().m_modalityTables;
    // The image table says 1 throughout and the prefetch table 0, each the opposite of its
    // fallback below. The result therefore shows which of the two was used.
    t.dicomCompress.fill(1);
    t.prefetchDicomCompress.fill(0);
    t.useImageSettings.fill(FALSE);
    AppSettings().m_imageCompressionFallback = FALSE;
    AppSettings().m_prefetchCompressionFallback = TRUE;
    // A precondition: the expectations hold only without a profile store, when the image table is
    // not consulted.
    ASSERT_FALSE(AppProfile().IsProfileStoreInUse());
    EXPECT_FALSE(
        AppTransfers().GetTransferCompression(FALSE)); // the image fallback, whatever the table
    EXPECT_FALSE(AppTransfers().GetTransferCompression(TRUE)); // the prefetch table's own entry
    t.prefetchDicomCompress[0] = 2;
    // The lookup takes two steps: the CT entry of -1 leads to the default row, whose 2 hands the
    // decision to the fallback, which is TRUE.
    t.prefetchDicomCompress[Row("CT")] = -1;
    AppModality().m_currentModality = Row("CT");
    EXPECT_TRUE(
        AppTransfers().GetTransferCompression(TRUE)); // through the default row to the fallback
    AppSettings().m_prefetchCompressionFallback = FALSE;
}

TEST_F(CSettingsModelTest, AllCursorsButtonImagesAndIconsLoad)
{
    // The first two cursors are system shapes. All later ones have to be bitmaps, so an image that
    // fails to load is reported with its index.
    AppResources().LoadCursors();
    ASSERT_EQ(AppResources().m_cursors.size(), 49u);
    EXPECT_EQ(AppResources().m_cursors[0].shape(), Qt::BusyCursor);
    EXPECT_EQ(AppResources().m_cursors[1].shape(), Qt::ArrowCursor);
    for (std::size_t i = 2; i < AppResources().m_cursors.size(); ++i)
        EXPECT_EQ(AppResources().m_cursors[i].shape(), Qt::BitmapCursor) << i;
    AppResources().LoadButtonImages();
    ASSERT_EQ(AppResources().m_buttonImages.size(), 99u);
    // Counts the images of double width, 36 pixels: the comparison adds 1 for each. Exactly four
    // of the 99 are expected, so a new wide image means changing this number.
    int wide = 0;
    for (const auto& image : AppResources().m_buttonImages) {
        // Asserted before the image is used, since a missing one would otherwise crash the test at
        // the next line.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetHeight(), 18);
        wide += image->GetWidth() == 36;
    }
    EXPECT_EQ(wide, 4);
    ASSERT_NE(AppResources().m_pButtonImageList.get(), nullptr);
    EXPECT_GT(AppResources().m_pButtonImageList->GetCount(), 0);
    EXPECT_EQ(AppResources().m_icons.size(), 32u);
    // Freeing empties both the single images and the combined list, so code that runs later must
    // expect a null list.
    AppResources().FreeButtonImages();
    EXPECT_TRUE(AppResources().m_buttonImages.empty());
    EXPECT_EQ(AppResources().m_pButtonImageList.get(), nullptr);
}

} // namespace

namespace
{

// Both functions report failure through their return value alone. The scripted dialogs are in
// place before the calls so that any message box would be recorded and caught by the last check.
TEST(HelpFilesTest, AMissingHelpFileOpensNothingAndShowsNoMessage)
{
    CScriptedDialogs dialogs;
    EXPECT_FALSE(ShowNewsHelp(nullptr));
    EXPECT_FALSE(ShowEditionHelp(nullptr));
    EXPECT_TRUE(dialogs.Boxes().empty());
}

} // namespace
