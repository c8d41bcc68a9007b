// The study lock conflict: who holds the lock and since when. "Break Lock" ends with 1,
// "Open Read-Only" with 2.
#pragma once

#include <QDialog>

#include <string>

class CStudyLockDlg : public QDialog
{
    Q_OBJECT
public:
    CStudyLockDlg(const std::string& caption, const std::string& line1, const std::string& line2,
        const std::string& line3, QWidget* parent = nullptr);
};
