// The swatch of the Colors page: fills itself with one colour.
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

class CColorBox : public QWidget
{
public:
    explicit CColorBox(QWidget* parent);

    // Shows the colour (0x00BBGGRR) and repaints at once.
    void SetColor(DWORD colour);
    DWORD GetColor() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void OnDraw(class QPainter& painter);

private:
    DWORD m_color = 0;
};
