// The "key=value" lines that the reports found in DICOM objects are written into, the same line
// format as the server's report answer, and the element reads their writers share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class DSRDocument;
class DcmItem;
class DcmTagKey;

// Letters and digits stay, a blank becomes '+', every other byte '%' and two upper-case hex
// digits: a value can hold no line break, '=' or '&' of its own once encoded.
std::string EncodeReportValue(std::string_view value);

class CReportTextWriter
{
public:
    // "key=value" with the value encoded; nothing when it is absent or the placeholder text
    // "Empty Value".
    void Value(std::string_view key, const std::optional<std::string>& value);
    // "key=value" with the value encoded, also when it is empty.
    void Always(std::string_view key, std::string_view value);
    void Append(const std::string& lines) { m_text += lines; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// The text form of an element directly inside the item (every value, '\'-separated); nothing
// when the item lacks it or it cannot be read as text.
std::optional<std::string> ReadElementText(DcmItem* item, const DcmTagKey& tag);
// The first item of a sequence directly inside the item; null when there is none.
DcmItem* FirstSequenceItem(DcmItem* item, const DcmTagKey& tag);
// An Integer String's value; nothing when it is absent, no whole number or out of int range.
std::optional<long> ParseIntegerString(const std::optional<std::string>& text);

// Throws HVException with the message, "%s" in it replaced by the argument.
[[noreturn]] void ThrowReportError(const char* format, const char* argument = "");

// "appdate", "apptime" and "approver" under the prefix from the document's first verifying
// observer, when it has one that can be read; with writeEmpty an empty value still gives a
// line.
void WriteApproval(
    CReportTextWriter& out, DSRDocument& document, const std::string& prefix, bool writeEmpty);
