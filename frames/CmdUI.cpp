#include "frames/CmdUI.h"

#include "platform/TextCodec.h"

#include <QAction>
#include <QMenu>

void UpdateMenuActions(QMenu* menu, const std::function<BOOL(UINT, CCmdUI*)>& onCmdMsg)
{
    if (!menu)
        return;
    for (QAction* action : menu->actions()) {
        const UINT id = action->data().toUInt();
        if (id == 0 || action->isSeparator() || action->menu())
            continue;
        CCmdUI ui(id);
        if (!onCmdMsg(id, &ui))
            continue;
        action->setEnabled(ui.m_enabled);
        if (ui.m_checkSet) {
            action->setCheckable(true);
            action->setChecked(ui.m_checked != 0);
        }
        if (ui.m_hasText)
            action->setText(AnsiToQString(ui.m_text.c_str()));
    }
}
