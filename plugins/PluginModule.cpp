/*
 * Turns a library file into a CPluginModule and takes it down again. LoadPluginModule binds the
 * entry points by name and copies the plug-in's names, but does not call QBPluginInitialize; the
 * caller owns the record it returns. Messages go out through SendPluginMessage as synchronous Qt
 * events, to the active container's window or the global one. Unload undoes everything in a fixed
 * order, because menu items, windows and entry points all depend on the library still being
 * loaded.
 */
#include "plugins/PluginModule.h"

#include "app/AppCommands.h"
#include "platform/LibraryTrust.h"
#include "plugins/PluginContainer.h"
#include "plugins/PluginManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "plugins/QBPlugin.h"

namespace
{

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Entry is deduced from the field, so the cast follows its declared type; the library has to
// export the function with exactly that signature.
template <typename Entry> void Bind(const CDynamicLibrary& library, const char* name, Entry& entry)
{
    entry = reinterpret_cast<Entry>(library.Symbol(name));
}

} // namespace

LRESULT SendPluginMessage(QObject* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window)
        return 0;
    // The record and the event live on the stack, which works because sendEvent returns only after
    // delivery; a receiver must not keep the pointer. Zeroing makes 0 the answer of a window that
    // ignores the message.
    QBPluginMessage record {};
    record.message = message;
    record.wParam = wParam;
    record.lParam = lParam;
    QBPluginEvent event(&record);
    QCoreApplication::sendEvent(window, &event);
    return record.result;
}

CPluginModule* LoadPluginModule(const std::string& path)
{
    auto* module = new CPluginModule;
    module->m_fileName = FileNameOf(path);
    // Only the file named, and only when no other user could have put it there.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // The check comes before Load because loading a shared library can already run code from it.
    if (!IsTrustedLibraryFile(file) || !module->m_library.Load(file)) {
        delete module;
        return nullptr;
    }
    const CDynamicLibrary& library = module->m_library;
    Bind(library, "QBPluginGetHumanName", module->m_getHumanName);
    Bind(library, "QBPluginGetUniquePluginID", module->m_getUniqueId);
    Bind(library, "QBPluginInitialize", module->m_initialize);
    Bind(library, "QBPluginDelete", module->m_delete);
    Bind(library, "QBPluginGetGlobalMessageWindow", module->m_getGlobalWindow);
    Bind(library, "QBPluginCreatePluginWindow", module->m_createWindow);
    Bind(library, "QBPluginCreatePluginWindowState", module->m_createWindowState);
    Bind(library, "QBPluginFree", module->m_free);
    Bind(library, "QBPluginMFCPreTranslateMessage", module->m_preTranslate);
    Bind(library, "QBPluginMFCOnIdle", module->m_onIdle);
    // The pre-translation and idle entries are left out of this test, so they may stay null and
    // callers have to check them.
    if (!module->m_getHumanName || !module->m_getUniqueId || !module->m_initialize
        || !module->m_delete || !module->m_getGlobalWindow || !module->m_createWindow
        || !module->m_createWindowState || !module->m_free) {
        delete module;
        return nullptr;
    }
    const char* name = module->m_getHumanName();
    const char* id = module->m_getUniqueId();
    // The texts belong to the library, so they are copied while it is loaded; a null becomes an
    // empty string.
    module->m_humanName = name ? name : "";
    module->m_uniqueId = id ? id : "";
    return module;
}

// The plug-in is asked on each call and nothing is cached. The IsLoaded test matters because
// Unload leaves the entry pointers set after the library is gone.
QObject* CPluginModule::GlobalWindow() const
{
    return IsLoaded() && m_getGlobalWindow ? static_cast<QObject*>(m_getGlobalWindow()) : nullptr;
}

LRESULT CPluginModule::ForwardToPlugin(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (CPluginContainer* container = AppCommands().GetActivePluginContainer();
        container && container->FindPluginModule() == this)
        return container->ForwardToPlugin(message, wParam, lParam);
    return SendPluginMessage(GlobalWindow(), message, wParam, lParam);
}

// Also run by the destructor, so a second call must do no harm: by then the command list is empty
// and the library is no longer loaded.
void CPluginModule::Unload()
{
    if (m_pManager) {
        m_pManager->Menus().RemoveModuleItems(this);
        while (!m_commands.empty()) {
            const UINT host = m_commands.front().second;
            // The pair goes before the frames are told, so FindPluginCommand no longer resolves
            // this id to the module during that call.
            m_commands.erase(m_commands.begin());
            m_pManager->RemoveCommandFromFrames(host);
        }
    }
    m_commands.clear();
    if (m_library.IsLoaded()) {
        // The windows' code lives in the library: they go before it does.
        CloseModuleContainers(m_uniqueId);
        if (m_delete)
            m_delete();
        m_library.Free();
    }
    // The names are cleared last, as closing the containers above needs the unique id.
    m_humanName.clear();
    m_uniqueId.clear();
}
