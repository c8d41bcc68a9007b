/*
 * Keeps one tree of plug-in menu nodes per key and mirrors it into Qt menus. AddMenu changes the
 * tree first and then has InsertIntoFrames and InsertNode create the matching actions, taking each
 * place from the node's index in its list. The tree is shared by the frames, so RebuildIntoMenu
 * can replay a set into another menu bar later. Actions carry only a host command id, which
 * FindPluginCommand turns back into a module and its own command. Removal has two halves:
 * RemoveModuleItems prunes the tree, while RemoveMenuItems deletes actions from a live menu by
 * host id.
 */
#include "plugins/PluginMenus.h"

#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"
#include "frames/QBMainFrm.h"
#include "platform/TextCodec.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginModule.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace
{

// Splits at each backslash and keeps empty parts: "A\B\Item" gives A, B, Item, while "A\B\" gives
// A, B and an empty last part. An empty path gives one empty part, so the result is never empty.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('\\', start);
        // Without a further backslash the length is npos - start, which substr cuts to the rest of
        // the text.
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

std::vector<std::unique_ptr<SPluginMenuNode>>& ListOf(SPluginMenuNode& node)
{
    return node.children;
}

// The list that holds the node and the position its first entry takes in the menu.
const std::vector<std::unique_ptr<SPluginMenuNode>>& HoldingList(const SPluginMenuNode& node)
{
    return node.parent ? node.parent->children : node.set->nodes;
}

// The index in the holding list, plus the set's base for top-level nodes: with base 6 the second
// top-level node gets 7, while the second child of a pop-up gets 1.
int PositionOf(const SPluginMenuNode& node)
{
    const auto& list = HoldingList(node);
    const int base = node.parent ? 0 : node.set->base;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == &node)
            return base + int(i);
    return base + int(list.size());
}

// Ids are read back from the action itself: UINT(-1) marks a pop-up and 0 a separator, so neither
// value can serve as the id of a plug-in item.
UINT IdOf(const QAction* action)
{
    if (action->menu())
        return UINT(-1);
    return action->isSeparator() ? 0 : action->data().toUInt();
}

// Null past the end suits the callers that insert, because Qt's insertAction appends when the
// action to insert before is null.
QAction* ActionAt(QWidget* menu, int position)
{
    const QList<QAction*> actions = menu->actions();
    return position >= 0 && position < actions.size() ? actions[position] : nullptr;
}

// A pop-up menu is a window of its own: the frame is the window of the menu bar above it.
CQBMainFrm* FrameOf(QWidget* menu)
{
    while (qobject_cast<QMenu*>(menu))
        menu = menu->parentWidget();
    return menu ? dynamic_cast<CQBMainFrm*>(menu->window()) : nullptr;
}

// The popup is made a child of the menu it goes into, which is what lets FrameOf climb from any
// depth to the menu bar. With the frame as context object, the connection ends when the frame is
// destroyed.
QMenu* InsertPopup(QWidget* menu, int position, const std::string& name)
{
    auto* popup = new QMenu(AnsiToQString(name), menu);
    menu->insertAction(ActionAt(menu, position), popup->menuAction());
    if (CQBMainFrm* frame = FrameOf(menu))
        QObject::connect(
            popup, &QMenu::aboutToShow, frame, [frame, popup] { frame->UpdateMenu(popup); });
    return popup;
}

// The action leaves the menu at once, so positions shift down before the next call, but the object
// is destroyed later by the event loop, as it may still be in use. For a pop-up the QMenu is
// deleted, since it owns its menu action.
void DeleteAt(QWidget* menu, int position)
{
    QAction* action = ActionAt(menu, position);
    if (!action)
        return;
    menu->removeAction(action);
    if (QMenu* popup = action->menu())
        popup->deleteLater();
    else
        action->deleteLater();
}

bool IsSeparatorAt(QWidget* menu, int position)
{
    const QAction* action = ActionAt(menu, position);
    return action && IdOf(action) == 0;
}

} // namespace

// The manager is not owned and may be null: AddMenu then returns 0 and FindPluginCommand returns
// false.
CPluginMenus::CPluginMenus(CPluginManager* manager)
    : m_pManager(manager)
{
}

CPluginMenus::~CPluginMenus() = default;

int CPluginMenus::AddMenu(
    const std::string& uniqueId, LONG key, const std::string& path, LONG command, BOOL separator)
{
    CPluginModule* module = m_pManager ? m_pManager->FindModule(uniqueId) : nullptr;
    if (!module || path.empty())
        return 0;
    std::vector<std::string> parts = SplitPath(path);
    // A separator path may end in a backslash: "A\B\" and "A\B" both put the line under B.
    if (separator && !parts.empty() && parts.back().empty())
        parts.pop_back();
    if (parts.empty())
        return 0;

    UINT host = CPluginManager::kNoCommand;
    if (!separator) {
        // A command the module has added before keeps its host id, so several items can share one
        // id and the module's list holds one pair per command.
        auto pair = std::find_if(module->m_commands.begin(), module->m_commands.end(),
            [command](const auto& p) { return p.first == command; });
        if (pair != module->m_commands.end()) {
            host = pair->second;
        } else {
            for (UINT id = CPluginManager::kFirstCommand; id <= CPluginManager::kLastCommand; ++id)
                if (m_pManager->IsCommandFree(id)) {
                    m_pManager->TakeCommand(id, command);
                    host = id;
                    break;
                }
            // Out of ids the item still shows, but nothing is routed to it.
            module->m_commands.emplace_back(command, host);
        }
    }

    auto set = std::find_if(
        m_sets.begin(), m_sets.end(), [key](const auto& s) { return s->key == key; });
    if (set == m_sets.end()) {
        auto fresh = std::make_unique<SPluginMenuSet>();
        fresh->key = key;
        // With base 6 the first top-level node of key 0 lands at index 6, behind six existing
        // entries; other keys count from the start of the bar.
        fresh->base = key == 0 ? 6 : 0;
        m_sets.push_back(std::move(fresh));
        set = m_sets.end() - 1;
    }

    SPluginMenuNode* parent = nullptr;
    SPluginMenuNode* node = nullptr;
    for (const std::string& part : parts) {
        auto& list = parent ? ListOf(*parent) : (*set)->nodes;
        auto found = std::find_if(
            list.begin(), list.end(), [&part](const auto& n) { return n->name == part; });
        if (found != list.end()) {
            node = found->get();
        } else {
            // The new node's parent was an item until now. Its owner and id are cleared so that
            // pruning treats it as a pop-up, which lives only as long as it has children.
            if (parent && parent->owner) {
                // An item that gains a child becomes a pop-up.
                parent->owner = nullptr;
                parent->hostId = CPluginManager::kNoCommand;
            }
            auto fresh = std::make_unique<SPluginMenuNode>();
            fresh->parent = parent;
            fresh->set = set->get();
            fresh->hostId = CPluginManager::kNoCommand;
            fresh->name = part;
            node = fresh.get();
            list.push_back(std::move(fresh));
        }
        parent = node;
    }
    SPluginMenuNode* item = node;
    if (separator) {
        if (node->owner) {
            node->owner = nullptr;
            node->hostId = CPluginManager::kNoCommand;
        }
        auto fresh = std::make_unique<SPluginMenuNode>();
        fresh->owner = module;
        fresh->separator = true;
        fresh->parent = node;
        fresh->set = set->get();
        fresh->hostId = CPluginManager::kNoCommand;
        item = fresh.get();
        node->children.push_back(std::move(fresh));
    } else {
        node->owner = module;
        node->hostId = host;
        // A node is either an item or a pop-up, so taking the path as an item drops whatever hung
        // below it.
        node->children.clear();
    }
    InsertIntoFrames(*item);
    return 1;
}

void CPluginMenus::InsertIntoFrames(const SPluginMenuNode& node) const
{
    for (const auto& info : AppMonitors().m_monitorInfos)
        if (info && info->m_pFrame)
            InsertNode(node, info->m_pFrame->menuBar());
}

// Walks from the menu bar down to the node's parent, creating the pop-ups that are missing, then
// inserts the node's own action. For "A\B\Item" it finds or makes A, then B inside A, and puts
// Item into B.
void CPluginMenus::InsertNode(const SPluginMenuNode& node, QWidget* menu) const
{
    if (!menu)
        return;
    std::vector<const SPluginMenuNode*> chain;
    // Following the parents yields the nearest first; inserting at the front turns the chain into
    // top-level first, the order the descent needs.
    for (const SPluginMenuNode* n = node.parent; n; n = n->parent)
        chain.insert(chain.begin(), n);
    for (const SPluginMenuNode* ancestor : chain) {
        const int position = PositionOf(*ancestor);
        QAction* there = ActionAt(menu, position);
        if (there && there->text() == AnsiToQString(ancestor->name)) {
            if (QMenu* sub = there->menu()) {
                menu = sub;
                continue;
            }
            // An entry with the right text but no submenu is the item this ancestor was before it
            // gained a child; it makes way for the pop-up.
            DeleteAt(menu, position);
        }
        menu = InsertPopup(menu, position, ancestor->name);
    }
    const int position = PositionOf(node);
    if (node.separator) {
        auto* action = new QAction(menu);
        action->setSeparator(true);
        menu->insertAction(ActionAt(menu, position), action);
        return;
    }
    if (QAction* there = ActionAt(menu, position); there && there->menu())
        DeleteAt(menu, position);
    auto* action = new QAction(AnsiToQString(node.name), menu);
    action->setData(QVariant::fromValue(node.hostId));
    menu->insertAction(ActionAt(menu, position), action);
    if (CQBMainFrm* frame = FrameOf(menu)) {
        // The id is copied because the action can outlive the node, which RemoveModuleItems may
        // already have erased.
        const UINT id = node.hostId;
        QObject::connect(
            action, &QAction::triggered, frame, [frame, id] { frame->OnCmdMsg(id, nullptr); });
    }
}

// Only leaves are inserted, since InsertNode makes the pop-ups above them. Children go in list
// order, so earlier siblings are in place when a later position is computed. A null menu means the
// existing frames.
void CPluginMenus::RebuildNode(const SPluginMenuNode& node, QWidget* menu) const
{
    if (!node.children.empty()) {
        for (const auto& child : node.children)
            RebuildNode(*child, menu);
        return;
    }
    if (menu)
        InsertNode(node, menu);
    else
        InsertIntoFrames(node);
}

void CPluginMenus::RebuildIntoMenu(LONG key, QWidget* menu)
{
    for (const auto& set : m_sets)
        if (set->key == key)
            for (const auto& node : set->nodes)
                RebuildNode(*node, menu);
}

// Both outputs are written only on success.
bool CPluginMenus::FindPluginCommand(UINT hostId, CPluginModule** module, LONG* command) const
{
    if (!CPluginManager::IsPluginCommand(hostId) || !m_pManager)
        return false;
    for (CPluginModule* candidate : m_pManager->Modules())
        for (const auto& [pluginCommand, host] : candidate->m_commands)
            if (host == hostId) {
                *module = candidate;
                *command = pluginCommand;
                return true;
            }
    return false;
}

namespace
{

// Children first: a pop-up goes when nothing is left in it.
void PruneList(std::vector<std::unique_ptr<SPluginMenuNode>>& list, CPluginModule* module)
{
    // The module must not be null: pop-ups have a null owner and would count as its items.
    for (auto it = list.begin(); it != list.end();) {
        SPluginMenuNode& node = **it;
        if (node.owner != module)
            PruneList(node.children, module);
        // Evaluated after the recursion, so emptiness moves upwards: if Item was the only entry of
        // "A\B\Item", B goes and then A.
        const bool emptyPopup = !node.owner && !node.separator && node.children.empty();
        if (node.owner == module || emptyPopup)
            it = list.erase(it);
        else
            ++it;
    }
}

} // namespace

// Works on the tree alone; actions already shown stay until they are removed by host id. A set
// stays in the list even when its nodes are gone.
void CPluginMenus::RemoveModuleItems(CPluginModule* module)
{
    for (const auto& set : m_sets)
        PruneList(set->nodes, module);
}

BOOL CPluginMenus::RemoveMenuItems(QWidget* menu, UINT hostId)
{
    // Id 0 is refused because IdOf reports it for separators.
    if (!menu || hostId == 0)
        return FALSE;
    const QList<QAction*> actions = menu->actions();
    int found = -1;
    for (int i = 0; i < actions.size() && found < 0; ++i) {
        if (QMenu* sub = actions[i]->menu()) {
            if (RemoveMenuItems(sub, hostId)) {
                // The recursive call has already tidied the submenu, so only an emptied one needs
                // deleting here, by taking its own index as the match.
                if (!sub->actions().isEmpty())
                    return TRUE;
                found = i;
            }
        } else if (IdOf(actions[i]) == hostId) {
            found = i;
        }
    }
    if (found < 0)
        return FALSE;
    DeleteAt(menu, found);
    if (menu->actions().size() > 1) {
        // Removing X from {A, line, X, line, B} leaves lines at 1 and 2 with found = 2; the one at
        // 2 is deleted, B moves there and the loop stops.
        while (found > 0 && IsSeparatorAt(menu, found - 1) && IsSeparatorAt(menu, found))
            DeleteAt(menu, found);
        while (IsSeparatorAt(menu, 0))
            DeleteAt(menu, 0);
        while (!menu->actions().isEmpty() && IsSeparatorAt(menu, int(menu->actions().size()) - 1))
            DeleteAt(menu, int(menu->actions().size()) - 1);
    }
    return TRUE;
}
