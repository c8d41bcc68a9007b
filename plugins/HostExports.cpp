#include "plugins/HostExports.h"

#include "app/QBApp.h"
#include "plugins/PluginContainer.h"
#include "plugins/PluginManager.h"

extern "C" int QBSetMagicX(const char* imageId, int x, int y, int z, int a, int b)
{
    if (!imageId || !*imageId)
        return 0;
    g_app.SetMagicX(imageId, x, y, z, a, b);
    return 1;
}

extern "C" int QBClearMagicX()
{
    if (!g_app.m_pDisplayPageSet)
        return 0;
    g_app.ClearMagicX(nullptr);
    return 1;
}

// Nothing a plug-in passes may throw back into it.
extern "C" int QBAddMenu(
    const char* pluginId, int32_t key, const char* path, int32_t command, int32_t separator)
{
    try {
        CPluginManager* manager = g_app.m_pPluginManager.get();
        if (!manager || !pluginId || !path)
            return 0;
        return manager->Menus().AddMenu(pluginId, key, path, command, separator ? TRUE : FALSE);
    } catch (...) {
        return 0;
    }
}

extern "C" void* QBCreateWindowInActiveCell(const char* pluginId, const char* text)
{
    try {
        if (!g_app.m_pPluginManager || !pluginId)
            return nullptr;
        return CreatePluginContainerInCell(g_app.GetActiveCell(), pluginId, text ? text : "");
    } catch (...) {
        return nullptr;
    }
}
