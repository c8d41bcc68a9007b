/*
 * Lays a panel's report out as pages measured in printer pixels. PrintReport and PreviewReport
 * each make a short-lived job for one panel and go on only when CreateView succeeds. BuildPages
 * does the layout: it clears m_pages, then moves that set's cursor down as it adds block after
 * block, and gives up with false at the first block that fails. It calls ComputeFigureCells before
 * anything else, because the image grids near its end use the cell size, spacing and column count
 * left in the members.
 */
#include "print/ReportPrintDoc.h"

#include "app/AppDialogs.h"
#include "print/ReportPreviewDlg.h"
#include "report/ReportPanel.h"
#include "viewer/ImagePanel.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <deque>

namespace
{

constexpr int kTitleSize = 160, kTitleWeight = 700;
constexpr int kFieldSize = 100, kFieldWeight = 100;
constexpr int kHeadingSize = 130, kHeadingWeight = 700;
constexpr int kBodySize = 100, kBodyWeight = 100;
constexpr int kPageNumberSize = 80;
// DT_NOPREFIX keeps an ampersand in a name or reason as a character; without it the text drawing
// would take it as an underline mark.
constexpr UINT kFieldFormat = DT_NOPREFIX | DT_WORDBREAK | DT_EXPANDTABS;

// Adds a field line under the cursor of the last page, whether or not it fits.
bool AddField(CPrintDC* dc, CPrintPageSet& pages, const std::string& text, int x, int width)
{
    // Held as a CPrintItem pointer because AddItem takes that type; the cast below is sound since
    // the object was made as a CPrintText right here.
    std::unique_ptr<CPrintItem> item = std::make_unique<CPrintText>(
        dc, text, kFieldSize, kFieldWeight, kFieldFormat, width, 0, 0, 0);
    if (!static_cast<CPrintText*>(item.get())->IsValid())
        return false;
    return pages.AddItem(item, 0, x, true);
}

// The radiologist and approval lines on the left, the dates on the right.
bool AddSigningLines(CPrintDC* dc, CPrintPageSet& pages, const CReportPanel::CSigningLines& lines,
    int cw, int half, int m5)
{
    // Both columns start at this height. The cursor goes back up for the right one, which works
    // because AddField keeps its lines on the last page instead of starting a new one.
    const int top = pages.GetCursorY();
    // The approver's name decides for both sides: when it is empty, the approval date is left out
    // too, even if there is one.
    const bool approved = !lines.approvedBy.empty();
    if (!AddField(dc, pages, lines.radiologist, 0, cw)
        || (approved && !AddField(dc, pages, lines.approvedBy, 0, cw)))
        return false;
    const int left = pages.GetCursorY();
    pages.SetCursorY(top);
    if (!AddField(dc, pages, lines.reportDate, half, half - m5)
        || (approved && !AddField(dc, pages, lines.approvalDate, half, half - m5)))
        return false;
    // The next block starts below the longer column: with the left ending at 300 and the right at
    // 260, the cursor goes to 300.
    pages.SetCursorY(std::max(left, pages.GetCursorY()));
    return true;
}

// Screen pixels and millimetres across the primary screen; 0 when it cannot be measured.
void ScreenWidth(int& pixels, int& mm)
{
    pixels = mm = 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Qt gives the geometry in device-independent pixels, so the ratio turns it into real
        // ones: 1280 at a ratio of 1.5 makes 1920.
        pixels = int(screen->geometry().width() * screen->devicePixelRatio());
        mm = int(screen->physicalSize().width());
    }
}

} // namespace

bool CReportPrintDoc::HasImages() const
{
    // Zero per row means a printout without figures, unless the on-screen size is chosen, which
    // works out its own column count later.
    return m_panel && !m_panel->m_figurePanels.empty() && (m_onScreenSize || m_imagesPerRow >= 1);
}

// Sets the cell size, the gap and, for the on-screen size, the number per row. It starts from the
// report's figure size, which stays in force where no better size can be worked out.
void CReportPrintDoc::ComputeFigureCells(CPrintDC* dc)
{
    const CReport* report = m_panel ? m_panel->GetShownReport() : nullptr;
    m_cellWidth = report ? report->GetFigureWidth() : 0;
    m_cellHeight = report ? report->GetFigureHeight() : 0;
    m_spacing = std::max(MillimetresToPixels(*dc, 1, 2) / 2, 1);
    const int W = dc->GetDeviceCaps(HORZRES), H = dc->GetDeviceCaps(VERTRES);
    if (m_onScreenSize) {
        int c = 0, d = 0;
        ScreenWidth(c, d);
        const int e = W, f = dc->GetDeviceCaps(HORZSIZE);
        if (c > 0 && d > 0 && e > 0 && f > 0) {
            // Printer pixels per millimetre times screen millimetres per pixel. A printer with
            // 4800 pixels over 200 mm and a screen with 1920 over 480 mm give 24 * 0.25 = 6, so a
            // figure 256 pixels wide prints 1536 wide.
            const double factor = (double(e) / f) * (double(d) / c);
            m_cellWidth = int(m_cellWidth * factor);
            m_cellHeight = int(m_cellHeight * factor);
            // The last figure in a row needs no gap after it, hence the extra spacing on the page
            // width. With a gap of 12, 4812 / 1548 gives 3 columns; a figure wider than the page
            // still gets one.
            m_imagesPerRow = std::max((m_spacing + W) / std::max(m_spacing + m_cellWidth, 1), 1);
        }
        return;
    }
    const int n = std::max(m_imagesPerRow, 1);
    // Solves n cells plus n - 1 gaps for the page width: 4800 pixels, a gap of 12 and 3 per row
    // give 4812 / 3 - 12 = 1592. The cell is square, so the page height limits it as well.
    const int w = std::min((m_spacing + W) / n - m_spacing, H);
    if (w > 0)
        m_cellWidth = m_cellHeight = w;
}

bool CReportPrintDoc::BuildPages(CPrintDC* dc)
{
    if (!m_panel)
        return false;
    ComputeFigureCells(dc);
    const int W = dc->GetDeviceCaps(HORZRES), H = dc->GetDeviceCaps(VERTRES);
    const int a = MillimetresToPixels(*dc, 3, W / 20);
    const int m5 = MillimetresToPixels(*dc, 5, W / 20);
    const int m9 = MillimetresToPixels(*dc, 9, H / 24);
    // Made before the pages because its height decides where the printable area begins; the
    // numbers themselves are added last.
    const CPrintPageNumber pageNumber(dc, kPageNumberSize, 400, W - 2 * a, false);
    if (!pageNumber.IsValid())
        return false;
    // A repeated build must start empty, or the new blocks would join the old pages.
    m_pages.DeleteAll();
    m_pages.m_pageWidth = W;
    m_pages.m_pageHeight = H;
    m_pages.m_printable = RECT { a, 2 * a + pageNumber.GetHeight(), W - a, H - a };
    if (!m_pages.SetPageCount(1))
        return false;
    const int pw = m_pages.GetPrintableWidth();
    const int third = std::max(pw / 3, 0), half = std::max(pw / 2, 0);
    // Narrower than a third by m5, which leaves a gutter: for a width of 3000 and an m5 of 100,
    // columns start at 0, 1000 and 2000 and are 900 wide.
    const int cw = std::max(third - m5, 0);

    auto title = std::make_unique<CPrintText>(dc,
        m_panel->GetReportStateIndex() == 5 ? "Final Report" : "Preliminary Report", kTitleSize,
        kTitleWeight, DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX, pw, 0, 0, 0);
    if (!title->IsValid())
        return false;
    const int titleHeight = title->GetHeight();
    m_pages.GetPage(1)->AddItemAt(std::move(title));
    // The title is put on page 1 directly, so the cursor is moved below it by hand.
    m_pages.SetCursorY(titleHeight + 3 * m5);

    // The header in three columns.
    using P = CReportPanel;
    // kHeaderLineCount fills the third column's free place and is skipped in the loop; it must not
    // reach GetHeaderLine as a line.
    const P::EHeaderLine columns[3][4] = {
        { P::kHeaderName, P::kHeaderAdmit, P::kHeaderDischarge, P::kHeaderReferredBy },
        { P::kHeaderId, P::kHeaderDoB, P::kHeaderOrder, P::kHeaderReason },
        { P::kHeaderSex, P::kHeaderMrn, P::kHeaderCompleted, P::kHeaderLineCount },
    };
    const int blockTop = m_pages.GetCursorY();
    int lowest = blockTop;
    for (int column = 0; column < 3; ++column) {
        m_pages.SetCursorY(blockTop);
        for (P::EHeaderLine line : columns[column]) {
            if (line == P::kHeaderLineCount)
                continue;
            if (!AddField(dc, m_pages, m_panel->GetHeaderLine(line), column * third, cw))
                return false;
        }
        lowest = std::max(lowest, m_pages.GetCursorY());
    }
    m_pages.SetCursorY(lowest + m5);

    if (!AddSigningLines(dc, m_pages, m_panel->GetSigningLines(0), cw, half, m5))
        return false;
    if (!AddTextSection("OBSERVATION", m_panel->GetInterpretationPlainText(0), kHeadingSize,
            kHeadingWeight, kBodySize, kBodyWeight, m9, 0, 0, dc, m_pages)
        || !AddTextSection("IMPRESSION", m_panel->GetImpressionPlainText(), kHeadingSize,
            kHeadingWeight, kBodySize, kBodyWeight, m9, 0, 0, dc, m_pages))
        return false;
    // Position 0 was printed above as the observation, so addenda start at 1. A blank one is left
    // out together with its signing lines.
    for (int position = 1; position < m_panel->GetInterpretationViewCount(); ++position) {
        if (m_panel->IsInterpretationBlank(position))
            continue;
        if (!AddTextSection("ADDENDUM", m_panel->GetInterpretationPlainText(position), kHeadingSize,
                kHeadingWeight, kBodySize, kBodyWeight, m9, 0, 0, dc, m_pages))
            return false;
        m_pages.SetCursorY(m_pages.GetCursorY() + m5);
        if (!AddSigningLines(dc, m_pages, m_panel->GetSigningLines(position), cw, half, m5))
            return false;
    }

    std::unique_ptr<CPrintItem> signer = CreateSignerBlock(dc, pw, 20, 120);
    if (!signer || !m_pages.AddItem(signer, m9, 0, false))
        return false;

    if (HasImages()) {
        // Panels that are not image panels, or have no current tile, take no cell in the grid.
        std::deque<CImageTile*> tiles;
        for (CQBPanel* panel : m_panel->m_figurePanels)
            if (auto* imagePanel = dynamic_cast<CImagePanel*>(panel))
                if (CImageTile* tile = imagePanel->GetCurrentTile())
                    tiles.push_back(tile);
        if (!AddImageGrids(dc, m_cellWidth, m_cellHeight, m_imagesPerRow, 0, m_spacing, tiles,
                &m_band, m_pages, 2 * m9, 0, 0))
            return false;
    }
    return m_pages.AddPageNumbers(pageNumber, true, a);
}

bool CReportPrintDoc::ShowPreview(CPrintDC* dc)
{
    CReportPreviewDlg dialog(this, dc);
    AppDialogs().DoModalDialog(&dialog);
    // The dialog is modal, so m_print holds the user's final answer here; it starts at 0, which
    // means no printing.
    return dialog.m_print != 0;
}

int PrintReport(CReportPanel* panel)
{
    if (!panel)
        return 0;
    CReportPrintDoc job(panel);
    return job.CreateView() ? job.Print() : 0;
}

int PreviewReport(CReportPanel* panel)
{
    if (!panel)
        return 0;
    CReportPrintDoc job(panel);
    return job.CreateView() ? job.Preview() : 0;
}
