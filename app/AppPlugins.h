// Plug-ins, the printer configuration and the print card.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CDicomReportStore;
class CPluginContainer;
class CPluginHolder;
class CPluginInfo;
class CPluginListHolder;
class CPluginManager;
class CPluginModule;
class CPrintPanel;
class CTempTextFile;

class CAppPlugins
{
public:
    std::unique_ptr<class CPluginManager> m_pPluginManager;
    int m_printerMemory = 2000; // "PrinterMemory", 100 ... 2,000,000
    virtual void RequestPrintConfig() = 0;
    virtual void ReloadPlugins(BOOL asked) = 0;
    // The server's plug-ins and printer configuration (app/QBAppPlugins.cpp).
    virtual class CPluginManager& PluginManager() = 0;
    // The plug-in containers open in grid cells, in the order they opened
    // (app/QBAppPluginContainers.cpp).
    virtual void RegisterPluginContainer(CPluginContainer* container) = 0;
    virtual void UnregisterPluginContainer(CPluginContainer* container) = 0;
    // Closes every open container, the first registered first.
    virtual void CloseOpenedPlugins() = 0;
    std::vector<CPluginContainer*> m_pluginContainers;
    virtual void UpdatePlugins(CPluginListHolder* answer) = 0; // 0xA015
    virtual void OnPluginDownloaded(CPluginHolder* holder) = 0; // 0xA016
    virtual void DownloadPluginFile(CPluginInfo* plugin) = 0;
    virtual BOOL LoadListedPlugin(CPluginInfo* plugin) = 0;
    virtual std::string ReadPluginFileVersion(const CPluginInfo& plugin) = 0;
    virtual void RemovePluginMenus(CPluginModule* module) = 0;
    virtual void RemovePluginMenusFromFrames(UINT id) = 0;
    virtual void FreePluginList() = 0;
    virtual void OnPrintConfig(const std::shared_ptr<class CTempTextFile>& config) = 0; // 0xA018
    std::vector<CPluginInfo*> m_plugins; // the signed-on server's list
    std::shared_ptr<CTempTextFile> m_pPrintConfig;
    // Reports found in DICOM objects: made at start-up, emptied when a study closes, gone at
    // the end (null then).
    CDicomReportStore* GetReportStore() const { return m_pReportStore.get(); }
    std::unique_ptr<class CDicomReportStore> m_pReportStore;
    CPrintPanel* m_pPrintPanel = nullptr;
    virtual void ShowPrintCard(BOOL show, BOOL takeActivePanel) = 0;
    virtual void TogglePrintCard(BOOL takeActivePanel) = 0;
    virtual void HidePrintCard() = 0;

protected:
    CAppPlugins() = default;
    ~CAppPlugins() = default;
    CAppPlugins(const CAppPlugins&) = delete;
    CAppPlugins& operator=(const CAppPlugins&) = delete;
};

extern CAppPlugins& g_appPlugins;
inline CAppPlugins& AppPlugins()
{
    return g_appPlugins;
}
