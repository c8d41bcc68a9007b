/*
 * Rewrites DICOM dates, times and person names as display texts, a sort key or numeric fields. The
 * display functions strip separators, check the digits and rebuild the text; what they do not
 * recognise comes back as a copy. FormatDateTimeText joins the date and time forms, while
 * FormatDicomDate and FormatDicomTime accept less and turn empty results into null. Results are
 * built in std::string and leave as strdup copies, so intermediate texts have to be freed here on
 * each way out.
 */
#include "base/DicomTextForms.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const char* const kMonths[12]
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

char* Duplicate(const char* text)
{
    return strdup(text ? text : "");
}

char* Duplicate(const std::string& text)
{
    return strdup(text.c_str());
}

// Looks at the first count characters only, so longer texts pass; callers that need an exact
// length test the size as well.
bool AllDigits(const std::string& text, std::size_t count)
{
    if (text.size() < count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

int Number(const std::string& text, std::size_t from, std::size_t count)
{
    return std::atoi(text.substr(from, count).c_str());
}

// The formatted texts are null rather than empty.
char* NullIfEmpty(char* text)
{
    if (text && !*text) {
        std::free(text);
        return nullptr;
    }
    return text;
}

} // namespace

char* MonthAbbreviation(const char* month)
{
    if (!month)
        return nullptr;
    // The first one or two characters, read as "%d" would read them.
    char head[3] = { 0, 0, 0 };
    std::strncpy(head, month, 2);
    int number = 0;
    // Reading stops at the first non-digit, so "3x" still gives "Mar", while "00" and "13" give
    // null.
    if (std::sscanf(head, "%d", &number) != 1 || number < 1 || number > 12)
        return nullptr;
    return strdup(kMonths[number - 1]);
}

char* FormatDateText(const char* date)
{
    if (!date || !*date)
        return Duplicate("");
    std::string text(date);
    if (text.size() == 10 && text[4] == '.' && text[7] == '.') {
        // The first erase moves the rest left by one, so the second dot is now at 6: "2024.03.15",
        // "202403.15", "20240315".
        text.erase(4, 1);
        text.erase(6, 1);
    }
    if (AllDigits(text, 8)) {
        // "20240315" becomes "Mar 15, 2024". Month 13 has no name and falls through to the plain
        // copy; the day is not checked.
        char* name = MonthAbbreviation(text.substr(4, 2).c_str());
        if (name) {
            std::string result
                = std::string(name) + " " + text.substr(6, 2) + ", " + text.substr(0, 4);
            std::free(name);
            return Duplicate(result);
        }
    }
    return Duplicate(date);
}

char* FormatTimeText(const char* time)
{
    if (!time || !*time)
        return Duplicate("");
    std::string text(time);
    if (text.size() >= 8 && text[2] == ':' && text[5] == ':') {
        text.erase(2, 1);
        text.erase(4, 1);
    }
    // Characters after the sixth are dropped: "140509.25" gives "14:05:09".
    if (AllDigits(text, 6))
        return Duplicate(text.substr(0, 2) + ":" + text.substr(2, 2) + ":" + text.substr(4, 2));
    return Duplicate(time);
}

char* FormatDateTimeText(const char* dateTime)
{
    if (!dateTime || !*dateTime)
        return Duplicate("");
    char* date = FormatDateText(dateTime);
    if (!date || !*date) {
        std::free(date);
        return Duplicate(dateTime);
    }
    std::string result;
    // The first eight characters are the date and the rest is the time: "20240315140509" gives
    // "Mar 15, 2024, 14:05:09".
    if (std::strlen(dateTime) > 8) {
        char* time = FormatTimeText(dateTime + 8);
        if (!time || !*time) {
            std::free(time);
            std::free(date);
            return Duplicate(dateTime);
        }
        result = std::string(date) + ", " + time;
        std::free(time);
    } else {
        result = date;
    }
    std::free(date);
    return Duplicate(result);
}

char* FormatPersonNameText(const char* name)
{
    if (!name || !*name)
        return Duplicate("");
    std::string result;
    int component = 1;
    int lastWritten = 0;
    std::string current;
    // Writes the component collected so far, if it has text. Only a third component straight after
    // a written second one is joined by a space: "Doe^John^M" gives "Doe, John M", but "Doe^^M"
    // gives "Doe, M".
    auto flush = [&]() {
        if (!current.empty()) {
            if (lastWritten != 0)
                result += (component == 3 && lastWritten == 2) ? " " : ", ";
            result += current;
            lastWritten = component;
        }
        current.clear();
    };
    for (const char* p = name; *p; ++p) {
        if (*p == '^' || *p == '=') {
            flush();
            // Empty components are counted too, so the numbers stay true to the position in the
            // name.
            ++component;
        } else {
            current += *p;
        }
    }
    // The last component has no separator after it to trigger the write.
    flush();
    return Duplicate(result);
}

char* FormatPersonName(const char* name)
{
    if (!name)
        return nullptr;
    return NullIfEmpty(FormatPersonNameText(name));
}

char* FormatDicomDate(const char* date)
{
    if (!date)
        return nullptr;
    std::string text(date);
    return NullIfEmpty(
        (text.size() == 8 && AllDigits(text, 8)) ? FormatDateText(date) : Duplicate(date));
}

char* FormatDicomTime(const char* time)
{
    if (!time)
        return nullptr;
    std::string text(time);
    // Cuts off the fraction and the zone offset; without either, the search gives npos and the
    // whole text stays. "140509.25+0100" ends as "14:05:09", while "1405" stays as it is.
    text = text.substr(0, text.find_first_of(".+-"));
    const bool digits = text.size() == 6 && AllDigits(text, 6);
    return NullIfEmpty(digits ? FormatTimeText(text.c_str()) : Duplicate(text));
}

char* FormatSortableDateTime(const char* date, const char* time)
{
    // Parts are overwritten at fixed offsets, so the length stays 26 and a part that is absent or
    // unreadable keeps its zeros.
    std::string out = "0000.00.00.00:00:00.000000";
    if (date) {
        std::string text(date);
        if ((text.size() == 10 && text[4] == '.') || (text.size() > 6 && text[6] == '.')) {
            text.erase(4, 1);
            if (text.size() > 6)
                text.erase(6, 1);
        }
        if (text.size() == 8 && AllDigits(text, 8)) {
            out.replace(0, 4, text, 0, 4);
            out.replace(5, 2, text, 4, 2);
            out.replace(8, 2, text, 6, 2);
        }
    }
    if (time) {
        std::string text(time);
        std::string fraction;
        std::size_t dot = text.find('.');
        if (dot != std::string::npos) {
            fraction = text.substr(dot + 1);
            text.erase(dot);
        }
        if (text.size() > 3) {
            // The later colon goes first, so the earlier one is still at 2.
            if (text.size() > 6 && text[5] == ':')
                text.erase(5, 1);
            if (text[2] == ':')
                text.erase(2, 1);
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        const std::size_t n = text.size();
        // Hours alone or hours and minutes are enough: "1405" sets 14:05 and leaves the seconds at
        // zero.
        if ((n == 2 || n == 4 || n == 6) && AllDigits(text, n)) {
            out.replace(11, 2, text, 0, 2);
            if (n >= 4)
                out.replace(14, 2, text, 2, 2);
            if (n == 6)
                out.replace(17, 2, text, 4, 2);
        }
        // The zeros already there pad on the right, so a fraction of "5" becomes "500000"; digits
        // past the sixth are cut.
        for (std::size_t i = 0; i < fraction.size() && i < 6; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(fraction[i])))
                break;
            out[20 + i] = fraction[i];
        }
    }
    return Duplicate(out);
}

// Date and time are read independently, and a part that is not in digit form leaves its fields at
// zero. Ranges are not checked, so a month of 13 is passed on.
void ParseDicomDate(const char* date, const char* time, DicomDateFields* fields)
{
    if (!fields)
        return;
    *fields = DicomDateFields {};
    if (date) {
        std::string text(date);
        if (text.size() == 10 && text[4] == '.' && text[7] == '.') {
            text.erase(4, 1);
            text.erase(6, 1);
        }
        if (AllDigits(text, 8)) {
            fields->month = Number(text, 4, 2);
            fields->day = Number(text, 6, 2);
            fields->year = Number(text, 0, 4);
        }
    }
    if (time) {
        std::string text(time);
        if (text.size() > 7 && text[2] == ':' && text[5] == ':') {
            text.erase(2, 1);
            text.erase(4, 1);
        }
        if (AllDigits(text, 6)) {
            fields->hour = Number(text, 0, 2);
            fields->minute = Number(text, 2, 2);
            fields->second = Number(text, 4, 2);
        }
    }
}

// Returns the caller's own pointer with leading blanks kept, not a copy, so there is nothing extra
// to free.
const char* NullIfBlank(const char* text)
{
    if (!text)
        return nullptr;
    for (const char* p = text; *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return text;
    }
    return nullptr;
}
