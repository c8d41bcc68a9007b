// The texts a painting draws, as a reader would see them: a paint device whose engine keeps the
// text of every text item instead of drawing it.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

#include <functional>

// Collects strings by letting Qt paint as usual: a widget or routine draws through a QPainter, the
// painter takes its engine from the device, and the engine appends the string of each text item to
// one list. The made-up metrics give layout code a large surface to work with. The list only
// grows, so each Of() call uses a fresh device; strings stand in the order they were drawn.
class CPaintedTexts : public QPaintDevice
{
public:
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QStringList& Texts() const { return m_engine.texts; }
    bool Contains(const QString& text) const
    {
        // Looks inside one item at a time: a sentence drawn as two items is not found as a whole.
        for (const QString& t : m_engine.texts)
            if (t.contains(text))
                return true;
        return false;
    }

    // The texts a widget paints.
    static QStringList Of(QWidget& widget)
    {
        CPaintedTexts device;
        widget.render(&device);
        return device.Texts();
    }
    // The texts a painting routine draws.
    static QStringList Of(const std::function<void(QPainter&)>& paint)
    {
        // Declared before the painter, so that the device outlives it even when paint throws.
        CPaintedTexts device;
        QPainter painter(&device);
        paint(painter);
        painter.end();
        return device.Texts();
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        // The sizes agree with each other: 4000 pixels at 96 dpi are 4000 / 96 * 25.4 = 1058 mm.
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 1058;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7FFFFFFF;
        case PdmDevicePixelRatio:
            return 1;
        // This metric is the ratio times Qt's fixed-point factor, so a ratio of 1 is the factor
        // itself.
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class CEngine : public QPaintEngine
    {
    public:
        // Claiming every feature keeps QPainter from emulating missing ones, which could turn a
        // call into other primitives.
        CEngine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        // Must answer true, or QPainter::begin() fails and nothing reaches the engine.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override { }
        // Only the texts count: every other primitive draws nothing.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override { }
        void drawLines(const QLineF*, int) override { }
        void drawLines(const QLine*, int) override { }
        void drawRects(const QRectF*, int) override { }
        void drawRects(const QRect*, int) override { }
        void drawEllipse(const QRectF&) override { }
        void drawEllipse(const QRect&) override { }
        void drawPoints(const QPointF*, int) override { }
        void drawPoints(const QPoint*, int) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
        {
        }
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
        // The base class would draw the glyphs as paths; here the string is kept and its position
        // and font are dropped.
        void drawTextItem(const QPointF&, const QTextItem& item) override
        {
            texts.push_back(item.text());
        }
        Type type() const override { return QPaintEngine::User; }
        QStringList texts;
    };
    // Mutable because the const paintEngine() must hand out a pointer through which painting adds
    // to the texts.
    mutable CEngine m_engine;
};
