// Settings changed through the Customize sheet in one run of the program are written at exit
// and in force after the next start with the same settings folder.
#include "support/TestFolder.h"

#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/CustomizeSettings.h"
#include "app/ModalitySettings.h"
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

// Plays two runs of the program inside one process against a scratch folder. The fixture points
// QUORBEX_HOME and XDG_RUNTIME_DIR there, and the test starts up, edits the sheet's record through
// a scripted answer, exits, overwrites the values in memory and starts up again. The App objects
// outlive a run, so each ExitInstance is followed by CreateLocks and CPrivateMessages::Open before
// anything starts again.
class CSettingsRestartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLife().ExitInstance();
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        const char* home = std::getenv("QUORBEX_HOME");
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        m_savedHome = home ? home : "";
        m_root = MakeTestFolder("qbrestart");
        fs::create_directories(m_root / "run");
        // The XDG base directory specification wants a runtime folder that only its owner can use,
        // mode 0700; create_directories alone leaves the mode to the umask.
        fs::permissions(m_root / "run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        setenv("QUORBEX_HOME", (m_root / "home").c_str(), 1);
        fs::create_directories(m_root / "home");
        // Has to follow the change of QUORBEX_HOME, here and in TearDown, so that roots of the
        // former home are not carried over.
        CRegistryStore::ResetRoots();
        AppLife().m_cacheFolder = (m_root / "cache").string();
        AppMainFrames().m_testScreens.clear();
    }
    void TearDown() override
    {
        AppLife().ExitInstance();
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        AppModality().m_modalityTables = CModalitySettings();
        AppModality().CopyTransferTables();
        AppSettings().m_hashmarkDist = 0;
        AppSettings().m_toolTips = TRUE;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        // With an error code remove_all reports a failure instead of throwing, so a leftover
        // folder does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    static void Pump()
    {
        // Handling one event can post another, hence several passes; the fixed count keeps a
        // repeating event from holding the test.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    std::string m_savedHome;
    fs::path m_root;
    CScriptedDialogs m_dialogs;
};

TEST_F(CSettingsRestartTest, SheetChangesAreSavedAtExitAndInForceAfterARestart)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    const int ct = CAppModality::ModalityIndex("CT");
    m_dialogs.AnswerDialog([ct](QDialog& dialog) {
        auto* sheet = dynamic_cast<CPropCustomize*>(&dialog);
        // Any other dialog is cancelled with no record touched, and the check for 12 after the
        // sheet then stops the test.
        if (!sheet)
            return IDCANCEL;
        CCustomizeSettings* r = sheet->GetRecord();
        r->hashmarkDist = 12;
        r->toolTips = FALSE;
        r->colors[CAppSettings::kAnnotPenCol] = 0x123456;
        r->tables.zoomFit[ct] = 0;
        r->tables.thumbSize[ct] = 100;
        r->spine.regions[1] = "Th";
        return IDOK;
    });
    AppSettings().RunCustomizeSheet(CCustomizeSettings::kAllGroups);
    ASSERT_EQ(AppSettings().m_hashmarkDist, 12);
    AppLife().ExitInstance();
    EXPECT_EQ(AppProfile().GetProfileInt("General", "HashmarkDist", 0), 12);

    // The program starts again with the same settings folder and nothing kept in memory.
    AppModality().m_modalityTables = CModalitySettings();
    // Each value is set to something other than what is expected below, for example "T" against
    // "Th", so only the stored settings can make the checks pass.
    AppSettings().m_hashmarkDist = 0;
    AppSettings().m_toolTips = TRUE;
    AppSettings().m_colors[CAppSettings::kAnnotPenCol] = 0;
    AppSettings().m_spine.regions[1] = "T";
    AppLocks().CreateLocks();
    CPrivateMessages::Open();
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    EXPECT_EQ(AppSettings().m_hashmarkDist, 12);
    EXPECT_FALSE(AppSettings().m_toolTips);
    EXPECT_EQ(AppSettings().m_colors[CAppSettings::kAnnotPenCol], 0x123456u);
    EXPECT_EQ(AppModality().m_modalityTables.zoomFit[ct], 0);
    EXPECT_EQ(AppModality().m_modalityTables.thumbSize[ct], 100);
    EXPECT_EQ(AppSettings().m_spine.regions[1], "Th");
    // Selecting CT puts its own values in force.
    AppModality().SelectModalitySettings("CT");
    // The table holds 0 for CT and the mode in force is 1, the same pairing of code and mode that
    // ZoomModeCodesTest checks.
    EXPECT_EQ(AppModality().m_zoomMode, 1);
    EXPECT_EQ(AppModality().m_thumbSize, 96); // the nearest size the study panels offer
    AppModality().SelectModalitySettings("");
    EXPECT_EQ(AppModality().m_zoomMode, 0);
}

} // namespace
