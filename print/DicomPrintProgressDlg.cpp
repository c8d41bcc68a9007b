#include "print/DicomPrintProgressDlg.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

CDicomPrintProgressDlg::CDicomPrintProgressDlg(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("754");
    setWindowTitle("Dicom print");
    auto* layout = new QVBoxLayout(this);
    m_pText = new QLabel("Formatting page 1...", this);
    m_pText->setObjectName("3452");
    m_pText->setMinimumWidth(m_pText->fontMetrics().horizontalAdvance("Formatting page 0000..."));
    layout->addWidget(m_pText);
    m_created = true;
    SetPage(1);
}

void CDicomPrintProgressDlg::Show()
{
    if (!m_created)
        return;
    adjustSize();
    // Centred over the window that asked for it, else on its screen.
    const QRect over = parentWidget() ? parentWidget()->frameGeometry()
        : screen()                    ? screen()->availableGeometry()
                                      : QRect();
    if (over.isValid())
        move(over.center() - rect().center());
    show();
    raise();
    activateWindow();
    // The print keeps the user-interface thread busy from here on: paint now.
    repaint();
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
