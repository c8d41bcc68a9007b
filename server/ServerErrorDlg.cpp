/*
 * Asks whether to go on despite a server error and remembers whether to ask again. SetTexts fills
 * the dialog before it is shown, and DontShowAgain is meaningful after it ended with "Ignore".
 */
#include "server/ServerErrorDlg.h"

#include "platform/TextCodec.h"
#include "platform/WinTypes.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CServerErrorDlg::CServerErrorDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" Warning"));
    m_keyLabel = new QLabel(this);
    m_messageLabel = new QLabel(this);
    m_check = new QCheckBox(QStringLiteral("Don't show this error message again"), this);
    auto* ignore = new QPushButton(QStringLiteral("Ignore"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Enter therefore cancels; going on takes a deliberate choice.
    cancel->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ignore);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_keyLabel);
    layout->addWidget(m_messageLabel);
    layout->addWidget(m_check);
    layout->addLayout(buttons);
    connect(ignore, &QPushButton::clicked, this, [this] {
        // Runs before done, so the choice is in place when the caller gets the result. "Cancel"
        // skips it and leaves the earlier value.
        Exchange();
        done(IDOK);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

void CServerErrorDlg::SetTexts(const std::string& key, const std::string& message)
{
    m_keyLabel->setText(AnsiToQString(key));
    m_messageLabel->setText(AnsiToQString(message));
    // Keeps a tick from an earlier showing from carrying over to another error.
    m_check->setChecked(false);
}

void CServerErrorDlg::Exchange()
{
    m_dontShow = m_check->isChecked();
}
