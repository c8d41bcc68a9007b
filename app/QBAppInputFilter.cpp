// The application's filter of the keys of all its windows, before any window handles them.
#include "app/QBApp.h"
#include "frames/FrameKeys.h"
#include "plugins/PluginManager.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace
{

UINT MouseMessageOf(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseMove:
        return WM_MOUSEMOVE;
    case QEvent::MouseButtonPress:
        return WM_LBUTTONDOWN;
    case QEvent::MouseButtonRelease:
        return WM_LBUTTONUP;
    case QEvent::MouseButtonDblClick:
        return WM_LBUTTONDBLCLK;
    default:
        return 0;
    }
}

class CAppInputFilter : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The receiver is checked first: events that workers post to the message queue's
        // drainer are never read on this thread.
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
            return FilterKey(watched, *static_cast<QKeyEvent*>(event));
        if (!watched->isWindowType())
            return false;
        if (const UINT mouse = MouseMessageOf(type))
            return g_app.PreTranslateMouse(mouse, *static_cast<QMouseEvent*>(event));
        return false;
    }

private:
    // A key reaches the top-level window first: there the held-key repeats are dropped, and
    // a main frame's filter of its window takes its accelerators. What is left goes on to
    // the window's focus widget, where the plug-ins see it, once, before the widget does.
    bool FilterKey(QObject* watched, const QKeyEvent& key)
    {
        CFrameMessage message;
        if (watched->isWindowType()) {
            m_windowKey = &key;
            m_windowKeyStamp = key.timestamp();
            if (MakeKeyMessage(key, message) && IsDroppedKeyRepeat(message)) {
                m_windowKey = nullptr;
                return true;
            }
            return false;
        }
        if (&key != m_windowKey || key.timestamp() != m_windowKeyStamp)
            return false;
        m_windowKey = nullptr;
        return MakeKeyMessage(key, message) && g_app.PreTranslateMessage(message);
    }

    const QKeyEvent* m_windowKey = nullptr; // compared, never read
    quint64 m_windowKeyStamp = 0;
};

} // namespace

void CQBApp::InstallInputFilter()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || m_pInputFilter)
        return;
    m_pInputFilter = new CAppInputFilter;
    m_pInputFilter->setParent(app);
    app->installEventFilter(m_pInputFilter);
}

BOOL CQBApp::PreTranslateMessage(const CFrameMessage& message)
{
    if (IsDroppedKeyRepeat(message))
        return TRUE;
    // Each main frame filters what reaches its own window before (CQBMainFrm::
    // PreTranslateMessage); the plug-ins come last.
    return m_pPluginManager
            && m_pPluginManager->PreTranslateMessage(
                message.message, message.wParam, message.lParam)
        ? TRUE
        : FALSE;
}

BOOL CQBApp::PreTranslateMouse(UINT message, const QMouseEvent& mouse)
{
    // Only the plug-ins see the mouse here; without a hook nothing is translated.
    if (!m_pPluginManager || !m_pPluginManager->HasPreTranslation())
        return FALSE;
    // Buttons shift the left button's message to the right or middle one's.
    if (message != WM_MOUSEMOVE) {
        if (mouse.button() == Qt::RightButton)
            message += WM_RBUTTONDOWN - WM_LBUTTONDOWN;
        else if (mouse.button() == Qt::MiddleButton)
            message += WM_MBUTTONDOWN - WM_LBUTTONDOWN;
    }
    WPARAM keys = 0;
    const Qt::MouseButtons buttons = mouse.buttons();
    keys |= (buttons & Qt::LeftButton) ? 0x0001 : 0;
    keys |= (buttons & Qt::RightButton) ? 0x0002 : 0;
    keys |= (buttons & Qt::MiddleButton) ? 0x0010 : 0;
    keys |= (mouse.modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0;
    keys |= (mouse.modifiers() & Qt::ControlModifier) ? MK_CONTROL : 0;
    const QPoint at = mouse.position().toPoint();
    const LPARAM where = LPARAM((at.y() & 0xFFFF) << 16 | (at.x() & 0xFFFF));
    return m_pPluginManager->PreTranslateMessage(message, keys, where);
}
