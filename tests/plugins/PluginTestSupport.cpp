/*
 * Keeps one record per plug-in id in a map shared by the whole process. QBTestPluginState hands a
 * plug-in the address of its entry and PluginState gives the tests the same entry by reference;
 * both create a missing one. Clearing the map invalidates the addresses given out before.
 */
#include "PluginTestSupport.h"

#include "app/AppMainFrames.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "viewer/GridPage.h"

#include <dlfcn.h>

namespace
{

std::map<std::string, TestPluginState>& States()
{
    static std::map<std::string, TestPluginState> states;
    return states;
}

} // namespace

extern "C" TestPluginState* QBTestPluginState(const char* id)
{
    return id ? &States()[id] : nullptr;
}

std::string TestPluginPath(const std::string& name)
{
    std::string path = QB_TEST_PLUGIN_DIR;
    path.append("/").append(name).append(".so");
    return path;
}

TestPluginState& PluginState(const std::string& id)
{
    return States()[id];
}

void ResetPluginStates()
{
    States().clear();
}

bool IsLibraryMapped(const std::string& path)
{
    // RTLD_NOLOAD yields a handle only for a library already mapped. That handle counts as a
    // reference, so dlclose must drop it again.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

CGridPage* MakeFirstFramePage(int columns, int rows, BOOL hidden, CQBMainFrm** frame)
{
    AppMainFrames().m_testScreens = { { RECT { 0, 0, 1280, 1024 }, RECT { 0, 0, 1280, 984 } } };
    if (!AppMainFrames().CreateMainFrames(hidden))
        return nullptr;
    CQBMainFrm* made = AppMainFrames().GetMainFrame(0);
    CGridPage* page = made && made->GetClient() ? made->GetClient()->GetPage() : nullptr;
    if (!page || !page->SetGrid(columns, rows))
        return nullptr;
    if (frame)
        *frame = made;
    return page;
}
