/*
 * Converts bytes to printable text and back in two independent encodings, and reads and writes
 * hexadecimal digits. Each conversion has a form that writes to a caller's buffer, which must be
 * large enough, and a form that returns a string. Both UrlDecode forms share DecodeInto; the
 * string forms of the binary encoding size a buffer for the largest result, call the pointer form
 * and cut the string to the count returned.
 */
#include "base/TextEncoding.h"

#include <cstring>

namespace
{

constexpr bool IsFormSafe(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.';
}

// One pass of the decoder over [source, end); returns the end of what it wrote.
char* DecodeInto(const char* source, const char* end, char* out)
{
    // These remember that the escape just decoded was a CR or an LF that has already produced a
    // full CR LF, so its partner can be swallowed. Anything else in between clears them.
    bool crMark = false;
    bool lfMark = false;
    const char* p = source;
    while (p < end) {
        const char c = *p;
        if (c == '%') {
            if (p + 1 >= end) { // '%' at the end
                *out++ = '%';
                break;
            }
            const int high = HexDigitValue(p[1]);
            // The byte after the '%' is copied without being looked at again, so "%%41" stays
            // "%%41" and "%+" keeps its plus sign.
            if (high < 0) { // not an escape: the '%' and the byte after it
                *out++ = '%';
                *out++ = p[1];
                p += 2;
                crMark = lfMark = false;
                continue;
            }
            if (p + 2 >= end) { // '%' and one digit at the end
                *out++ = '%';
                *out++ = p[1];
                break;
            }
            const int low = HexDigitValue(p[2]);
            if (low < 0) {
                *out++ = '%';
                *out++ = p[1];
                *out++ = p[2];
                p += 3;
                crMark = lfMark = false;
                continue;
            }
            const char byte = static_cast<char>(high * 16 + low);
            p += 3;
            // Encoded line ends in either order, or alone, come out as one CR LF.
            if (byte == '\r') {
                // This CR completes an LF CR pair whose line end is already written. Clearing both
                // marks lets a further CR or LF start a new line end: "%0a%0d%0a" gives two CR LF.
                if (lfMark) {
                    crMark = lfMark = false;
                } else {
                    *out++ = '\r';
                    *out++ = '\n';
                    crMark = true;
                    lfMark = false;
                }
                continue;
            }
            if (byte == '\n') {
                if (crMark) {
                    crMark = lfMark = false;
                } else {
                    *out++ = '\r';
                    *out++ = '\n';
                    lfMark = true;
                    crMark = false;
                }
                continue;
            }
            *out++ = byte;
        } else {
            *out++ = c == '+' ? ' ' : c;
            ++p;
        }
        // Reached by ordinary bytes, decoded or plain. Unescaped CR and LF also pass here and are
        // copied as they are, without being joined or completed.
        crMark = lfMark = false;
    }
    return out;
}

} // namespace

void UrlEncode(const char* source, char* destination)
{
    if (!destination)
        return;
    char* out = destination;
    if (source) {
        // A null source skips the loop and leaves an empty text in the destination.
        for (const char* p = source; *p != '\0'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (IsFormSafe(c)) {
                *out++ = static_cast<char>(c);
            } else if (c == ' ') {
                *out++ = '+';
            } else {
                *out++ = '%';
                *out++ = HexDigitChar(c >> 4);
                *out++ = HexDigitChar(c);
            }
        }
    }
    *out = '\0';
}

std::string UrlEncode(std::string_view source)
{
    std::string result;
    result.reserve(source.size());
    for (char ch : source) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsFormSafe(c)) {
            result.push_back(ch);
        } else if (c == ' ') {
            result.push_back('+');
        } else {
            result.push_back('%');
            // The high half goes first and HexDigitChar masks the rest away, so 0xE9 becomes
            // "%e9".
            result.push_back(HexDigitChar(c >> 4));
            result.push_back(HexDigitChar(c));
        }
    }
    return result;
}

void UrlDecode(const char* source, char* destination)
{
    if (!destination)
        return;
    if (!source) {
        *destination = '\0';
        return;
    }
    // DecodeInto writes no NUL, so it is added here. Each step writes at most as many bytes as it
    // reads, which keeps the end within the source's length.
    char* end = DecodeInto(source, source + std::strlen(source), destination);
    *end = '\0';
}

std::string UrlDecode(std::string_view source)
{
    // A decoded text is never longer than its source (a CR LF comes from at least 3 bytes).
    std::string result(source.size(), '\0');
    char* end = DecodeInto(source.data(), source.data() + source.size(), result.data());
    result.resize(static_cast<std::size_t>(end - result.data()));
    return result;
}

int EncodeBinaryText(const BYTE* data, std::size_t count, char* destination)
{
    if (!destination)
        return 0;
    char* out = destination;
    // Null data counts as no data, whatever the count says.
    std::size_t remaining = data ? count : 0;
    std::size_t lastGroup = 3;
    while (remaining > 0) {
        const std::size_t n = remaining < 3 ? remaining : 3;
        // The first byte takes the lowest bits and missing bytes count as zero. The single byte
        // 0x41 gives the six-bit values 1, 1, 0, 0, written "AA@@", then '2' for the two filler
        // bytes: "AA@@2".
        std::uint32_t value = data[0];
        if (n > 1)
            value += std::uint32_t(data[1]) << 8;
        if (n > 2)
            value += std::uint32_t(data[2]) << 16;
        for (int shift = 0; shift < 24; shift += 6)
            *out++ = static_cast<char>(0x40 + ((value >> shift) & 63));
        data += n;
        remaining -= n;
        lastGroup = n;
    }
    // No data writes "0" alone, which decodes to nothing.
    *out++ = static_cast<char>('0' + (3 - lastGroup));
    *out = '\0';
    return static_cast<int>(out - destination);
}

std::string EncodeBinaryText(const BYTE* data, std::size_t count)
{
    // Four characters for each group begun, one count character and the NUL that the pointer form
    // writes; the resize then drops the NUL.
    std::string text(4 * ((count + 2) / 3) + 2, '\0');
    text.resize(static_cast<std::size_t>(EncodeBinaryText(data, count, text.data())));
    return text;
}

int DecodeBinaryText(const char* text, std::size_t count, BYTE* destination)
{
    if (!text || !destination)
        return 0;
    const std::size_t runs = count / 4;
    for (std::size_t i = 0; i < runs; ++i) {
        const char* c = text + 4 * i;
        // Masking with 63 removes the 0x40 added by the encoder, and also the sign bits of a
        // negative char. For "AA@@" the value is 1 + (1 << 6) = 0x41.
        const std::uint32_t value = (std::uint32_t(c[0]) & 63) | ((std::uint32_t(c[1]) & 63) << 6)
            | ((std::uint32_t(c[2]) & 63) << 12) | ((std::uint32_t(c[3]) & 63) << 18);
        destination[3 * i] = static_cast<BYTE>(value);
        destination[3 * i + 1] = static_cast<BYTE>(value >> 8);
        destination[3 * i + 2] = static_cast<BYTE>(value >> 16);
    }
    long long result = static_cast<long long>(3 * runs);
    // One character left over is the count character, whose low two bits say how many filler bytes
    // to drop: "AA@@2" gives 3 - 2 = 1. With no leftover nothing is dropped, and two or three
    // leftover characters are ignored.
    if (count % 4 == 1)
        result -= text[count - 1] & 3;
    // A count character asking to drop more than there is makes nothing, not a negative size.
    return result < 0 ? 0 : static_cast<int>(result);
}

std::string DecodeBinaryText(std::string_view text)
{
    // Room for whole groups is needed even when the result is shorter, because the filler bytes
    // are written before the count is applied.
    std::string bytes(3 * (text.size() / 4), '\0');
    int n = DecodeBinaryText(text.data(), text.size(), reinterpret_cast<BYTE*>(bytes.data()));
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

char HexDigitChar(int value)
{
    return "0123456789abcdef"[value & 15];
}

DWORD ParseHexNumber(const char* text)
{
    DWORD value = 0;
    if (!text)
        return 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const int digit = HexDigitValue(*p);
        // Skipping other characters joins the digits around them: "12-34" reads as 0x1234. Digits
        // beyond the width of DWORD push the earliest ones out.
        if (digit >= 0)
            value = value * 16 + static_cast<DWORD>(digit);
    }
    return value;
}
