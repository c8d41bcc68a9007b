// The window of an image panel: covers the panel's rectangle in its page (or container) and
// holds the tile views; size, wheel, key and click messages go to the panel.
#pragma once

#include "viewer/QBPanel.h"

#include <QWidget>

class CImagePanel;

class CImagePanelWnd : public QWidget, public CPanelWindowHost
{
public:
    CImagePanelWnd(CImagePanel* panel, QWidget* parent);
    ~CImagePanelWnd() override;

    CImagePanel* GetPanel() const { return m_pPanel; }
    void ForgetPanel() { m_pPanel = nullptr; }

    void OnPanelMoved(const RECT& rect) override;
    void OnPanelShown(BOOL shown) override;
    void OnPanelRepaint() override;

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
