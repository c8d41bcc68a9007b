// What the plug-in tests share: the test plug-ins' paths, the records they keep here, and a
// plug-in manager installed as the program's for the length of a test.
#pragma once

#include "modules/TestPluginState.h"

#include "app/AppPlugins.h"
#include "plugins/PluginManager.h"

#include <gtest/gtest.h>

class CGridPage;
class CQBMainFrm;

#include <map>
#include <memory>
#include <string>

// The test plug-in library of that name, built beside the test programs.
std::string TestPluginPath(const std::string& name);

// The record a test plug-in keeps here; empty again with ResetPluginStates.
TestPluginState& PluginState(const std::string& id);
void ResetPluginStates();

// Whether the process still has the library mapped.
bool IsLibraryMapped(const std::string& path);

// The first monitor's frames made on a 1280x1024 screen, and its page set to columns by rows;
// null when any step fails.
CGridPage* MakeFirstFramePage(int columns, int rows, BOOL hidden, CQBMainFrm** frame = nullptr);

class CInstalledPluginManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetPluginStates();
        m_before = AppPlugins().m_pPluginManager.release();
        AppPlugins().m_pPluginManager = std::make_unique<CPluginManager>();
    }
    void TearDown() override
    {
        AppPlugins().m_pPluginManager.reset();
        AppPlugins().m_pPluginManager.reset(m_before);
    }
    CPluginManager& Manager() { return *AppPlugins().m_pPluginManager; }

private:
    CPluginManager* m_before = nullptr;
};
