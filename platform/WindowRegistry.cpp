#include "platform/WindowRegistry.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

CWindowRegistry::CWindowRegistry()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

CWindowRegistry::~CWindowRegistry()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

CWindowRegistry& CWindowRegistry::Instance()
{
    static CWindowRegistry registry;
    return registry;
}

void CWindowRegistry::Add(QWidget* window)
{
    if (!window || Contains(window))
        return;
    const bool onTop = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    m_entries.insert(m_entries.begin(), Entry { window, onTop });
    connect(window, &QObject::destroyed, this,
        [this](QObject* gone) { Remove(static_cast<QWidget*>(gone)); });
    Raise(window);
}

void CWindowRegistry::Remove(QWidget* window)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                        [window](const Entry& e) { return e.window == window; }),
        m_entries.end());
}

bool CWindowRegistry::Contains(const QWidget* window) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
        [window](const Entry& e) { return e.window == window; });
}

void CWindowRegistry::Raise(QWidget* window)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
        [window](const Entry& e) { return e.window == window; });
    if (it == m_entries.end())
        return;
    const Entry entry = *it;
    m_entries.erase(it);
    // The top of its band: below every window kept on top unless it is one itself.
    auto at = entry.onTop
        ? m_entries.begin()
        : std::find_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.onTop; });
    m_entries.insert(at, entry);
    // The windows it owns stay above it, as the window manager keeps them: just above it, or
    // for a window kept on top, at the top of their own band.
    std::vector<Entry> owned;
    for (auto e = m_entries.begin(); e != m_entries.end();) {
        if (e->window != window && !e->onTop && IsOwnedBy(e->window, window)) {
            owned.push_back(*e);
            e = m_entries.erase(e);
        } else {
            ++e;
        }
    }
    if (owned.empty())
        return;
    auto below = entry.onTop
        ? std::find_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.onTop; })
        : std::find_if(m_entries.begin(), m_entries.end(),
              [window](const Entry& e) { return e.window == window; });
    m_entries.insert(below, owned.begin(), owned.end());
}

bool CWindowRegistry::IsOwnedBy(const QWidget* window, const QWidget* owner)
{
    const QWindow* ownerWindow = owner ? owner->windowHandle() : nullptr;
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!ownerWindow || !handle)
        return false;
    for (const QWindow* up = handle->transientParent(); up; up = up->transientParent())
        if (up == ownerWindow)
            return true;
    return false;
}

void CWindowRegistry::SetKeepOnTop(QWidget* window, bool onTop)
{
    for (Entry& e : m_entries) {
        if (e.window != window)
            continue;
        e.onTop = onTop;
        Raise(window);
        return;
    }
}

bool CWindowRegistry::IsKeepOnTop(const QWidget* window) const
{
    for (const Entry& e : m_entries)
        if (e.window == window)
            return e.onTop;
    return false;
}

std::vector<QWidget*> CWindowRegistry::GetZOrder() const
{
    std::vector<QWidget*> order;
    order.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        order.push_back(e.window);
    return order;
}

QWidget* CWindowRegistry::WindowAt(const QPoint& screen) const
{
    for (const Entry& e : m_entries)
        if (e.window->isVisible() && e.window->frameGeometry().contains(screen))
            return e.window;
    return nullptr;
}

bool CWindowRegistry::eventFilter(QObject* watched, QEvent* event)
{
    // Only windows matter. Workers post events to other objects (the private message queue's
    // drainer); those are not looked at, so an event made on a worker is never read here.
    if (!watched->isWidgetType())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::WindowActivate && type != QEvent::Show)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow())
        return false;
    // Dialogs and boxes the program opens cover its windows too.
    if (type == QEvent::WindowActivate && !Contains(widget))
        Add(widget);
    else
        Raise(widget);
    return false;
}
