// The application's filter of the keys of all its windows, before any window handles them.
#include "app/QBApp.h"
#include "frames/FrameKeys.h"
#include "plugins/PluginManager.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace
{

class CAppInputFilter : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key reaches the top-level window before its widgets: seen there, it is seen once.
        // The receiver is checked first: events that workers post to the message queue's
        // drainer are never read on this thread.
        if (!watched->isWindowType()
            || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        CFrameMessage message;
        return MakeKeyMessage(*static_cast<QKeyEvent*>(event), message)
            && g_app.PreTranslateMessage(message);
    }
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
    // Each main frame filters what reaches its own window (CQBMainFrm::PreTranslateMessage);
    // the plug-ins come last.
    return m_pPluginManager
            && m_pPluginManager->PreTranslateMessage(
                message.message, message.wParam, message.lParam)
        ? TRUE
        : FALSE;
}
