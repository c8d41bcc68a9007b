// A settings folder of the test's own, loaded as a fresh start loads it; the application's
// settings that the sheet may change are put back afterwards.
#pragma once

#include "support/TestFolder.h"

#include "app/AppModality.h"
#include "app/AppSettings.h"
#include "app/AppTransfers.h"
#include "app/CustomizeSettings.h"
#include "app/ModalitySettings.h"
#include "app/OverlayFontSize.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// Gives a test a settings folder of its own and keeps the application-wide settings from leaking
// between tests. SetUp points QUORBEX_HOME at a new folder, saves the tables, colours, packet size
// and history length, and loads the startup settings; TearDown writes the saved values back,
// restores the variable and deletes the folder. Derived fixtures call this SetUp first and this
// TearDown last, because they use m_home in between.
class CCustomizeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
        m_savedHome = home ? home : "";
        m_home = MakeTestFolder("qbcustomize");
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        // Has to follow the change of the variable, so that the store does not go on with roots
        // from the former folder.
        CRegistryStore::ResetRoots();
        m_tables = AppModality().m_modalityTables;
        for (int i = 0; i < CAppSettings::kColorCount; ++i)
            m_colors[i] = AppSettings().m_colors[i];
        m_packetSize = AppTransfers().m_fixedPacketSize;
        m_history = AppSettings().m_annotationHistoryLength;
        AppModality().m_currentModality = 0;
        // Comes last: loading overwrites the settings that were saved just above.
        AppSettings().LoadStartupSettings();
    }
    void TearDown() override
    {
        AppModality().m_modalityTables = m_tables;
        // Needs the restored tables, so it follows the assignment.
        AppModality().CopyTransferTables();
        for (int i = 0; i < CAppSettings::kColorCount; ++i)
            AppSettings().m_colors[i] = m_colors[i];
        AppTransfers().m_fixedPacketSize = m_packetSize;
        AppSettings().m_annotationHistoryLength = m_history;
        AppModality().m_currentModality = 0;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        // With an error code the removal does not throw, so a file that cannot be deleted does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    // The settings folder's files, by name: what the profile and the machine keys hold.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home)) {
            if (!entry.is_regular_file())
                continue;
            // Read as binary, so that two snapshots compare byte for byte.
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files[entry.path().string()] = text.str();
        }
        return files;
    }

    std::string m_savedHome;
    std::filesystem::path m_home;
    CModalitySettings m_tables;
    DWORD m_colors[CAppSettings::kColorCount] = {};
    DWORD m_packetSize = 0;
    int m_history = 20;
};
