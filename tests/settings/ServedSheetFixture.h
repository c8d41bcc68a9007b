// A CT study of two slices served by the stand-in server and open in the main frames, for the
// pages tried as a user meets them: the sheet runs through its menu command over the open study.
// What the sheet may change in the application is put back afterwards.
#pragma once

#include "CustomizeSheetDriver.h"

#include "support/ServedStudyScreen.h"

#include "app/CustomizeSettings.h"
#include "app/LayoutLearner.h"
#include "app/MonitorInfo.h"
#include "bench/CtSlice.h"
#include "viewer/LayoutRules.h"
#include "viewer/MagnifierWindow.h"

#include <filesystem>
#include <string>

class CServedSheetTest : public CServedStudyScreenTest
{
protected:
    static constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.70.1";

    void SetUp() override
    {
        m_tables = g_app.m_modalityTables;
        m_spine = g_app.m_spine;
        m_learning = IsLayoutLearningEnabled();
        m_switches = { g_app.m_toolTips, g_app.m_slowScroll, g_app.m_speechMikeClick,
            g_app.m_speechMikeTick, g_app.m_standbyModeSetting };
        m_layoutNames = g_app.m_layoutNames;
        // The built-in saved layouts, as a first start installs them.
        g_app.LoadSavedLayoutNames();
        if (g_app.m_layoutNames.empty())
            g_app.InstallDefaultLayouts();
        m_greyscale = g_app.m_forcedGreyscaleMonitors;
        m_color = g_app.m_forcedColorMonitors;
        m_images = Folders::JoinPath(Folders::TempFolder(), "sheet-ct-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_images);
        for (int instance = 1; instance <= 2; ++instance) {
            DcmFileFormat file;
            FillCtSlice(file.getDataset(), kStudy, instance, true);
            const std::string path = m_images + "/ct" + std::to_string(instance) + ".dcm";
            ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        }
    }

    void Open() { ASSERT_NO_FATAL_FAILURE(OpenServedFolder("sheet", m_images, kStudy)); }

    void TearDown() override
    {
        if (g_app.m_pMagnifier)
            g_app.m_pMagnifier->SetZoom(2.0);
        if (g_app.m_singleMonitor && (g_app.m_splitColumns != 1 || g_app.m_splitRows != 1))
            g_app.SetMonitorSplit(1, 1);
        CServedStudyScreenTest::TearDown();
        g_app.m_splitColumns = 1;
        g_app.m_splitRows = 1;
        g_app.m_debugMonitors = 0;
        g_app.m_forcedGreyscaleMonitors = m_greyscale;
        g_app.m_forcedColorMonitors = m_color;
        g_app.m_modalityTables = m_tables;
        g_app.m_spine = m_spine;
        g_app.m_layoutNames = m_layoutNames;
        SetLayoutLearningEnabled(m_learning);
        g_app.m_toolTips = m_switches[0];
        g_app.m_slowScroll = m_switches[1];
        g_app.m_speechMikeClick = m_switches[2];
        g_app.m_speechMikeTick = m_switches[3];
        g_app.SetStandbyModeSetting(m_switches[4]);
        g_app.m_currentModality = 0;
        std::error_code ignored;
        std::filesystem::remove_all(m_images, ignored);
    }

    CModalitySettings m_tables;
    CSpineLabelSettings m_spine;
    std::vector<std::string> m_layoutNames;
    BOOL m_learning = TRUE;
    std::array<BOOL, 5> m_switches {};
    DWORD m_greyscale = 0;
    DWORD m_color = 0;
    std::string m_images;
    CScriptedDialogs m_dialogs;
};
