// The older label records and the oldest field lists are read by the application's field lists
// and converted once into overlay tag layouts.
#include "app/AppProfile.h"
#include "base/ProfileText.h"
#include "platform/Registry.h"
#include "support/TestFolder.h"
#include "viewer/TagLabel.h"
#include "viewer/TagLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Layouts are compared in their serialized form, so one string covers every field that is written
// out.
std::string Text(const CTagLayout& layout)
{
    std::string text;
    layout.Serialize(text);
    return text;
}

// The built-in default of the default row's first place.
const char* const kFirstDefault = "0 80 1 16 16 3 1 16 32 ";

// Gives each test a home folder and profile text of its own, so that imports neither read nor
// change the user's settings.
class CTagProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Copied into a string at once, because the pointer from getenv may stop being valid when
        // setenv changes the variable.
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        m_home = MakeTestFolder("qbtags").string();
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        CRegistryStore::ResetRoots();
        m_saved = AppProfile().m_pProfileText;
        AppProfile().m_pProfileText = new CProfileText;
        AppProfile().m_pProfileText->SetText("[General]\r\nToolTips=1\r\n");
    }
    void TearDown() override
    {
        // Only the test's own text is released; the application's earlier one was just set aside
        // and goes back in.
        AppProfile().m_pProfileText->Release();
        AppProfile().m_pProfileText = m_saved;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        std::filesystem::remove_all(m_home);
    }
    // A fresh profile with these values.
    void UseProfile(const std::vector<std::vector<std::string>>& values)
    {
        // SetText replaces the whole text, so nothing from an earlier call remains. Each inner
        // list holds section, entry and value, in that order.
        AppProfile().m_pProfileText->SetText("[General]\r\nToolTips=1\r\n");
        for (const auto& v : values)
            AppProfile().m_pProfileText->WriteString(v[0].c_str(), v[1].c_str(), v[2].c_str());
    }
    std::string Value(const std::string& section, const char* entry) const
    {
        return AppProfile().m_pProfileText->GetString(section.c_str(), entry, "<none>");
    }

    CProfileText* m_saved = nullptr;
    std::string m_home;
    std::string m_savedHome;
};

TEST_F(CTagProfileTest, OlderLabelsConvertOnceIntoLayouts)
{
    UseProfile({ { "TagSavedLabel", "CT\\Top-Left", "100C0x0010 0x0020 B4 ESide" },
        { "TagSavedLabel", "MR\\Bottom-Right", " 81" },
        { "TagSavedLabel", "Default\\Print Caption", " 80C0x0008 0x0060 " },
        { "TagSaved", "0 0", " 80" } });
    CTagLayoutTable table;
    table.LoadAll();
    // Row 7 is CT and place 0 is Top-Left. The hexadecimal 0x0010 0x0020 come out as decimal 16
    // 32, and the text after the E closes the record.
    EXPECT_EQ(Text(table.At(7, 0)), "0 100 1 16 32 3 2 4 Side");
    EXPECT_EQ(Text(table.At(20, 3)), "1 ");
    // Rows the older lists do not have keep their defaults.
    EXPECT_EQ(Text(table.At(11, 0)), "1 ");
    EXPECT_EQ(Text(table.At(0, 0)), kFirstDefault);

    // Loading also writes the layouts back in the new form, for rows without an older record too.
    EXPECT_EQ(Value("TagSavedLabel2\\CT\\Top-Left", "Value"), "0 100 1 16 32 3 2 4 Side");
    EXPECT_EQ(Value("TagSavedLabel2\\Default\\Top-Left", "Value"), kFirstDefault);
    EXPECT_EQ(Value("TagSavedLabel2\\DR\\Top-Left", "Value"), "1 ");
    // Dropping the older sections is part of converting only once.
    EXPECT_FALSE(AppProfile().ProfileSectionExists("TagSavedLabel"));
    EXPECT_FALSE(AppProfile().ProfileSectionExists("TagSaved"));

    // Next time the layouts are read as they are.
    AppProfile().m_pProfileText->WriteString("TagSavedLabel", "CT\\Top-Left", "120C0x0008 0x0060 ");
    // A second table has to take its layouts from the profile. Had the older record won, the tag
    // would read 8 96 instead of 16 32.
    CTagLayoutTable again;
    again.LoadAll();
    EXPECT_EQ(Text(again.At(7, 0)), "0 100 1 16 32 3 2 4 Side");
}

TEST_F(CTagProfileTest, TheOldestFormIsImportedWhenNothingNewerIsStored)
{
    const char* ct = "Modality\\CT\\DicomFiles";
    UseProfile({ { ct, "Location1Count", "3" }, { ct, "Location1Field0", "PatientName" },
        { ct, "Location1Field1", "" }, { ct, "Location1Field2", "(0x0009, 0x0010)" },
        { ct, "Location4Count", "1" }, { ct, "Location4Field0", "Modality" } });
    CTagLayoutTable table;
    table.LoadAll();
    // Location1 lands at place 1. Of its three fields the empty one is skipped, PatientName
    // becomes 16 16 and the written-out pair 0x0009, 0x0010 becomes 9 16.
    EXPECT_EQ(Text(table.At(7, 1)), "0 80 1 16 16 1 9 16 ");
    // "Info Panel" has no stored place.
    EXPECT_EQ(Text(table.At(7, 4)), "1 ");
}

} // namespace
