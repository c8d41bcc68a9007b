#include "viewer/MagnifierWindow.h"

CMagnifierWindow::CMagnifierWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
}

BOOL CMagnifierWindow::Create(int side)
{
    if (side <= 0)
        return FALSE;
    m_side = side;
    resize(side, side);
    return TRUE;
}
