// The report templates dialog.
#include "report/ReportTemplatesDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Shows a combo box of template names with OK and Cancel and keeps the name chosen. SetList fills
// the box before the dialog is shown; OK ends in accept(), which stores the box's text for
// GetChosenName.
CReportTemplatesDlg::CReportTemplatesDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" Report templates"));
    auto* layout = new QVBoxLayout(this);
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QStringLiteral("1095"));
    layout->addWidget(m_pCombo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CReportTemplatesDlg::SetList(const std::vector<std::string>* names, BOOL allowNewName)
{
    m_pNames = names;
    m_allowNewName = allowNewName;
    m_pCombo->clear();
    // Only a new template's name may be typed; the others are picked.
    m_pCombo->setEditable(allowNewName != FALSE);
    if (names)
        for (const std::string& name : *names) {
            const QString text = QString::fromStdString(name);
            // Names that differ in case alone are both listed; an exact repeat is skipped.
            if (m_pCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                m_pCombo->addItem(text);
        }
    // Qt selects the first item added to an empty box; this undoes it, so OK without a pick yields
    // no name.
    m_pCombo->setCurrentIndex(-1);
    if (m_pCombo->isEditable())
        m_pCombo->lineEdit()->clear();
}

void CReportTemplatesDlg::accept()
{
    const std::string text = m_pCombo->currentText().toStdString();
    // An empty choice still closes the dialog but leaves m_chosen unchanged.
    if (!text.empty())
        m_chosen = text;
    QDialog::accept();
}
