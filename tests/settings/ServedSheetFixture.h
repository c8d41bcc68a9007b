// A CT study of two slices served by the stand-in server and open in the main frames, for the
// pages tried as a user meets them: the sheet runs through its menu command over the open study.
// What the sheet may change in the application is put back afterwards.
#pragma once

#include "CustomizeSheetDriver.h"

#include "support/ServedStudyScreen.h"

#include "app/AppCards.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppModality.h"
#include "app/AppMonitors.h"
#include "app/AppSettings.h"
#include "app/CustomizeSettings.h"
#include "app/LayoutLearner.h"
#include "app/MonitorInfo.h"
#include "bench/CtSlice.h"
#include "viewer/LayoutRules.h"
#include "viewer/MagnifierWindow.h"

#include <filesystem>
#include <string>

// SetUp copies the application state that a sheet may change and writes the slices, but does not
// open the study. A test calls Open itself, so it can change the monitors first, and TearDown puts
// the copies back.
class CServedSheetTest : public CServedStudyScreenTest
{
protected:
    // The same UID goes into the slices and to OpenServedFolder, so the two must stay equal.
    static constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.70.1";

    void SetUp() override
    {
        m_tables = AppModality().m_modalityTables;
        m_spine = AppSettings().m_spine;
        m_learning = IsLayoutLearningEnabled();
        // TearDown puts these back by index, so the order here and there must match.
        m_switches = { AppSettings().m_toolTips, AppSettings().m_slowScroll,
            AppSettings().m_speechMikeClick, AppSettings().m_speechMikeTick,
            AppLife().m_standbyModeSetting };
        // Copied before the load below, so TearDown restores the list as it stood before this
        // test.
        m_layoutNames = AppLayouts().m_layoutNames;
        // The built-in saved layouts, as a first start installs them.
        AppLayouts().LoadSavedLayoutNames();
        if (AppLayouts().m_layoutNames.empty())
            AppLayouts().InstallDefaultLayouts();
        m_greyscale = AppSettings().m_forcedGreyscaleMonitors;
        m_color = AppSettings().m_forcedColorMonitors;
        // The process id keeps test programs that run side by side out of each other's folder.
        m_images = Folders::JoinPath(Folders::TempFolder(), "sheet-ct-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_images);
        for (int instance = 1; instance <= 2; ++instance) {
            DcmFileFormat file;
            FillCtSlice(file.getDataset(), kStudy, instance, true);
            const std::string path = m_images + "/ct" + std::to_string(instance) + ".dcm";
            // A failed assertion leaves SetUp alone, so a derived SetUp has to check for it before
            // going on.
            ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        }
    }

    void Open() { ASSERT_NO_FATAL_FAILURE(OpenServedFolder("sheet", m_images, kStudy)); }

    void TearDown() override
    {
        // Done while the main frames may still own a magnifier; without them the pointer is null.
        if (AppCards().m_pMagnifier)
            AppCards().m_pMagnifier->SetZoom(2.0);
        // A split screen is joined again through the application before the base class tears down.
        // The plain assignments further down also cover the case of several monitors.
        if (AppMonitors().m_singleMonitor
            && (AppMonitors().m_splitColumns != 1 || AppMonitors().m_splitRows != 1))
            AppMonitors().SetMonitorSplit(1, 1);
        CServedStudyScreenTest::TearDown();
        AppMonitors().m_splitColumns = 1;
        AppMonitors().m_splitRows = 1;
        AppMonitors().m_debugMonitors = 0;
        AppSettings().m_forcedGreyscaleMonitors = m_greyscale;
        AppSettings().m_forcedColorMonitors = m_color;
        AppModality().m_modalityTables = m_tables;
        AppSettings().m_spine = m_spine;
        AppLayouts().m_layoutNames = m_layoutNames;
        SetLayoutLearningEnabled(m_learning);
        AppSettings().m_toolTips = m_switches[0];
        AppSettings().m_slowScroll = m_switches[1];
        AppSettings().m_speechMikeClick = m_switches[2];
        AppSettings().m_speechMikeTick = m_switches[3];
        AppLife().SetStandbyModeSetting(m_switches[4]);
        AppModality().m_currentModality = 0;
        // With an error code, remove_all reports a failure there instead of throwing out of
        // TearDown.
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
    // Holds the scripted answers; a test queues its script here before it runs the menu command.
    CScriptedDialogs m_dialogs;
};
