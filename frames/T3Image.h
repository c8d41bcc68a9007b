// A bar button image with its transparent colour, and a list of equal images: what the bars
// draw by position. Loaded from the program's own images.
#pragma once

#include "platform/WinTypes.h"

#include <QPixmap>

class CT3Image
{
public:
    // The image of a button resource with the given size; pixels of the transparent colour
    // (0x00BBGGRR) are left out. FALSE when the resource is not there or has another size.
    BOOL Load(int resourceId, int width, int height, DWORD transparent);
    const QPixmap& Pixmap() const { return m_pixmap; }
    int GetWidth() const { return m_pixmap.width(); }
    int GetHeight() const { return m_pixmap.height(); }

private:
    QPixmap m_pixmap;
};

class CT3ImageList
{
public:
    // A strip resource cut into images of size x size.
    BOOL Load(int resourceId, int size);
    int GetCount() const { return static_cast<int>(m_images.size()); }
    const QPixmap& GetImage(int index) const { return m_images[static_cast<std::size_t>(index)]; }

private:
    std::vector<QPixmap> m_images;
};
