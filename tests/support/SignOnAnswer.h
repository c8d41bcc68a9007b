// The sign-on dialog answered as a user answers it when a request finds its session gone.
#pragma once

#include "platform/WinTypes.h"
#include "server/LoginDlg.h"

#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <string>

// Enters `password` and takes OK; the dialog's message goes to *prompt when given. Any other
// dialog is cancelled.
inline std::function<int(QDialog&)> SignOnWith(const char* password, std::string* prompt = nullptr)
{
    return [password, prompt](QDialog& dialog) {
        auto* login = dynamic_cast<CLoginDlg*>(&dialog);
        if (!login)
            return static_cast<int>(IDCANCEL);
        if (prompt)
            *prompt = login->m_message;
        login->PasswordEdit()->setText(QString::fromUtf8(password));
        return static_cast<int>(IDOK);
    };
}
