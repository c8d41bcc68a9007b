// The magic glass: one small frameless tool window kept on top that shows the image under its
// own centre enlarged by a factor, as the tile there shows it. The user moves it with the left
// button and sizes it by its border; its factor and size live in the profile ("MagicZoom").
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

#include <memory>

class CDibSurface;
class CTileView;

// 20 or more gives 20, 1 or less gives 1.
double ClampMagnifierFactor(double factor);

class CMagnifierWindow : public QWidget
{
public:
    CMagnifierWindow();
    ~CMagnifierWindow() override;

    // Sizes from the largest monitor side (maximum size), reads the settings and places the
    // window rectangle at the centre of the screen (right and bottom inclusive).
    BOOL Create(double* factor, RECT* rect, int maximumSize);
    // Creates and places the window hidden; FALSE when it cannot be made.
    BOOL CreateWindow(int maximumSize);
    void LoadSettings(double* factor, int* width, int* height) const;
    void SaveSettings(double factor, int width, int height);
    void SetZoom(double factor);
    void Show();
    void Hide();
    BOOL IsShown() const { return m_state != 0; }
    void Refresh();
    BOOL GetSourcePoint(CTileView** view, POINT* point) const;
    BOOL GetSourceView(CTileView** view, POINT* point) const;
    void MoveBy(int dx, int dy, BOOL frameOnly, BOOL noActivate);
    // Paints the magnified picture, or the background colour without a source.
    void OnDraw(QPainter* dc);
    // The picture of the tile view about a point of it; FALSE when nothing was drawn.
    BOOL DrawFrom(QPainter* dc, CTileView* view, POINT source);

    double GetFactor() const { return m_factor; }
    int GetMinSize() const { return m_minSize; }
    int GetMaxSize() const { return m_maxSize; }
    int GetState() const { return m_state; }
    BOOL IsSizing() const { return m_sizeEdges != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    double m_factor = 2;
    int m_minSize = 40;
    int m_maxSize = 200;
    int m_moveX = 0;
    int m_moveY = 0;
    int m_state = 0; // 0 hidden, 1 shown, 2 shown and being moved
    // Sizing by the border, where the window system does not do it: the edges held (1 top,
    // 2 bottom, 4 left, 8 right), the press point and the rectangle at the press.
    int m_sizeEdges = 0;
    QPoint m_sizeFrom;
    QRect m_sizeStart;
    int BorderEdges(QPoint local) const;
    // Over the picture: the application's glass cursor when it has one.
    void ShowClientCursor();
    void TellCollaboration() const;
    std::unique_ptr<CDibSurface> m_pSurface; // released while hidden
};
