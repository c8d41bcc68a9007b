/*
 * Reads the number at the front of an edit's text and strips characters that a number edit
 * refuses, working on string copies that RefuseNonDigits writes back to its widget.
 */
#include "settings/PageEdits.h"

#include "frames/BarControls.h"
#include "platform/TextCodec.h"

#include <QEvent>
#include <QLineEdit>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

int LeadingInteger(const std::string& text, std::size_t maxChars)
{
    const std::string head = text.substr(0, maxChars);
    errno = 0;
    const long number = std::strtol(head.c_str(), nullptr, 10);
    // Where long is wider than int, 3000000000 becomes INT_MAX here instead of wrapping.
    return static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

bool LeadingDecimal(const std::string& text, double& value)
{
    const char* p = text.c_str();
    // from_chars takes neither leading blanks nor a plus sign, so both are skipped by hand.
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+')
        ++p;
    // The user's locale has no say: the edits take a '.' only.
    const auto result = std::from_chars(p, text.c_str() + text.size(), value);
    return result.ec == std::errc();
}

bool FilterDecimalText(std::string& text, std::size_t maxRead)
{
    std::string kept;
    bool point = false;
    const std::size_t n = std::min(text.size(), maxRead);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            kept += c;
        } else if (c == '.' && !point) {
            point = true;
            kept += c;
        }
    }
    // Characters beyond maxRead count as dropped too: "12345" with maxRead 4 becomes "1234" and
    // the result is true.
    const bool dropped = kept != text;
    text = kept;
    return dropped;
}

void RefuseNonDigits(QLineEdit* edit, std::size_t maxRead)
{
    std::string text = QStringToAnsi(edit->text());
    if (!FilterNumberText(text, FALSE, maxRead))
        return;
    // setText moves the caret to the end, so the old position is saved first, capped to the
    // shorter text.
    const int caret = std::min<int>(edit->cursorPosition(), static_cast<int>(text.size()));
    edit->setText(AnsiToQString(text));
    edit->setCursorPosition(caret);
    ErrorBeep();
}
