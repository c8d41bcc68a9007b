/*
 * Passes m_text into a one-line edit at each show event and takes it back only on acceptance, so
 * Cancel leaves the string as it was.
 */
#include "viewer/NavigateDialog.h"

#include "platform/TextCodec.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

CNavigateDlg::CNavigateDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("816");
    setWindowTitle(" Navigate");
    auto* layout = new QVBoxLayout(this);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName("3686");
    layout->addWidget(m_pEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CNavigateDlg::showEvent(QShowEvent* event)
{
    m_pEdit->setText(AnsiToQString(m_text));
    QDialog::showEvent(event);
}

void CNavigateDlg::accept()
{
    // Stored before the base call, since that ends the dialog and the caller may then read m_text.
    m_text = QStringToAnsi(m_pEdit->text());
    QDialog::accept();
}
