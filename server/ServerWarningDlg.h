// The warning that the proxy server does not support partial reading, with a "don't show
// this warning again" choice. OK ends with 1.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

class CServerWarningDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CServerWarningDlg(QWidget* parent = nullptr);

    bool DontShowAgain() const { return m_dontShow; }
    QCheckBox* CheckBox() const { return m_check; }
    void Exchange();

private:
    QLabel* m_product;
    QCheckBox* m_check;
    bool m_dontShow = false;
};
