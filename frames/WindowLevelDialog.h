// The two small dialogs around the window/level presets: the light settings dialog lists the
// current modality's presets and applies or deletes one; the window/level setting dialog asks
// for the name under which the shown window and level are kept.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

// A preset's text in the lists: "* " before a flagged preset's name, two blanks before any
// other; empty for a name that is not listed (empty, or longer than 16 characters).
std::string LightPresetDisplayText(const std::string& name, BOOL flagged);
// The name of a display text: its two-character prefix removed.
std::string LightPresetNameOf(const std::string& text);

class CLightSettingsDlg : public QDialog
{
public:
    explicit CLightSettingsDlg(QWidget* parent = nullptr);
    // The selected preset's name; FALSE when nothing is selected or the name is empty.
    BOOL GetSelectedName(std::string& name) const;
    QComboBox* GetCombo() const { return m_pCombo; }
    // "Apply": the selected preset is used; "Delete": it is deleted (after its confirmation).
    void OnApply();
    void OnDelete();

private:
    QComboBox* m_pCombo;
};

class CWindowLevelDlg : public QDialog
{
public:
    CWindowLevelDlg(LONG window, LONG level, QWidget* parent = nullptr);
    // The name as typed, without blanks at either end.
    std::string GetName() const;
    std::string GetValuesText() const;

private:
    QLabel* m_pValues;
    QLineEdit* m_pName;
};
