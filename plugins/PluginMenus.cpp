#include "plugins/PluginMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace
{

void RemoveActions(QWidget* menu, UINT id)
{
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            RemoveActions(sub, id);
            continue;
        }
        bool isNumber = false;
        if (action->data().toUInt(&isNumber) == id && isNumber) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
}

} // namespace

void CPluginMenus::RemoveModuleItems(const std::string& module)
{
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                      [&](const auto& item) { return item.first == module; }),
        m_items.end());
}

void CPluginMenus::RemoveMenuItems(QMenuBar* menu, UINT id)
{
    if (menu)
        RemoveActions(menu, id);
}
