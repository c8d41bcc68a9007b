// "Proposed report states": for each of the user's actions on a study (open it, add an image,
// dictate, type) the report state to propose when the study is closed, as one letter each:
// 'N' no change, 'V' Viewed, 'R' Read, 'D' Dictated, 'P' Preliminary, 'F' Final.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <string>

class QButtonGroup;
class QRadioButton;

class CProposedStatesDlg : public QDialog
{
public:
    static constexpr int kRows = 4;
    static constexpr int kColumns = 6;
    static constexpr int kFirstButtonId = 4940; // row n: 4940 + 10 n .. + 5

    explicit CProposedStatesDlg(QWidget* parent = nullptr);

    // Up to sixteen letters into the choices in order; the first other character (or the end)
    // stops, leaving the remaining choices as they were. The buttons show the choices.
    void SetFromText(const std::string& text);
    // Four letters from the first four choices.
    std::string GetText() const;
    // Choices to the radio buttons (save false) or back (save true); the caller takes them
    // back after OK.
    void DoDataExchange(bool save);
    BOOL OnInitDialog() { return TRUE; }

    // The radio button of a row and column; null out of range.
    QRadioButton* GetButton(int row, int column) const;

    int m_choices[16] = {};

private:
    QButtonGroup* m_groups[kRows] = {};
};
