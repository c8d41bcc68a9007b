/*
 * Lays the print panel's image tiles out in a grid on printer pages, with a header above and a
 * page number on each, and offers a preview of the result. Init has to succeed first, as it sets
 * the range of images; SetLayout may then change range and grid, and the pages must be built again
 * to show it. Rows and columns are kept in the panel and not here, so a grid applied in the
 * preview outlasts the dialog.
 */
#include "print/ImagePrintDoc.h"

#include "app/AppDialogs.h"
#include "app/AppPlugins.h"
#include "base/ResourceStrings.h"
#include "print/ImagePreviewDlg.h"
#include "print/PrintPanel.h"
#include "viewer/ImageTile.h"
#include "viewer/OverlayText.h"

#include <deque>

namespace
{

constexpr UINT kNoImagesSelected = 40185;
constexpr int kPrintHeaderPlace = 4;
constexpr int kPageNumberSize = 100;

} // namespace

CImagePrintDoc::CImagePrintDoc()
    : m_panel(AppPlugins().m_pPrintPanel)
{
}

bool CImagePrintDoc::Init()
{
    if (!m_panel || !CreateView())
        return false;
    const int count = m_panel->GetImagePanelCount();
    if (count < 1) {
        AppDialogs().MessageBox(LoadResourceString(kNoImagesSelected), nullptr, MB_OK);
        return false;
    }
    m_first = 1;
    m_last = count;
    return true;
}

void CImagePrintDoc::SetLayout(int rows, int columns, int first, int last)
{
    if (m_panel) {
        m_panel->SetColumns(columns);
        m_panel->SetRows(rows);
    }
    m_first = first;
    m_last = last;
}

bool CImagePrintDoc::BuildPages(CPrintDC* dc)
{
    if (!m_panel)
        return false;
    std::vector<CImageTile*> all;
    m_panel->GetCurrentTiles(all);
    std::deque<CImageTile*> tiles;
    // Positions count from 1 and include both ends, and the range is cut to the tiles present: 3
    // to 5 with four tiles takes indexes 2 and 3.
    for (int position = std::max(m_first, 1); position <= m_last && position <= int(all.size());
         ++position)
        tiles.push_back(all[std::size_t(position - 1)]);
    if (tiles.empty())
        return false;
    const int columns = m_panel->GetColumns(), rows = m_panel->GetRows();
    if (columns < 1 || rows < 1)
        return false;
    const int W = dc->GetDeviceCaps(HORZRES), H = dc->GetDeviceCaps(VERTRES);
    const int e = MillimetresToPixels(*dc, 3, 5);
    // Halving can give 0 on a coarse device, so the gap is held at one pixel or more.
    m_spacing = std::max(MillimetresToPixels(*dc, 1, 1) / 2, 1);
    const int g = MillimetresToPixels(*dc, 1, 2);
    const CPrintPageNumber pageNumber(dc, kPageNumberSize, 400, W - 2 * e, false);
    if (!pageNumber.IsValid())
        return false;

    std::string headerText;
    int headerSize = 80;
    if (CImageTile* first = tiles.front())
        if (COverlayText* overlay = first->GetOverlayText()) {
            COverlayCorner& corner = overlay->GetCorner(kPrintHeaderPlace);
            headerText = corner.GetText(TRUE);
            headerSize = int(corner.GetFontSize());
        }
    const CPrintText header(
        dc, headerText, headerSize, 400, DT_WORDBREAK | DT_EXPANDTABS, W - 2 * e, 0, 0, 0);
    if (!header.IsValid())
        return false;

    // The old pages are deleted only now, so the failures above leave them as they were.
    m_pages.DeleteAll();
    m_pages.m_pageWidth = W;
    m_pages.m_pageHeight = H;
    m_pages.m_printable
        = RECT { e, g + header.GetHeight() + e, W - e, H - pageNumber.GetHeight() - g - e };
    // Each column has a gap after it except the last, so one gap is added before dividing. With
    // width 1000, gap 10 and 3 columns: 1010 / 3 = 336, less 10 is 326, and 3 * 326 + 20 = 998
    // fits.
    m_cellWidth = (m_pages.GetPrintableWidth() + m_spacing) / columns - m_spacing;
    m_cellHeight = (m_pages.GetPrintableHeight() + m_spacing) / rows - m_spacing;
    if (m_cellWidth < 1 || m_cellHeight < 1)
        return false;
    if (!AddImageGrids(dc, m_cellWidth, m_cellHeight, columns, rows, m_spacing, tiles, &m_band,
            m_pages, 0, 0, 0))
        return false;
    if (!m_pages.AddPageNumbers(pageNumber, false, g))
        return false;
    for (int n = 1; n <= m_pages.GetPageCount(); ++n) {
        // Each page takes ownership of its header, so it needs its own copy. This runs after the
        // grids, when the number of pages is known.
        auto copy = std::make_unique<CPrintText>(header.GetText(), header.GetFontHeight(),
            header.GetWeight(), e, g, header.GetHeight(), header.GetWidth(), header.GetFormat());
        m_pages.GetPage(n)->InsertFirst(std::move(copy));
    }
    return true;
}

bool CImagePrintDoc::ShowPreview(CPrintDC* dc)
{
    const int count = m_panel ? m_panel->GetImagePanelCount() : 0;
    // The dialog starts with the full range of images, whatever range was set before.
    CImagePreviewDlg dialog(this, dc, count, 1, count, m_panel ? m_panel->GetRows() : 1,
        m_panel ? m_panel->GetGridMaximum() : 8, m_panel ? m_panel->GetColumns() : 1,
        m_panel ? m_panel->GetGridMaximum() : 8);
    return AppDialogs().DoModalDialog(&dialog) == IDOK;
}
