// Asks for the name under which something new is kept (a window/level preset, a layout).
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <string>

class QLineEdit;

class CNewNameDlg : public QDialog
{
public:
    CNewNameDlg(const std::string& caption, const std::string& prompt, QWidget* parent = nullptr);

    void SetName(const std::string& name);
    // The name as typed, without blanks at either end.
    std::string GetName() const;

private:
    QLineEdit* m_pEdit = nullptr;
};
