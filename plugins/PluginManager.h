// The plug-in manager.
// Least interface until the plug-ins are built: it keeps the libraries it was asked to load by
// path and loads none of them into the process; no plug-in window hears of tool states.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CPluginManager
{
public:
    void BroadcastToolState() { }
    // Least interface until the plug-ins are built: no plug-in filters the program's input, so
    // every message passes on (FALSE).
    BOOL PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        (void)message, (void)wParam, (void)lParam;
        return FALSE;
    }

    void UnloadAllModules() { m_loaded.clear(); }
    void LoadDebugPlugins(const std::vector<std::string>& files);
    void UnloadByFileName(const std::string& path);
    BOOL LoadPluginByPath(const std::string& path);
    // Whether the plug-ins let the open studies close (none objects here).
    BOOL MayCloseStudies() const { return TRUE; }
    const std::vector<std::string>& GetLoaded() const { return m_loaded; }

private:
    std::vector<std::string> m_loaded;
};
