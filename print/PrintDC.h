// The device context that printed pages are composed for and drawn on: a paint device for its
// metrics (a printer, an image of a fixed resolution, a preview window) and, while drawing, a
// painter on it. Sizes are device pixels; fonts are made from tenths of a point through the
// device's vertical resolution, as the pages' layout expects.
#pragma once

#include "platform/WinTypes.h"

#include <QFont>

#include <memory>
#include <string>

class QImage;
class QPaintDevice;
class QPainter;

// Device capabilities read by the page layout.
enum : int {
    HORZSIZE = 4, // millimetres
    VERTSIZE = 6,
    HORZRES = 8, // pixels
    VERTRES = 10,
    LOGPIXELSX = 88, // pixels per inch
    LOGPIXELSY = 90,
};

// Text drawing flags the layout uses.
enum : UINT {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_WORDBREAK = 0x10,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};

// A font made for one device: its logical height is the character height in device pixels.
class CPrintFont
{
public:
    CPrintFont(int logicalHeight, int weight);
    int GetLogicalHeight() const { return m_height; }
    int GetWeight() const { return m_weight; }
    const QFont& GetFont() const { return m_font; }

    // The face all printed text uses; empty: the system's sans-serif face.
    static void SetFaceName(const std::string& face);

private:
    int m_height;
    int m_weight;
    QFont m_font;
};

class CPrintDC
{
public:
    // Metrics from the device; drawing through the painter (null: a measuring context).
    CPrintDC(QPaintDevice* device, QPainter* painter);
    CPrintDC(const CPrintDC&) = delete;
    CPrintDC& operator=(const CPrintDC&) = delete;

    int GetDeviceCaps(int index) const;
    QPaintDevice* GetDevice() const { return m_device; }
    QPainter* GetPainter() const { return m_painter; }
    void SetPainter(QPainter* painter) { m_painter = painter; }

    // A font of size tenths of a point for this device (its height rounded from the device's
    // vertical resolution); null when the size gives no height.
    std::unique_ptr<CPrintFont> CreatePointFont(int size, int weight) const;
    // A font of the logical height.
    std::unique_ptr<CPrintFont> CreateFont(int logicalHeight, int weight) const;
    // The selected font (not owned); returns the one selected before. Null selects none.
    const CPrintFont* SelectFont(const CPrintFont* font);
    const CPrintFont* GetFont() const { return m_font; }

    // Draws or, with DT_CALCRECT, measures the text (Windows-1252) in the rectangle: lines break
    // at CR, LF and CR LF, with DT_WORDBREAK also at blanks before the right edge; tabs stop
    // every eight average characters. Measuring sets the rectangle's right to the widest line
    // and its bottom to the lines' height. Returns the height of the text; 0 without a font.
    int DrawText(const std::string& text, RECT& rect, UINT format);

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // The device point that page point (0, 0) lands on.
    void SetViewportOrg(int x, int y);
    POINT GetViewportOrg() const { return m_origin; }
    // Fills the rectangle white.
    void FillWhite(const RECT& rect);
    // Copies rows of the image to (x, y).
    void CopyImage(int x, int y, const QImage& image, int sourceY, int rows);

private:
    QPaintDevice* m_device;
    QPainter* m_painter;
    const CPrintFont* m_font = nullptr;
    POINT m_current;
    POINT m_origin;
};

// Device pixels for millimetres, through the horizontal resolution for either axis; the
// fallback when the device reports no physical width.
int MillimetresToPixels(const CPrintDC& dc, double mm, int fallback);
