// The magnifier: a tool window kept on top that shows the image under the mouse enlarged.
// Least interface until the magnifier mode is built: the window the application creates at
// start-up and keeps hidden.
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

class CMagnifierWindow : public QWidget
{
public:
    CMagnifierWindow();
    // Sets the magnifier up for a square of the given side; FALSE when it cannot.
    BOOL Create(int side);
    int GetSide() const { return m_side; }

private:
    int m_side = 0;
};
