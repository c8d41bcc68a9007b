/*
 * Prepares button images by swapping a key colour, and cuts image strips into square tiles. Load
 * keeps its arguments, which lets Reload build both versions again with the current palette. A
 * failed Load of a button image leaves both versions null, while a strip that fails the size check
 * leaves the earlier list in place.
 */
#include "frames/T3Image.h"

#include "resources/InterfaceImages.h"

#include <QApplication>
#include <QPalette>

QImage CT3Image::MapColour(const QImage& source, QRgb key, QRgb replacement)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    // The top byte is left out of the comparison, as qRgb fills it with 0xFF.
    key &= 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0xFFFFFF) == key)
                row[x] = replacement;
    }
    return image;
}

BOOL CT3Image::Load(int resourceId, int width, int height, DWORD transparent, BOOL mapKey)
{
    m_resourceId = resourceId;
    m_width = width;
    m_height = height;
    m_key = transparent;
    m_mapKey = mapKey;
    m_face = QImage();
    m_white = QImage();
    const QImage image = InterfaceImages::Button(resourceId);
    if (image.isNull() || image.width() != width || image.height() != height)
        return FALSE;
    if (!mapKey) {
        m_face = image.convertToFormat(QImage::Format_RGB32);
        m_white = m_face;
        return TRUE;
    }
    // The low byte is red here but blue in a QRgb: 0x000000FF becomes qRgb(255, 0, 0).
    const QRgb key = qRgb(static_cast<int>(transparent & 0xFF),
        static_cast<int>((transparent >> 8) & 0xFF), static_cast<int>((transparent >> 16) & 0xFF));
    const QRgb face = QApplication::palette().color(QPalette::Button).rgb();
    m_face = MapColour(image, key, face);
    m_white = MapColour(image, key, qRgb(255, 255, 255));
    return TRUE;
}

BOOL CT3Image::Reload()
{
    return Load(m_resourceId, m_width, m_height, m_key, m_mapKey);
}

BOOL CT3ImageList::Load(int resourceId, int size)
{
    const QImage strip = InterfaceImages::ImageList(resourceId);
    if (strip.isNull() || size <= 0 || strip.height() != size)
        return FALSE;
    m_images.clear();
    // A remainder narrower than size is dropped: width 50 with size 16 gives 3 images.
    for (int x = 0; x + size <= strip.width(); x += size)
        m_images.push_back(QPixmap::fromImage(strip.copy(x, 0, size, size)));
    return !m_images.empty();
}
