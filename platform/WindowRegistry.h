// The stacking order of the program's own top-level windows. Neither X11 nor the offscreen
// platform tells an application how its windows are stacked, so the program keeps the order
// itself: a window comes to the top when it is shown, raised or activated; windows kept on top
// stay above all others. Windows of other programs are not known.
#pragma once

#include <QObject>
#include <QPoint>

#include <vector>

class QWidget;

class CWindowRegistry : public QObject
{
public:
    CWindowRegistry();
    ~CWindowRegistry() override;

    // The registry of the program; it also learns of every top-level window that is activated.
    static CWindowRegistry& Instance();

    // Lists the window on top (unless listed); it leaves the list when it is destroyed.
    void Add(QWidget* window);
    void Remove(QWidget* window);
    bool Contains(const QWidget* window) const;
    // Moves the window to the top of its band (kept on top, or the others); the windows it owns
    // (its transient children) stay above it.
    void Raise(QWidget* window);
    // Whether the window's chain of owners (transient parents) holds the owner.
    static bool IsOwnedBy(const QWidget* window, const QWidget* owner);
    void SetKeepOnTop(QWidget* window, bool onTop);
    bool IsKeepOnTop(const QWidget* window) const;
    // Top first: the windows kept on top, then the others, each band most recent first.
    std::vector<QWidget*> GetZOrder() const;
    // The topmost visible listed window whose frame holds the screen point; null when none.
    QWidget* WindowAt(const QPoint& screen) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QWidget* window;
        bool onTop;
    };
    std::vector<Entry> m_entries; // top first
};
