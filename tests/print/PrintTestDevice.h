// A page device of fixed resolution and the sans face the printed pages are measured with, so
// that measurements do not depend on the machine's fonts or screen.
#pragma once

#include "print/PrintDC.h"

#include <QFontDatabase>
#include <QImage>

#include <string>

namespace printtest
{

inline constexpr const char* kFaceFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kFaceName = "DejaVu Sans";

// Loads the face once and makes it the printed pages' face; false when it is missing.
inline bool UseTestFace()
{
    static const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFaceFile));
    if (id < 0)
        return false;
    CPrintFont::SetFaceName(kFaceName);
    return true;
}

// A white page of width x height pixels at dpi dots per inch.
inline QImage MakePage(int width, int height, int dpi)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    page.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    page.fill(Qt::white);
    return page;
}

// The width of a text with the font selected in dc.
inline int TextWidth(CPrintDC& dc, const std::string& text)
{
    RECT rect { 0, 0, 0, 0 };
    dc.DrawText(text, rect, DT_CALCRECT | DT_NOCLIP | DT_EXPANDTABS);
    return rect.right - rect.left;
}

} // namespace printtest
