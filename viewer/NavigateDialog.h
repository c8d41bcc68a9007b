// The small dialog in which the explorer and archive cards let the user type an address to go
// to: one edit exchanged with the dialog's text, OK and Cancel.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

class CNavigateDlg : public QDialog
{
public:
    explicit CNavigateDlg(QWidget* parent = nullptr);

    // The address, shown when the dialog runs and taken back from the edit on OK.
    std::string m_text;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_pEdit = nullptr;
};
