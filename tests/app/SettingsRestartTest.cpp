// Settings changed through the Customize sheet in one run of the program are written at exit
// and in force after the next start with the same settings folder.
#include "support/TestFolder.h"

#include "app/CustomizeSettings.h"
#include "app/QBApp.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "platform/Registry.h"
#include "settings/PropCustomize.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

class CSettingsRestartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_app.ExitInstance();
        g_app.CreateLocks();
        CPrivateMessages::Open();
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        m_root = MakeTestFolder("qbrestart");
        fs::create_directories(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        setenv("QUORBEX_HOME", (m_root / "home").c_str(), 1);
        fs::create_directories(m_root / "home");
        CRegistryStore::ResetRoots();
        g_app.m_cacheFolder = (m_root / "cache").string();
        g_app.m_testScreens.clear();
    }
    void TearDown() override
    {
        g_app.ExitInstance();
        g_app.CreateLocks();
        CPrivateMessages::Open();
        g_app.m_modalityTables = CModalitySettings();
        g_app.CopyTransferTables();
        g_app.m_hashmarkDist = 0;
        g_app.m_toolTips = TRUE;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    static void Pump()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    std::string m_savedHome;
    fs::path m_root;
    CScriptedDialogs m_dialogs;
};

TEST_F(CSettingsRestartTest, SheetChangesAreSavedAtExitAndInForceAfterARestart)
{
    ASSERT_TRUE(g_app.StartUp({}));
    Pump();
    const int ct = CQBApp::ModalityIndex("CT");
    m_dialogs.AnswerDialog([ct](QDialog& dialog) {
        auto* sheet = dynamic_cast<CPropCustomize*>(&dialog);
        if (!sheet)
            return IDCANCEL;
        CCustomizeSettings* r = sheet->GetRecord();
        r->hashmarkDist = 12;
        r->toolTips = FALSE;
        r->colors[CQBApp::kAnnotPenCol] = 0x123456;
        r->tables.zoomFit[ct] = 0;
        r->tables.thumbSize[ct] = 100;
        r->spine.regions[1] = "Th";
        return IDOK;
    });
    g_app.RunCustomizeSheet(CCustomizeSettings::kAllGroups);
    ASSERT_EQ(g_app.m_hashmarkDist, 12);
    g_app.ExitInstance();
    EXPECT_EQ(g_app.GetProfileInt("General", "HashmarkDist", 0), 12);

    // The program starts again with the same settings folder and nothing kept in memory.
    g_app.m_modalityTables = CModalitySettings();
    g_app.m_hashmarkDist = 0;
    g_app.m_toolTips = TRUE;
    g_app.m_colors[CQBApp::kAnnotPenCol] = 0;
    g_app.m_spine.regions[1] = "T";
    g_app.CreateLocks();
    CPrivateMessages::Open();
    ASSERT_TRUE(g_app.StartUp({}));
    Pump();
    EXPECT_EQ(g_app.m_hashmarkDist, 12);
    EXPECT_FALSE(g_app.m_toolTips);
    EXPECT_EQ(g_app.m_colors[CQBApp::kAnnotPenCol], 0x123456u);
    EXPECT_EQ(g_app.m_modalityTables.zoomFit[ct], 0);
    EXPECT_EQ(g_app.m_modalityTables.thumbSize[ct], 100);
    EXPECT_EQ(g_app.m_spine.regions[1], "Th");
    // Selecting CT puts its own values in force.
    g_app.SelectModalitySettings("CT");
    EXPECT_EQ(g_app.m_zoomMode, 1);
    EXPECT_EQ(g_app.m_thumbSize, 96); // the nearest size the study panels offer
    g_app.SelectModalitySettings("");
    EXPECT_EQ(g_app.m_zoomMode, 0);
}

} // namespace
