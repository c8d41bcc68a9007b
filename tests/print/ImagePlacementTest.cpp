// Where an image lands in its printed cell, by its tile's stretch mode, drawn through the band
// onto a page of fixed resolution; and that the band's size never changes the picture.
#include "PrintedPagesFixture.h"

#include "app/AppPlugins.h"
#include "platform/DialogService.h"
#include "print/PrintImageGrid.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <deque>

using namespace printtest;

namespace
{

// At 100 dpi the page is 800 pixels, or 203 mm, a side. The resolution is fixed because every
// expected box below is worked out from it.
constexpr int kPageSide = 800;
constexpr int kDpi = 100;
// Off-centre and clear of all four page edges, so swapped axes or ink spilling past a side shows
// up in the measured box.
constexpr RECT kCell { 200, 100, 600, 500 }; // 400 x 400

// Each placement test sets the state of a tile taken from the fixture's panels, prints it with
// PrintCell and measures the result with GreyBox. The tiles outlive a single print, so a test sets
// the fields it depends on before each one.
class CImagePlacementTest : public CPrintedStudyTest
{
protected:
    // The tile drawn into one cell of a one-cell grid on a white page; the grid is null when the
    // fill failed.
    QImage PrintCell(CImageTile* tile, bool* filled = nullptr)
    {
        QImage page = MakePage(kPageSide, kPageSide, kDpi);
        // Measuring needs no painter: Fill works out the layout against this context, and only
        // Draw gets one that can paint.
        CPrintDC measure(&page, nullptr);
        CPrintBand band;
        EXPECT_TRUE(band.Create(&measure, kCell.bottom - kCell.top, 1, kPageSide));
        CPrintImageGrid grid;
        std::deque<CImageTile*> tiles { tile };
        // The band is passed here and not to Draw, so it is declared in this scope to stay alive
        // until the drawing is done.
        const bool ok = grid.Fill(
            &measure, kCell.right - kCell.left, kCell.bottom - kCell.top, 0, 1, 1, tiles, &band);
        if (filled)
            *filled = ok;
        // A failed fill returns the page before anything is painted, so it is still all white.
        if (!ok)
            return page;
        grid.SetPos(kCell.left, kCell.top);
        QPainter painter(&page);
        CPrintDC dc(&page, &painter);
        grid.Draw(&dc);
        // Painting must end before the image is handed back, as the painter still refers to it.
        painter.end();
        return page;
    }
    static QRect GreyBox(const QImage& page)
    {
        // A default QRect is null and united() ignores it, so the first grey pixel sets the box.
        // With no grey at all the box stays empty, which callers take as "nothing printed".
        QRect box;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (IsSliceGrey(page.pixel(x, y)))
                    box = box.united(QRect(x, y, 1, 1));
        return box;
    }
    CImageTile* ShownTile(CDcvImage* image)
    {
        CImagePanel* panel = PanelOf(image);
        return panel ? panel->GetCurrentTile() : nullptr;
    }
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CImagePlacementTest, StretchModesPlaceTheImageInItsCell)
{
    // Fitted at actual size, the 64 mm height fills 400 pixels, or 6.25 pixels per mm. The 32 mm
    // width then takes 200 pixels and starts at 200 + (400 - 200) / 2 = 300.
    struct Case {
        const char* name;
        bool spaced; // 0.5 mm wide, 1 mm high pixels
        int mode;
        int displaySide; // 0: no displayed size
        QRect box; // the grey area on the page; empty: the cell stays white
    };
    // At 100 dpi the 64 x 64 slice is 32 x 64 mm, fitted into 400 x 400: 200 x 400 centred.
    const Case cases[] = {
        { "actual size fitted keeps the physical aspect", true, 2, 256, QRect(300, 100, 200, 400) },
        { "no pixel spacing leaves the cell white", false, 2, 256, QRect() },
        { "fit fills the cell", true, 0, 256, QRect(200, 100, 400, 400) },
        // 64 x 0.5 mm x zoom 4 = 128 mm = 504 pixels wide, cut at the cell's sides.
        { "actual size at the screen zoom is cut by the cell", true, 3, 256,
            QRect(200, 100, 400, 400) },
    };
    for (const Case& c : cases) {
        CImageTile* tile = ShownTile(c.spaced ? m_spaced[0] : m_unspaced[0]);
        ASSERT_NE(tile, nullptr) << c.name;
        tile->m_zoomMode = c.mode;
        tile->m_zoomX = tile->m_zoomY = 4;
        // The displayed side of 256 agrees with the zoom: 64 slice pixels x 4. Being non-zero, it
        // also keeps mode 3 from asking its question, as the check after the loop confirms.
        tile->m_viewWidth = tile->m_viewHeight = c.displaySide;
        tile->m_displayWidth = tile->m_displayHeight = c.displaySide;
        tile->m_offsetX = tile->m_offsetY = 0;
        tile->m_clip = RECT { 0, 0, kSliceSide, kSliceSide };
        const QImage page = PrintCell(tile);
        const QRect box = GreyBox(page);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(box.isEmpty()) << c.name;
            // GreyBox sees slice grey only, so the cell is also sampled every 7 pixels for ink of
            // other colours.
            for (int y = kCell.top; y < kCell.bottom; y += 7)
                for (int x = kCell.left; x < kCell.right; x += 7)
                    ASSERT_TRUE(IsWhite(page.pixel(x, y))) << c.name << " at " << x << "," << y;
            continue;
        }
        // Two pixels of slack allow for rounding when millimetres and scaled edges become whole
        // pixels.
        EXPECT_NEAR(box.left(), c.box.left(), 2) << c.name;
        EXPECT_NEAR(box.top(), c.box.top(), 2) << c.name;
        EXPECT_NEAR(box.width(), c.box.width(), 2) << c.name;
        EXPECT_NEAR(box.height(), c.box.height(), 2) << c.name;
        // Nothing outside the cell.
        EXPECT_TRUE(QRect(kCell.left, kCell.top, 400, 400).contains(box)) << c.name;
    }
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(CImagePlacementTest, ActualSizeWithoutADisplayedSizeAsksBeforeFitting)
{
    struct Case {
        int answer;
        bool filled;
    };
    for (const Case c : { Case { IDNO, false }, Case { IDYES, true } }) {
        // A new script for each answer starts with no recorded boxes, so exactly one is expected
        // per pass.
        CScriptedDialogs dialogs;
        dialogs.AnswerBox(c.answer);
        CImageTile* tile = ShownTile(m_spaced[0]);
        ASSERT_NE(tile, nullptr);
        tile->m_zoomMode = 3;
        // A zero displayed size is what makes mode 3 ask. It is set on each pass because both
        // passes print the same tile.
        tile->m_displayWidth = tile->m_displayHeight = 0;
        tile->m_clip = RECT { 0, 0, kSliceSide, kSliceSide };
        bool filled = false;
        const QImage page = PrintCell(tile, &filled);
        EXPECT_EQ(filled, c.filled);
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        EXPECT_EQ(dialogs.Boxes()[0].text,
            "Some actual size images cannot be printed in this mode.\nContinue printing whith "
            "these images set to fit mode?");
        EXPECT_EQ(dialogs.Boxes()[0].caption, "Printing");
        // After "No" the page was never drawn, so there is a box to measure only after "Yes".
        if (c.filled) {
            EXPECT_EQ(GreyBox(page), QRect(200, 100, 400, 400)); // fitted, pixels square
        }
    }
}

TEST_F(CImagePlacementTest, ThePrinterMemoryNeverChangesThePicture)
{
    const int kept = AppPlugins().m_printerMemory;
    std::vector<QImage> pages;
    std::vector<int> bandHeights;
    for (int memory : { 2000, 100 }) {
        // Set before Create, which derives the band's height from it.
        AppPlugins().m_printerMemory = memory;
        QImage page = MakePage(kPageSide, kPageSide, kDpi);
        CPrintDC measure(&page, nullptr);
        CPrintBand band;
        ASSERT_TRUE(band.Create(&measure, 400, 1, kPageSide));
        bandHeights.push_back(band.GetHeight());
        CPrintPageSet pages1;
        pages1.m_pageWidth = pages1.m_pageHeight = kPageSide;
        pages1.m_printable = RECT { 10, 10, kPageSide - 11, kPageSide - 11 };
        std::deque<CImageTile*> tiles;
        for (CDcvImage* image : m_spaced) {
            CImageTile* tile = PanelOf(image)->GetCurrentTile();
            tile->m_zoomMode = 0;
            tile->m_clip = RECT { 0, 0, kSliceSide, kSliceSide };
            tiles.push_back(tile);
        }
        ASSERT_TRUE(AddImageGrids(&measure, 240, 250, 3, 3, 4, tiles, &band, pages1, 0, 0, 0));
        QPainter painter(&page);
        CPrintDC dc(&page, &painter);
        pages1.GetPage(1)->Draw(&dc);
        painter.end();
        pages.push_back(page);
    }
    AppPlugins().m_printerMemory = kept;
    // 2000 KB would hold 2000 * 1024 / 800 = 2560 rows, so the requested 400 is the limit.
    EXPECT_EQ(bandHeights[0], 400);
    // 100 KB holds 102,400 / 800 = 128 rows. That is less than either side of the 240 x 250 cells,
    // so the band cannot hold a whole cell at once.
    EXPECT_EQ(bandHeights[1], 100 * 1024 / kPageSide);
    // Two blank pages would also compare equal, so the seven images are counted first.
    EXPECT_EQ(GreyAreas(pages[0], 100).size(), 7u);
    // The comparison is exact, with no tolerance: a seam or a shifted row where one band meets the
    // next would fail it.
    EXPECT_TRUE(pages[0] == pages[1]);
}

TEST_F(CImagePlacementTest, TheBandKeepsAtLeastTwoRowsAndShrinksToTheDevice)
{
    const int kept = AppPlugins().m_printerMemory;
    AppPlugins().m_printerMemory = 100;
    // Ten rows are enough because nothing is drawn here. The width matters, as it divides the
    // memory into rows.
    QImage wide = MakePage(60000, 10, kDpi);
    CPrintDC dc(&wide, nullptr);
    CPrintBand band;
    ASSERT_TRUE(band.Create(&dc, 0, 1, 60000));
    EXPECT_EQ(band.GetHeight(), 2); // 102,400 pixels over 60,000 columns: one row, raised to 2
    EXPECT_EQ(band.GetWidth(), 60000);
    band.Release();
    EXPECT_FALSE(band.IsValid());
    AppPlugins().m_printerMemory = kept;
}
