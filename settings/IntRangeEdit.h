// An edit for a whole number within a range.
// Least interface until the settings' integer edits are built: a line edit that keeps what it
// reads and steps to within its range.
#pragma once

#include <QLineEdit>

class CIntRangeEdit : public QLineEdit
{
public:
    explicit CIntRangeEdit(QWidget* parent = nullptr);

    // The range and the most characters the edit takes.
    void SetRange(int minimum, int maximum, int maxChars);
    // Shows the value, clamped to the range.
    void SetValue(int value);
    // The typed number clamped to the range; the least value for an empty or unreadable text.
    int GetValue() const;
    // Moves the value by delta, within the range.
    void Step(int delta);

private:
    int m_min = 0;
    int m_max = 0;
};
