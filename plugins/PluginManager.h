// The plug-in manager.
// Least interface until the plug-ins are built: it keeps the libraries it was asked to load by
// path and loads none of them into the process; no plug-in window hears of tool states.
#pragma once

#include "platform/WinTypes.h"
#include "plugins/PluginMenus.h"

#include <array>
#include <string>
#include <vector>

class CImageTile;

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
    // The address of a host service by its exported name, as a module asks for it; null for a
    // name the program does not export.
    static void* GetHostExport(const std::string& name);

    // A message for the plug-in module of that name about a tile. No module runs in the
    // process, so no plug-in answers (FALSE); the message is kept as the last one sent.
    struct SForwarded {
        std::string module;
        UINT message = 0;
        WPARAM data = 0;
        CImageTile* tile = nullptr;
    };
    BOOL ForwardToPlugin(const std::string& module, UINT message, WPARAM data, CImageTile* tile);
    const SForwarded& GetLastForwarded() const { return m_lastForwarded; }
    // The command ids plug-ins may take, and the module (library path) holding each.
    static constexpr UINT kFirstCommand = 3725;
    static constexpr UINT kLastCommand = 4748;
    static bool IsPluginCommand(UINT id) { return id >= kFirstCommand && id <= kLastCommand; }
    std::string& CommandEntry(UINT id) { return m_commands[id - kFirstCommand]; }
    CPluginMenus& Menus() { return m_menus; }

private:
    SForwarded m_lastForwarded;
    std::vector<std::string> m_loaded;
    std::array<std::string, kLastCommand - kFirstCommand + 1> m_commands;
    CPluginMenus m_menus;
};
