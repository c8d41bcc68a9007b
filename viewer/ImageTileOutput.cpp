// A tile's picture taken off the screen: onto a printer's painter, as 12-bit grey samples for
// DICOM printing, as a JPEG file and onto the clipboard. All compose the picture as the screen
// does; they differ in the rectangle, the scale, the line widths and the format.
#include "viewer/ImageTile.h"

#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "data/DibSurface.h"
#include "data/DicomImage.h"
#include "data/WindowLut.h"
#include "viewer/ImagePanel.h"
#include "viewer/OverlayText.h"
#include "viewer/TileGeometry.h"
#include "viewer/TilePrint.h"
#include "viewer/ViewerHost.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace
{

constexpr int kGreySamplesFormat = 2;
constexpr const char* kCopyFailed = "Not succeeded to copy image.";
// The screen width the tiles' lines and texts are drawn for; printing scales them from it.
constexpr int kReferenceScreenWidth = 1024;

// The pixels the outputs draw from: the image's pixels for an image view.
CDicomImage* OutputSource(const CImageTile& tile)
{
    if (CDcvImage* image = tile.GetImage())
        return image->GetDisplayPixels(kPanelImageView);
    return tile.GetSource();
}

bool HasPixelData(CDicomImage* source)
{
    if (!source)
        return false;
    source->Lock();
    const bool has = source->GetData() != nullptr;
    source->Unlock();
    return has;
}

// Draws the displayed image (origin x0, y0, size w x h) into a surface covering area, then the
// overlays without icons at the line scale; the tile's own line scale is left as it was. The
// corner texts stand at the corners of textArea (area when null), which may reach past area.
bool Compose(CImageTile& tile, CDibSurface& surface, int x0, int y0, int w, int h, const RECT& area,
    int mode, double lineScale, const RECT* textArea = nullptr)
{
    CDicomImage* source = OutputSource(tile);
    const BYTE* table = tile.m_pWindowLut ? tile.m_pWindowLut->GetTable8() : nullptr;
    if (!source || !table || w <= 0 || h <= 0 || area.right <= area.left || area.bottom <= area.top)
        return false;
    if (!source->Draw(x0, y0, w, h, area, &tile, &surface, mode, table) || !surface.GetBits())
        return false;
    const double screenScale = tile.m_lineScale;
    // Letters, cube and corner texts stand at the edges of the output, not of the view.
    const RECT& corners = textArea ? *textArea : area;
    const SIZE frame { corners.right - corners.left, corners.bottom - corners.top };
    tile.DrawOverlays(&surface, x0, y0, w, h, FALSE, lineScale, &frame);
    tile.m_lineScale = screenScale;
    // The corner texts go into the picture at the corners of the output, scaled as its lines.
    // On screen they follow the blit; their corner rectangles were taken for the output, so
    // the view paints afresh to measure its own again.
    if (tile.m_overlayTextDue && tile.GetOverlayText()) {
        if (QPainter* dc = surface.BeginDraw()) {
            tile.GetOverlayText()->Draw(dc, corners.right - corners.left,
                corners.bottom - corners.top, lineScale * tile.GetPrintZoom(), FALSE, FALSE);
            surface.EndDraw(dc);
        }
        tile.Invalidate();
    }
    tile.m_overlayTextDue = FALSE;
    return true;
}

// Whether the image is magnified: its smaller side below the smaller side of the target.
bool Magnified(const CImageTile& tile, int width, int height)
{
    return std::min(tile.m_imageWidth, tile.m_imageHeight) < std::min(width, height);
}

// The visible part of the displayed image, moved to the origin; the whole shared view when
// the image lies outside it.
bool ComposeVisible(CImageTile& tile, CDibSurface& surface, RECT& visible)
{
    const RECT view { 0, 0, tile.m_sharedViewWidth, tile.m_sharedViewHeight };
    const RECT shown { tile.m_offsetX, tile.m_offsetY, tile.m_offsetX + tile.m_displayWidth,
        tile.m_offsetY + tile.m_displayHeight };
    visible = RECT { std::max(view.left, shown.left), std::max(view.top, shown.top),
        std::min(view.right, shown.right), std::min(view.bottom, shown.bottom) };
    if (visible.right <= visible.left || visible.bottom <= visible.top)
        visible = view;
    const int width = visible.right - visible.left, height = visible.bottom - visible.top;
    const int mode = Magnified(tile, tile.m_displayWidth, tile.m_displayHeight) ? 2 : 0;
    return Compose(tile, surface, tile.m_offsetX - visible.left, tile.m_offsetY - visible.top,
        tile.m_displayWidth, tile.m_displayHeight, RECT { 0, 0, width, height }, mode, 1.0);
}

// libjpeg leaves by longjmp from its error exit; only plain data lives in the frame that
// setjmp guards.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

[[noreturn]] void LeaveJpeg(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->back, 1);
}

bool CompressRows(std::FILE* file, const CDibSurface& surface, int width, int height, BYTE* row)
{
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = LeaveJpeg;
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    const bool grey = surface.IsGrey();
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, FALSE);
    for (int y = 0; y < height; ++y) {
        const BYTE* stored = surface.GetPixelAddress(0, y);
        JSAMPROW line = const_cast<BYTE*>(stored);
        if (!grey) {
            // The surface keeps blue, green, red.
            for (int x = 0; x < width; ++x) {
                row[3 * x] = stored[3 * x + 2];
                row[3 * x + 1] = stored[3 * x + 1];
                row[3 * x + 2] = stored[3 * x];
            }
            line = row;
        }
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The 8-bit grey level of a surface pixel: a grey pixel's own, a colour pixel's weighted mean.
int GreyAt(const BYTE* row, int x, bool grey)
{
    if (grey)
        return row[x];
    const BYTE* p = row + 3 * x;
    return (p[0] + 2 * p[1] + p[2]) >> 2;
}

// Gives the raster's pixels that still show the image's own pixel in the composed picture (drawn
// at x0, y0, w x h into area) the window's 12-bit level: 4096 levels where the screen's table has
// 256, so that film keeps the window's gradations. What the overlays drew over the image and the
// background keep their 8-bit grey. Colour images, and a table that cannot be had, leave the
// raster as it is.
void WidenImageLevels(CImageTile& tile, CDicomImage* source, int x0, int y0, int w, int h,
    const RECT& area, const CDibSurface& composed, WORD* samples)
{
    const CWindowLut* lut = tile.m_pWindowLut;
    if (!lut || !lut->GetTable8() || lut->GetEntryBits() > 8 || lut->GetOutputBits() != 8
        || source->GetBytesPerPixel() == 3)
        return;
    CWindowLut wide(lut->GetIntercept(), lut->GetSlope(), lut->GetWindowWidth(),
        lut->GetWindowCenter(), lut->GetInvert(), lut->GetInputBits(), lut->GetShift(), 16, 12);
    const WORD* table = static_cast<const WORD*>(wide.Build());
    const int count = std::min(lut->GetEntryCount(), wide.GetEntryCount());
    if (!table || count <= 0)
        return;
    // The drawing takes 8-bit tables: one picture of each level's high eight bits and two of its
    // low four, marked differently, so that the background (the same in both) stands out.
    constexpr int kEntries = 65536;
    std::vector<BYTE> high(kEntries), lowA(kEntries), lowB(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const WORD v = table[std::min(i, count - 1)];
        high[std::size_t(i)] = BYTE(v >> 4);
        lowA[std::size_t(i)] = BYTE(0x40 | (v & 0xF));
        lowB[std::size_t(i)] = BYTE(0x80 | (v & 0xF));
    }
    // The image alone, as the composed picture drew it, tells the image's pixels from the
    // overlays'.
    CDibSurface plain, highs, lowsA, lowsB;
    const std::pair<CDibSurface*, const BYTE*> drawings[] = { { &plain, lut->GetTable8() },
        { &highs, high.data() }, { &lowsA, lowA.data() }, { &lowsB, lowB.data() } };
    for (const auto& [surface, t] : drawings)
        if (!source->Draw(x0, y0, w, h, area, &tile, surface, 1, t) || !surface->GetBits())
            return;
    const int width = area.right - area.left, height = area.bottom - area.top;
    const CDibSurface* surfaces[5] = { &composed, &plain, &highs, &lowsA, &lowsB };
    for (int y = 0; y < height; ++y) {
        const BYTE* rows[5];
        for (int k = 0; k < 5; ++k)
            rows[k] = surfaces[k]->GetPixelAddress(0, y);
        auto grey = [&](int k, int x) { return GreyAt(rows[k], x, surfaces[k]->IsGrey() != FALSE); };
        for (int x = 0; x < width; ++x) {
            const int a = grey(3, x);
            if ((a & 0xF0) != 0x40 || grey(4, x) != a + 0x40 || grey(1, x) != grey(0, x))
                continue;
            samples[std::size_t(y) * width + x] = WORD((grey(2, x) << 4) | (a & 0xF));
        }
    }
}

double ScreenResolution()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 0;
}

} // namespace

BOOL CImageTile::PrintTo(
    QPainter* dc, const RECT& destination, double lineFactor, int printerResolution)
{
    const int width = destination.right - destination.left;
    const int height = destination.bottom - destination.top;
    if (!dc || width <= 0 || height <= 0 || m_viewWidth <= 0 || m_viewHeight <= 0)
        return FALSE;
    double lineScale = 1;
    if (printerResolution > 0) {
        const double screen = ScreenResolution();
        lineScale = (screen > 0 ? printerResolution / screen : 1.0) * lineFactor;
    }
    // The view's picture scaled to the destination.
    const double fx = double(width) / m_viewWidth, fy = double(height) / m_viewHeight;
    const int x0 = RoundHalf(m_offsetX * fx), y0 = RoundHalf(m_offsetY * fy);
    const int w = std::max(RoundHalf(m_displayWidth * fx), 1);
    const int h = std::max(RoundHalf(m_displayHeight * fy), 1);
    CDibSurface surface;
    const int mode = Magnified(*this, width, height) ? 2 : 0;
    if (!Compose(*this, surface, x0, y0, w, h, RECT { 0, 0, width, height }, mode, lineScale))
        return FALSE;
    dc->save();
    dc->translate(destination.left, destination.top);
    surface.Blit(dc);
    dc->restore();
    return TRUE;
}

void ClipToDisplay(const CImageTile& tile, int x, int y, double scaleX, double scaleY,
    int orientation, POINT& origin, SIZE& size)
{
    const bool odd = IsOddOrientation(orientation);
    const int width = odd ? tile.m_imageHeight : tile.m_imageWidth;
    const int height = odd ? tile.m_imageWidth : tile.m_imageHeight;
    const RECT clip = OrientRect(orientation, tile.m_clip, tile.m_imageWidth, tile.m_imageHeight);
    size = SIZE { int(width * scaleX + 0.5), int(height * scaleY + 0.5) };
    origin = POINT { x - int(scaleX * clip.left + 0.5), y - int(scaleY * clip.top + 0.5) };
}

BOOL PrintToBand(CImageTile& tile, QPainter* band, const RECT& cell, POINT origin, SIZE size,
    int bandTop, int bandBottom, double scale, int pageWidth)
{
    if (!band || size.cx <= 0 || size.cy <= 0)
        return FALSE;
    // The part of the image inside the cell, and the rows of it in the band.
    const RECT visible { std::max(cell.left, origin.x), std::max(cell.top, origin.y),
        std::min(cell.right, origin.x + size.cx), std::min(cell.bottom, origin.y + size.cy) };
    const int top = std::max(visible.top, LONG(bandTop));
    const int bottom = std::min(visible.bottom, LONG(bandBottom));
    if (visible.right <= visible.left || bottom <= top)
        return FALSE;
    // A tile that is not on screen may not have painted since its window changed.
    tile.UpdateWindowTable();
    const double lineScale = double(pageWidth) / kReferenceScreenWidth * scale;
    // Only the band's rows are composed, in coordinates of the visible part, so that the
    // corner texts keep the corners of the whole part.
    CDibSurface surface;
    const int width = visible.right - visible.left, height = visible.bottom - visible.top;
    const RECT whole { 0, 0, width, height };
    const RECT rows { 0, top - visible.top, width, bottom - visible.top };
    const int mode = Magnified(tile, size.cx, size.cy) ? 2 : 0;
    if (!Compose(tile, surface, origin.x - visible.left, origin.y - visible.top, size.cx, size.cy,
            rows, mode, lineScale, &whole))
        return FALSE;
    band->save();
    band->translate(visible.left, visible.top);
    surface.Blit(band);
    band->restore();
    return TRUE;
}

int CImageTile::RenderToRaster(CPrintRaster& raster)
{
    CDicomImage* source = OutputSource(*this);
    if (!m_pImage || !HasPixelData(source) || raster.width <= 0 || raster.height <= 0
        || !raster.samples || raster.format != kGreySamplesFormat)
        return 0;
    const bool odd = IsOddOrientation(m_orientation);
    const int orientedWidth = odd ? m_imageHeight : m_imageWidth;
    const int orientedHeight = odd ? m_imageWidth : m_imageHeight;
    int x0 = 0, y0 = 0;
    if (m_zoomMode == kZoomExplicit) {
        const double s = GetRasterScale();
        x0 = RoundHalf(m_offsetX * s);
        y0 = RoundHalf(m_offsetY * s);
    } else {
        // The region fills the raster at image scale.
        const RECT clip = OrientRect(m_orientation, m_clip, m_imageWidth, m_imageHeight);
        x0 = -clip.left;
        y0 = -clip.top;
    }
    double lineScale = double(std::min(raster.width, raster.height))
        / std::max(1, std::min(m_sharedViewWidth, m_sharedViewHeight));
    if (GetPanelKind() == kPanelPrint)
        lineScale *= GetPrintZoom();
    if (m_sourceKind == kPanelThumbnail || m_sourceKind == kPanelMiniature)
        lineScale = std::max(raster.width, raster.height) * lineScale * 0.0025;
    const RECT area { 0, 0, raster.width, raster.height };
    CDibSurface surface;
    if (!Compose(*this, surface, x0, y0, orientedWidth, orientedHeight, area, 1, lineScale))
        return 0;
    const bool grey = surface.IsGrey();
    WORD* out = raster.samples;
    for (int y = 0; y < raster.height; ++y) {
        const BYTE* row = surface.GetPixelAddress(0, y);
        for (int x = 0; x < raster.width; ++x)
            *out++ = WORD(GreyAt(row, x, grey) << 4);
    }
    WidenImageLevels(
        *this, source, x0, y0, orientedWidth, orientedHeight, area, surface, raster.samples);
    return 1;
}

int CImageTile::ExportJpeg(const std::string& path)
{
    CDibSurface surface;
    RECT visible {};
    if (!ComposeVisible(*this, surface, visible)) {
        ViewerFrames().MessageBoxOwned(GetViewParent(), kCopyFailed, nullptr, MB_OK);
        return 0;
    }
    const int width = visible.right - visible.left, height = visible.bottom - visible.top;
    // A file that exists already is replaced only once the new one is whole, written beside
    // it: a failure leaves the earlier file as it was. A new file is written in place (a
    // series saved under a new name does not pay for the renames).
    std::error_code unknown;
    const bool replacing = std::filesystem::exists(path, unknown) || unknown;
    const std::string written = replacing ? path + ".part" : path;
    std::FILE* file = std::fopen(written.c_str(), "wb");
    bool ok = false;
    if (file) {
        std::vector<BYTE> row(surface.IsGrey() ? 0 : std::size_t(width) * 3);
        ok = CompressRows(file, surface, width, height, row.data());
        ok = std::fclose(file) == 0 && ok;
        std::error_code error;
        if (ok && replacing)
            std::filesystem::rename(written, path, error);
        ok = ok && !error;
        if (!ok)
            std::filesystem::remove(written, error);
    }
    if (!ok) {
        ViewerFrames().MessageBoxOwned(GetViewParent(), kCopyFailed, nullptr, MB_OK);
        return 0;
    }
    return 1;
}

int CImageTile::CopyToClipboard()
{
    CDibSurface surface;
    RECT visible {};
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!m_pPanel || !clipboard || !ComposeVisible(*this, surface, visible)) {
        ViewerFrames().MessageBoxOwned(GetViewParent(), kCopyFailed, nullptr, MB_OK);
        return 0;
    }
    const int width = visible.right - visible.left, height = visible.bottom - visible.top;
    // The surface's rows are stored bottom-up and padded; the clipboard takes a top-down copy.
    const QImage picture = surface.MirroredImage()
                               .mirrored(false, true)
                               .copy(0, 0, width, height)
                               .convertToFormat(QImage::Format_RGB32);
    clipboard->setImage(picture);
    return 1;
}
