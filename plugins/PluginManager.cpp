#include "plugins/PluginManager.h"

#include "plugins/HostExports.h"

#include <algorithm>

void CPluginManager::LoadDebugPlugins(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        LoadPluginByPath(file);
}

void CPluginManager::UnloadByFileName(const std::string& path)
{
    m_loaded.erase(std::remove(m_loaded.begin(), m_loaded.end(), path), m_loaded.end());
}

BOOL CPluginManager::LoadPluginByPath(const std::string& path)
{
    if (path.empty())
        return FALSE;
    if (std::find(m_loaded.begin(), m_loaded.end(), path) == m_loaded.end())
        m_loaded.push_back(path);
    return TRUE;
}

BOOL CPluginManager::ForwardToPlugin(
    const std::string& module, UINT message, WPARAM data, CImageTile* tile)
{
    if (module.empty())
        return FALSE;
    m_lastForwarded = SForwarded { module, message, data, tile };
    return FALSE;
}

void* CPluginManager::GetHostExport(const std::string& name)
{
    // Least interface until the plug-ins are built: the host services made so far.
    if (name == "QBSetMagicX")
        return reinterpret_cast<void*>(&QBSetMagicX);
    if (name == "QBClearMagicX")
        return reinterpret_cast<void*>(&QBClearMagicX);
    return nullptr;
}
