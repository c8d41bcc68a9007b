/*
 * Places a child horizontally against the middle of its parent, and sets the size of a window from
 * an outer width or a text. The three placing calls work out an outer left edge from the parent's
 * centre and leave the move itself to one helper. They do nothing when either widget is null.
 */
#include "app/ControlPlacement.h"

#include "platform/TextCodec.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace
{

// Moves the child so that its outer left edge stands at `left` in the parent's client
// coordinates; the child may be a widget inside the parent or a window of its own.
void MoveChildLeftTo(QWidget* parent, QWidget* child, int left)
{
    const QRect outer = child->frameGeometry();
    const QPoint globalTopLeft
        = child->isWindow() ? outer.topLeft() : child->parentWidget()->mapToGlobal(outer.topLeft());
    const int currentLeft = parent->mapFromGlobal(globalTopLeft).x();
    // Moving by the difference works in both cases, since pos() is in screen coordinates for a
    // window and in parent coordinates for a widget. An edge at 40 that should stand at 100 moves
    // 60 to the right.
    child->move(child->pos() + QPoint(left - currentLeft, 0));
    child->update();
}

int ClientCentre(QWidget* parent)
{
    const QRect client = parent->rect();
    return (client.left() + client.left() + client.width()) / 2;
}

bool Usable(QWidget* parent, QWidget* child)
{
    return parent && child && (child->isWindow() || child->parentWidget());
}

} // namespace

void AlignWindowLeftOfCenter(QWidget* parent, QWidget* child, int gap)
{
    if (!Usable(parent, child))
        return;
    gap = gap < 1 ? 0 : gap;
    // With the centre at 200, a gap of 10 and a child 80 wide outside, the left edge goes to 110
    // and the right edge ends at 190.
    MoveChildLeftTo(parent, child, ClientCentre(parent) - gap - child->frameGeometry().width());
}

void AlignWindowRightOfCenter(QWidget* parent, QWidget* child, int gap)
{
    if (!Usable(parent, child))
        return;
    gap = gap < 1 ? 0 : gap;
    MoveChildLeftTo(parent, child, ClientCentre(parent) + gap);
}

void CenterWindowHorizontally(QWidget* parent, QWidget* child)
{
    if (!Usable(parent, child))
        return;
    MoveChildLeftTo(parent, child, ClientCentre(parent) - child->frameGeometry().width() / 2);
}

void SetWindowWidth(QWidget* window, int width)
{
    if (!window)
        return;
    // resize() takes the size without the frame, so the frame's share comes off first: 400 outside
    // with 16 of frame gives 384.
    const int frameExtra = window->frameGeometry().width() - window->width();
    window->resize(std::max(0, width - frameExtra), window->height());
}

int FitWindowToText(QWidget* dialog, QWidget* control, const std::string& text)
{
    if (!control)
        return 0;
    const QString qtext = AnsiToQString(text);
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(qtext);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(qtext);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(qtext);
    else
        control->setWindowTitle(qtext);
    // The dialog only switches the sizing on; without it the control gets the text and keeps its
    // size.
    if (dialog) {
        const QFontMetrics metrics(QApplication::font("QMessageBox"));
        const QRect needed
            = metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::TextExpandTabs, qtext);
        control->resize(needed.width(), needed.height());
    }
    return control->frameGeometry().width();
}
