#include "app/ReportText.h"

#include "app/AppReports.h"
#include "report/ReportPanel.h"

#include <cstdio>
#include <vector>

namespace
{

// The check alphabet: the 26 capital letters, the ten digits and '_' (37 signs), in this order.
// The server checks uploads against the same order; a check text made with another alphabet
// or order does not match.
constexpr char kCheckAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
static_assert(sizeof kCheckAlphabet - 1 == 37);

bool IsWordEnd(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

} // namespace

std::string GetReportPlainText(const std::string& text, int* words, int* characters)
{
    std::string plain = AppReports().ReportRtfToPlainText(text);
    if (characters)
        *characters = static_cast<int>(plain.size());
    const char* blanks = " \t\r\n";
    const std::size_t first = plain.find_first_not_of(blanks);
    plain = first == std::string::npos
        ? std::string()
        : plain.substr(first, plain.find_last_not_of(blanks) - first + 1);
    int count = 0;
    std::size_t run = 0; // characters since the last end of a word
    for (std::size_t i = 0; i <= plain.size(); ++i) {
        const char c = i < plain.size() ? plain[i] : '\0';
        if (IsWordEnd(c)) {
            if (run > 0)
                ++count;
            run = 0;
        } else {
            ++run;
        }
    }
    if (words)
        *words = count;
    return plain;
}

std::string FormatReportWordCount(const std::string& text)
{
    int words = 0;
    int characters = 0;
    GetReportPlainText(text, &words, &characters);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Words: %d  Chars: %d", words, characters);
    return buffer;
}

std::string MakeTextChecksum(const std::string& text, int length)
{
    if (length <= 0)
        return {};
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    std::vector<unsigned char> sums(static_cast<std::size_t>(length), 0);
    for (std::size_t j = 0; j < end; ++j) {
        const auto c = static_cast<signed char>(text[j]);
        for (int k = 0; k < length; ++k) {
            const auto factor = static_cast<unsigned char>(j + static_cast<std::size_t>(k) + 1);
            // 8-bit arithmetic throughout: the character times the factor, twice.
            const auto once = static_cast<unsigned char>(c * factor);
            sums[static_cast<std::size_t>(k)]
                = static_cast<unsigned char>(sums[static_cast<std::size_t>(k)] + once * factor);
        }
    }
    std::string result;
    for (unsigned char sum : sums)
        result += kCheckAlphabet[sum % 37];
    return result;
}
