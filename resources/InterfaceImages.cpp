/*
 * Renders SVG resources into images for cursors, buttons, icons and one image strip. The id lists
 * decide what exists: PicturePath gives a path only for a listed id or a valid strip index, and
 * Picture returns a null image when there is no path or the file does not load. The functions for
 * cursors, buttons and icons check their own list first, since Picture alone accepts an id of
 * another kind. Buttons are then flattened onto an opaque key colour, while the other images keep
 * their transparency.
 */
#include "resources/InterfaceImages.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <utility>

namespace InterfaceImages
{

namespace
{

// Both ends belong to a span: { 470, 472 } gives 470, 471 and 472.
std::vector<int> Range(std::initializer_list<std::pair<int, int>> spans)
{
    std::vector<int> ids;
    for (auto [first, last] : spans)
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
    return ids;
}

bool Contains(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

const std::vector<int>& CursorIds()
{
    static const std::vector<int> ids = { 300, 301, 832, 302, 835, 836, 303, 304, 305, 306, 307,
        310, 311, 312, 363, 313, 314, 315, 320, 321, 322, 846, 323, 324, 325, 326, 327, 328, 845,
        329, 330, 331, 332, 333, 334, 335, 340, 341, 350, 351, 352, 353, 354, 355, 360, 361, 362 };
    return ids;
}

const std::vector<int>& ButtonIds()
{
    // Built on the first call and kept, so the returned reference stays valid. The ids stand in
    // list order, not in numeric order: 444 comes before 443.
    static const std::vector<int> ids = [] {
        std::vector<int> v = Range({ { 410, 418 }, { 420, 427 } });
        for (int id : { 818, 819 })
            v.push_back(id);
        for (int id : Range({ { 430, 442 } }))
            v.push_back(id);
        for (int id : { 860, 444, 443, 447, 446, 445, 448, 844 })
            v.push_back(id);
        for (int id : Range({ { 449, 453 } }))
            v.push_back(id);
        v.push_back(834);
        for (int id :
            Range({ { 460, 465 }, { 470, 472 }, { 500, 521 }, { 530, 539 }, { 550, 558 } }))
            v.push_back(id);
        for (int id : { 804, 805, 806 })
            v.push_back(id);
        return v;
    }();
    return ids;
}

int ButtonWidth(int id)
{
    // Four pictures are twice as wide as the rest. The id is not checked, so an unlisted one gets
    // 18.
    return id == 472 || id == 510 || id == 521 || id == 804 ? 36 : 18;
}

const std::vector<int>& IconIds()
{
    static const std::vector<int> ids = [] {
        std::vector<int> v = Range({ { 210, 216 }, { 220, 227 } });
        for (int id :
            { 230, 240, 242, 254, 244, 246, 248, 250, 252, 241, 243, 255, 245, 247, 249, 251, 253 })
            v.push_back(id);
        return v;
    }();
    return ids;
}

namespace
{

// The pointer cursors point with their tip at the top left; the others at their middle.
bool PointsWithTip(int id)
{
    switch (id) {
    case 320: // the select tool
    case 351: // a panel drag may start
    case 352: // a panel drag waits for its modifier key
    case 354: // a panel is dropped (moved)
    case 355: // a panel is dropped (copied)
        return true;
    default:
        return false;
    }
}

bool IsPictureId(int id)
{
    return Contains(CursorIds(), id) || Contains(ButtonIds(), id) || Contains(IconIds(), id);
}

// A button picture over the key grey. Its own pixels never take the key exactly, so that only
// the ground becomes the button face.
QImage OnKeyGrey(const QImage& picture)
{
    // The alpha byte is set because the comparison below covers all 32 bits, and an RGB32 pixel
    // reads as opaque.
    const QRgb key = 0xFF000000 | kTransparentGrey;
    QImage image(picture.size(), QImage::Format_RGB32);
    image.fill(key);
    QPainter p(&image);
    p.drawImage(0, 0, picture);
    p.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Both images are read at the same x and y, so the picture must be 32-bit and unscaled, as
        // Picture returns it at a ratio of 1.
        const auto* drawn = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        // A pixel with some alpha that ends up equal to the key is moved to C1C1C1; one with alpha
        // 0 keeps the key and counts as ground.
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(drawn[x]) != 0 && row[x] == key)
                row[x] = qRgb(0xC1, 0xC1, 0xC1);
    }
    return image;
}

} // namespace

QString PicturePath(int id, int listIndex)
{
    if (id == kImageListId)
        return listIndex >= 1 && listIndex <= kImageListCount
            ? QStringLiteral(":/images/%1.%2.svg").arg(id).arg(listIndex)
            : QString();
    // 472 gives :/images/472.svg at index 0 and an empty path at index 1.
    return listIndex == 0 && IsPictureId(id) ? QStringLiteral(":/images/%1.svg").arg(id)
                                             : QString();
}

QImage Picture(int id, QSize size, qreal devicePixelRatio, int listIndex)
{
    const QString path = PicturePath(id, listIndex);
    if (path.isEmpty() || size.isEmpty() || devicePixelRatio <= 0)
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    // The size is in logical units: 32 by 32 at a ratio of 1.5 makes 48 by 48 pixels. With the
    // ratio set on the image the painter still works in logical units, so the picture is rendered
    // into the unscaled size.
    QImage image((QSizeF(size) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QPoint CursorHotSpot(int id)
{
    if (!Contains(CursorIds(), id))
        return {};
    return PointsWithTip(id) ? QPoint(1, 1) : QPoint(kCursorSize / 2, kCursorSize / 2);
}

QImage Cursor(int id)
{
    if (!Contains(CursorIds(), id))
        return {};
    return Picture(id, QSize(kCursorSize, kCursorSize));
}

QImage Button(int id)
{
    if (!Contains(ButtonIds(), id))
        return {};
    const QImage picture = Picture(id, QSize(ButtonWidth(id), kButtonHeight));
    return picture.isNull() ? QImage() : OnKeyGrey(picture);
}

QImage ImageList(int id)
{
    if (id != kImageListId)
        return {};
    QImage image(kImageListSize * kImageListCount, kImageListSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (int i = 0; i < kImageListCount; ++i) {
        const QImage picture = Picture(id, QSize(kImageListSize, kImageListSize), 1.0, i + 1);
        // One picture that fails empties the whole result, so a returned strip has no gaps.
        if (picture.isNull())
            return {};
        p.drawImage(i * kImageListSize, 0, picture);
    }
    return image;
}

QImage Icon(int id)
{
    if (!Contains(IconIds(), id))
        return {};
    return Picture(id, QSize(32, 32));
}

} // namespace InterfaceImages
