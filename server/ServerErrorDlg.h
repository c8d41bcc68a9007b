// The certificate error question: the server ("host:port"), what is wrong with its
// certificate, and whether to ask again next time. "Ignore" ends with 1, "Cancel" with 2.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;

class CServerErrorDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CServerErrorDlg(QWidget* parent = nullptr);

    void SetTexts(const std::string& key, const std::string& message);
    // The "don't show this error message again" choice, as exchanged on "Ignore".
    bool DontShowAgain() const { return m_dontShow; }
    QCheckBox* CheckBox() const { return m_check; }
    // Takes the check box value into DontShowAgain (the dialog's data exchange).
    void Exchange();

private:
    QLabel* m_keyLabel;
    QLabel* m_messageLabel;
    QCheckBox* m_check;
    bool m_dontShow = false;
};
