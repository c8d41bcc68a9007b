// What an overlay pass draws over an image (annotations, calibration rulers, orientation
// letters and cube), kept as a transparent picture of its own so that a repaint that changes
// only the pixels under it (a window change, a render arriving, a scroll back) copies the
// picture instead of laying out every label and line again.
//
// Whether the kept picture still stands is decided by what the pass would draw, not by
// bookkeeping of what changed: the pass first runs against a recorder that writes down every
// line, shape, text, font, pen and transform it uses (cheap: nothing is rasterised or shaped),
// and the picture is used only while that record equals the one it was made from. A moved
// measurement, a new selection, another colour, zoom, scale or font size all change the record.
#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

// A paint device that draws nothing and writes down what was drawn into it.
class COverlayRecorder : public QPaintDevice
{
public:
    // Takes the target's metrics (size, resolution), which decide font sizes in pixels.
    explicit COverlayRecorder(const QPaintDevice& like);
    ~COverlayRecorder() override;
    COverlayRecorder(const COverlayRecorder&) = delete;
    COverlayRecorder& operator=(const COverlayRecorder&) = delete;

    // The recorder a painter draws into; null for any other painter.
    static COverlayRecorder* Of(QPainter* dc);

    // A centred label as the drawing routines draw it: text, font, colours and device points.
    void RecordText(QPainter* dc, const QString& text, const QFont& font, const QColor& colour,
        QPointF at, const QColor* shadow, QPointF shadowAt, qreal sx, qreal sy);

    // A rounded box, written down without building its outline.
    void RecordRoundedRect(QPainter* dc, const QRectF& rect, qreal radius);
    // Appends raw bytes to the record.
    void Append(const void* data, size_t size);
    template <class T> void AppendValue(const T& value) { Append(&value, sizeof value); }
    void AppendString(const QString& text);
    // Something was drawn that the record cannot stand for (gradients, custom brushes).
    void MarkUnkeepable() { m_unkeepable = true; }

    const std::vector<char>& Record() const { return m_record; }
    bool IsKeepable() const { return !m_unkeepable; }

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    // The painter's own state, for records made without drawing through it.
    void AppendPainterState(QPainter* dc);

    std::unique_ptr<QPaintEngine> m_engine;
    std::vector<char> m_record;
    bool m_unkeepable = false;
    int m_metrics[16] {};
};

class COverlayLayer
{
public:
    using Painter = std::function<void(QPainter*)>;

    // shared: the pictures this layer makes are also kept by what they draw for every other
    // shared layer painting on the same thread. The tiles of one stack mostly draw the same
    // overlay (letters, cube), so a tile painted for the first time (a cine frame, a wheel
    // step) copies the picture its neighbour made instead of drawing the pass straight.
    explicit COverlayLayer(bool shared = false);
    ~COverlayLayer();
    COverlayLayer(const COverlayLayer&) = delete;
    COverlayLayer& operator=(const COverlayLayer&) = delete;

    // Draws what paint draws into dc. bounds (in dc's coordinates) is the area the picture
    // should cover so that later repaints of other parts of it can use it too (a tile's view).
    // The pass is drawn straight into dc when dc is not an image this layer can copy onto, when
    // its transform is more than a translation with flipped axes, or while what it draws is
    // changing (a drag): the picture is made once the same record comes twice in a row, or
    // taken from the shared ones when one of them was made from the same record.
    void Draw(QPainter* dc, const QRect& bounds, const Painter& paint);
    // Forgets the picture and the record (the next pass draws straight or takes a shared one).
    void Drop();

    // Passes drawn from a picture, pictures made, and pictures taken from the shared ones, for
    // the tests and benchmarks.
    int GetCopies() const { return m_copies; }
    int GetBuilds() const { return m_builds; }
    int GetSharedUses() const { return m_sharedUses; }
    bool HoldsPicture() const { return m_picture != nullptr; }
    // Bytes the held picture keeps (0 without one).
    qsizetype GetPictureBytes() const;
    // Forgets the shared pictures of the calling thread.
    static void DropSharedPictures();

    struct SPicture;

private:
    std::shared_ptr<const SPicture> Build(const QPaintDevice& like, QPainter* dc,
        const QRect& cover, const QTransform& flips, const Painter& paint,
        const std::vector<char>& record, size_t hash);

    const bool m_shared;
    std::vector<char> m_record;
    bool m_recordValid = false;
    std::shared_ptr<const SPicture> m_picture;
    int m_copies = 0;
    int m_builds = 0;
    int m_sharedUses = 0;
};
