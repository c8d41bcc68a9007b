/*
 * Caches what a paint callback draws, so that an unchanged overlay is copied instead of painted
 * again. COverlayLayer::Draw first runs the callback on a recorder, whose paint engine turns each
 * drawing call and state change into bytes, and compares these with the last pass. A repeated
 * record is painted once into an offscreen canvas and kept as runs of non-transparent pixels,
 * which are then blended onto the target; a changed record goes straight to the target. Layers
 * created as shared also look for pictures in a list kept per thread. The callback can run twice
 * in one Draw and must draw the same thing both times.
 */
#include "annotations/OverlayLayer.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

#include <algorithm>
#include <cstring>

namespace
{

// A type from Qt's range for user engines; COverlayRecorder::Of recognises a recording painter by
// it, and its downcast relies on no other engine using the same value.
constexpr QPaintEngine::Type kRecorderEngine = QPaintEngine::Type(QPaintEngine::User + 7);

// The one-byte tag in front of a drawing or state record, so that calls with equal arguments but
// different meaning do not compare equal.
enum class ERecord : char {
    State,
    Lines,
    LinesF,
    Rects,
    RectsF,
    Ellipse,
    Path,
    Points,
    Polygon,
    PolygonF,
    Text,
    Label,
    Pixmap,
    Image,
    Tiled,
    RoundedRect,
};

// Writes down whatever of the pen changes the line. Dash lengths are needed only for custom
// patterns, as the style fixes the others.
void AppendPen(COverlayRecorder& r, const QPen& pen)
{
    r.AppendValue(pen.color().rgba64());
    r.AppendValue(pen.widthF());
    r.AppendValue(int(pen.style()) | int(pen.capStyle()) << 8 | int(pen.joinStyle()) << 16
        | (pen.isCosmetic() ? 1 << 24 : 0));
    r.AppendValue(pen.miterLimit());
    r.AppendValue(pen.dashOffset());
    if (pen.style() == Qt::CustomDashLine)
        for (qreal dash : pen.dashPattern())
            r.AppendValue(dash);
    // A pen filled with a pattern, gradient or picture is not fully described by these values, so
    // the pass is marked and Draw paints it directly.
    if (pen.brush().style() != Qt::SolidPattern && pen.brush().style() != Qt::NoBrush)
        r.MarkUnkeepable();
}

void AppendBrush(COverlayRecorder& r, const QBrush& brush)
{
    r.AppendValue(int(brush.style()));
    r.AppendValue(brush.color().rgba64());
    // Patterns of lines are named by their style; pictures and gradients are not written down.
    if (brush.style() > Qt::DiagCrossPattern)
        r.MarkUnkeepable();
}

// Everything of a font that decides its glyphs, without the cost of its description text.
void AppendFont(COverlayRecorder& r, const QFont& font)
{
    r.AppendValue(qHash(font));
    r.AppendValue(font.pointSizeF());
    r.AppendValue(font.pixelSize());
    r.AppendValue(int(font.weight()) | int(font.style()) << 16);
    r.AppendString(font.family());
}

void AppendTransform(COverlayRecorder& r, const QTransform& t)
{
    // The elements are copied out so that only the nine numbers enter the record, not the bytes of
    // the object around them.
    const qreal m[9]
        = { t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33() };
    r.Append(m, sizeof m);
}

// The element count goes before the elements, which keeps the end of a path apart from whatever
// follows it.
void AppendPath(COverlayRecorder& r, const QPainterPath& path)
{
    r.AppendValue(int(path.fillRule()));
    r.AppendValue(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        r.AppendValue(int(e.type));
        r.AppendValue(e.x);
        r.AppendValue(e.y);
    }
}

// Draws nothing: each override appends a tag and its arguments to the recorder. It claims all
// features so that QPainter hands over its calls and state instead of emulating them with other
// primitives.
class CRecorderEngine : public QPaintEngine
{
public:
    explicit CRecorderEngine(COverlayRecorder& recorder)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , m_r(recorder)
    {
    }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return kRecorderEngine; }

    // QPainter calls this before a drawing, with flags for what has changed since the last time.
    // The flags are written too, because they tell which fields follow.
    void updateState(const QPaintEngineState& state) override
    {
        const QPaintEngine::DirtyFlags dirty = state.state();
        m_r.AppendValue(ERecord::State);
        m_r.AppendValue(int(dirty));
        if (dirty & DirtyPen)
            AppendPen(m_r, state.pen());
        if (dirty & DirtyBrush)
            AppendBrush(m_r, state.brush());
        if (dirty & DirtyBrushOrigin)
            m_r.AppendValue(state.brushOrigin());
        if (dirty & DirtyBackground)
            AppendBrush(m_r, state.backgroundBrush());
        if (dirty & DirtyBackgroundMode)
            m_r.AppendValue(int(state.backgroundMode()));
        if (dirty & DirtyFont)
            AppendFont(m_r, state.font());
        if (dirty & DirtyTransform)
            AppendTransform(m_r, state.transform());
        if (dirty & DirtyClipEnabled)
            m_r.AppendValue(state.isClipEnabled());
        if (dirty & DirtyClipRegion) {
            m_r.AppendValue(int(state.clipOperation()));
            for (const QRect& rect : state.clipRegion())
                m_r.AppendValue(rect);
        }
        if (dirty & DirtyClipPath) {
            m_r.AppendValue(int(state.clipOperation()));
            AppendPath(m_r, state.clipPath());
        }
        if (dirty & DirtyHints)
            m_r.AppendValue(int(state.renderHints()));
        if (dirty & DirtyCompositionMode)
            m_r.AppendValue(int(state.compositionMode()));
        if (dirty & DirtyOpacity)
            m_r.AppendValue(state.opacity());
    }

    void drawLines(const QLine* lines, int count) override
    {
        m_r.AppendValue(ERecord::Lines);
        m_r.AppendValue(count);
        m_r.Append(lines, sizeof(QLine) * size_t(count));
    }
    // The float and integer versions have tags of their own, since their bytes have different
    // meanings.
    void drawLines(const QLineF* lines, int count) override
    {
        m_r.AppendValue(ERecord::LinesF);
        m_r.AppendValue(count);
        m_r.Append(lines, sizeof(QLineF) * size_t(count));
    }
    void drawRects(const QRect* rects, int count) override
    {
        m_r.AppendValue(ERecord::Rects);
        m_r.AppendValue(count);
        m_r.Append(rects, sizeof(QRect) * size_t(count));
    }
    void drawRects(const QRectF* rects, int count) override
    {
        m_r.AppendValue(ERecord::RectsF);
        m_r.AppendValue(count);
        m_r.Append(rects, sizeof(QRectF) * size_t(count));
    }
    void drawEllipse(const QRectF& rect) override
    {
        m_r.AppendValue(ERecord::Ellipse);
        m_r.AppendValue(rect);
    }
    // Goes through the float version, so an ellipse is recorded alike whichever overload was
    // called.
    void drawEllipse(const QRect& rect) override { drawEllipse(QRectF(rect)); }
    void drawPath(const QPainterPath& path) override
    {
        m_r.AppendValue(ERecord::Path);
        AppendPath(m_r, path);
    }
    void drawPoints(const QPointF* points, int count) override
    {
        m_r.AppendValue(ERecord::Points);
        m_r.AppendValue(count);
        m_r.Append(points, sizeof(QPointF) * size_t(count));
    }
    // Each integer point becomes a float record with a count of 1.
    void drawPoints(const QPoint* points, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QPointF p(points[i]);
            drawPoints(&p, 1);
        }
    }
    // The mode is part of the record because the same points can be an open line or a filled
    // shape.
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        m_r.AppendValue(ERecord::PolygonF);
        m_r.AppendValue(int(mode));
        m_r.AppendValue(count);
        m_r.Append(points, sizeof(QPointF) * size_t(count));
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        m_r.AppendValue(ERecord::Polygon);
        m_r.AppendValue(int(mode));
        m_r.AppendValue(count);
        m_r.Append(points, sizeof(QPoint) * size_t(count));
    }
    // Records the text with its font and position rather than glyphs; state such as the pen colour
    // has already come through updateState.
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        m_r.AppendValue(ERecord::Text);
        m_r.AppendValue(p);
        m_r.AppendValue(int(item.renderFlags()));
        AppendFont(m_r, item.font());
        m_r.AppendString(item.text());
    }
    // The cache key stands for the pixels. Qt gives altered contents a new key, so a changed
    // pixmap changes the record; one that is made anew in each pass does so as well and keeps the
    // pass from repeating.
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        m_r.AppendValue(ERecord::Pixmap);
        m_r.AppendValue(r);
        m_r.AppendValue(sr);
        m_r.AppendValue(pm.cacheKey());
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
        Qt::ImageConversionFlags flags) override
    {
        m_r.AppendValue(ERecord::Image);
        m_r.AppendValue(r);
        m_r.AppendValue(sr);
        m_r.AppendValue(int(flags));
        m_r.AppendValue(image.cacheKey());
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override
    {
        m_r.AppendValue(ERecord::Tiled);
        m_r.AppendValue(r);
        m_r.AppendValue(s);
        m_r.AppendValue(pm.cacheKey());
    }

private:
    COverlayRecorder& m_r;
};

// The integer translation and axis signs of a transform that is nothing more; false otherwise.
bool SplitFlipAndShift(const QTransform& t, QTransform& flips, QPoint& shift)
{
    if (t.type() > QTransform::TxScale || std::abs(t.m11()) != 1.0 || std::abs(t.m22()) != 1.0
        || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return false;
    flips = QTransform(t.m11(), 0, 0, t.m22(), 0, 0);
    shift = QPoint(int(t.dx()), int(t.dy()));
    return true;
}

// Rounded division by 255 without a divide, for products of two bytes: 255 * 255 gives 255, and
// 100 * 127 = 12700 gives 50 (49.8 exactly).
inline uint Div255(uint x)
{
    return (x + (x >> 8) + 0x80) >> 8;
}

} // namespace

// Answers for the real device, so that the callback lays out its text and lines as it would there.
// Width and height are not put in the record, which lets surfaces of different sizes share a
// picture.
COverlayRecorder::COverlayRecorder(const QPaintDevice& like)
    : m_engine(std::make_unique<CRecorderEngine>(*this))
{
    m_metrics[PdmWidth] = like.width();
    m_metrics[PdmHeight] = like.height();
    m_metrics[PdmWidthMM] = like.widthMM();
    m_metrics[PdmHeightMM] = like.heightMM();
    m_metrics[PdmNumColors] = like.colorCount();
    m_metrics[PdmDepth] = like.depth();
    m_metrics[PdmDpiX] = like.logicalDpiX();
    m_metrics[PdmDpiY] = like.logicalDpiY();
    m_metrics[PdmPhysicalDpiX] = like.physicalDpiX();
    m_metrics[PdmPhysicalDpiY] = like.physicalDpiY();
    m_metrics[PdmDevicePixelRatio] = like.devicePixelRatio();
    m_metrics[PdmDevicePixelRatioScaled]
        = int(like.devicePixelRatioF() * QPaintDevice::devicePixelRatioFScale());
    // The metrics that change how text and lines come out belong to the record.
    Append(m_metrics + PdmDpiX, sizeof(int) * 2);
    AppendValue(m_metrics[PdmDevicePixelRatioScaled]);
}

COverlayRecorder::~COverlayRecorder() = default;

// Returns the recorder behind a painter, or null for a painter that is inactive or draws
// elsewhere. The engine type is checked first because it alone makes the downcast valid.
COverlayRecorder* COverlayRecorder::Of(QPainter* dc)
{
    if (!dc || !dc->paintEngine() || dc->paintEngine()->type() != kRecorderEngine)
        return nullptr;
    return static_cast<COverlayRecorder*>(dc->device());
}

// Takes a whole label as one record in place of the drawing calls behind it. Everything that
// affects its look has to be passed in, as a difference left out would let an outdated picture be
// reused.
void COverlayRecorder::RecordText(QPainter* dc, const QString& text, const QFont& font,
    const QColor& colour, QPointF at, const QColor* shadow, QPointF shadowAt, qreal sx, qreal sy)
{
    AppendValue(ERecord::Label);
    AppendPainterState(dc);
    AppendString(text);
    AppendFont(*this, font);
    AppendValue(colour.rgba64());
    AppendValue(at);
    // The flag keeps a label without a shadow apart from one whose shadow data follow.
    AppendValue(shadow != nullptr);
    if (shadow) {
        AppendValue(shadow->rgba64());
        AppendValue(shadowAt);
    }
    AppendValue(sx);
    AppendValue(sy);
}

void COverlayRecorder::AppendPainterState(QPainter* dc)
{
    // What the painter would hand its engine before the next drawing, which these records skip.
    AppendPen(*this, dc->pen());
    AppendBrush(*this, dc->brush());
    AppendTransform(*this, dc->transform());
    AppendValue(int(dc->renderHints()) | int(dc->compositionMode()) << 8);
    AppendValue(dc->opacity());
}

// Like RecordText, a shape written as one record along with the painter state it depends on.
void COverlayRecorder::RecordRoundedRect(QPainter* dc, const QRectF& rect, qreal radius)
{
    AppendValue(ERecord::RoundedRect);
    AppendPainterState(dc);
    AppendValue(rect);
    AppendValue(radius);
}

// Takes the bytes as they are. Types with padding must not be passed, since their unused bytes
// could make equal passes look different.
void COverlayRecorder::Append(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    m_record.insert(m_record.end(), bytes, bytes + size);
}

// The length goes first, so that "ab" followed by "c" does not read like "a" followed by "bc".
void COverlayRecorder::AppendString(const QString& text)
{
    AppendValue(text.size());
    Append(text.constData(), sizeof(QChar) * size_t(text.size()));
}

QPaintEngine* COverlayRecorder::paintEngine() const
{
    return m_engine.get();
}

// A metric outside the table is answered with 0.
int COverlayRecorder::metric(PaintDeviceMetric metric) const
{
    return metric >= 0 && metric < int(std::size(m_metrics)) ? m_metrics[metric] : 0;
}

// A finished picture with the record it was made from. Layers and the shared list hold it as const
// through shared pointers, so it is not altered once built.
struct COverlayLayer::SPicture {
    // A row's stretch of pixels that are not transparent; its pixels start at first.
    struct SRun {
        int y;
        int x0;
        int x1;
        size_t first;
    };
    std::vector<char> record;
    size_t hash = 0;
    // Only the pixels that draw something are kept (letters, a cube and a few lines cover a
    // small share of a view), premultiplied ARGB, in the frame whose (0, 0) lies at origin.
    QSize size;
    QPoint origin;
    std::vector<SRun> runs;
    std::vector<QRgb> pixels;

    QRect Rect() const { return QRect(origin, size); }
    // The record is not counted, only runs and pixels.
    qsizetype Bytes() const
    {
        return qsizetype(pixels.size() * sizeof(QRgb) + runs.size() * sizeof(SRun));
    }
    // The hash rejects most mismatches cheaply; the full comparison rules out two records that
    // merely share a hash.
    bool Draws(size_t recordHash, const std::vector<char>& what) const
    {
        return hash == recordHash && record == what;
    }
};

namespace
{

using SPicture = COverlayLayer::SPicture;

// The shared pictures of one painting thread, the most recently used last. A few views' worth:
// the cells of a grid showing different series each want theirs.
constexpr size_t kMostSharedPictures = 8;
constexpr qsizetype kMostSharedBytes = qsizetype(64) * 1024 * 1024;
// The canvas pictures are drawn on is kept up to a 2,560 x 1,600 view.
constexpr size_t kMostCanvasPixels = size_t(2560) * 1600;

// One list per thread, so no lock is needed. A picture removed from it lives on as long as a layer
// still holds it.
std::vector<std::shared_ptr<const SPicture>>& SharedPictures()
{
    thread_local std::vector<std::shared_ptr<const SPicture>> pictures;
    return pictures;
}

// Searches from the most recently used end for a picture of the same record that covers the wanted
// area, and moves it to the end.
std::shared_ptr<const SPicture> FindSharedPicture(
    size_t hash, const std::vector<char>& record, const QRect& wanted)
{
    auto& pictures = SharedPictures();
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        if (!(*it)->Draws(hash, record) || !(*it)->Rect().contains(wanted))
            continue;
        // Copied before the erase, which destroys the list's own pointer and invalidates the
        // iterator; that is why the function returns right after.
        std::shared_ptr<const SPicture> found = *it;
        // The base of a reverse iterator lies one element further on, so next(it).base() names the
        // element that it refers to.
        pictures.erase(std::next(it).base());
        pictures.push_back(found);
        return found;
    }
    return nullptr;
}

// A new picture replaces those of its record that it covers; others of the record stay, for
// views that it does not cover (cells of a grid differ by a pixel or two).
void KeepSharedPicture(const std::shared_ptr<const SPicture>& picture)
{
    auto& pictures = SharedPictures();
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                       [&](const auto& kept) {
                           return kept->Draws(picture->hash, picture->record)
                               && picture->Rect().contains(kept->Rect());
                       }),
        pictures.end());
    pictures.push_back(picture);
    qsizetype bytes = 0;
    for (const auto& kept : pictures)
        bytes += kept->Bytes();
    // Drops from the least recently used end until both limits hold. The newest picture always
    // stays, even if it alone is over the byte limit.
    while (pictures.size() > 1
        && (pictures.size() > kMostSharedPictures || bytes > kMostSharedBytes)) {
        bytes -= pictures.front()->Bytes();
        pictures.erase(pictures.begin());
    }
}

size_t HashRecord(const std::vector<char>& record)
{
    return qHashBits(record.data(), record.size());
}

// The offset is where the picture's (0, 0) lands in the target.
void CopyOnto(const SPicture& picture, QImage& target, const QRect& targetClip, QPoint offset);

} // namespace

COverlayLayer::COverlayLayer(bool shared)
    : m_shared(shared)
{
}

COverlayLayer::~COverlayLayer() = default;

// Clears the calling thread's list only; layers keep the pictures they hold.
void COverlayLayer::DropSharedPictures()
{
    SharedPictures().clear();
}

// A shared picture is counted in full by each layer that holds it.
qsizetype COverlayLayer::GetPictureBytes() const
{
    return m_picture ? m_picture->Bytes() : 0;
}

// Forgets the record too, so the next pass counts as a changed one and, unless a shared picture
// fits, is painted directly.
void COverlayLayer::Drop()
{
    m_record.clear();
    m_recordValid = false;
    m_picture.reset();
}

// Runs the callback on a recorder and then copies a kept picture, builds one or paints directly.
// Without a shared match the first pass paints directly, the second identical one builds the
// picture, and later ones only copy. Whatever cannot be kept is painted directly and clears the
// layer.
void COverlayLayer::Draw(QPainter* dc, const QRect& bounds, const Painter& paint)
{
    if (!dc)
        return;
    QPaintDevice* device = dc->device();
    QImage* target
        = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const QImage::Format format = target ? target->format() : QImage::Format_Invalid;
    // The pixel layouts that CopyOnto can write to.
    const bool copyable = format == QImage::Format_RGB32
        || format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_BGR888
        || format == QImage::Format_RGB888 || format == QImage::Format_Grayscale8;
    QTransform flips;
    QPoint shift;
    // The pass is recorded and kept in a frame that differs from the device's by the shift only,
    // so that surfaces of parts of a view (partial repaints) share one picture.
    if (!copyable || !SplitFlipAndShift(dc->deviceTransform(), flips, shift)
        || dc->worldTransform() != dc->deviceTransform()
        || (dc->hasClipping() && dc->clipRegion().rectCount() > 1)) {
        Drop();
        paint(dc);
        return;
    }
    COverlayRecorder recorder(*device);
    {
        // The painter starts in the caller's state because the callback may rely on it. Its scope
        // ends before the record is read.
        QPainter record(&recorder);
        record.setPen(dc->pen());
        record.setBrush(dc->brush());
        record.setFont(dc->font());
        record.setRenderHints(dc->renderHints());
        record.setCompositionMode(dc->compositionMode());
        record.setOpacity(dc->opacity());
        record.setBackgroundMode(dc->backgroundMode());
        record.setBackground(dc->background());
        // Only the flips are set: with the shift left out, the same overlay gives the same record
        // wherever the surface lies in the view.
        record.setTransform(flips);
        paint(&record);
    }
    if (!recorder.IsKeepable()) {
        Drop();
        paint(dc);
        return;
    }
    // The target's pixels in the kept frame, clipped as the painter clips.
    QRect deviceClip = target->rect();
    if (dc->hasClipping())
        deviceClip &= dc->deviceTransform().mapRect(dc->clipBoundingRect()).toAlignedRect();
    // With a shift of (-300, 0), a target 100 wide asks for x from 300 to 399 of the kept frame.
    const QRect wanted = deviceClip.translated(-shift);
    const std::vector<char>& record = recorder.Record();
    const bool same = m_recordValid && record == m_record;
    // An unchanged record is not enough: a picture made for one part of the view may not reach the
    // part wanted now.
    if (!same || !m_picture || !m_picture->Rect().contains(wanted)) {
        // Only shared pictures are looked up by it.
        const size_t hash = m_shared ? HashRecord(record) : 0;
        std::shared_ptr<const SPicture> found;
        if (m_shared)
            found = FindSharedPicture(hash, record, wanted);
        if (found) {
            ++m_sharedUses;
        } else if (same) {
            // Covers the whole bounds as well as this target, so that later repaints of other
            // parts find their pixels in the same picture.
            const QRect cover = flips.mapRect(bounds) | target->rect().translated(-shift);
            found = Build(*device, dc, cover, flips, paint, record, hash);
            if (found && m_shared)
                KeepSharedPicture(found);
        }
        // Also reached when Build refuses the size; such a layer goes on painting directly.
        if (!found) {
            // Changing (a drag, a new value): straight into the target until it holds still.
            m_picture.reset();
            if (!same)
                m_record = record;
            m_recordValid = true;
            paint(dc);
            return;
        }
        m_picture = std::move(found);
        m_record = record;
        m_recordValid = true;
    }
    ++m_copies;
    // The picture's origin is in the kept frame, and the shift brings it back to device pixels.
    CopyOnto(*m_picture, *target, deviceClip, m_picture->origin + shift);
}

// Paints the pass into a transparent canvas in the caller's painter state and packs the drawn
// pixels into runs. Returns null for an empty area, a side over 16384 or an image that cannot be
// made.
std::shared_ptr<const COverlayLayer::SPicture> COverlayLayer::Build(const QPaintDevice& like,
    QPainter* dc, const QRect& cover, const QTransform& flips, const Painter& paint,
    const std::vector<char>& record, size_t hash)
{
    if (cover.isEmpty() || cover.width() > 16384 || cover.height() > 16384)
        return nullptr;
    // The pass is drawn into a canvas the thread keeps: a fresh view-sized image would fault
    // in a megabyte of new pages for every picture made, a stall in the turn that makes it.
    thread_local std::vector<QRgb> canvas;
    const size_t area = size_t(cover.width()) * size_t(cover.height());
    if (canvas.size() < area)
        canvas.assign(area, 0);
    else
        std::fill_n(canvas.begin(), area, QRgb(0));
    // The image uses the canvas memory without owning it, so the canvas must not be resized while
    // something paints on the image.
    QImage image(reinterpret_cast<uchar*>(canvas.data()), cover.width(), cover.height(),
        qsizetype(cover.width()) * qsizetype(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return nullptr;
    if (like.devType() == QInternal::Image) {
        const QImage& target = static_cast<const QImage&>(like);
        // Qt turns point sizes into pixels by the resolution; without the target's, text would
        // come out in another size.
        image.setDotsPerMeterX(target.dotsPerMeterX());
        image.setDotsPerMeterY(target.dotsPerMeterY());
    }
    auto picture = std::make_shared<SPicture>();
    picture->origin = cover.topLeft();
    picture->size = cover.size();
    {
        QPainter painter(&image);
        painter.setPen(dc->pen());
        painter.setBrush(dc->brush());
        painter.setFont(dc->font());
        painter.setRenderHints(dc->renderHints());
        painter.setCompositionMode(dc->compositionMode());
        painter.setOpacity(dc->opacity());
        painter.setBackgroundMode(dc->backgroundMode());
        painter.setBackground(dc->background());
        // The flip is applied first and the translation second, which brings the top left corner
        // of the cover to (0, 0).
        painter.setTransform(
            flips * QTransform::fromTranslate(-picture->origin.x(), -picture->origin.y()));
        paint(&painter);
    }
    ++m_builds;
    // The runs are found first and the pixels taken in one allocation of their size: vectors
    // grown while scanning would fault in fresh heap at every doubling.
    thread_local std::vector<SPicture::SRun> found;
    found.clear();
    size_t drawn = 0;
    const int w = cover.width();
    for (int y = 0; y < cover.height(); ++y) {
        const QRgb* row = canvas.data() + size_t(y) * size_t(w);
        int x = 0;
        // A row with alpha 0, 0, 9, 9, 0, 7 gives the runs 2 to 4 and 5 to 6, whose pixels start
        // at 0 and 2 if nothing was drawn before them.
        while (x < w) {
            while (x < w && qAlpha(row[x]) == 0)
                ++x;
            const int start = x;
            while (x < w && qAlpha(row[x]) != 0)
                ++x;
            if (x > start) {
                found.push_back(SPicture::SRun { y, start, x, drawn });
                drawn += size_t(x - start);
            }
        }
    }
    picture->runs.assign(found.begin(), found.end());
    picture->pixels.resize(drawn);
    for (const SPicture::SRun& run : found) {
        const QRgb* row = canvas.data() + size_t(run.y) * size_t(w);
        std::copy(row + run.x0, row + run.x1, picture->pixels.begin() + std::ptrdiff_t(run.first));
    }
    // A canvas for an unusually large view is not kept.
    if (canvas.size() > kMostCanvasPixels) {
        canvas.clear();
        canvas.shrink_to_fit();
    }
    picture->record = record;
    picture->hash = hash;
    return picture;
}

namespace
{

// Puts one premultiplied pixel over a target pixel of Bytes bytes (grey, three channels in
// the order given, or 32-bit).
template <int Bytes, bool Bgr> inline void PutOver(uchar* dst, QRgb s)
{
    const uint a = qAlpha(s);
    const uint keep = 255 - a;
    if constexpr (Bytes == 4) {
        QRgb& d = *reinterpret_cast<QRgb*>(dst);
        if (a == 255) {
            d = s;
            return;
        }
        // Alpha is blended by the same rule, so an opaque target stays opaque: 128 + 127 = 255.
        d = qRgba(int(qRed(s) + Div255(qRed(d) * keep)), int(qGreen(s) + Div255(qGreen(d) * keep)),
            int(qBlue(s) + Div255(qBlue(d) * keep)), int(a + Div255(qAlpha(d) * keep)));
    } else if constexpr (Bytes == 3) {
        uchar& dr = Bgr ? dst[2] : dst[0];
        uchar& dg = dst[1];
        uchar& db = Bgr ? dst[0] : dst[2];
        if (a == 255) {
            dr = uchar(qRed(s));
            dg = uchar(qGreen(s));
            db = uchar(qBlue(s));
            return;
        }
        dr = uchar(qRed(s) + Div255(dr * keep));
        dg = uchar(qGreen(s) + Div255(dg * keep));
        db = uchar(qBlue(s) + Div255(db * keep));
    } else {
        // The kept grey is added to all three channels before the weighting to grey; equal
        // channels come out as the same grey.
        const uint d = a == 255 ? 0 : Div255(*dst * keep);
        *dst = uchar(qGray(int(qRed(s) + d), int(qGreen(s) + d), int(qBlue(s) + d)));
    }
}

// Copies the part of each run that lies inside the clip. The pixel layout is a template argument,
// so it is settled once and not for every pixel.
template <int Bytes, bool Bgr>
void CopyRuns(const SPicture& picture, QImage& target, const QRect& targetClip, QPoint offset)
{
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const int top = targetClip.top(), bottom = targetClip.bottom();
    // QRect's right edge is inclusive and the runs' ends are exclusive, hence the 1; the bottom
    // stays inclusive and is compared that way.
    const int left = targetClip.left(), right = targetClip.right() + 1;
    for (const SPicture::SRun& run : picture.runs) {
        const int ty = run.y + offset.y();
        if (ty < top || ty > bottom)
            continue;
        const int from = std::max(run.x0 + offset.x(), left);
        const int to = std::min(run.x1 + offset.x(), right);
        if (from >= to)
            continue;
        // Skips the pixels cut off at the left: for a run from 10 with offset 5 and a clip from
        // 20, from is 20 and the source starts 5 pixels into the run.
        const QRgb* src = picture.pixels.data() + run.first + (from - offset.x() - run.x0);
        uchar* dst = bits + ty * stride + std::ptrdiff_t(from) * Bytes;
        for (int x = from; x < to; ++x, ++src, dst += Bytes)
            PutOver<Bytes, Bgr>(dst, *src);
    }
}

// Picks the copy loop for the target's format. Draw lets only five formats through, so the default
// case is left with the two 32-bit ones.
void CopyOnto(const SPicture& picture, QImage& target, const QRect& targetClip, QPoint offset)
{
    switch (target.format()) {
    case QImage::Format_Grayscale8:
        CopyRuns<1, false>(picture, target, targetClip, offset);
        break;
    case QImage::Format_BGR888:
        CopyRuns<3, true>(picture, target, targetClip, offset);
        break;
    case QImage::Format_RGB888:
        CopyRuns<3, false>(picture, target, targetClip, offset);
        break;
    default:
        CopyRuns<4, false>(picture, target, targetClip, offset);
        break;
    }
}

} // namespace
