#include "print/DicomPrintProgressDlg.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

CDicomPrintProgressDlg::CDicomPrintProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("754");
    setWindowTitle("Dicom print");
    auto* layout = new QVBoxLayout(this);
    m_pText = new QLabel(this);
    m_pText->setObjectName("3452");
    layout->addWidget(m_pText);
    m_created = true;
    SetPage(1);
}

void CDicomPrintProgressDlg::Show()
{
    if (!m_created)
        return;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
}

void CDicomPrintProgressDlg::SetPage(int page)
{
    if (!m_created)
        return;
    m_pText->setText(QString("Formatting page %1...").arg(page));
    // The engine keeps the user-interface thread busy: the new text shows now.
    if (isVisible())
        m_pText->repaint();
}

void CDicomPrintProgressDlg::Close()
{
    if (!m_created)
        return;
    hide();
    m_created = false;
}

QString CDicomPrintProgressDlg::GetText() const
{
    return m_pText->text();
}
