// The window of a grid page: draws its cells, frames and panel areas, and hands the mouse to the
// page's split-line dragging and cell activation. The page itself stays window-free.
#pragma once

#include "viewer/GridPage.h"

#include <QWidget>

class CGridPageView : public QWidget, public CGridPageWindowHost
{
public:
    // The page takes the view's size now and whenever it changes.
    CGridPageView(CGridPage* page, QWidget* parent);
    ~CGridPageView() override;

    CGridPage* GetPage() const { return m_pPage; }
    // The page is about to go while this window stays a little longer; it is not touched again.
    void DetachPage() { m_pPage = nullptr; }
    // The frame that holds this window is being destroyed: it is never shown again.
    void SetFrameClosing() { m_frameClosing = true; }
    void OnPageRepaint() override;
    void OnPageCapture(BOOL capture) override;
    void OnPanelEntered(CQBPanel* panel) override;
    POINT ScreenToPage(POINT point) const override;
    void ShowParentFrame() override;
    // Draws the page into an image of the view's size (what paintEvent shows).
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Draw(class QPainter& painter) const;

    CGridPage* m_pPage = nullptr;
    bool m_frameClosing = false;
};
