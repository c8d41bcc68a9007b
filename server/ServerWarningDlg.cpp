/*
 * Builds the warning as a column of two text lines, a check box and a right-aligned OK button. The
 * choice reaches DontShowAgain() only through Exchange(), which copies the state of the box into
 * the dialog's own flag.
 */
#include "server/ServerWarningDlg.h"

#include "platform/WinTypes.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const char kProductName[] = "Quorbex";
}

CServerWarningDlg::CServerWarningDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" Warning"));
    auto* text
        = new QLabel(QStringLiteral("Your proxy server doesn't support partial reading."), this);
    m_product = new QLabel(
        QString::fromLatin1(kProductName) + QStringLiteral(" is not running optimally."), this);
    m_check = new QCheckBox(QStringLiteral("Don't show this warning again"), this);
    m_check->setChecked(false);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_product);
    layout->addWidget(m_check);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // The box is read before done() ends the dialog, so the caller finds the choice in place.
    // Escape or the window's close button does not pass here and leaves the flag as it was.
    connect(ok, &QPushButton::clicked, this, [this] {
        Exchange();
        done(IDOK);
    });
}

void CServerWarningDlg::Exchange()
{
    m_dontShow = m_check->isChecked();
}
