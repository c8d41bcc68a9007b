// The menu items that plug-ins add to the main frames' menu bars: a tree of named nodes per
// menu set (the plug-in's key), with host command ids from a fixed range. Items of every key go
// into the frames that exist when they are added; frames made later get the items of key 0.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CPluginManager;
class CPluginModule;
class QWidget;

struct SPluginMenuSet;

struct SPluginMenuNode {
    CPluginModule* owner = nullptr; // null for a pop-up
    bool separator = false;
    SPluginMenuNode* parent = nullptr;
    SPluginMenuSet* set = nullptr;
    UINT hostId = 0;
    std::string name;
    std::vector<std::unique_ptr<SPluginMenuNode>> children;
};

struct SPluginMenuSet {
    LONG key = 0;
    int base = 0; // top-level nodes go after this many entries of the menu bar
    std::vector<std::unique_ptr<SPluginMenuNode>> nodes;
};

class CPluginMenus
{
public:
    explicit CPluginMenus(CPluginManager* manager);
    ~CPluginMenus();
    CPluginMenus(const CPluginMenus&) = delete;
    CPluginMenus& operator=(const CPluginMenus&) = delete;

    // Adds "A\B\Item" for the module with that id (a separator under "A\B" with the flag);
    // 0 when no module has the id or nothing was added, else 1.
    int AddMenu(const std::string& uniqueId, LONG key, const std::string& path, LONG command,
        BOOL separator);
    // Puts the items of the set with that key into a frame's menu bar.
    void RebuildIntoMenu(LONG key, QWidget* menu);
    // The module and plug-in command id of a host command id; false when none owns it.
    bool FindPluginCommand(UINT hostId, CPluginModule** module, LONG* command) const;
    // Takes the module's nodes out of the tree; pop-ups left empty go with them.
    void RemoveModuleItems(CPluginModule* module);
    const std::vector<std::unique_ptr<SPluginMenuSet>>& Sets() const { return m_sets; }

    // Deletes the item with that host id from a menu bar or menu at any depth, with a pop-up
    // it leaves empty and the separators it leaves doubled or at an end. TRUE when found.
    static BOOL RemoveMenuItems(QWidget* menu, UINT hostId);

private:
    void InsertNode(const SPluginMenuNode& node, QWidget* menu) const;
    void InsertIntoFrames(const SPluginMenuNode& node) const;
    void RebuildNode(const SPluginMenuNode& node, QWidget* menu) const;

    CPluginManager* m_pManager;
    std::vector<std::unique_ptr<SPluginMenuSet>> m_sets;
};
