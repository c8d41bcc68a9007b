#include "annotations/DrawingRoutines.h"

#include "annotations/OverlayLayer.h"
#include "viewer/ViewerHost.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>

#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

namespace
{

int Brightness(DWORD c)
{
    return int(c & 0xFF) + 2 * int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
}

} // namespace

namespace
{

// Labels repeat the same few texts in the same few fonts on every paint; shaping them is most
// of what a label costs. Laid-out lines and measured boxes are kept by text and font, so a
// kept entry can never disagree with what it stands for. Painting runs on the interface thread
// only; the bound keeps a stream of changing values from growing the tables.
constexpr size_t kKeptTexts = 512;

struct STextKey {
    QString text;
    QFont font;
    int dpi = 0;
    bool operator==(const STextKey& other) const
    {
        return text == other.text && font == other.font && dpi == other.dpi;
    }
};

struct STextKeyHash {
    size_t operator()(const STextKey& key) const
    {
        return qHash(key.text, qHash(key.font, size_t(key.dpi)));
    }
};

template <class T> T& Kept(std::unordered_map<STextKey, T, STextKeyHash>& table, STextKey&& key)
{
    if (table.size() >= kKeptTexts && table.find(key) == table.end())
        table.clear();
    return table[std::move(key)];
}

const QStaticText& PreparedLine(const QString& text, const QFont& font, int dpi)
{
    // Never freed: fonts freed after the application at exit would crash.
    static auto& kept
        = *new std::unordered_map<STextKey, std::unique_ptr<QStaticText>, STextKeyHash>;
    std::unique_ptr<QStaticText>& line = Kept(kept, STextKey { text, font, dpi });
    if (!line) {
        line = std::make_unique<QStaticText>(text);
        line->setTextFormat(Qt::PlainText);
        line->prepare(QTransform(), font);
    }
    return *line;
}

// Lays the line out once (the costly part) and draws it centred on the device point. The text
// keeps its size whatever the painter scales, but not the painter's axis directions: the
// surfaces keep their rows bottom-up and their painters turn y over, so glyphs drawn in plain
// device rows would reach the screen upside down once the rows are turned back.
void DrawCentredStatic(
    QPainter* dc, QPointF at, const QString& text, const QColor* shadow, QPointF shadowAt)
{
    const QTransform kept = dc->transform();
    const qreal sx = kept.m11() < 0 ? -1 : 1;
    const qreal sy = kept.m22() < 0 ? -1 : 1;
    if (COverlayRecorder* recorder = COverlayRecorder::Of(dc)) {
        recorder->RecordText(dc, text, dc->font(), dc->pen().color(), at, shadow, shadowAt, sx, sy);
        return;
    }
    const QStaticText& line
        = PreparedLine(text, dc->font(), dc->device() ? dc->device()->logicalDpiY() : 0);
    const QPointF half(line.size().width() / 2, line.size().height() / 2);
    auto drawAt = [&](QPointF device) {
        dc->setTransform(QTransform(sx, 0, 0, sy, device.x(), device.y()));
        dc->drawStaticText(-half, line);
    };
    if (shadow) {
        const QPen pen = dc->pen();
        dc->setPen(*shadow);
        drawAt(shadowAt);
        dc->setPen(pen);
    }
    drawAt(at);
    dc->setTransform(kept);
}

} // namespace

QRect LabelTextBounds(const QFont& font, const QString& text)
{
    static auto& kept = *new std::unordered_map<STextKey, std::optional<QRect>, STextKeyHash>;
    std::optional<QRect>& bounds = Kept(kept, STextKey { text, font });
    if (!bounds)
        bounds = QFontMetrics(font).boundingRect(text);
    return *bounds;
}

void DrawCentredText(QPainter* dc, int x, int y, const QString& text)
{
    const QPointF at = dc->transform().map(QPointF(x, y));
    DrawCentredStatic(dc, at, text, nullptr, at);
}

void DrawShadowedText(QPainter* dc, int x, int y, const QString& text, DWORD colour)
{
    const QColor shadow = ToQColor(TextColorForBackground(colour));
    dc->setPen(ToQColor(colour));
    DrawCentredStatic(dc, dc->transform().map(QPointF(x, y)), text, &shadow,
        dc->transform().map(QPointF(x + 1, y + 1)));
}

DWORD ContrastColor(DWORD colour)
{
    const bool dark = Brightness(colour) < 832;
    DWORD out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const DWORD c = (colour >> shift) & 0xFF;
        out |= (dark ? c + 127 - c / 2 : c / 2) << shift;
    }
    return out;
}

DWORD TextColorForBackground(DWORD colour)
{
    return Brightness(colour) < 384 ? 0xFFFFFF : 0;
}

DWORD ActiveColor(DWORD colour)
{
    return Brightness(colour) < 384 ? 0 : 0xFFFFFF;
}

int ScaleLength(int length, double scale)
{
    if (scale == 1.0)
        return length;
    const int scaled = int(length * scale + 0.5);
    return scaled == 0 && length != 0 ? 1 : scaled;
}

POINT ClampPointToTile(POINT point, int width, int height, int margin)
{
    auto clamp = [margin](LONG v, int size) -> LONG {
        if (2 * margin >= size)
            return size / 2;
        if (v < margin)
            return margin;
        if (v >= size - margin)
            return size - margin - 1;
        return v;
    };
    return POINT { clamp(point.x, width), clamp(point.y, height) };
}

namespace
{
thread_local int t_passFontSize = 0; // 0: no pass, read the setting each time
} // namespace

CLabelFontPass::CLabelFontPass()
    : m_outermost(t_passFontSize == 0)
{
    if (m_outermost)
        t_passFontSize = ViewerSettings().OverlayFontSize();
}

CLabelFontPass::~CLabelFontPass()
{
    if (m_outermost)
        t_passFontSize = 0;
}

int LabelFontTenths(double scale)
{
    const int setting = t_passFontSize != 0 ? t_passFontSize : ViewerSettings().OverlayFontSize();
    int tenths = int(setting * 10 * scale + 0.5);
    if (setting >= 1 && scale > 0 && tenths < 15)
        tenths = 15;
    return tenths;
}

QFont MakeLabelFont(int weight, double scale)
{
    const int tenths = LabelFontTenths(scale);
    const bool bold = weight >= 700;
    // A handful of sizes ever occur; a font made once shares its resolved engine.
    static auto& made = *new std::unordered_map<int, QFont>;
    auto it = made.find(tenths * 2 + (bold ? 1 : 0));
    if (it != made.end())
        return it->second;
    // Debian's faces in place of the small bitmap face and the dialog face.
    QFont font(tenths / 10 > 7 ? "DejaVu Sans" : "DejaVu Sans Condensed");
    font.setPointSizeF(tenths / 10.0);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    if (made.size() < 64)
        made.emplace(tenths * 2 + (bold ? 1 : 0), font);
    return font;
}

void DrawDashedFrame(QPainter* dc, int left, int top, int right, int bottom, int gap, int dash,
    DWORD solidColour, DWORD dashColour, BOOL drawSolid)
{
    if (!dc || right <= left || bottom <= top)
        return;
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    if (drawSolid) {
        dc->setPen(QPen(ToQColor(solidColour), 1));
        dc->drawLine(left, top, right - 1, top);
        dc->drawLine(left, bottom - 1, right - 1, bottom - 1);
        dc->drawLine(left, top, left, bottom - 1);
        dc->drawLine(right - 1, top, right - 1, bottom - 1);
    }
    const int period = dash + gap;
    if (dash > 0 && period > 0) {
        dc->setPen(QPen(ToQColor(dashColour), 1));
        // Dashes start at multiples of the period so that they stay put when the frame moves.
        auto run = [&](int from, int to, auto draw) {
            int start = from - ((from % period) + period) % period;
            for (; start < to; start += period) {
                const int a = std::max(start, from);
                const int b = std::min(start + dash, to);
                if (a < b)
                    draw(a, b - 1);
            }
        };
        run(left, right, [&](int a, int b) {
            dc->drawLine(a, top, b, top);
            dc->drawLine(a, bottom - 1, b, bottom - 1);
        });
        run(top, bottom, [&](int a, int b) {
            dc->drawLine(left, a, left, b);
            dc->drawLine(right - 1, a, right - 1, b);
        });
    }
    dc->restore();
}

std::string DirectionToLetters(const double cosines[3])
{
    static const char positive[3] = { 'L', 'P', 'H' };
    static const char negative[3] = { 'R', 'A', 'F' };
    bool used[3] = { false, false, false };
    std::string letters;
    for (int n = 0; n < 3; ++n) {
        int best = -1;
        for (int axis = 0; axis < 3; ++axis)
            if (!used[axis] && (best < 0 || std::abs(cosines[axis]) > std::abs(cosines[best])))
                best = axis;
        if (std::abs(cosines[best]) <= 0.087)
            break;
        used[best] = true;
        letters += cosines[best] > 0 ? positive[best] : negative[best];
    }
    return letters.empty() ? "?" : letters;
}

void MirrorLetters(std::string& text)
{
    for (char& c : text) {
        switch (c) {
        case 'A':
            c = 'P';
            break;
        case 'P':
            c = 'A';
            break;
        case 'F':
            c = 'H';
            break;
        case 'H':
            c = 'F';
            break;
        case 'L':
            c = 'R';
            break;
        case 'R':
            c = 'L';
            break;
        default:
            break;
        }
    }
}
