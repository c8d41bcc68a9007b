// A bar button image in its two prepared versions, and a list of equal images: what the bars
// draw by position. Loaded from the program's own images.
#pragma once

#include "platform/WinTypes.h"

#include <QImage>
#include <QPixmap>

#include <vector>

class CT3Image
{
public:
    // The image of a button resource with the given size. With a key colour (0x00BBGGRR; the
    // transparent grey of the resources) its pixels become the button face in the first version
    // and white in the second, the disabled look; without one nothing is mapped. FALSE when the
    // resource is not there or has another size.
    BOOL Load(int resourceId, int width, int height, DWORD transparent, BOOL mapKey = TRUE);
    // Made again from the same resource, after the system colours changed.
    BOOL Reload();
    const QImage& GetFaceImage() const { return m_face; }
    const QImage& GetWhiteImage() const { return m_white; }
    int GetWidth() const { return m_face.width(); }
    int GetHeight() const { return m_face.height(); }

    // The image with every pixel of the key colour replaced.
    static QImage MapColour(const QImage& source, QRgb key, QRgb replacement);

private:
    int m_resourceId = 0;
    int m_width = 0;
    int m_height = 0;
    DWORD m_key = 0;
    BOOL m_mapKey = FALSE;
    QImage m_face;
    QImage m_white;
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
