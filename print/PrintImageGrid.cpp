/*
 * Lays image tiles out in grids of cells on the pages and paints them strip by strip through an
 * off-screen bitmap. AddImageGrids takes tiles from the list, CPrintImageGrid::Fill has each cell
 * work out where its image goes, and the finished grid is handed to the page set. When a grid is
 * drawn, it passes itself to its band, which renders each row in slices and copies them to the
 * output. Grids and their scaled clones only point to the tiles and the band, so both must outlive
 * them, and the band must have been created before anything is drawn.
 */
#include "print/PrintImageGrid.h"

#include "app/AppDialogs.h"
#include "app/AppPlugins.h"
#include "base/ResourceStrings.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "viewer/ImageTile.h"
#include "viewer/TileGeometry.h"
#include "viewer/TilePrint.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

constexpr UINT kActualSizeQuestion = 40443;
constexpr UINT kPrintingCaption = 40187;

int Rounded(double v)
{
    return int(v + 0.5);
}

// Counts successful Create() calls and is not lowered by Release().
std::atomic<int> g_bandsCreated { 0 };

} // namespace

void CPrintImageCell::Place(CPrintDC* dc, CImageTile* tile, int x, int y, int width, int height)
{
    m_tile = tile;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    m_fitFallback = false;
    // Cleared first because the placing methods return early when a size is missing; the image
    // then keeps zero size.
    m_originX = m_originY = m_cx = m_cy = 0;
    if (!tile)
        return;
    const int mode = tile->m_zoomMode;
    if (IsTrueShapeZoomMode(mode))
        PlaceActualSize(dc);
    else if (mode == kZoomFit)
        PlaceFitted(1, 1);
    else
        PlaceAsOnScreen();
}

void CPrintImageCell::PlaceActualSize(CPrintDC* dc)
{
    const CDcvImage* image = m_tile->GetImage();
    const int horzSize = dc->GetDeviceCaps(HORZSIZE), horzRes = dc->GetDeviceCaps(HORZRES);
    const int vertSize = dc->GetDeviceCaps(VERTSIZE), vertRes = dc->GetDeviceCaps(VERTRES);
    const double spacingX = image ? image->GetPixelSpacingX() : 0;
    const double spacingY = image ? image->GetPixelSpacingY() : 0;
    // Written as !(x > 0) so that a NaN spacing is refused as well.
    if (horzSize <= 0 || horzRes <= 0 || vertSize <= 0 || vertRes <= 0 || !(spacingX > 0)
        || !(spacingY > 0))
        return;
    // After a quarter turn the image's rows run across the page, so the two spacings change
    // places.
    const bool quarter = IsOddOrientation(m_tile->m_orientation);
    // Output pixels per image pixel at true size: 2480 pixels over 210 mm with a spacing of 0.5 mm
    // give about 5.9.
    const double sx = double(horzRes) * (quarter ? spacingY : spacingX) / horzSize;
    const double sy = double(vertRes) * (quarter ? spacingX : spacingY) / vertSize;
    // Fits the cell like the plain fit, but passes the true scales so that pixels that are not
    // square keep their shape.
    if (m_tile->m_zoomMode == kZoomFitTrueShape) {
        PlaceFitted(sx, sy);
        return;
    }
    // The view position below is divided by the display size. Without one the image is fitted
    // instead, and the flag makes Fill ask the user whether to go on.
    if (m_tile->m_displayWidth <= 0 || m_tile->m_displayHeight <= 0) {
        m_fitFallback = true;
        PlaceFitted(1, 1);
        return;
    }
    const CImageTile& t = *m_tile;
    int printedWidth = Rounded(t.m_imageWidth * t.m_zoomX * sx);
    int printedHeight = Rounded(t.m_imageHeight * t.m_zoomY * sy);
    if (quarter) {
        printedWidth = Rounded(t.m_imageHeight * t.m_zoomY * sx);
        printedHeight = Rounded(t.m_imageWidth * t.m_zoomX * sy);
    }
    // The point at the middle of the view is put at the middle of the cell. With a view 400 wide,
    // offset -100 and display width 600 that point lies at (200 + 100) / 600 = 0.5 of the image;
    // printed 3000 wide in a cell 1000 wide at x 0, the origin is 500 - 1500 = -1000.
    m_originX = m_x + m_width / 2
        - Rounded((t.m_viewWidth / 2 - t.m_offsetX) / double(t.m_displayWidth) * printedWidth);
    m_originY = m_y + m_height / 2
        - Rounded((t.m_viewHeight / 2 - t.m_offsetY) / double(t.m_displayHeight) * printedHeight);
    m_cx = printedWidth;
    m_cy = printedHeight;
}

void CPrintImageCell::PlaceFitted(double sx, double sy)
{
    m_originX = m_originY = m_cx = m_cy = 0;
    const RECT& clip = m_tile->m_clip;
    int w = clip.right - clip.left, h = clip.bottom - clip.top;
    // The clip is measured before rotation, so its sides are swapped to match how it lies on the
    // page.
    if (IsOddOrientation(m_tile->m_orientation))
        std::swap(w, h);
    const double e = w * sx, g = h * sy;
    if (e <= 0.0001 || g <= 0.0001)
        return;
    int width = 0, height = 0;
    // Compares proportions without dividing: the side that fills the cell first is set to the
    // cell's, the other follows. A 400 x 300 clip in a 1000 x 1000 cell becomes 1000 x 750.
    if (g * m_width >= e * m_height) {
        height = m_height;
        width = Rounded(e * m_height / g);
    } else {
        width = m_width;
        height = Rounded(g * m_width / e);
    }
    double ax = 0, ay = 0;
    if (sx != sy) {
        ax = double(width) / w;
        ay = double(height) / h;
    } else {
        // With equal scales one factor from both sides serves both axes, so rounding width and
        // height separately cannot distort the image. In the example above it is 1750 / 700 = 2.5.
        ax = ay = double(width + height) / (w + h);
    }
    POINT origin;
    SIZE size;
    // The fitted area is centred in the cell; what is stored is the origin and size that come
    // back, not the fitted area itself.
    ClipToDisplay(*m_tile, m_x + m_width / 2 - width / 2, m_y + m_height / 2 - height / 2, ax, ay,
        m_tile->m_orientation, origin, size);
    m_originX = origin.x;
    m_originY = origin.y;
    m_cx = size.cx;
    m_cy = size.cy;
}

void CPrintImageCell::PlaceAsOnScreen()
{
    const CImageTile& t = *m_tile;
    if (t.m_viewWidth <= 0 || t.m_viewHeight <= 0)
        return;
    // One factor for both axes keeps the proportions when cell and view differ in shape. A 900 x
    // 700 cell for a 450 x 350 view gives 2.
    const double f = double(m_width + m_height) / (t.m_viewWidth + t.m_viewHeight);
    // Offsets are scaled from the view's centre and laid on the cell's centre. With factor 2,
    // offset 25 and view width 450, a cell 900 wide at x 0 gets 2 * (25 - 225) + 450 = 50.
    m_originX = Rounded(f * (t.m_offsetX - t.m_viewWidth / 2)) + m_x + m_width / 2;
    m_originY = Rounded(f * (t.m_offsetY - t.m_viewHeight / 2)) + m_y + m_height / 2;
    m_cx = Rounded(f * t.m_displayWidth);
    m_cy = Rounded(f * t.m_displayHeight);
}

std::unique_ptr<CPrintImageCell> CPrintImageCell::CloneAt(
    int x, int y, int width, int height, double scale) const
{
    auto cell = std::make_unique<CPrintImageCell>();
    cell->m_tile = m_tile;
    cell->m_x = x;
    cell->m_y = y;
    cell->m_width = width;
    cell->m_height = height;
    // The image's offset from its cell's corner is scaled, not its page position, so the copy may
    // stand anywhere. The fallback flag is not copied, as the question belongs to Fill.
    cell->m_originX = x + Rounded(scale * (m_originX - m_x));
    cell->m_originY = y + Rounded(scale * (m_originY - m_y));
    cell->m_cx = Rounded(scale * m_cx);
    cell->m_cy = Rounded(scale * m_cy);
    return cell;
}

// Expects a new grid, since rows are appended to those present. Bad sizes are refused before a
// tile is taken, but tiles already taken do not return to the list when the user declines.
bool CPrintImageGrid::Fill(CPrintDC* dc, int cellWidth, int cellHeight, int spacing, int columns,
    int rows, std::deque<CImageTile*>& images, CPrintBand* band)
{
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    m_spacing = spacing;
    m_band = band;
    if (cellWidth < 1 || cellHeight < 1 || spacing < 0 || columns < 1 || rows < 1 || !band)
        return false;
    m_x = m_y = 0;
    bool fallback = false;
    for (int i = 0; i < rows && !images.empty(); ++i) {
        CPrintImageRow row;
        for (int j = 0; j < columns && !images.empty(); ++j) {
            CImageTile* tile = images.front();
            images.pop_front();
            auto cell = std::make_unique<CPrintImageCell>();
            cell->Place(dc, tile, j * (cellWidth + spacing), i * (cellHeight + spacing), cellWidth,
                cellHeight);
            // Gathered over all cells so that the user is asked at most once per grid.
            fallback = fallback || cell->m_fitFallback;
            row.push_back(std::move(cell));
        }
        m_rows.push_back(std::move(row));
    }
    m_rowCount = int(m_rows.size());
    // Taken from the first row, the fullest one: two tiles in a three-column layout make a grid
    // two columns wide, and GetWidth() follows.
    m_columns = m_rows.empty() ? 0 : int(m_rows.front().size());
    if (fallback
        && AppDialogs().MessageBox(LoadResourceString(kActualSizeQuestion),
               LoadResourceString(kPrintingCaption), MB_YESNO)
            != IDYES)
        return false;
    return true;
}

int CPrintImageGrid::GetWidth() const
{
    return m_columns > 0 ? (m_columns - 1) * m_spacing + m_columns * m_cellWidth : 0;
}

int CPrintImageGrid::GetHeight() const
{
    return m_rowCount > 0 ? (m_rowCount - 1) * m_spacing + m_rowCount * m_cellHeight : 0;
}

void CPrintImageGrid::SetPos(int x, int y)
{
    // Cells hold page coordinates, so cell and image origin move by the same difference.
    const int dx = x - m_x, dy = y - m_y;
    for (auto& row : m_rows)
        for (auto& cell : row) {
            cell->m_x += dx;
            cell->m_y += dy;
            cell->m_originX += dx;
            cell->m_originY += dy;
        }
    m_x = x;
    m_y = y;
}

void CPrintImageGrid::Draw(CPrintDC* dc)
{
    if (m_band)
        m_band->DrawGrid(dc, *this);
}

bool CPrintImageGrid::CloneFrom(const CPrintImageGrid& source, double scale)
{
    m_band = source.m_band;
    m_spacing = int(source.m_spacing * scale);
    // A gap that existed must not vanish in a small copy, or neighbouring cells would touch.
    if (source.m_spacing > 0 && m_spacing == 0)
        m_spacing = 1;
    m_columns = source.m_columns;
    m_rowCount = source.m_rowCount;
    const int totalWidth = int(scale * source.GetWidth());
    const int totalHeight = int(scale * source.GetHeight());
    if (totalWidth == 0 || totalHeight == 0 || m_columns < 1 || m_rowCount < 1 || m_spacing < 0
        || !m_band)
        return false;
    // Derived from the scaled total instead of scaling each cell, which keeps the copy within that
    // total. Three cells of 100 with gaps of 10 are 320 wide; at 0.25 the total is 80, the gap 2
    // and the cell (80 + 2) / 3 - 2 = 25.
    m_cellWidth = (totalWidth + m_spacing) / m_columns - m_spacing;
    m_cellHeight = (totalHeight + m_spacing) / m_rowCount - m_spacing;
    if (m_cellWidth <= 0 || m_cellHeight <= 0)
        return false;
    for (std::size_t l = 0; l < source.m_rows.size(); ++l) {
        CPrintImageRow row;
        for (std::size_t m = 0; m < source.m_rows[l].size(); ++m)
            row.push_back(source.m_rows[l][m]->CloneAt(int(m) * (m_cellWidth + m_spacing),
                int(l) * (m_cellHeight + m_spacing), m_cellWidth, m_cellHeight, scale));
        m_rows.push_back(std::move(row));
    }
    // The cells were just laid out from (0, 0), and SetPos shifts by the difference from the
    // stored position.
    m_x = m_y = 0;
    SetPos(int(source.m_x * scale), int(source.m_y * scale));
    return true;
}

std::unique_ptr<CPrintItem> CPrintImageGrid::Clone(double scale) const
{
    auto grid = std::make_unique<CPrintImageGrid>();
    if (!grid->CloneFrom(*this, scale))
        return nullptr;
    return grid;
}

bool GetRowExtent(const CPrintImageRow& row, int& top, int& bottom)
{
    if (row.empty())
        return false;
    top = row.front()->m_y;
    bottom = row.front()->m_y + row.front()->m_height;
    for (const auto& cell : row) {
        top = std::min(top, cell->m_y);
        bottom = std::max(bottom, cell->m_y + cell->m_height);
    }
    return true;
}

bool AddImageGrids(CPrintDC* dc, int cellWidth, int cellHeight, int columns, int rows, int spacing,
    std::deque<CImageTile*>& images, CPrintBand* band, CPrintPageSet& pageSet, int gap,
    int leftIndent, int rightIndent)
{
    while (!images.empty()) {
        int cursor = pageSet.GetCursorY();
        // A new page is begun only if this one already holds something. A cell taller than a page
        // is placed on an empty one all the same, as another page would not help.
        if (cursor > 0 && pageSet.GetPrintableHeight() - gap - cursor < cellHeight) {
            if (!pageSet.AppendPage())
                return false;
            cursor = 0;
        }
        int c = columns;
        if (c == 0) {
            const RECT& p = pageSet.m_printable;
            // One spacing is added because n cells have only n - 1 gaps: 1000 pixels with cells of
            // 180 and gaps of 20 take (1000 + 20) / 200 = 5. At least one column and one row are
            // used, so each pass consumes a tile and the loop ends.
            c = std::max((p.right - p.left - leftIndent - rightIndent + 1 + spacing)
                    / std::max(cellWidth + spacing, 1),
                1);
        }
        int r = rows;
        if (r == 0)
            r = std::max((pageSet.GetPrintableHeight() + spacing - gap - cursor)
                    / std::max(cellHeight + spacing, 1),
                1);
        auto grid = std::make_unique<CPrintImageGrid>();
        if (!grid->Fill(dc, cellWidth, cellHeight, spacing, c, r, images, band))
            return false;
        std::unique_ptr<CPrintItem> item = std::move(grid);
        if (!pageSet.AddItem(item, gap, leftIndent, true))
            return false;
    }
    return true;
}

bool CPrintBand::Create(CPrintDC* dc, int height, double scale, int pageWidth)
{
    Release();
    m_scale = scale;
    m_pageWidth = pageWidth;
    if (height < 1)
        height = dc->GetDeviceCaps(VERTRES);
    const int width = dc->GetDeviceCaps(HORZRES);
    if (width < 1)
        return false;
    // The setting counts units of 1024 pixels; 64-bit arithmetic keeps the product from
    // overflowing. With 4096 and a width of 2480 the band may have 1691 rows.
    const long long budget = (long long)AppPlugins().m_printerMemory * 1024;
    const long long most = budget / std::max(width, 1);
    if (height >= most)
        height = int(most);
    height = std::max(height, 2);
    for (;;) {
        m_bitmap = QImage(width, height, QImage::Format_RGB32);
        if (!m_bitmap.isNull())
            break;
        // Rounding down makes each retry smaller, even from 2 to 1 and from 1 to 0, where it gives
        // up.
        height = int(std::floor(height * 0.8));
        if (height <= 0)
            return false;
    }
    m_painter = std::make_unique<QPainter>(&m_bitmap);
    m_width = width;
    m_height = height;
    m_valid = true;
    ++g_bandsCreated;
    return true;
}

void CPrintBand::Release()
{
    // The painter must end before the image it paints on is replaced.
    m_painter.reset();
    m_bitmap = QImage();
    m_valid = false;
}

int CPrintBand::GetCreatedCount()
{
    return g_bandsCreated;
}

void CPrintBand::DrawRow(CPrintDC* dc, const CPrintImageRow& row)
{
    int top = 0, bottom = 0;
    if (!m_valid || !GetRowExtent(row, top, bottom))
        return;
    // A row 1000 high with a band of 400 is drawn as 0-400, 400-800 and 800-1000. Each slice
    // redraws the row's tiles, limited to its own range.
    for (int t = top; t < bottom; t += m_height) {
        const int b = std::min(t + m_height, bottom);
        m_painter->resetTransform();
        // The bitmap still holds the slice before, so it is wiped first.
        m_painter->fillRect(0, 0, m_width, m_height, Qt::white);
        for (const auto& cell : row) {
            if (!cell->m_tile)
                continue;
            m_painter->save();
            // Lets the cells keep their page coordinates while page row t lands on the band's
            // first row.
            m_painter->translate(0, -t);
            PrintToBand(*cell->m_tile, m_painter.get(),
                RECT {
                    cell->m_x, cell->m_y, cell->m_x + cell->m_width, cell->m_y + cell->m_height },
                POINT { cell->m_originX, cell->m_originY }, SIZE { cell->m_cx, cell->m_cy }, t, b,
                m_scale, m_pageWidth);
            m_painter->restore();
        }
        // Only the rows of this slice are copied, but over the band's full width and opaque, so
        // anything drawn earlier beside the cells at these heights is covered.
        dc->CopyImage(0, t, m_bitmap, 0, b - t);
    }
}

void CPrintBand::DrawGrid(CPrintDC* dc, const CPrintImageGrid& grid)
{
    for (const auto& row : grid.GetRows())
        DrawRow(dc, row);
}
