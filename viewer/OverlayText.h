// The overlay texts of a tile: four corner texts (and the print header) built from the overlay
// tag layouts of the image's modality. Without a tag layout table there is nothing to build,
// and a tile then has no overlay text object at all.
#pragma once

#include "platform/WinTypes.h"

#include <QFont>
#include <QImage>

#include <array>
#include <string>

class CDcvImage;
class CImageTile;
class CTagLayout;
class QPainter;

// Value indexes a corner may depend on.
enum : int {
    kOverlayWindow = 0,
    kOverlayLevel = 1,
    kOverlayAnnotation = 2,
    kOverlayZoom = 3,
    kOverlayCompletion = 4,
    kOverlayCompression = 5,
    kOverlayPacketSize = 6,
};

// One place of a tile: its layout and the text built from it.
class COverlayCorner
{
public:
    // Takes the layout of the image's modality row at the place; false when there is none.
    BOOL Bind(CImageTile* tile, const std::string& modality, int place);
    // Cached: built once with patient identity shown. Not cached: built afresh with the
    // identity hidden (for copies that leave the workstation).
    std::string GetText(BOOL useCache);
    UINT GetFontSize() const;
    // True, and the cache dropped, when the layout shows that value.
    BOOL Invalidate(int valueIndex);
    void ClearCache() { m_cacheValid = FALSE; }
    BOOL IsCacheValid() const { return m_cacheValid; }
    // The corner's size at the scale: at least 1.5 points; a small face below 8 points.
    QFont CreateFont(double scale) const;

    // The text as last painted on screen: measured and drawn once, then copied while its text,
    // size, colour and alignment stay the same.
    struct CPainted {
        std::string text;
        qreal points = 0;
        QRgb colour = 0;
        int flags = 0;
        SIZE size {};
        QImage picture;
    };
    CPainted& GetPainted() { return m_painted; }

private:
    CTagLayout* m_pLayout = nullptr;
    CImageTile* m_pTile = nullptr;
    std::string m_text;
    BOOL m_cacheValid = FALSE;
    CPainted m_painted;
};

class COverlayText
{
public:
    BOOL Bind(CImageTile* tile);
    // The image corners (bit 0 top left .. bit 3 bottom right) that dropped their cached text;
    // 0 when none shows the value.
    int Invalidate(int valueIndex);
    // What a corner's new text needs painted in a view of the size: where Draw puts it united
    // with where it was last drawn, widened by what glyphs and shadow reach past their box.
    RECT RepaintArea(int place, int width, int height, double scale, BOOL roomForIcons);
    void ClearCache();
    void Draw(QPainter* dc, int width, int height, double scale, BOOL roomForIcons, BOOL useCache);
    COverlayCorner& GetCorner(int place) { return m_corners[static_cast<size_t>(place)]; }
    // Where a corner's text was last drawn; empty until drawn.
    const RECT& GetDrawnRect(int place) const { return m_rects[static_cast<size_t>(place)]; }
    // Width and height of a text of "\n"-separated lines in the font.
    static SIZE MeasureText(const QFont& font, const std::string& text);

private:
    std::array<COverlayCorner, 5> m_corners;
    std::array<RECT, 4> m_rects {};
    CImageTile* m_pTile = nullptr;
};

// A new overlay text bound to the tile; null while the application has no tag layouts.
COverlayText* CreateOverlayText(CImageTile* tile);

// Two decimals cut (not rounded); a whole number without decimals: 2.0 "2", 1.5 "1.50",
// 2.999 "2.99".
std::string FormatOverlayNumber(double value);
// "2 : 1", "1 : 4", or "h / v" when the two axes differ; empty for factors of 0.0001 or less.
std::string FormatOverlayZoom(double zoomX, double zoomY);
