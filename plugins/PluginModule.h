// One loaded plug-in library: its names, its entries bound by name, and the menu commands it
// added (plug-in command id to host command id).
#pragma once

#include "platform/Process.h"
#include "platform/WinTypes.h"
#include "plugins/QBPlugin.h"

#include <string>
#include <utility>
#include <vector>

class CPluginManager;
class QObject;

class CPluginModule
{
public:
    CPluginModule() = default;
    ~CPluginModule() { Unload(); }
    CPluginModule(const CPluginModule&) = delete;
    CPluginModule& operator=(const CPluginModule&) = delete;

    // Takes the module's menu items out of the menus, closes the windows it shows in grid
    // cells, calls QBPluginDelete and closes the library.
    void Unload();
    std::string GetUniqueId() const { return m_uniqueId; }
    // To the plug-in's window when the active cell shows it, else to its global window.
    LRESULT ForwardToPlugin(UINT message, WPARAM wParam, LPARAM lParam);
    // The module's global message window, null when it has none.
    QObject* GlobalWindow() const;

    bool IsLoaded() const { return m_library.IsLoaded(); }

    std::string m_fileName;
    std::string m_humanName;
    std::string m_uniqueId;
    int m_debug = 0;
    CPluginManager* m_pManager = nullptr; // set when the module joins a manager's list
    // {plug-in command id, host command id}, in the order the plug-in added them.
    std::vector<std::pair<LONG, UINT>> m_commands;

    QBPluginGetHumanNameFn m_getHumanName = nullptr;
    QBPluginGetUniquePluginIDFn m_getUniqueId = nullptr;
    QBPluginInitializeFn m_initialize = nullptr;
    QBPluginDeleteFn m_delete = nullptr;
    QBPluginGetGlobalMessageWindowFn m_getGlobalWindow = nullptr;
    QBPluginCreatePluginWindowFn m_createWindow = nullptr;
    QBPluginCreatePluginWindowStateFn m_createWindowState = nullptr;
    QBPluginFreeFn m_free = nullptr;
    QBPluginMFCPreTranslateMessageFn m_preTranslate = nullptr;
    QBPluginMFCOnIdleFn m_onIdle = nullptr;

private:
    friend CPluginModule* LoadPluginModule(const std::string& path);
    CDynamicLibrary m_library;
};

// Loads the library and binds its entries; null when it does not load, is not safe to load or
// lacks one of the eight required entries. The record joins no list.
CPluginModule* LoadPluginModule(const std::string& path);

// Sends a message record to a plug-in window and returns its answer; 0 without a window.
LRESULT SendPluginMessage(QObject* window, UINT message, WPARAM wParam, LPARAM lParam);
