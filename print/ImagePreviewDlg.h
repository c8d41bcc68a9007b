// The image pages' print preview: the pages page by page, with the grid and the range of
// images to change before printing. The grid applied here stays on the print card.
#pragma once

#include "print/PrintDC.h"

#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>

class CImagePrintDoc;
class CIntRangeEdit;
class CPrintJob;
class QPushButton;

// Draws a page off screen and shows it.
class CMyPreview : public QWidget
{
public:
    explicit CMyPreview(QWidget* parent)
        : QWidget(parent)
    {
    }
    ~CMyPreview() override;
    void SetJob(CPrintJob* job) { m_job = job; }
    // A white bitmap of the client size; false when it cannot be made.
    bool CreateOffscreen();
    void ShowPage(int n);
    CPrintDC* GetMemoryDC() const { return m_dc.get(); }
    const QImage& GetBitmap() const { return m_bitmap; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CPrintJob* m_job = nullptr;
    QImage m_bitmap;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<CPrintDC> m_dc;
};

class CImagePreviewDlg : public QDialog
{
public:
    CImagePreviewDlg(CImagePrintDoc* job, CPrintDC* printerDC, int imageCount, int first, int last,
        int rows, int maxRows, int columns, int maxColumns, QWidget* parent = nullptr);

    void OnPrevPage();
    void OnNextPage();
    void OnApply();
    void OnPrint() { done(IDOK); }
    void OnClose() { done(IDCANCEL); }
    void UpdateButtons();

    CIntRangeEdit* GetColumnsEdit() const { return m_columnsEdit; }
    CIntRangeEdit* GetRowsEdit() const { return m_rowsEdit; }
    CIntRangeEdit* GetFromEdit() const { return m_fromEdit; }
    CIntRangeEdit* GetToEdit() const { return m_toEdit; }
    CMyPreview* GetView() const { return m_view; }
    QPushButton* GetPrintButton() const { return m_printButton; }
    QPushButton* GetApplyButton() const { return m_applyButton; }

    int m_currentPage = 1;
    double m_scale = 0;
    int m_valid = 0;

private:
    CImagePrintDoc* m_job;
    CPrintDC* m_printerDC;
    CMyPreview* m_view = nullptr;
    CIntRangeEdit* m_columnsEdit = nullptr;
    CIntRangeEdit* m_rowsEdit = nullptr;
    CIntRangeEdit* m_fromEdit = nullptr;
    CIntRangeEdit* m_toEdit = nullptr;
    QPushButton* m_prevButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};
