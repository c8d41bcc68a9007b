// The sign-on dialog: the server, a message, the user name and the password.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;

class CLoginDlg : public QDialog
{
    Q_OBJECT
public:
    CLoginDlg(const std::string& host, const std::string& message, WORD port,
        const std::string& userName, BOOL nameEditable, QWidget* parent = nullptr);

    // The fields, exchanged with the edit fields when the dialog closes with "Sign on".
    std::string m_userName;
    std::string m_password;
    std::string m_message;
    std::string m_host;
    WORD m_port = 0;
    BOOL m_nameEditable = FALSE;

    QLineEdit* NameEdit() const { return m_nameEdit; }
    QLineEdit* PasswordEdit() const { return m_passwordEdit; }
    QLabel* ServerLabel() const { return m_serverLabel; }
    // Takes the edit fields' texts into m_userName and m_password.
    void Exchange();
    // "host" or "host:port" (without ":80").
    static std::string ServerText(const std::string& host, WORD port);

private:
    QLabel* m_serverLabel;
    QLabel* m_messageLabel;
    QLineEdit* m_nameEdit;
    QLineEdit* m_passwordEdit;
};
