/*
 * Builds the corner texts of a tile from its tag layouts and paints them with a shadow. Binding
 * gives each corner a layout, from which the text is built on demand and cached until a value it
 * depends on is invalidated. After that, the area to repaint is worked out from the new text and
 * the rectangle remembered from the last drawing. Painted pictures form a second cache, which is
 * checked against the current text and look at each drawing and so needs no invalidating.
 */
#include "viewer/OverlayText.h"

#include "annotations/DrawingRoutines.h"
#include "data/DcvImage.h"
#include "platform/TextCodec.h"
#include "viewer/ImageTile.h"
#include "viewer/TagLayout.h"
#include "viewer/ViewerHost.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr int kSmallIconHeight = 16;
constexpr int kMinimumFontTenths = 15;

} // namespace

BOOL COverlayCorner::Bind(CImageTile* tile, const std::string& modality, int place)
{
    // Text built for the former tile or layout must go. The painted picture may stay, because Draw
    // compares its text, size, colour and flags before using it again.
    m_pTile = tile;
    m_cacheValid = FALSE;
    m_text.clear();
    CTagLayoutTable* table = CTagLayoutTable::Application();
    m_pLayout = table ? table->Find(modality, kTagPlaceNames[place]) : nullptr;
    return m_pLayout ? TRUE : FALSE;
}

std::string COverlayCorner::GetText(BOOL useCache)
{
    if (!m_pLayout)
        return {};
    // This path neither reads nor stores m_text, so the texts with and without identity never mix.
    if (!useCache)
        return m_pLayout->FormatText(m_pTile, FALSE);
    if (!m_cacheValid) {
        m_text = m_pLayout->FormatText(m_pTile, TRUE);
        m_cacheValid = TRUE;
    }
    return m_text;
}

UINT COverlayCorner::GetFontSize() const
{
    return m_pLayout ? m_pLayout->GetFontSize() : 0;
}

// TRUE means that the layout shows the value, even if the cache was already dropped, so a repaint
// is still reported.
BOOL COverlayCorner::Invalidate(int valueIndex)
{
    if (!m_pLayout || !m_pLayout->DependsOn(valueIndex))
        return FALSE;
    m_cacheValid = FALSE;
    return TRUE;
}

QFont COverlayCorner::CreateFont(double scale) const
{
    // The layout's size counts tenths of a point. A size of 100 at scale 0.75 gives 75, thus 7.5
    // points in the condensed face; at scale 0.1 the 10 is raised to 15, thus 1.5 points.
    const int tenths = std::max(static_cast<int>(GetFontSize() * scale), kMinimumFontTenths);
    // Debian's faces: a small one below 8 points, the sans face above.
    QFont font(tenths / 10 < 8 ? "DejaVu Sans Condensed" : "DejaVu Sans");
    font.setPointSizeF(tenths / 10.0);
    font.setWeight(QFont::Normal);
    return font;
}

BOOL COverlayText::Bind(CImageTile* tile)
{
    m_pTile = tile;
    m_rects = {};
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    const std::string modality = image ? image->GetModality() : std::string();
    // All five places need a layout, the print header included. The first one missing ends the
    // loop with earlier corners already bound, and CreateOverlayText then discards the whole
    // object.
    for (int place = 0; place < static_cast<int>(m_corners.size()); ++place)
        if (!m_corners[static_cast<size_t>(place)].Bind(tile, modality, place))
            return FALSE;
    return TRUE;
}

int COverlayText::Invalidate(int valueIndex)
{
    int dropped = 0;
    // The fifth place loses its cache too but gets no bit, as Draw does not paint it. A value
    // shown in corners 0 and 3 returns 1 + 8 = 9.
    for (size_t place = 0; place < m_corners.size(); ++place)
        if (m_corners[place].Invalidate(valueIndex) && place < 4)
            dropped |= 1 << place;
    return dropped;
}

void COverlayText::ClearCache()
{
    for (COverlayCorner& corner : m_corners)
        corner.ClearCache();
}

SIZE COverlayText::MeasureText(const QFont& font, const std::string& text)
{
    const QFontMetrics metrics(font);
    int width = 0;
    size_t start = 0;
    // Lines are measured one by one and the widest counts. For "A\nBC" start goes 0, 2, 5, and 5
    // is past the size of 4, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            width = std::max(
                width, metrics.horizontalAdvance(AnsiToQString(text.substr(start, end - start))));
        start = end + 1;
    }
    // Without a wrap flag the lines break only at "\n", so the height depends on the number of
    // lines and not on the width given here.
    const QRect all = metrics.boundingRect(
        QRect(0, 0, std::max(width, 1), 0), Qt::AlignLeft | Qt::AlignTop, AnsiToQString(text));
    return SIZE { width, text.empty() ? 0 : all.height() };
}

namespace
{

constexpr int kPicturePad = 2; // room for glyphs that reach past their advance

// A corner's text rectangle in a view: a margin from the view's corner, the top left one below
// the row of status icons.
RECT PlaceCorner(int place, SIZE size, int width, int height, int margin, int top)
{
    const int w = size.cx, h = size.cy;
    // In a view 800 wide with margin 10, a text of 100 by 30 at place 1 spans 690 to 790 across
    // and 10 to 40 down.
    switch (place) {
    case 0:
        return RECT { margin, margin + top, margin + w, margin + top + h };
    case 1:
        return RECT { width - margin - w, margin, width - margin, margin + h };
    case 2:
        return RECT { margin, height - margin - h, margin + w, height - margin };
    default:
        return RECT { width - margin - w, height - margin - h, width - margin, height - margin };
    }
}

bool PaintsOnScreenPixels(QPainter* dc)
{
    const QPaintDevice* device = dc->device();
    const int type = device ? device->devType() : 0;
    // A stored picture is right only if its pixels land one to one, so any scaling or rotation of
    // the painter rules it out, as does a device of another type.
    return (type == QInternal::Image || type == QInternal::Widget || type == QInternal::Pixmap)
        && dc->deviceTransform().type() <= QTransform::TxTranslate;
}

void DrawShadowed(QPainter* dc, const QRect& box, int flags, const QString& text,
    const QColor& colour, const QColor& shadow)
{
    // The shadow goes first so that the text covers it where they overlap.
    dc->setPen(shadow);
    dc->drawText(box.translated(1, 1), flags, text);
    dc->setPen(colour);
    dc->drawText(box, flags, text);
}

} // namespace

void COverlayText::Draw(
    QPainter* dc, int width, int height, double scale, BOOL roomForIcons, BOOL useCache)
{
    if (!dc)
        return;
    const int top = roomForIcons ? kSmallIconHeight : 0;
    // Cut to whole pixels, so 0.75 gives 7. RepaintArea must compute the same margin, or its area
    // would miss the text.
    const int margin = static_cast<int>(scale * 10);
    const DWORD textColour = ViewerSettings().Colour(kInfoOvlyCol);
    const QColor text = ToQColor(textColour);
    const QColor shadow = ToQColor(TextColorForBackground(textColour));
    // Laying text out is most of a corner's cost: on screen each corner keeps its painted
    // picture while nothing in it changes; printers get the text itself.
    const bool reuse = PaintsOnScreenPixels(dc);
    dc->save();
    dc->setBackgroundMode(Qt::TransparentMode);
    for (int place = 0; place < 4; ++place) {
        COverlayCorner& corner = m_corners[static_cast<size_t>(place)];
        const std::string content = corner.GetText(useCache);
        const QFont font = corner.CreateFont(scale);
        const int flags
            = Qt::TextDontClip | Qt::AlignTop | (place % 2 ? Qt::AlignRight : Qt::AlignLeft);
        COverlayCorner::CPainted& painted = corner.GetPainted();
        // The shadow needs no comparison of its own because its colour is derived from the text
        // colour.
        const bool same = reuse && painted.text == content && painted.points == font.pointSizeF()
            && painted.colour == text.rgb() && painted.flags == flags;
        if (!same) {
            painted = COverlayCorner::CPainted { content, font.pointSizeF(), text.rgb(), flags,
                MeasureText(font, content), QImage() };
        }
        const int w = painted.size.cx;
        const int h = painted.size.cy;
        const RECT r = PlaceCorner(place, painted.size, width, height, margin, top);
        // Stored even for an empty text: its zero-sized rectangle tells RepaintArea that nothing
        // old is left to cover.
        m_rects[static_cast<size_t>(place)] = r;
        if (content.empty())
            continue;
        const QString qtext = same ? QString() : AnsiToQString(content);
        if (!reuse) {
            dc->setFont(font);
            DrawShadowed(dc, QRect(r.left, r.top, w, h), flags, qtext, text, shadow);
            continue;
        }
        if (!same) {
            // Room for the pad on both sides and one pixel of shadow: a text of 100 by 30 gets a
            // picture of 105 by 35.
            painted.picture = QImage(w + 2 * kPicturePad + 1, h + 2 * kPicturePad + 1,
                QImage::Format_ARGB32_Premultiplied);
            painted.picture.fill(Qt::transparent);
            QPainter picture(&painted.picture);
            picture.setFont(font);
            DrawShadowed(
                &picture, QRect(kPicturePad, kPicturePad, w, h), flags, qtext, text, shadow);
        }
        dc->drawImage(QPoint(r.left - kPicturePad, r.top - kPicturePad), painted.picture);
    }
    dc->restore();
}

// Call it after Invalidate and before the next Draw, which overwrites the old rectangle. The place
// must be 0 to 3. GetText rebuilds a dropped text here, and a cached Draw then uses that same
// text.
RECT COverlayText::RepaintArea(int place, int width, int height, double scale, BOOL roomForIcons)
{
    COverlayCorner& corner = m_corners[static_cast<size_t>(place)];
    const SIZE size = MeasureText(corner.CreateFont(scale), corner.GetText(TRUE));
    RECT r = PlaceCorner(place, size, width, height, static_cast<int>(scale * 10),
        roomForIcons ? kSmallIconHeight : 0);
    const RECT& before = m_rects[static_cast<size_t>(place)];
    // A shorter text must also wipe the old one: if it spanned 10 to 110 and now spans 10 to 90,
    // the union keeps 10 to 110, and the result is 8 to 113.
    if (before.right > before.left && before.bottom > before.top)
        r = RECT { std::min(r.left, before.left), std::min(r.top, before.top),
            std::max(r.right, before.right), std::max(r.bottom, before.bottom) };
    // The painted picture stands kPicturePad out, its shadow one pixel right and down.
    return RECT { r.left - kPicturePad, r.top - kPicturePad, r.right + kPicturePad + 1,
        r.bottom + kPicturePad + 1 };
}

// The caller owns the result.
COverlayText* CreateOverlayText(CImageTile* tile)
{
    auto* text = new COverlayText;
    if (!text->Bind(tile)) {
        delete text;
        return nullptr;
    }
    return text;
}

std::string FormatOverlayNumber(double value)
{
    // The cut comes before the test for a whole number, so 2.004 becomes "2". Floor goes downward
    // for negative values too: -1.234 gives "-1.24".
    const double cut = std::floor(value * 100) * 0.01;
    char text[64];
    if (std::floor(cut) == cut)
        std::snprintf(text, sizeof text, "%d", int(cut));
    else
        std::snprintf(text, sizeof text, "%.2f", cut);
    return text;
}

std::string FormatOverlayZoom(double zoomX, double zoomY)
{
    auto one = [](double factor) -> std::string {
        // Factors below 1 are inverted so that the larger number stands on the right: 0.4 gives "1
        // : 2.50".
        if (factor >= 1)
            return FormatOverlayNumber(factor) + " : 1";
        if (factor > 0.0001)
            return "1 : " + FormatOverlayNumber(1 / factor);
        return std::string();
    };
    const std::string h = one(zoomX);
    const std::string v = one(zoomY);
    // The texts are compared, not the factors, so 2.001 and 2.004 still give a single "2 : 1".
    return h == v ? h : h + " / " + v;
}
