// The About box: the product name and version. Its link control comes with it later; this is
// the least that the About command runs.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog
{
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
