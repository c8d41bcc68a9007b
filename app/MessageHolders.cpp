/*
 * Takes one reference per plug-in on construction and releases it on destruction, skipping nulls
 * both times.
 */
#include "app/MessageHolders.h"

#include "plugins/PluginInfo.h"

CPluginHolder::CPluginHolder(CPluginInfo* plugin)
    : m_pPlugin(plugin)
{
    if (m_pPlugin)
        m_pPlugin->AddRef();
}

CPluginHolder::~CPluginHolder()
{
    if (m_pPlugin)
        m_pPlugin->Release();
}

CPluginListHolder::CPluginListHolder(const std::vector<CPluginInfo*>& plugins, LPARAM value)
    : m_plugins(plugins)
    , m_value(value)
{
    for (CPluginInfo* plugin : m_plugins) {
        if (plugin)
            plugin->AddRef();
    }
}

CPluginListHolder::~CPluginListHolder()
{
    // Releases what the public list holds now, so changing it after construction would unbalance
    // the counts.
    for (CPluginInfo* plugin : m_plugins) {
        if (plugin)
            plugin->Release();
    }
}
