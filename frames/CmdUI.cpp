/*
 * Brings a menu's items in line with the state of their commands. Each item that carries a command
 * id in its data is put to the handler with a fresh CCmdUI. What the handler set there is copied
 * to the action, and an item the handler does not take stays as it was.
 */
#include "frames/CmdUI.h"

#include "platform/TextCodec.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

namespace
{

constexpr const char* kIndeterminateMark = "qbIndeterminate";

QIcon IndeterminateCheckIcon(QWidget* menu)
{
    const int size = menu->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, menu);
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QStyleOptionButton option;
    option.initFrom(menu);
    option.rect = QRect(0, 0, size, size);
    option.state = QStyle::State_Enabled | QStyle::State_NoChange;
    menu->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, menu);
    return QIcon(picture);
}

} // namespace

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
        // A handler that returns TRUE without calling Enable leaves the default in place, so the
        // item becomes enabled.
        action->setEnabled(ui.m_enabled);
        if (ui.m_checkSet) {
            // A menu item has no third state of its own: the indeterminate one is drawn as
            // the item's picture, a check box that is neither on nor off.
            const bool indeterminate = ui.m_checked == 2;
            action->setCheckable(!indeterminate);
            action->setChecked(ui.m_checked == 1);
            if (indeterminate)
                action->setIcon(IndeterminateCheckIcon(menu));
            else if (action->property(kIndeterminateMark).toBool())
                action->setIcon(QIcon());
            // The mark tells the drawn check box from an icon of the action's own, so a later on
            // or off state clears the icon only after an indeterminate one.
            action->setProperty(kIndeterminateMark, indeterminate);
        }
        if (ui.m_hasText)
            action->setText(AnsiToQString(ui.m_text.c_str()));
    }
}
