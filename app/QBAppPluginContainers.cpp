// The plug-in containers open in grid cells, kept so that they can all be closed before the
// plug-ins are loaded again.
#include "app/QBApp.h"
#include "plugins/PluginContainer.h"

#include <algorithm>

void CQBApp::RegisterPluginContainer(CPluginPlaceholder* container)
{
    if (container
        && std::find(m_pluginContainers.begin(), m_pluginContainers.end(), container)
            == m_pluginContainers.end())
        m_pluginContainers.push_back(container);
}

void CQBApp::UnregisterPluginContainer(CPluginPlaceholder* container)
{
    std::erase(m_pluginContainers, container);
}

void CQBApp::CloseOpenedPlugins()
{
    while (!m_pluginContainers.empty()) {
        CPluginPlaceholder* container = m_pluginContainers.front();
        m_pluginContainers.erase(m_pluginContainers.begin());
        container->Close();
    }
}
