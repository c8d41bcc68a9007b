// The dialog of the proposed report states (four letters).
// Least interface until the report cards are built: it shows the letters it was given and hands
// them back unchanged.
#pragma once

#include <QDialog>

#include <string>

class CProposedStatesDlg : public QDialog
{
public:
    explicit CProposedStatesDlg(const std::string& letters)
        : m_letters(letters)
    {
    }
    const std::string& GetLetters() const { return m_letters; }
    void SetLetters(const std::string& letters) { m_letters = letters.substr(0, 4); }

private:
    std::string m_letters;
};
