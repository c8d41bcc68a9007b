// The report's print preview: its pages at a scale that fits 80 % of the screen, page by page,
// with the choice of figures per row before printing.
#pragma once

#include <QDialog>
#include <QWidget>

class CPrintDC;
class CReportPrintDoc;
class QComboBox;
class QLabel;
class QPushButton;

class CReportPrevView : public QWidget
{
public:
    CReportPrevView(CReportPrintDoc* job, class CReportPreviewDlg* dialog, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CReportPrintDoc* m_job;
    CReportPreviewDlg* m_dialog;
};

class CReportPreviewDlg : public QDialog
{
public:
    CReportPreviewDlg(CReportPrintDoc* job, CPrintDC* printerDC, QWidget* parent = nullptr);
    ~CReportPreviewDlg() override;

    // The list's entries: "as original", then "0" to "5".
    void OnSelectImagesPerRow(int index);
    void OnPrev();
    void OnNext();
    void OnPrint();
    void OnCancel();
    void UpdateButtons();

    int m_currentPage = 1;
    int m_valid = 0;
    int m_print = 0;
    double m_scale = 0;
    int m_lastSelection = 0;
    CReportPrevView* GetView() const { return m_view; }
    QComboBox* GetList() const { return m_list; }

protected:
    void reject() override { OnCancel(); }

private:
    CReportPrintDoc* m_job;
    CPrintDC* m_printerDC;
    CReportPrevView* m_view = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_cancel = nullptr;
    QComboBox* m_list = nullptr;
    QLabel* m_label = nullptr;
};
