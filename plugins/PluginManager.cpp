/*
 * Owns the loaded plug-in modules and stands between them and the program. Modules enter the list
 * through LoadPluginByPath or LoadDebugPlugins and leave it through UnloadByFileName or the
 * destructor, which unload and delete them. In between, idle time, input messages, commands and
 * the close query are passed to them in load order, through a function the library supplies or a
 * message to its global window. Commands depend on the id table shared with the menus: it maps a
 * host command id to the plug-in's own id, and OnCmdMsg uses that to choose the receiver.
 */
#include "plugins/PluginManager.h"

#include "app/AppCommands.h"
#include "app/AppMonitors.h"
#include "app/AppViewer.h"
#include "app/MonitorInfo.h"
#include "frames/CmdUI.h"
#include "frames/QBMainFrm.h"
#include "platform/Folders.h"
#include "plugins/ExportTable.h"
#include "plugins/PluginContainer.h"
#include "plugins/PluginModule.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/PageCell.h"

#include <QMenuBar>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace
{

constexpr UINT kShowOrientationCommand = 60;

bool EndsWithDebug(const std::string& text)
{
    static const std::string kDebug = "(Debug)";
    // The size test must come first, as the subtraction would wrap round for a text shorter than
    // the seven characters.
    return text.size() >= kDebug.size()
        && text.compare(text.size() - kDebug.size(), kDebug.size(), kDebug) == 0;
}

// The window/level bar's controls, which a plug-in panel answers for itself.
bool IsWindowLevelControl(UINT id)
{
    return (id >= 1086 && id <= 1089) || id == 1094;
}

} // namespace

CPluginManager::CPluginManager()
    : m_menus(std::make_unique<CPluginMenus>(this))
{
}

CPluginManager::~CPluginManager()
{
    for (CPluginModule* module : m_modules) {
        module->Unload();
        delete module;
    }
    m_modules.clear();
    // The menus go after the modules, so whatever a module does with Menus() while it unloads
    // still finds them.
    m_menus.reset();
}

void CPluginManager::Append(CPluginModule* module)
{
    module->m_pManager = this;
    m_modules.push_back(module);
}

BOOL CPluginManager::LoadPluginByPath(const std::string& path, BOOL initialise)
{
    CPluginModule* module = LoadPluginModule(path);
    if (!module)
        return FALSE;
    // Appended before m_initialize runs, so a plug-in that calls back from there has its
    // m_pManager set and can be found by FindModule.
    Append(module);
    if (initialise)
        module->m_initialize();
    return TRUE;
}

void CPluginManager::LoadDebugPlugins(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        std::error_code error;
        // The overload with an error code does not throw, so a path that cannot be examined is
        // skipped like a missing one.
        if (!std::filesystem::is_regular_file(file, error))
            continue;
        CPluginModule* module = LoadPluginModule(file);
        if (!module)
            continue;
        // Decided before Append and m_initialize, so a rejected library never enters the list and
        // its initialisation never runs.
        if (!EndsWithDebug(module->m_uniqueId) || !EndsWithDebug(module->m_humanName)) {
            delete module; // unloads it
            continue;
        }
        module->m_debug = 1;
        Append(module);
        module->m_initialize();
    }
}

void CPluginManager::InitializeAll()
{
    // Nothing records which modules were initialised already, so this belongs after loading with
    // initialise FALSE; each module in the list gets the call.
    for (CPluginModule* module : m_modules)
        module->m_initialize();
}

CPluginModule* CPluginManager::FindModule(const std::string& uniqueId) const
{
    for (CPluginModule* module : m_modules)
        if (module->m_uniqueId == uniqueId)
            return module;
    return nullptr;
}

void CPluginManager::UnloadByFileName(const std::string& fileName)
{
    // A path names its file by the part after its last separator.
    const std::size_t slash = fileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    auto found = std::find_if(m_modules.begin(), m_modules.end(),
        [&name](const CPluginModule* module) { return module->m_fileName == name; });
    if (found == m_modules.end())
        return;
    CPluginModule* module = *found;
    // Taken out of the list before Unload, so that a lookup made while the module shuts down no
    // longer finds it.
    m_modules.erase(found);
    module->Unload();
    delete module;
}

void CPluginManager::UnloadAllModules()
{
    while (!m_modules.empty()) {
        // A copy, because the module that holds the original string is deleted by the call below.
        const std::string name = m_modules.front()->m_fileName;
        const std::size_t before = m_modules.size();
        UnloadByFileName(name);
        if (m_modules.size() == before) // cannot happen; never loop for ever
            break;
    }
}

void CPluginManager::OnIdle()
{
    // A module may unload others from its hook: walk a copy and check each is still there.
    const std::vector<CPluginModule*> modules = m_modules;
    for (CPluginModule* module : modules) {
        if (std::find(m_modules.begin(), m_modules.end(), module) == m_modules.end())
            continue;
        // The library's own idle function takes precedence; the message goes only to modules that
        // have none.
        if (module->m_onIdle)
            module->m_onIdle(0);
        else
            SendPluginMessage(module->GlobalWindow(), WM_PLUGIN_IDLE, 0, 0);
    }
}

BOOL CPluginManager::HasPreTranslation() const
{
    return std::any_of(m_modules.begin(), m_modules.end(),
        [](const CPluginModule* module) { return module->m_preTranslate != nullptr; });
}

BOOL CPluginManager::PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    for (CPluginModule* module : m_modules) {
        if (!module->m_preTranslate)
            continue;
        // Built afresh for each module, so changes one plug-in makes to the record do not reach
        // the next.
        QBPluginMessage record {};
        record.message = message;
        record.wParam = wParam;
        record.lParam = lParam;
        if (module->m_preTranslate(&record))
            return TRUE;
    }
    return FALSE;
}

BOOL CPluginManager::OnCmdMsg(UINT id, CCmdUI* ui, void* handlerInfo)
{
    // -1 marks an update query and 0 a command to carry out.
    const int code = ui ? -1 : 0;
    CPluginContainer* container = AppCommands().GetActivePluginContainer();
    CPluginModule* owner = nullptr;
    LONG command = 0;
    const bool pluginItem = m_menus->FindPluginCommand(id, &owner, &command);
    // The plug-in sees its own command id in place of the host's, then the code, and answers with
    // flags in the third value. The arrays live on this stack frame and values[2] is read right
    // after the call, so the message has to be handled before it returns.
    UINT values[3] = { pluginItem ? UINT(command) : id, UINT(code), 0 };
    void* extra[2] = { ui, handlerInfo };
    const WPARAM wParam = reinterpret_cast<WPARAM>(values);
    const LPARAM lParam = reinterpret_cast<LPARAM>(extra);
    // The active container gets its own plug-in's items. An item of another plug-in goes to that
    // owner's global window instead, even while a container is active. An id that is no plug-in
    // item is never forwarded here: it counts as taken only for a window/level control with a
    // container active.
    if (container && !(pluginItem && container->FindPluginModule() != owner)) {
        if (!pluginItem)
            // Flips and rotations go to the plug-in panel through the frame's own routine.
            return IsWindowLevelControl(id) ? TRUE : FALSE;
        container->ForwardToPlugin(WM_PLUGIN_CMDMSG, wParam, lParam);
    } else if (pluginItem) {
        SendPluginMessage(owner->GlobalWindow(), WM_PLUGIN_CMDMSG, wParam, lParam);
    } else {
        return FALSE;
    }
    const UINT flags = values[2];
    // A command is reported as taken whatever the flags say. For a query, QB_CMD_HANDLED leaves ui
    // as it is; otherwise the flags set its state, so an answer of 0 disables and unchecks the
    // item.
    if ((flags & QB_CMD_HANDLED) || code != -1 || !ui)
        return TRUE;
    ui->Enable((flags & QB_CMD_ENABLED) ? TRUE : FALSE);
    // Checked wins when a plug-in sets both the checked and the indeterminate flag.
    ui->SetCheck((flags & QB_CMD_CHECKED) ? 1 : (flags & QB_CMD_INDETERMINATE) ? 2 : 0);
    return TRUE;
}

void CPluginManager::BroadcastToolState()
{
    for (CPluginModule* module : m_modules) {
        QObject* window = module->GlobalWindow();
        if (!window)
            continue;
        // Filled again for each module, so a plug-in that writes into the record cannot change
        // what the next one reads.
        LONG record[2] = { 8, AppViewer().m_showOrientation ? 1 : 0 };
        SendPluginMessage(
            window, WM_PLUGIN_COMMAND, kShowOrientationCommand, reinterpret_cast<LPARAM>(record));
    }
}

BOOL CPluginManager::MayCloseStudies() const
{
    if (CGridPageSet* set = AppViewer().m_pDisplayPageSet) {
        for (int i = 0; i < set->GetPageCount(); ++i) {
            CGridPage* page = set->GetPage(i);
            if (!page)
                continue;
            for (CPageCell* cell : page->GetCells()) {
                // The cast gives null for an empty cell or another kind of panel, and those have
                // no say.
                auto* container = dynamic_cast<CPluginContainer*>(cell->GetContent());
                if (container && container->GetPluginWindow()
                    && SendPluginMessage(container->GetPluginWindow(), WM_PLUGIN_QUERYCLOSE, 0, 0)
                        == 1)
                    return FALSE;
            }
        }
    }
    // Modules are asked only after no plug-in window refused. Just the answer 1 refuses; 0 or
    // another value lets the studies close.
    for (CPluginModule* module : m_modules)
        if (SendPluginMessage(module->GlobalWindow(), WM_PLUGIN_QUERYCLOSE, 0, 0) == 1)
            return FALSE;
    return TRUE;
}

BOOL CPluginManager::ForwardToPlugin(
    const std::string& module, UINT message, WPARAM data, CImageTile* tile)
{
    if (module.empty())
        return FALSE;
    // Kept before the lookup, so a message for a module that is not loaded is recorded too; an
    // empty id leaves the previous record alone.
    m_lastForwarded = SForwarded { module, message, data, tile };
    CPluginModule* target = FindModule(module);
    return target && target->ForwardToPlugin(message, data, reinterpret_cast<LPARAM>(tile)) ? TRUE
                                                                                            : FALSE;
}

void CPluginManager::RemoveCommandFromFrames(UINT id)
{
    // The table and the bit set are indexed by id - kFirstCommand (3725 gives 0, 4748 gives 1023),
    // so other ids must be turned away here.
    if (!IsPluginCommand(id))
        return;
    for (const auto& info : AppMonitors().m_monitorInfos)
        if (info && info->m_pFrame) {
            // One id added under several paths has an item under each.
            while (CPluginMenus::RemoveMenuItems(info->m_pFrame->menuBar(), id))
                continue;
        }
    CommandEntry(id) = 0;
    // Clearing this bit is what frees the id, since IsCommandFree does not look at the entry.
    m_commandTaken.reset(id - kFirstCommand);
}

void* CPluginManager::GetHostExport(const std::string& name)
{
    return FindHostExport(name.c_str());
}

void UpdatePluginCommandUI(BOOL enable, int check, CCmdUI* ui)
{
    if (!ui)
        return;
    // A zero enable leaves the item's enabled state untouched and does not disable it; the check
    // state is set either way.
    if (enable)
        ui->Enable(TRUE);
    ui->SetCheck(check == 1 || check == 2 ? check : 0);
}
