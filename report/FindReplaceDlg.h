// The report card's modeless find and replace dialog: a text to find (and one to put in its
// place), the direction and whether case counts. Its buttons tell the card.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What a button asks of the card.
constexpr DWORD FR_DOWN = 0x1;
constexpr DWORD FR_MATCHCASE = 0x4;
constexpr DWORD FR_FINDNEXT = 0x8;
constexpr DWORD FR_REPLACE = 0x10;
constexpr DWORD FR_REPLACEALL = 0x20;
constexpr DWORD FR_DIALOGTERM = 0x40;
constexpr DWORD FR_HIDEWHOLEWORD = 0x10000;

class CFindReplaceDlg : public QDialog
{
public:
    using Notify = std::function<void(CFindReplaceDlg&, DWORD)>;

    // findOnly: no replace text and no replace buttons.
    CFindReplaceDlg(BOOL findOnly, const std::string& find, const std::string& replace,
        DWORD flags, QWidget* owner, Notify notify);

    BOOL IsFindOnly() const { return m_findOnly; }
    std::string GetFindString() const;
    std::string GetReplaceString() const;
    BOOL SearchDown() const;
    BOOL MatchCase() const;
    void SetFindString(const std::string& text);

    // As a button press: FR_FINDNEXT, FR_REPLACE, FR_REPLACEALL.
    void Press(DWORD what);

protected:
    void closeEvent(class QCloseEvent* event) override;
    void reject() override;

private:
    BOOL m_findOnly;
    Notify m_notify;
    QLineEdit* m_pFind = nullptr;
    QLineEdit* m_pReplace = nullptr;
    QRadioButton* m_pUp = nullptr;
    QRadioButton* m_pDown = nullptr;
    QCheckBox* m_pMatchCase = nullptr;
    BOOL m_ended = FALSE;
};
