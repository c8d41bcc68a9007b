/*
 * Builds a modal sign-on form and hands back what was typed. The constructor fills the widgets
 * from its arguments. The "Sign on" button runs Exchange before it closes the dialog with IDOK, so
 * the string members are up to date when the caller sees the result; "Cancel" closes with IDCANCEL
 * and leaves them as they were.
 */
#include "server/LoginDlg.h"

#include "platform/TextCodec.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CLoginDlg::CLoginDlg(const std::string& host, const std::string& message, WORD port,
    const std::string& userName, BOOL nameEditable, QWidget* parent)
    : QDialog(parent)
    , m_message(message)
    , m_host(host)
    , m_port(port)
    , m_nameEditable(nameEditable)
{
    m_userName = userName;
    // Underscores are shown as spaces: "john_doe" appears as "john doe", and Exchange later stores
    // the text with the space.
    for (char& c : m_userName) {
        if (c == '_')
            c = ' ';
    }
    setWindowTitle(QStringLiteral(" Login"));
    auto* group = new QGroupBox(QStringLiteral("Please sign on"), this);
    m_serverLabel = new QLabel(AnsiToQString(ServerText(host, port)), group);
    m_messageLabel = new QLabel(AnsiToQString(message), group);
    m_nameEdit = new QLineEdit(AnsiToQString(m_userName), group);
    m_passwordEdit = new QLineEdit(group);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(m_serverLabel);
    form->addRow(m_messageLabel);
    form->addRow(QStringLiteral("Name:"), m_nameEdit);
    form->addRow(QStringLiteral("Password:"), m_passwordEdit);
    group->setLayout(form);
    // Without the editable flag the name may only be filled in when none is known.
    if (!nameEditable)
        m_nameEdit->setEnabled(m_userName.empty());
    // With a name already filled in, only the password is left to type.
    if (!m_userName.empty())
        m_passwordEdit->setFocus();

    auto* signOn = new QPushButton(QStringLiteral("Sign on"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    signOn->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(signOn);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(signOn, &QPushButton::clicked, this, [this] {
        Exchange();
        done(IDOK);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

void CLoginDlg::Exchange()
{
    m_userName = QStringToAnsi(m_nameEdit->text());
    m_password = QStringToAnsi(m_passwordEdit->text());
}

std::string CLoginDlg::ServerText(const std::string& host, WORD port)
{
    std::string text = host + ":" + std::to_string(port);
    const std::string suffix = ":80";
    // The size test comes first because a short text such as ":5" would make the subtraction wrap
    // round. "host:80" becomes "host", while "host:8080" keeps its port, since its last three
    // characters are "080".
    if (text.size() >= suffix.size()
        && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
        text.erase(text.size() - suffix.size());
    return text;
}
