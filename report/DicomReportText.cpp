/*
 * Turns values into encoded key=value lines and reads the DICOM elements they come from. One
 * writer gathers the lines in a single string, and both of its ways to add a line pass through the
 * same encoding. The element reads answer a missing item or a failed read with an empty result
 * instead of an exception, so a caller can pass what it read straight to the writer.
 */
#include "report/DicomReportText.h"

#include "app/HVException.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmsr/dsrdoc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

// Works byte by byte, so a multi-byte character becomes several escapes. "Dr. Lee" gives
// "Dr%2E+Lee": the dot is 0x2E, whose halves 2 and 14 pick '2' and 'E' from the digit table.
std::string EncodeReportValue(std::string_view value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Three characters per byte is the worst case, so the string never grows inside the loop.
    out.reserve(value.size() * 3);
    for (const char c : value) {
        // Where char is signed, a byte from 0x80 up would be negative and index in front of the
        // digit table.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9')) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

void CReportTextWriter::Value(std::string_view key, const std::optional<std::string>& value)
{
    if (value && *value != "Empty Value")
        Always(key, *value);
}

void CReportTextWriter::Always(std::string_view key, std::string_view value)
{
    m_text.append(key);
    m_text += '=';
    m_text += EncodeReportValue(value);
    m_text += '\n';
}

std::optional<std::string> ReadElementText(DcmItem* item, const DcmTagKey& tag)
{
    OFString value;
    if (!item || item->findAndGetOFStringArray(tag, value, OFFalse).bad())
        return std::nullopt;
    return std::string(value.c_str(), value.length());
}

DcmItem* FirstSequenceItem(DcmItem* item, const DcmTagKey& tag)
{
    DcmSequenceOfItems* sequence = nullptr;
    if (!item || item->findAndGetSequence(tag, sequence, OFFalse).bad() || !sequence
        || sequence->card() == 0)
        return nullptr;
    return sequence->getItem(0);
}

std::optional<long> ParseIntegerString(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // Integer Strings may carry blanks around the digits and a sign.
    const char* begin = text->c_str();
    while (*begin == ' ')
        ++begin;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // Both range tests are needed: where long has 32 bits an overflow shows only as ERANGE, where
    // it has 64 bits strtol accepts numbers beyond int.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    while (*end == ' ')
        ++end;
    // Anything left after the blanks rejects the whole text: "12 " gives 12, while "12a" and the
    // two-valued "1\2" give nothing.
    if (*end)
        return std::nullopt;
    return value;
}

void ThrowReportError(const char* format, const char* argument)
{
    HVException error;
    error.Format(format, argument);
    throw error;
}

void WriteApproval(
    CReportTextWriter& out, DSRDocument& document, const std::string& prefix, bool writeEmpty)
{
    OFString dateTime;
    OFString name;
    OFString organization;
    // DCMTK counts observers from 1, so this asks for the first one.
    if (document.getNumberOfVerifyingObservers() == 0
        || document.getVerifyingObserver(1, dateTime, name, organization).bad())
        return;
    const std::string when(dateTime.c_str());
    const std::string date = when.substr(0, 8);
    // A DICOM date-time runs YYYYMMDDhhmmss, with an optional fraction and zone after it. The
    // first eight characters are the date and the next six the time; the rest is dropped. A value
    // of eight characters or fewer has no time, and substr must not start past its end.
    const std::string time = when.size() > 8 ? when.substr(8, 6) : std::string();
    const auto write = [&](const char* key, const std::string& value) {
        if (writeEmpty)
            out.Always(prefix + key, value);
        else
            out.Value(prefix + key, value);
    };
    write("appdate", date);
    write("apptime", time);
    write("approver", name.c_str());
}
