// An integer edit kept within a minimum and a maximum: reading it also corrects its text.
#pragma once

#include "settings/IntEdit.h"

class CIntRangeEdit : public CIntEdit
{
public:
    explicit CIntRangeEdit(QWidget* parent = nullptr);

    // The default value, and the most characters the edit takes when limit > 0.
    void SetDefaultAndLimit(int defaultValue, int limit);
    // The larger of the two becomes the maximum; the minimum is also the default value. A text
    // present is set again, clamped to the new range; an empty one stays empty.
    void SetRange(int minimum, int maximum, int limit);
    void Clamp(int& value) const;

    // The text's value (the minimum for an empty text), clamped and written back.
    int GetValue() override;
    void SetValue(int value) override;
    // An empty edit takes the minimum; otherwise the value moves by step, within the range.
    void AddValue(int step) override;

    int GetMinimum() const { return m_minimum; }
    int GetMaximum() const { return m_maximum; }

private:
    int m_minimum = 0;
    int m_maximum = 0;
};
