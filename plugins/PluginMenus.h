// The menu entries that plug-ins add to the frames' menus.
// Least interface until the plug-in manager is built: it keeps the entries it is told of by
// module (the library's path) and command id; no plug-in adds any yet.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <utility>
#include <vector>

class QMenuBar;

class CPluginMenus
{
public:
    void AddItem(const std::string& module, UINT id) { m_items.emplace_back(module, id); }
    void RemoveModuleItems(const std::string& module);
    const std::vector<std::pair<std::string, UINT>>& Items() const { return m_items; }

    // Takes the menu's commands of that id out of it, in every submenu.
    static void RemoveMenuItems(QMenuBar* menu, UINT id);

private:
    std::vector<std::pair<std::string, UINT>> m_items;
};
