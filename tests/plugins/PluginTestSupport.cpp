#include "PluginTestSupport.h"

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
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}
