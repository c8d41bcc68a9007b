// Small pieces the number edits of the settings pages share: the number at the front of a text
// and the typing filter of a decimal edit.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class QLineEdit;

// The decimal integer at the front of the first maxChars characters ("%d" on them); 0 when
// there is none.
int LeadingInteger(const std::string& text, std::size_t maxChars);
// The decimal number at the front of the text; false when there is none.
bool LeadingDecimal(const std::string& text, double& value);

// Keeps, among the first maxRead characters, the digits and the first '.'. True when anything
// was dropped.
bool FilterDecimalText(std::string& text, std::size_t maxRead);

// Drops what a number-only edit refuses and beeps, keeping the caret where it was.
void RefuseNonDigits(QLineEdit* edit, std::size_t maxRead);
