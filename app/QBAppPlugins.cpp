// What the application fetches at sign-on beside the studies: the server's plug-in list and
// the plug-ins the user chose from it, and the DICOM printer configuration.
#include "app/MessageHolders.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "collab/CollabManager.h"
#include "frames/QBMainFrm.h"
#include "frames/TempTextFile.h"
#include "platform/Folders.h"
#include "plugins/LoadPluginsDlg.h"
#include "plugins/PluginFileRequest.h"
#include "plugins/PluginInfo.h"
#include "plugins/PluginListRequest.h"
#include "plugins/PluginManager.h"
#include "print/PrintConfigRequest.h"
#include "print/PrintPanel.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"

#include <cstdio>
#include <filesystem>

namespace
{

std::string ServerAddress(const std::string& scheme, const std::string& host, WORD port)
{
    return scheme + "://" + host + ":" + std::to_string(port);
}

bool FileExists(const std::string& path)
{
    // The error_code overload keeps a bad or unreachable path from throwing; it simply counts as
    // no file, as a folder does.
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

// Creates the manager on first use. Methods that have nothing to do without one test
// m_pPluginManager instead, so that they don't create it.
CPluginManager& CQBApp::PluginManager()
{
    if (!m_pPluginManager)
        m_pPluginManager = std::make_unique<CPluginManager>();
    return *m_pPluginManager;
}

void CQBApp::ReloadPlugins(BOOL asked)
{
    if (m_dictationMode || m_transcriptionMode)
        return;
    // The old modules go before anything new is loaded. The debug plug-ins need no server, so they
    // are loaded even when the host is empty and no list is requested.
    PluginManager().UnloadAllModules();
    PluginManager().LoadDebugPlugins(m_debugPlugins);
    const std::string host = GetServerHost();
    if (host.empty())
        return;
    // The request holds its own reference until it finishes.
    auto* request = new CPluginListRequest(asked);
    request->Start(
        (ServerAddress(GetServerScheme(), host, GetServerPort()) + "/cases/getplugins.jsp")
            .c_str());
}

// Takes over the server's list: drops the old entries, takes references to the new ones, offers
// the dialog where needed, then downloads or loads entry by entry.
void CQBApp::UpdatePlugins(CPluginListHolder* answer)
{
    if (!answer)
        return;
    const std::vector<CPluginInfo*>& fresh = answer->m_plugins;
    const BOOL asked = answer->m_value ? TRUE : FALSE;
    const std::string host = GetServerHost();
    const WORD port = GetServerPort();
    // The server may have changed while the request ran. The first entry speaks for the whole
    // list; an empty list has no origin to compare and passes.
    if (!fresh.empty() && (fresh.front()->m_host != host || fresh.front()->m_port != port)) {
        if (asked)
            MessageBox("Plugin not found on this server", "Update plugins", MB_OK);
        return;
    }
    for (CPluginInfo* old : m_plugins) {
        bool stays = old->m_host == host && old->m_port == port && FileExists(old->m_localPath);
        if (stays) {
            // An old entry keeps its selection only if the new list has the same file in the same
            // version. With version 2 installed and version 3 listed, it is deselected.
            stays = false;
            for (const CPluginInfo* plugin : fresh)
                stays = stays
                    || (plugin->m_file == old->m_file && plugin->m_version == old->m_version);
        }
        if (!stays)
            old->Deselect();
        old->Release();
    }
    m_plugins = fresh;
    // The list holds one reference for each entry, given back here on the next update or in
    // FreePluginList.
    for (CPluginInfo* plugin : m_plugins)
        plugin->AddRef();
    bool newer = false;
    for (CPluginInfo* plugin : m_plugins) {
        plugin->m_installedVersion = ReadPluginFileVersion(*plugin);
        newer = newer || plugin->IsVersionNewer();
    }
    // An empty list is reported only to a user who asked; otherwise the steps below find nothing
    // to do.
    if (m_plugins.empty() && asked) {
        MessageBox("Plugin not found on this server", "Update plugins", MB_OK);
        return;
    }
    bool chosen = false;
    // An update nobody asked for opens the dialog only when at least one entry is newer.
    // Cancelling leaves chosen false, so the loop below loads the copies already on disk.
    if (!m_plugins.empty() && (asked || newer)) {
        CLoadPluginsDlg dialog;
        dialog.Run(m_plugins);
        if (DoModalDialog(&dialog) == IDOK) {
            dialog.ApplyChoices();
            chosen = true;
        }
    }
    for (CPluginInfo* plugin : m_plugins) {
        if (chosen && plugin->m_selected) {
            // The choice is used up here, so it doesn't start another download later. The module
            // is loaded in OnPluginDownloaded, once its file has arrived.
            plugin->m_selected = FALSE;
            DownloadPluginFile(plugin);
        } else {
            LoadListedPlugin(plugin);
        }
    }
}

// Queues the download and returns at once. A plug-in refused by MayDownload is reported to the
// user; without a scheduler nothing is queued.
void CQBApp::DownloadPluginFile(CPluginInfo* plugin)
{
    if (!plugin)
        return;
    if (!CPluginFileRequest::MayDownload(*plugin)) {
        MessageBox(("The plugin " + plugin->m_name
                       + " is not loaded: plugins are only taken from a server over a secure "
                         "connection and under a plain file name.")
                       .c_str(),
            "Update plugins", MB_ICONERROR);
        return;
    }
    CJobScheduler* scheduler = m_pCacheManager ? m_pCacheManager->GetScheduler() : nullptr;
    if (scheduler)
        scheduler->AddJob(new CPluginFileRequest(plugin));
}

// TRUE means that a local file was there to load; the outcome of the load itself is not passed on.
BOOL CQBApp::LoadListedPlugin(CPluginInfo* plugin)
{
    if (!plugin || !plugin->HasLocalVersion() || !FileExists(plugin->m_localPath))
        return FALSE;
    if (m_pPluginManager)
        m_pPluginManager->LoadPluginByPath(plugin->m_localPath, TRUE);
    return TRUE;
}

void CQBApp::RemovePluginMenus(CPluginModule* module)
{
    if (m_pPluginManager)
        m_pPluginManager->Menus().RemoveModuleItems(module);
}

void CQBApp::RemovePluginMenusFromFrames(UINT id)
{
    if (m_pPluginManager)
        m_pPluginManager->RemoveCommandFromFrames(id);
}

std::string CQBApp::ReadPluginFileVersion(const CPluginInfo& plugin)
{
    if (!FileExists(plugin.m_localPath))
        return {};
    return ReadLibraryVersion(plugin.m_localPath);
}

// Puts a finished download in place of the installed file and loads it.
void CQBApp::OnPluginDownloaded(CPluginHolder* holder)
{
    CPluginInfo* plugin = holder ? holder->m_pPlugin : nullptr;
    if (!plugin)
        return;
    const std::string download = plugin->m_downloadFile;
    // The user may have moved to another server during the download. The file then no longer
    // belongs to the current list and is deleted.
    if (plugin->m_host != GetServerHost() || plugin->m_port != GetServerPort()
        || plugin->m_localPath.empty()) {
        if (!download.empty())
            std::remove(download.c_str());
        plugin->m_downloadFile.clear();
        return;
    }
    if (download.empty() || download == plugin->m_localPath)
        return;
    // Windows does not let the file of a loaded module be replaced, so the module is unloaded
    // before the rename.
    PluginManager().UnloadByFileName(plugin->m_file);
    std::error_code error;
    std::filesystem::rename(download, plugin->m_localPath, error);
    if (error) {
        std::remove(download.c_str());
        plugin->m_downloadFile.clear();
        return;
    }
    plugin->SetFilePath(plugin->m_localPath);
    // Read again from the new file, so that the next version comparison doesn't use the replaced
    // one.
    plugin->m_installedVersion = ReadPluginFileVersion(*plugin);
    PluginManager().LoadPluginByPath(plugin->m_localPath, TRUE);
}

void CQBApp::FreePluginList()
{
    for (CPluginInfo* plugin : m_plugins)
        plugin->Release();
    m_plugins.clear();
    m_pPluginManager.reset();
}

// ---- Printer configuration ----

void CQBApp::RequestPrintConfig()
{
    // The old configuration goes first, so printers of an earlier server are not offered while the
    // request runs or when there is no host.
    m_pPrintConfig.reset();
    if (CCollabManager* collab = GetCollabManager())
        collab->NotifyPrintConfigRequested();
    const std::string host = GetServerHost();
    if (host.empty())
        return;
    // The file carries the host and port it was requested from; OnPrintConfig compares them with
    // the current server.
    auto file = std::make_shared<CTempTextFile>(host, GetServerPort());
    auto* request = new CPrintConfigRequest(file);
    request->Start(
        (ServerAddress(GetServerScheme(), host, GetServerPort()) + "/cases/dicomprintcfg.jsp")
            .c_str());
}

void CQBApp::OnPrintConfig(const std::shared_ptr<CTempTextFile>& config)
{
    // An answer that arrives after a change of server is dropped.
    if (!config || config->GetServerName() != GetServerHost()
        || config->GetServerPort() != GetServerPort())
        return;
    // Stored before the panel and the collaboration manager are told, so that both find the new
    // configuration if they ask for it.
    m_pPrintConfig = config;
    if (m_pPrintPanel)
        m_pPrintPanel->ReloadDicomPrinters();
    if (CCollabManager* collab = GetCollabManager())
        collab->NotifyPrintConfigArrived();
}
