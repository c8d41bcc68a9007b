// One on-screen ruler of the monitor calibration dialog: a tick every 10 mm and a label every
// 50 mm, its scale in pixels per 10 mm, stretched by dragging any point of it or nudged by keys.
#pragma once

#include <QRect>
#include <QString>

#include <vector>

class QPainter;
class QWidget;

class CCalibRuler
{
public:
    static constexpr double kMinScale = 3.0;
    static constexpr double kMaxScale = 200.0;

    CCalibRuler() = default;

    void Place(QWidget* parent, bool horizontal, int originX, int originY, const QRect& strip,
        double scale);
    void SetScale(double value);
    double GetScale() const { return m_scale; }
    // 1 / scale: tens of millimetres per pixel.
    double GetScaleFactor() const;

    // True when the press starts a drag of this ruler.
    bool OnButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnButtonUp(int x, int y);
    bool IsDragging() const { return m_dragging; }
    // Moves the tick at that count by that many pixels.
    void Nudge(int ticks, int pixels);

    void Paint(QPainter& painter);

    const QRect& GetStrip() const { return m_strip; }
    const QRect& GetDrawnArea() const { return m_drawn; }
    int GetOriginX() const { return m_originX; }
    int GetOriginY() const { return m_originY; }
    int GetTickLength() const { return m_tickLength; }

private:
    struct Label {
        int x;
        int y;
        QString text;
    };

    // The distance of a point from the origin along the ruler.
    int Distance(int x, int y) const;
    // Draws the ruler shifted by offset; returns what it covered.
    QRect Draw(QPainter& painter, const QColor& colour, int offset, bool labels);

    QWidget* m_pParent = nullptr;
    int m_originX = 0;
    int m_originY = 0;
    QRect m_strip;
    bool m_horizontal = false;
    double m_scale = 0.0;
    bool m_dragging = false;
    double m_grab = 0.0;
    QRect m_drawn;
    int m_tickLength = 5;
};
