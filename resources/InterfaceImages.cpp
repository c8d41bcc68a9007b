#include "resources/InterfaceImages.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace InterfaceImages
{

namespace
{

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

// Marks the id's low bits as a row of small squares, so that no two images look alike.
void DrawIdBits(QPainter& p, int id, int x, int y, int cell, const QColor& colour)
{
    for (int bit = 0; bit < 10; ++bit)
        if (id & (1 << bit))
            p.fillRect(x + (bit % 5) * cell, y + (bit / 5) * cell, cell - 1, cell - 1, colour);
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

enum class CursorPicture {
    Cross,
    Pan,
    Contrast,
    Arrow,
    Move,
    Horizontal,
    Vertical,
    FallingDiagonal,
    RisingDiagonal,
    DragReady,
    DragRefused,
    DragMove,
    DragCopy
};

CursorPicture PictureOf(int id)
{
    switch (id) {
    case 301:
        return CursorPicture::Pan;
    case 302:
        return CursorPicture::Contrast;
    case 320: // the select tool
        return CursorPicture::Arrow;
    case 330:
    case 331:
        return CursorPicture::Move;
    case 332:
        return CursorPicture::Horizontal;
    case 333:
        return CursorPicture::Vertical;
    case 334:
        return CursorPicture::FallingDiagonal;
    case 335:
        return CursorPicture::RisingDiagonal;
    case 351:
        return CursorPicture::DragReady;
    case 352:
        return CursorPicture::DragRefused;
    case 354:
        return CursorPicture::DragMove;
    case 355:
        return CursorPicture::DragCopy;
    default:
        return CursorPicture::Cross;
    }
}

bool IsArrowPicture(CursorPicture picture)
{
    return picture == CursorPicture::Arrow || picture == CursorPicture::DragReady
        || picture == CursorPicture::DragRefused || picture == CursorPicture::DragMove
        || picture == CursorPicture::DragCopy;
}

// Black under white, so that every stroke shows on any image.
void Stroke(QPainter& p, const QPainterPath& path)
{
    p.strokePath(path, QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.strokePath(path, QPen(Qt::white, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// A line from a to b with a head at both ends.
void DoubleArrow(QPainter& p, QPointF a, QPointF b)
{
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    for (const auto& [tip, towards] : { std::pair { a, b }, std::pair { b, a } }) {
        QLineF back(tip, towards);
        back.setLength(5);
        QLineF wing = back.normalVector();
        wing.setLength(4);
        const QPointF base = back.p2();
        path.moveTo(base + (wing.p2() - wing.p1()));
        path.lineTo(tip);
        path.lineTo(base - (wing.p2() - wing.p1()));
    }
    Stroke(p, path);
}

// The pointer with its tip at (1, 1).
void Pointer(QPainter& p)
{
    const QPointF outline[]
        = { { 1, 1 }, { 1, 17 }, { 5, 13 }, { 8, 20 }, { 10, 19 }, { 7, 12 }, { 12, 12 } };
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPolygon(outline, 7);
}

} // namespace

QPoint CursorHotSpot(int id)
{
    if (!Contains(CursorIds(), id))
        return {};
    return IsArrowPicture(PictureOf(id)) ? QPoint(1, 1) : QPoint(16, 16);
}

QImage Cursor(int id)
{
    if (!Contains(CursorIds(), id))
        return {};
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const CursorPicture picture = PictureOf(id);
    switch (picture) {
    case CursorPicture::Cross: {
        // A cross through the hot spot.
        QPainterPath path;
        path.moveTo(16, 4);
        path.lineTo(16, 28);
        path.moveTo(4, 16);
        path.lineTo(28, 16);
        Stroke(p, path);
        break;
    }
    case CursorPicture::Pan:
    case CursorPicture::Move:
        DoubleArrow(p, { 16, 3 }, { 16, 29 });
        DoubleArrow(p, { 3, 16 }, { 29, 16 });
        if (picture == CursorPicture::Pan) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(16, 16), 3, 3);
        }
        break;
    case CursorPicture::Contrast:
        // A disc half dark, half light: window and level.
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 9, 9);
        p.setBrush(Qt::black);
        p.drawPie(QRectF(7, 7, 18, 18), 90 * 16, 180 * 16);
        break;
    case CursorPicture::Horizontal:
        DoubleArrow(p, { 3, 16 }, { 29, 16 });
        break;
    case CursorPicture::Vertical:
        DoubleArrow(p, { 16, 3 }, { 16, 29 });
        break;
    case CursorPicture::FallingDiagonal:
        DoubleArrow(p, { 6, 6 }, { 26, 26 });
        break;
    case CursorPicture::RisingDiagonal:
        DoubleArrow(p, { 6, 26 }, { 26, 6 });
        break;
    case CursorPicture::Arrow:
    case CursorPicture::DragReady:
    case CursorPicture::DragRefused:
    case CursorPicture::DragMove:
    case CursorPicture::DragCopy:
        Pointer(p);
        p.setPen(QPen(Qt::black, 1));
        if (picture == CursorPicture::DragReady) {
            // A panel under the pointer, ready to go.
            p.setBrush(Qt::white);
            p.drawRect(14, 18, 12, 9);
        } else if (picture == CursorPicture::DragRefused) {
            // No entry: a modifier key is still missing.
            p.setPen(QPen(Qt::black, 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(21, 22), 6, 6);
            p.drawLine(17, 18, 25, 26);
            p.setPen(QPen(Qt::white, 1));
            p.drawEllipse(QPointF(21, 22), 6, 6);
            p.drawLine(17, 18, 25, 26);
        } else if (picture != CursorPicture::Arrow) {
            p.setBrush(QColor(0xC0, 0xC0, 0xC0));
            p.drawRect(13, 17, 14, 10);
            if (picture == CursorPicture::DragCopy) {
                p.setPen(QPen(Qt::black, 2));
                p.drawLine(20, 19, 20, 25);
                p.drawLine(17, 22, 23, 22);
            }
        }
        break;
    }
    // The id's low bits in a corner tell pictures of one shape apart.
    DrawIdBits(
        p, id, IsArrowPicture(picture) ? 2 : 19, IsArrowPicture(picture) ? 25 : 20, 2, Qt::white);
    return image;
}

QImage Button(int id)
{
    if (!Contains(ButtonIds(), id))
        return {};
    QImage image(ButtonWidth(id), kButtonHeight, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&image);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawRect(2, 2, image.width() - 5, kButtonHeight - 5);
    DrawIdBits(p, id, 4, 5, 2, QColor(0x00, 0x00, 0x80));
    return image;
}

QImage ImageList(int id)
{
    if (id != kImageListId)
        return {};
    QImage image(kImageListSize * kImageListCount, kImageListSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (int i = 0; i < kImageListCount; ++i) {
        const int x = i * kImageListSize;
        p.setPen(Qt::black);
        p.setBrush(QColor(0xE0, 0xE0, 0xE0));
        p.drawRect(x + 2, 4, kImageListSize - 5, kImageListSize - 9);
        DrawIdBits(p, i + 1, x + 6, 10, 3, Qt::darkBlue);
    }
    return image;
}

QImage Icon(int id)
{
    if (!Contains(IconIds(), id))
        return {};
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(QColor(0xF0, 0xF0, 0xD0));
    p.drawEllipse(2, 2, 27, 27);
    DrawIdBits(p, id, 8, 12, 3, Qt::darkRed);
    return image;
}

} // namespace InterfaceImages
