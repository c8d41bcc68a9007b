#include "plugins/HostExports.h"

#include "app/QBApp.h"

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
