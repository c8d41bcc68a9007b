// The plug-in containers open in grid cells, kept so that they can all be closed before the
// plug-ins are loaded again.
#include "app/QBApp.h"
#include "plugins/PluginContainer.h"
#include "viewer/PageCell.h"

#include <algorithm>

void CQBApp::RegisterPluginContainer(CPluginContainer* container)
{
    if (container
        && std::find(m_pluginContainers.begin(), m_pluginContainers.end(), container)
            == m_pluginContainers.end())
        m_pluginContainers.push_back(container);
}

void CQBApp::UnregisterPluginContainer(CPluginContainer* container)
{
    std::erase(m_pluginContainers, container);
}

void CQBApp::CloseOpenedPlugins()
{
    while (!m_pluginContainers.empty()) {
        CPluginContainer* container = m_pluginContainers.front();
        m_pluginContainers.erase(m_pluginContainers.begin());
        container->Close();
    }
}

CPluginContainer* CQBApp::GetActivePluginContainer() const
{
    if (auto* container = dynamic_cast<CPluginContainer*>(m_pActivePanel))
        return container;
    CPageCell* cell = m_pActivePanel ? nullptr : GetActiveCell();
    return cell ? dynamic_cast<CPluginContainer*>(cell->GetContent()) : nullptr;
}
