// The small window that tells which film page a DICOM print is formatting; it has no button,
// since a DICOM print cannot be cancelled.
#pragma once

#include <QDialog>

class QLabel;

class CDicomPrintProgressDlg : public QDialog
{
public:
    explicit CDicomPrintProgressDlg(QWidget* parent);

    void Show();
    // "Formatting page %d..."
    void SetPage(int page);
    void Close();
    QString GetText() const;

private:
    QLabel* m_pText = nullptr;
    bool m_created = false;
};
