// A printout: it composes its pages for the chosen printer, may show its own preview first, and
// then prints every page in order. The print view runs the print dialog and the page loop.
#pragma once

#include "print/PrintImageGrid.h"

#include <functional>
#include <memory>
#include <string>

class CPrintView;
class QPrinter;

class CPrintJob
{
public:
    CPrintJob();
    virtual ~CPrintJob();
    CPrintJob(const CPrintJob&) = delete;
    CPrintJob& operator=(const CPrintJob&) = delete;

    virtual bool Compose(CPrintDC* dc);
    virtual int GetPageCount() const { return m_pages.GetPageCount(); }
    virtual bool PrepareOutput(CPrintDC* dc, double scale);
    virtual void DrawPage(int n, CPrintDC* dc);
    virtual void EndOutput();
    virtual void DeletePages() { m_pages.DeleteAll(); }
    // The job's modal preview for the printer; true when the user chose to print.
    virtual bool ShowPreview(CPrintDC* dc) = 0;
    virtual bool BuildPages(CPrintDC* dc) = 0;
    // Whether the pages hold image grids, which need the band.
    virtual bool HasImages() const = 0;
    // The image cell height in printer pixels: the band height when printing.
    virtual int GetCellHeight() const = 0;

    bool CreateView();
    // The print dialog, composition, the preview with Preview, then the pages; the result is 0
    // when nothing was printed.
    int Print();
    int Preview();
    void ReadDeviceMetrics(CPrintDC* dc);

    int GetPageWidth() const { return m_pageWidth; }
    int GetPageHeight() const { return m_pageHeight; }
    const CPrintPageSet& GetPages() const { return m_pages; }
    const CPrintPageSet& GetScaledPages() const { return m_scaledPages; }
    const CPrintBand& GetBand() const { return m_band; }
    bool IsPreview() const { return m_preview != 0; }

    // The printer each job prints on; tests hand in a PDF file printer. The default is the
    // system's default printer.
    using PrinterFactory = std::function<std::unique_ptr<QPrinter>()>;
    static void SetPrinterFactory(PrinterFactory factory);
    static std::unique_ptr<QPrinter> MakePrinter();

protected:
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    int m_preview = 0;
    double m_scale = 0;
    CPrintBand m_band;
    CPrintPageSet m_pages;
    CPrintPageSet m_scaledPages;

private:
    friend class CPrintView;
    std::unique_ptr<CPrintView> m_pView;
};

// The document the print loop runs for: no data, and an empty title (the spooled name).
class CPrintDoc
{
public:
    const std::string& GetTitle() const { return m_title; }

private:
    std::string m_title;
};

class CPrintView
{
public:
    explicit CPrintView(CPrintJob* job)
        : m_job(job)
    {
    }
    bool CreateHostWindow();
    // The print loop; returns the preparation result.
    int Run();

    int m_nextPage = 1;
    int m_prepared = 0;

private:
    int OnPreparePrinting(QPrinter& printer, CPrintDC& dc);
    bool OnPrepareDC();
    void OnDraw(CPrintDC* dc);
    void OnEndPrinting();

    CPrintJob* m_job;
    std::unique_ptr<CPrintDoc> m_pDoc;
};
