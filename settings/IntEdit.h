// An edit that carries a whole number: its text read and written as a decimal integer, with a
// default value for an empty text.
#pragma once

#include <QLineEdit>

class CIntEdit : public QLineEdit
{
public:
    explicit CIntEdit(QWidget* parent = nullptr);

    // The text as a decimal number; the default value for an empty text or one that holds no
    // leading number (pasted text).
    virtual int GetValue();
    virtual void SetValue(int value);
    // GetValue() + step, both through the virtual operations.
    virtual void AddValue(int step);

    bool IsEmpty() const { return text().isEmpty(); }
    // False for an empty text, leaving value as it is.
    bool TryGetValue(int& value);

    int GetDefaultValue() const { return m_defaultValue; }

protected:
    // The leading number of the text as "%d" reads it, kept within int; false when there is none.
    bool ReadText(int& value) const;

    int m_defaultValue = 0;
};
