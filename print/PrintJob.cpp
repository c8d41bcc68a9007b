/*
 * Runs one printout from the print dialog to the last page. CPrintJob keeps the composed pages,
 * their scaled copies and the image band, while CPrintView::Run drives it: pick the printer, read
 * its metrics, compose, preview if asked, prepare the output, then draw page after page.
 * Composition has to follow the dialog, because the pages are laid out in the pixels of the
 * printer chosen there. PrepareOutput and EndOutput bracket the drawing, and the composed pages
 * are dropped when the run ends, whatever its result.
 */
#include "print/PrintJob.h"
#include "app/AppDialogs.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <cmath>

namespace
{

// A function-local static is built on first use, so SetPrinterFactory works even when called while
// other statics are being initialized.
CPrintJob::PrinterFactory& Factory()
{
    static CPrintJob::PrinterFactory factory;
    return factory;
}

// Printed images are composed at this resolution: fine for paper, and the band and the
// composed cells stay a few megapixels.
constexpr int kPrinterResolution = 300;

// The user is told when the printer took nothing or not the whole printout.
constexpr const char* kPrintNotStarted = "Failed to start print job.";
constexpr const char* kPrintNotFinished = "The print job failed before all its pages were printed.";

} // namespace

CPrintJob::CPrintJob() = default;

// Defined here because CPrintView is still an incomplete type where the class is declared. The
// view holds a plain pointer to this job, so it goes first.
CPrintJob::~CPrintJob()
{
    m_pView.reset();
    m_band.Release();
}

void CPrintJob::SetPrinterFactory(PrinterFactory factory)
{
    Factory() = std::move(factory);
}

// A printer from the factory is returned with its own resolution; kPrinterResolution applies to
// the default one. A null printer makes Run return 0.
std::unique_ptr<QPrinter> CPrintJob::MakePrinter()
{
    if (Factory())
        return Factory()();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setResolution(kPrinterResolution);
    return printer;
}

// A printout without pages counts as a failure, and pages built before a failure are dropped, so a
// false result leaves nothing to print.
bool CPrintJob::Compose(CPrintDC* dc)
{
    if (BuildPages(dc) && m_pages.GetPageCount() > 0)
        return true;
    DeletePages();
    return false;
}

bool CPrintJob::PrepareOutput(CPrintDC* dc, double scale)
{
    m_scale = scale;
    const bool images = HasImages();
    if (scale != 1) {
        m_scaledPages.DeleteAll();
        if (!m_pages.CloneInto(m_scaledPages, scale))
            return false;
        // Rounded up so that the band holds a cell's last partial row: a cell height of 301 at
        // scale 0.5 gives 150.5, hence 151.
        if (images
            && !m_band.Create(dc, int(std::ceil(GetCellHeight() * scale)), scale, m_pageWidth)) {
            m_scaledPages.DeleteAll();
            return false;
        }
        return true;
    }
    return !images || m_band.Create(dc, GetCellHeight(), 1, m_pageWidth);
}

void CPrintJob::DrawPage(int n, CPrintDC* dc)
{
    // m_scale starts at 0, so a call before PrepareOutput picks the empty scaled set and draws
    // nothing.
    const CPrintPageSet& pages = m_scale != 1 ? m_scaledPages : m_pages;
    if (n >= 1 && n <= pages.GetPageCount())
        pages.GetPage(n)->Draw(dc);
}

void CPrintJob::EndOutput()
{
    m_band.Release();
    m_scaledPages.DeleteAll();
}

bool CPrintJob::CreateView()
{
    auto view = std::make_unique<CPrintView>(this);
    if (!view->CreateHostWindow())
        return false;
    m_pView = std::move(view);
    return true;
}

int CPrintJob::Print()
{
    m_preview = 0;
    return m_pView ? m_pView->Run() : 0;
}

int CPrintJob::Preview()
{
    m_preview = 1;
    return m_pView ? m_pView->Run() : 0;
}

void CPrintJob::ReadDeviceMetrics(CPrintDC* dc)
{
    m_pageWidth = dc->GetDeviceCaps(HORZRES);
    m_pageHeight = dc->GetDeviceCaps(VERTRES);
}

bool CPrintView::CreateHostWindow()
{
    m_pDoc = std::make_unique<CPrintDoc>();
    return true;
}

int CPrintView::Run()
{
    m_prepared = 0;
    m_nextPage = 1;
    std::unique_ptr<QPrinter> printer = CPrintJob::MakePrinter();
    if (printer) {
        printer->setDocName(QString::fromStdString(m_pDoc ? m_pDoc->GetTitle() : std::string()));
        CPrintDC dc(printer.get(), nullptr);
        if (OnPreparePrinting(*printer, dc)) {
            // A printer that cannot be opened or takes no further page printed nothing whole:
            // the run does not report success.
            QPainter painter;
            const char* failure = nullptr;
            if (painter.begin(printer.get())) {
                dc.SetPainter(&painter);
                while (OnPrepareDC()) {
                    // Beginning the painter already opens the first page, so a new one is asked
                    // for from the second on: three pages take two newPage calls.
                    if (m_nextPage > 1 && !printer->newPage()) {
                        failure = kPrintNotFinished;
                        break;
                    }
                    OnDraw(&dc);
                }
                // The context must let go of the painter before the painter ends.
                dc.SetPainter(nullptr);
                if (!painter.end() && !failure)
                    failure = kPrintNotFinished;
            } else {
                failure = kPrintNotStarted;
            }
            OnEndPrinting();
            if (failure) {
                // Clearing the preparation result is what makes Print and Preview return 0 after a
                // failed run.
                m_prepared = 0;
                AppDialogs().MessageBox(failure, nullptr, MB_OK | MB_ICONEXCLAMATION);
            }
        }
    }
    m_job->DeletePages();
    return m_prepared;
}

int CPrintView::OnPreparePrinting(QPrinter& printer, CPrintDC& dc)
{
    // Every printout prints all its pages, so the dialog offers no range to choose.
    QPrintDialog dialog(&printer);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    printer.setPrintRange(QPrinter::AllPages);
    if (AppDialogs().DoModalDialog(&dialog) != IDOK)
        return m_prepared = 0;
    printer.setPrintRange(QPrinter::AllPages);
    m_job->ReadDeviceMetrics(&dc);
    bool ok = m_job->Compose(&dc);
    if (m_job->m_preview)
        ok = ok && m_job->ShowPreview(&dc);
    // Comes after the preview so that printing uses scale 1 whatever scale was prepared before.
    ok = ok && m_job->PrepareOutput(&dc, 1);
    return m_prepared = ok ? 1 : 0;
}

bool CPrintView::OnPrepareDC()
{
    return m_job->GetPageCount() >= m_nextPage;
}

void CPrintView::OnDraw(CPrintDC* dc)
{
    m_job->DrawPage(m_nextPage, dc);
    ++m_nextPage;
}

void CPrintView::OnEndPrinting()
{
    m_job->EndOutput();
}
