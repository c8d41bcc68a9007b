// The printout of a report card's report: title, header, signing lines, observation and
// impression, addenda, the signature block, the figures and page numbers.
#pragma once

#include "print/PrintJob.h"

class CReportPanel;

class CReportPrintDoc : public CPrintJob
{
public:
    explicit CReportPrintDoc(CReportPanel* panel)
        : m_panel(panel)
    {
    }

    bool ShowPreview(CPrintDC* dc) override;
    bool BuildPages(CPrintDC* dc) override;
    bool HasImages() const override;
    int GetCellHeight() const override { return m_cellHeight; }

    void ComputeFigureCells(CPrintDC* dc);
    // The figure columns: at their on-screen size, or a number per row (0: no figures).
    void ChooseImagesPerRow(bool asOriginal, int perRow)
    {
        m_onScreenSize = asOriginal ? 1 : 0;
        if (!asOriginal)
            m_imagesPerRow = perRow;
    }

    int m_onScreenSize = 1;
    int m_imagesPerRow = 0;
    int m_spacing = 0;
    int m_cellWidth = 0;
    int m_cellHeight = 0;

private:
    CReportPanel* m_panel;
};

// Prints the panel's report after the print dialog, or through its preview; nothing without a
// panel. The result is that of the print run.
int PrintReport(CReportPanel* panel);
int PreviewReport(CReportPanel* panel);
