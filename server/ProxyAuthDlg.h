// The proxy password dialog: a proxy asked for credentials (status 407). "OK" ends with 1.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

class CProxyAuthDlg : public QDialog
{
    Q_OBJECT
public:
    CProxyAuthDlg(const std::string& user, QWidget* parent = nullptr);

    QLineEdit* UserEdit() const { return m_user; }
    QLineEdit* PasswordEdit() const { return m_password; }
    std::string User() const;
    std::string Password() const;

    // The prompt the internet sessions use: asks on the GUI thread.
    static bool Ask(std::string& user, std::string& password);

private:
    QLineEdit* m_user;
    QLineEdit* m_password;
};
