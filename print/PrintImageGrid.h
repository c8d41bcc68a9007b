// Images on printed pages: rows of cells, each showing one tile as it shows on screen, drawn
// through a band bitmap of bounded size across the page width.
#pragma once

#include "print/PrintPage.h"

#include <QImage>
#include <QPainter>

#include <deque>
#include <memory>
#include <vector>

class CImageTile;

class CPrintBand;

class CPrintImageCell
{
public:
    // Stores the cell and where the tile's image goes in it, by the tile's stretch mode.
    void Place(CPrintDC* dc, CImageTile* tile, int x, int y, int width, int height);
    std::unique_ptr<CPrintImageCell> CloneAt(
        int x, int y, int width, int height, double scale) const;

    CImageTile* m_tile = nullptr;
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    int m_originX = 0, m_originY = 0;
    int m_cx = 0, m_cy = 0;
    bool m_fitFallback = false;

private:
    void PlaceActualSize(CPrintDC* dc);
    void PlaceFitted(double sx, double sy);
    void PlaceAsOnScreen();
};

using CPrintImageRow = std::vector<std::unique_ptr<CPrintImageCell>>;

class CPrintImageGrid : public CPrintItem
{
public:
    // Takes images from the head of the list, columns per row and at most rows rows.
    bool Fill(CPrintDC* dc, int cellWidth, int cellHeight, int spacing, int columns, int rows,
        std::deque<CImageTile*>& images, CPrintBand* band);
    bool CloneFrom(const CPrintImageGrid& source, double scale);

    void Draw(CPrintDC* dc) override;
    int GetWidth() const override;
    int GetHeight() const override;
    void SetPos(int x, int y) override;
    POINT GetPos() const override { return POINT { m_x, m_y }; }
    std::unique_ptr<CPrintItem> Clone(double scale) const override;

    const std::vector<CPrintImageRow>& GetRows() const { return m_rows; }
    int GetColumnCount() const { return m_columns; }
    int GetRowCount() const { return m_rowCount; }
    int GetCellWidth() const { return m_cellWidth; }
    int GetCellHeight() const { return m_cellHeight; }
    int GetSpacing() const { return m_spacing; }

private:
    std::vector<CPrintImageRow> m_rows;
    int m_cellWidth = 0, m_cellHeight = 0, m_spacing = 0;
    int m_columns = 0, m_rowCount = 0;
    int m_x = 0, m_y = 0;
    CPrintBand* m_band = nullptr;
};

// The off-screen strip that image rows are drawn into before they go to the output.
class CPrintBand
{
public:
    CPrintBand() = default;
    ~CPrintBand() { Release(); }
    CPrintBand(const CPrintBand&) = delete;
    CPrintBand& operator=(const CPrintBand&) = delete;

    // A band of the output's width and height rows (the output's height below 1), within
    // "PrinterMemory" kilopixels and at least two rows, smaller by a fifth while it cannot be
    // made.
    bool Create(CPrintDC* dc, int height, double scale, int pageWidth);
    void Release();
    void DrawRow(CPrintDC* dc, const CPrintImageRow& row);
    void DrawGrid(CPrintDC* dc, const CPrintImageGrid& grid);

    bool IsValid() const { return m_valid; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    double GetScale() const { return m_scale; }
    int GetPageWidth() const { return m_pageWidth; }

    // How many bands were made since start-up: a print that stops early makes none.
    static int GetCreatedCount();

private:
    QImage m_bitmap;
    std::unique_ptr<QPainter> m_painter;
    int m_width = 0;
    int m_height = 0;
    bool m_valid = false;
    double m_scale = 1;
    int m_pageWidth = 0;
};

// The smallest cell top and the largest cell bottom of the row; false for an empty row.
bool GetRowExtent(const CPrintImageRow& row, int& top, int& bottom);

// Lays the images out over the pages as grids of columns x rows cells (0: as many as fit).
bool AddImageGrids(CPrintDC* dc, int cellWidth, int cellHeight, int columns, int rows, int spacing,
    std::deque<CImageTile*>& images, CPrintBand* band, CPrintPageSet& pageSet, int gap,
    int leftIndent, int rightIndent);
