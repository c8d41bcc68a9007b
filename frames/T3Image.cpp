#include "frames/T3Image.h"

#include "resources/InterfaceImages.h"

#include <QBitmap>

BOOL CT3Image::Load(int resourceId, int width, int height, DWORD transparent)
{
    const QImage image = InterfaceImages::Button(resourceId);
    if (image.isNull() || image.width() != width || image.height() != height)
        return FALSE;
    const QColor key(static_cast<int>(transparent & 0xFF),
        static_cast<int>((transparent >> 8) & 0xFF), static_cast<int>((transparent >> 16) & 0xFF));
    m_pixmap = QPixmap::fromImage(image);
    m_pixmap.setMask(m_pixmap.createMaskFromColor(key, Qt::MaskInColor));
    return TRUE;
}

BOOL CT3ImageList::Load(int resourceId, int size)
{
    const QImage strip = InterfaceImages::ImageList(resourceId);
    if (strip.isNull() || size <= 0 || strip.height() != size)
        return FALSE;
    m_images.clear();
    for (int x = 0; x + size <= strip.width(); x += size)
        m_images.push_back(QPixmap::fromImage(strip.copy(x, 0, size, size)));
    return !m_images.empty();
}
