// The plug-in manager.
// Least interface until the plug-ins are built: it keeps the libraries it was asked to load by
// path and loads none of them into the process; no plug-in window hears of tool states.
#pragma once

#include "platform/WinTypes.h"
#include "plugins/PluginMenus.h"

#include <array>
#include <string>
#include <vector>

class CPluginManager
{
public:
    void BroadcastToolState() { }

    void UnloadAllModules() { m_loaded.clear(); }
    void LoadDebugPlugins(const std::vector<std::string>& files);
    void UnloadByFileName(const std::string& path);
    BOOL LoadPluginByPath(const std::string& path);
    // Whether the plug-ins let the open studies close (none objects here).
    BOOL MayCloseStudies() const { return TRUE; }
    const std::vector<std::string>& GetLoaded() const { return m_loaded; }

    // The command ids plug-ins may take, and the module (library path) holding each.
    static constexpr UINT kFirstCommand = 3725;
    static constexpr UINT kLastCommand = 4748;
    static bool IsPluginCommand(UINT id) { return id >= kFirstCommand && id <= kLastCommand; }
    std::string& CommandEntry(UINT id) { return m_commands[id - kFirstCommand]; }
    CPluginMenus& Menus() { return m_menus; }

private:
    std::vector<std::string> m_loaded;
    std::array<std::string, kLastCommand - kFirstCommand + 1> m_commands;
    CPluginMenus m_menus;
};
