/*
 * Asks for proxy credentials in a modal dialog. Ask builds and runs the dialog on the GUI thread,
 * and the entered texts come back to the calling thread through its captured locals. The caller's
 * strings change only when the dialog is accepted with a user name.
 */
#include "server/ProxyAuthDlg.h"

#include "platform/DialogService.h"
#include "platform/TextCodec.h"
#include "platform/WinTypes.h"
#include "server/ServerClient.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CProxyAuthDlg::CProxyAuthDlg(const std::string& user, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Enter Network Password"));
    m_user = new QLineEdit(AnsiToQString(user), this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(
        new QLabel(QStringLiteral("The proxy server requires a user name and password."), this));
    form->addRow(QStringLiteral("User name:"), m_user);
    form->addRow(QStringLiteral("Password:"), m_password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Ends with the Windows-style code that Ask compares with, in place of Qt's own accept and
    // reject results.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(IDOK); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(IDCANCEL); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

std::string CProxyAuthDlg::User() const
{
    return QStringToAnsi(m_user->text());
}
std::string CProxyAuthDlg::Password() const
{
    return QStringToAnsi(m_password->text());
}

bool CProxyAuthDlg::Ask(std::string& user, std::string& password)
{
    std::string name = user, secret;
    int result = RunOnGuiThread([&] {
        CProxyAuthDlg dialog(name);
        int r = CDialogService::RunModal(&dialog);
        if (r == IDOK) {
            // Read here because the line edits are children of the dialog and go with it when the
            // lambda returns.
            name = dialog.User();
            secret = dialog.Password();
        }
        return r;
    });
    // An empty name counts as a cancel, while an empty password is accepted.
    if (result != IDOK || name.empty())
        return false;
    user = name;
    password = secret;
    return true;
}
