// The print card's images as pages: a header from the first image's overlay, a grid of
// columns x rows images per page and the page number at the bottom.
#pragma once

#include "print/PrintJob.h"

class CPrintPanel;

class CImagePrintDoc : public CPrintJob
{
public:
    // Takes the application's print panel.
    CImagePrintDoc();
    explicit CImagePrintDoc(CPrintPanel* panel)
        : m_panel(panel)
    {
    }

    // Binds the view and takes the whole page as the range; false without a print panel, a view
    // or an image panel on the page (the last says so).
    bool Init();
    // The print panel's grid and the range of images (1-based positions).
    void SetLayout(int rows, int columns, int first, int last);

    bool ShowPreview(CPrintDC* dc) override;
    bool BuildPages(CPrintDC* dc) override;
    bool HasImages() const override { return true; }
    int GetCellHeight() const override { return m_cellHeight; }

    CPrintPanel* GetPanel() const { return m_panel; }
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_spacing = 0;
    int m_first = 1;
    int m_last = 0;

private:
    CPrintPanel* m_panel = nullptr;
};
