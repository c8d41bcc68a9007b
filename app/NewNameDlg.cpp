/*
 * Builds a prompt, a line edit and OK and Cancel in a column, converting names between ANSI
 * strings and Qt text on the way in and out.
 */
#include "app/NewNameDlg.h"

#include "platform/TextCodec.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CNewNameDlg::CNewNameDlg(const std::string& caption, const std::string& prompt, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(AnsiToQString(caption));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(AnsiToQString(prompt), this));
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName("name");
    layout->addWidget(m_pEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CNewNameDlg::SetName(const std::string& name)
{
    m_pEdit->setText(AnsiToQString(name));
}

// Only spaces and tabs are trimmed, and inner ones stay: "  Lung soft " gives "Lung soft". OK is
// accepted whatever the field holds, so callers must expect an empty string when it is empty or
// blank.
std::string CNewNameDlg::GetName() const
{
    std::string name = QStringToAnsi(m_pEdit->text());
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = name.find_last_not_of(" \t");
    return name.substr(first, last - first + 1);
}
