// Moving values between a page's controls and its members, with the checks a user meets when
// a typed value cannot be taken: the first failure shows its message, puts the focus on the
// control and stops the rest of the exchange.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;

class CDataExchange
{
public:
    CDataExchange(QWidget* dialog, BOOL saveAndValidate);

    // Shows the message owned by the dialog, focuses the control and marks the exchange failed.
    void Fail(QWidget* control, const std::string& message);
    bool Failed() const { return m_failed; }
    // True while the exchange still runs in this direction.
    bool Saving() const { return m_bSaveAndValidate && !m_failed; }
    bool Loading() const { return !m_bSaveAndValidate; }

    BOOL m_bSaveAndValidate;
    QWidget* m_pDialog;

private:
    bool m_failed = false;
};

// A whole number as "%d" writes it; reading refuses anything but one number between blanks.
void DDX_Text(CDataExchange& dx, QLineEdit* edit, int& value);
void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::string& value);
// On loading, limits the edit to that many characters.
void DDV_MaxChars(CDataExchange& dx, QLineEdit* edit, int count);
void DDV_MinMaxInt(CDataExchange& dx, QLineEdit* edit, int value, int minimum, int maximum);
void DDX_Check(CDataExchange& dx, QAbstractButton* box, int& value);
// The index of the checked button of the group, -1 for none.
void DDX_Radio(CDataExchange& dx, const std::vector<QAbstractButton*>& group, int& index);
void DDX_CBIndex(CDataExchange& dx, QComboBox* combo, int& index);

// The number a "%d" text holds when it is nothing else; false otherwise.
bool ParseWholeNumber(const std::string& text, int& value);
// Checks or unchecks a radio button, unchecking also when its group is exclusive.
void SetRadioChecked(QAbstractButton* button, bool checked);
