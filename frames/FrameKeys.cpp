/*
 * Translates Qt key events into Windows-style key messages and picks out the automatic repeats to
 * drop, which it recognises by the repeat bit and modifiers that MakeKeyMessage stores.
 */
#include "frames/FrameKeys.h"

#include "frames/QBMainFrm.h"

#include <QApplication>
#include <QKeyEvent>

BOOL MakeKeyMessage(const QKeyEvent& key, CFrameMessage& message)
{
    // Alt's own press and release are system keys whatever state the platform reports.
    const bool alt = (key.modifiers() & Qt::AltModifier) || key.key() == Qt::Key_Alt;
    const bool press = key.type() == QEvent::KeyPress;
    message = CFrameMessage {};
    message.message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    message.wParam = VirtualKeyOf(key);
    message.lParam = (alt ? kKeyAltDown : 0) | (key.isAutoRepeat() ? kKeyRepeat : 0);
    message.ctrlDown = (key.modifiers() & Qt::ControlModifier) != 0;
    message.shiftDown = (key.modifiers() & Qt::ShiftModifier) != 0;
    message.window = QApplication::focusWidget();
    // A key without a virtual key code gives FALSE, although the message has been filled in by
    // then.
    return message.wParam != 0;
}

BOOL IsDroppedKeyRepeat(const CFrameMessage& message)
{
    const bool keyDown = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    if (!keyDown || !(message.lParam & kKeyRepeat))
        return FALSE;
    const UINT key = static_cast<UINT>(message.wParam);
    if (key >= VK_F1 && key <= VK_F24)
        return TRUE;
    // 0x60 to 0x6F are the numeric keypad's digits and operators. A held A keeps repeating for
    // typing, while Ctrl+A or Alt+A counts once; arrow keys repeat even with Ctrl.
    const bool typing
        = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 0x60 && key <= 0x6F);
    return typing && ((message.lParam & kKeyAltDown) || message.ctrlDown) ? TRUE : FALSE;
}
