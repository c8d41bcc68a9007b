// The plug-in manager: the loaded plug-in libraries in load order, their share of the message
// loop (idle time, input pre-translation, commands), the close query and their menu items.
#pragma once

#include "platform/WinTypes.h"
#include "plugins/PluginMenus.h"

#include <array>
#include <bitset>
#include <memory>
#include <string>
#include <vector>

class CCmdUI;
class CImageTile;
class CPluginModule;

class CPluginManager
{
public:
    CPluginManager();
    // Unloads every module in list order.
    ~CPluginManager();
    CPluginManager(const CPluginManager&) = delete;
    CPluginManager& operator=(const CPluginManager&) = delete;

    // Loads the library and appends it; with initialise its QBPluginInitialize runs once. FALSE
    // when it did not load (the list is unchanged).
    BOOL LoadPluginByPath(const std::string& path, BOOL initialise = TRUE);
    // Of the files given after "dlldebug" that exist, keeps those whose id and name both end
    // with "(Debug)", marked and initialised; the others are unloaded again.
    void LoadDebugPlugins(const std::vector<std::string>& files);
    void InitializeAll();
    CPluginModule* FindModule(const std::string& uniqueId) const;
    // The first module loaded from a file of that name (the part after the last '/').
    void UnloadByFileName(const std::string& fileName);
    void UnloadAllModules();
    const std::vector<CPluginModule*>& Modules() const { return m_modules; }

    void OnIdle();
    // Offers an input message to each module's pre-translation in turn; TRUE when one took it.
    BOOL PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) const;
    BOOL HasPreTranslation() const;
    // Command routing of the main frames: a command (ui null) or an update query. TRUE when a
    // plug-in took it.
    BOOL OnCmdMsg(UINT id, CCmdUI* ui, void* handlerInfo = nullptr);
    // Tells every module that "Show orientation" changed.
    void BroadcastToolState();
    // FALSE when a plug-in window or module answers 1 to the close query.
    BOOL MayCloseStudies() const;

    // The address of a host service by its exported name; null for a name the program does
    // not export.
    static void* GetHostExport(const std::string& name);

    // A message for the module with that id about a tile (a double-click on an image it made);
    // TRUE when the plug-in answered nonzero. The last one is kept for the viewer's checks.
    struct SForwarded {
        std::string module;
        UINT message = 0;
        WPARAM data = 0;
        CImageTile* tile = nullptr;
    };
    BOOL ForwardToPlugin(const std::string& module, UINT message, WPARAM data, CImageTile* tile);
    const SForwarded& GetLastForwarded() const { return m_lastForwarded; }

    // Host command ids for plug-in menu items; each entry holds the plug-in command id that
    // owns it, 0 while free.
    static constexpr UINT kFirstCommand = 3725;
    static constexpr UINT kLastCommand = 4748;
    static constexpr UINT kNoCommand = 4749;
    static bool IsPluginCommand(UINT id) { return id >= kFirstCommand && id <= kLastCommand; }
    LONG& CommandEntry(UINT id) { return m_commandTable[id - kFirstCommand]; }
    // A plug-in may use 0 as a command id: whether an id is taken is kept beside its entry.
    bool IsCommandFree(UINT id) const { return !m_commandTaken.test(id - kFirstCommand); }
    void TakeCommand(UINT id, LONG command)
    {
        CommandEntry(id) = command;
        m_commandTaken.set(id - kFirstCommand);
    }
    // Takes the id's items out of every main frame's menu and frees its entry.
    void RemoveCommandFromFrames(UINT id);
    CPluginMenus& Menus() { return *m_menus; }

private:
    void Append(CPluginModule* module);
    std::vector<CPluginModule*> m_modules;
    std::array<LONG, kLastCommand - kFirstCommand + 1> m_commandTable {};
    std::bitset<kLastCommand - kFirstCommand + 1> m_commandTaken;
    std::unique_ptr<CPluginMenus> m_menus;
    SForwarded m_lastForwarded;
};

// The flip and rotate update handlers' state for a plug-in window's answer: enabled when
// enable is nonzero, then the check state (values other than 0, 1 and 2 become 0).
void UpdatePluginCommandUI(BOOL enable, int check, CCmdUI* ui);
