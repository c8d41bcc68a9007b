// The window of a panel: a child of its page's window that follows the panel's rectangle and
// colour, hands the mouse to the page and the panel, and carries what only a window can do:
// becoming a free window while it is dragged, full screen over a monitor and back.
#pragma once

#include "viewer/QBPanel.h"

#include <QPointer>
#include <QWidget>

class CQBPanelView : public QWidget, public CPanelWindowHost
{
public:
    // Attaches itself to the panel; the panel's rectangle is in the parent's coordinates.
    CQBPanelView(CQBPanel* panel, QWidget* parent);
    ~CQBPanelView() override;

    CQBPanel* GetPanel() const { return m_pPanel; }
    // The panel's window, null when it has none.
    static CQBPanelView* Of(const CQBPanel* panel);

    // Under another window, or a free tool window at the same screen place (null).
    void Reparent(QWidget* parent);

    void OnPanelMoved(const RECT& rect) override;
    void OnPanelShown(BOOL shown) override;
    void OnPanelRepaint() override;
    void OnPanelReparent(CGridPage* page) override;
    BOOL OnPanelFullScreen(int frameNumber, const RECT& monitor) override;
    void OnPanelEndFullScreen(BOOL restore) override;
    void OnPanelDragStart() override;
    POINT ClientToScreen(POINT point) const override;
    RECT GetScreenRect() const override;
    CPanelContainer* FindContainerAt(int x, int y) const override;
    void OnPanelDestroyed() override;

    QWidget* GetHiddenFrame() const { return m_hiddenFrame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The focus goes back where it was when it lay in this window.
    QWidget* FocusInside() const;

    CQBPanel* m_pPanel = nullptr;
    QPointer<QWidget> m_hiddenFrame;
    QPointer<QWidget> m_savedParent;
};

// A press at a screen point of a panel's window or of a window inside it. The page's split
// lines get the first chance at a left press of a panel that is not full screen: TRUE when a
// line took it.
BOOL GrabSplitLineAt(CQBPanel* panel, QPoint screenPoint);
// The panel's own press handling: the split lines for a left press (TRUE when a line took it),
// else the panel is activated in its page and its window takes the focus unless the focus lies
// in it already.
BOOL PressPanelWindow(CQBPanel* panel, BOOL left, QPoint screenPoint);

// The container whose window lies under a screen point, skipping one window (the dragged one).
CPanelContainer* FindPanelContainerAt(int x, int y, const QWidget* skip);
