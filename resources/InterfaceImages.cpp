#include "resources/InterfaceImages.h"

#include <QPainter>

#include <algorithm>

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

QImage Cursor(int id)
{
    if (!Contains(CursorIds(), id))
        return {};
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // A cross through the hot spot, outlined so it shows on any image.
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(16, 4, 16, 28);
    p.drawLine(4, 16, 28, 16);
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(16, 4, 16, 28);
    p.drawLine(4, 16, 28, 16);
    DrawIdBits(p, id, 19, 20, 2, Qt::white);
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
