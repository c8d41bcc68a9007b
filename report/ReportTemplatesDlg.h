// The dialog that names a report template: pick one of the listed names, or, when saving, type
// a new one.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;

class CReportTemplatesDlg : public QDialog
{
public:
    explicit CReportTemplatesDlg(QWidget* parent = nullptr);

    // The names (each shown once, in list order) and whether a new name may be typed.
    void SetList(const std::vector<std::string>* names, BOOL allowNewName);
    QComboBox* GetCombo() const { return m_pCombo; }
    // The name chosen with OK; empty after Cancel or an OK with nothing.
    const std::string& GetChosenName() const { return m_chosen; }

    void accept() override;

private:
    QComboBox* m_pCombo = nullptr;
    const std::vector<std::string>* m_pNames = nullptr;
    std::string m_chosen;
    BOOL m_allowNewName = FALSE;
};
