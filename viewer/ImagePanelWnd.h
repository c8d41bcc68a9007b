// The window of an image panel: a panel window (reparenting, full screen, drags) that holds
// the tile views; size, wheel, key and double-click messages go to the image panel.
#pragma once

#include "viewer/QBPanelView.h"

class CImagePanel;

class CImagePanelWnd : public CQBPanelView
{
public:
    CImagePanelWnd(CImagePanel* panel, QWidget* parent);
    ~CImagePanelWnd() override;

    CImagePanel* GetImagePanel() const { return m_pPanel; }
    void ForgetPanel() { m_pPanel = nullptr; }

    void OnPanelRepaint() override;
    // The tile views follow at once, even while the window is hidden (Qt holds back resize
    // events of hidden windows).
    void OnPanelMoved(const RECT& rect) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CImagePanel* m_pPanel;
};

// Windows virtual-key code of a Qt key; 0 for keys the panel does not use.
int VirtualKeyFromQtKey(int key);
