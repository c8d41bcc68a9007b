/*
 * Packs a series of similar texts into a byte stream and unpacks it again. Each text is written as
 * literals, runs copied from the text before it, and entries of a dictionary of recently used
 * runs. The dictionary is not transmitted: encoder and decoder build it by the same steps, so a
 * change in order on one side breaks the other. The decoder also needs each text to begin with its
 * decimal length and a blank, which the caller of Encode must put there.
 */
#include "collab/CollabTextEncoder.h"

#include <algorithm>

namespace
{

// Moves the entry at index to the front.
void MoveToFront(std::vector<std::string>& dictionary, std::size_t index)
{
    // Entries ahead of the index move back by one: index 2 of a, b, c gives c, a, b.
    std::rotate(dictionary.begin(), dictionary.begin() + static_cast<std::ptrdiff_t>(index),
        dictionary.begin() + static_cast<std::ptrdiff_t>(index) + 1);
}

// The front is the most recent entry; beyond kDictionarySize the one at the back, unused the
// longest, drops out.
void AddRecent(std::vector<std::string>& dictionary, std::string entry)
{
    dictionary.insert(dictionary.begin(), std::move(entry));
    if (dictionary.size() > CCollabTextEncoder::kDictionarySize)
        dictionary.pop_back();
}

} // namespace

void CCollabTextEncoder::WriteNumber(CByteBuffer& output, DWORD value)
{
    // Values up to 254 take one byte. 255 announces four more, low byte first: 300 becomes 255,
    // 44, 1, 0, 0, and 255 itself also needs the long form.
    if (value < 255) {
        const BYTE byte = static_cast<BYTE>(value);
        output.Append(&byte, 1);
        return;
    }
    BYTE bytes[5] = { 255 };
    bytes[1] = BYTE(value);
    bytes[2] = BYTE(value >> 8);
    bytes[3] = BYTE(value >> 16);
    bytes[4] = BYTE(value >> 24);
    output.Append(bytes, sizeof bytes);
}

void CCollabTextEncoder::FlushLiteral(const std::string& text, std::size_t start, std::size_t end)
{
    // An empty literal is not written, and DecodeCode refuses one with a count of zero.
    if (end <= start)
        return;
    WriteNumber(m_output, kLiteralCode);
    WriteNumber(m_output, static_cast<DWORD>(end - start));
    m_output.Append(text.data() + start, end - start);
}

void CCollabTextEncoder::Encode(const std::string& text)
{
    const std::size_t length = text.size();
    const std::size_t previousLength = m_previous.size();
    std::size_t literalStart = 0;
    std::size_t position = 0;
    while (position < length) {
        // The longest run of the previous text here; the earliest offset wins a tie.
        std::size_t runLength = 0;
        std::size_t runOffset = 0;
        const char* here = text.data() + position;
        const std::size_t left = length - position;
        // Stops once the rest of the previous text is too short to beat the run already found.
        for (std::size_t offset = 0; offset + runLength < previousLength; ++offset) {
            if (m_previous[offset] != here[0])
                continue;
            const std::size_t most = std::min(left, previousLength - offset);
            std::size_t n = 1;
            while (n < most && m_previous[offset + n] == here[n])
                ++n;
            if (n > runLength) {
                runLength = n;
                runOffset = offset;
                if (n == left)
                    break;
            }
        }
        // A run shorter than kMinRun is given up; the decoder refuses such runs.
        if (runLength < kMinRun)
            runLength = 0;
        // The longest dictionary entry that starts here; the most recent wins a tie.
        std::size_t entryLength = 0;
        std::size_t entryIndex = 0;
        for (std::size_t i = 0; i < m_dictionary.size(); ++i) {
            const std::string& entry = m_dictionary[i];
            // The size check against what is left comes before the comparison, which would
            // otherwise read past the text's end.
            if (entry.size() > entryLength && entry.size() <= left
                && std::equal(entry.begin(), entry.end(), here)) {
                entryLength = entry.size();
                entryIndex = i;
            }
        }
        // This character joins the pending literal, which is written when a match or the end of
        // the text comes.
        if (runLength == 0 && entryLength == 0) {
            ++position;
            continue;
        }
        FlushLiteral(text, literalStart, position);
        // At equal length the dictionary wins, as it needs one number where a run needs two.
        if (runLength > entryLength) {
            WriteNumber(m_output, kPreviousBase + static_cast<DWORD>(runOffset));
            WriteNumber(m_output, static_cast<DWORD>(runLength));
            // The copied run becomes an entry, just as DecodeCode adds it after reading the same
            // code.
            AddRecent(m_dictionary, m_previous.substr(runOffset, runLength));
            position += runLength;
        } else {
            // Entries are numbered from 1 in the stream, so the front entry is code 1 and the
            // decoder subtracts one.
            WriteNumber(m_output, static_cast<DWORD>(entryIndex + 1));
            MoveToFront(m_dictionary, entryIndex);
            position += entryLength;
        }
        literalStart = position;
    }
    FlushLiteral(text, literalStart, length);
    m_previous = text;
}

bool CCollabTextDecoder::ReadNumber(const BYTE*& cursor, const BYTE* end, DWORD& value)
{
    if (cursor >= end)
        return false;
    if (*cursor < 255) {
        value = *cursor++;
        return true;
    }
    // The marker and its four bytes must all be present; on failure the cursor stays where it was.
    if (end - cursor < 5)
        return false;
    value = DWORD(cursor[1]) | DWORD(cursor[2]) << 8 | DWORD(cursor[3]) << 16
        | DWORD(cursor[4]) << 24;
    cursor += 5;
    return true;
}

// The text must not already be longer than maxText, or the unsigned differences below would wrap.
// DecodeNext keeps to this.
bool CCollabTextDecoder::DecodeCode(
    const BYTE*& cursor, const BYTE* end, std::string& text, std::size_t maxText)
{
    DWORD code = 0;
    if (!ReadNumber(cursor, end, code))
        return false;
    if (code == CCollabTextEncoder::kLiteralCode) {
        DWORD count = 0;
        if (!ReadNumber(cursor, end, count) || count == 0
            || count > static_cast<std::size_t>(end - cursor) || count > maxText - text.size())
            return false;
        text.append(reinterpret_cast<const char*>(cursor), count);
        cursor += count;
        return true;
    }
    if (code < CCollabTextEncoder::kPreviousBase) {
        const std::size_t index = code - 1;
        if (index >= m_dictionary.size() || m_dictionary[index].size() > maxText - text.size())
            return false;
        // Appended before the move, since the index names another entry afterwards.
        text += m_dictionary[index];
        MoveToFront(m_dictionary, index);
        return true;
    }
    const std::size_t offset = code - CCollabTextEncoder::kPreviousBase;
    DWORD runLength = 0;
    if (!ReadNumber(cursor, end, runLength) || runLength < CCollabTextEncoder::kMinRun
        || offset >= m_previous.size() || runLength > m_previous.size() - offset
        || runLength > maxText - text.size())
        return false;
    std::string run = m_previous.substr(offset, runLength);
    text += run;
    AddRecent(m_dictionary, std::move(run));
    return true;
}

bool CCollabTextDecoder::DecodeNext(
    const BYTE*& cursor, const BYTE* end, std::string& text, std::size_t maxText)
{
    text.clear();
    if (!cursor || cursor >= end)
        return false;
    // The whole length: known once the digits and their blank have been decoded.
    std::size_t whole = 0;
    for (;;) {
        if (whole == 0) {
            const std::size_t blank = text.find(' ');
            if (blank != std::string::npos) {
                // One to nine digits are allowed, which keeps std::stoul from failing or
                // overflowing.
                if (blank == 0 || blank > 9 || text.find_first_not_of("0123456789") != blank)
                    return false;
                // For "5 hello" the blank is at 1, so the whole text is 1 + 1 + 5 = 7 characters.
                whole = blank + 1 + std::stoul(text.substr(0, blank));
                if (whole > maxText)
                    return false;
            } else if (text.size() > 9
                || text.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
        }
        if (whole != 0 && text.size() >= whole)
            break;
        // Once the length is known it becomes the limit, so later codes cannot run past it.
        if (cursor >= end || !DecodeCode(cursor, end, text, whole ? whole : maxText))
            return false;
    }
    // Catches the code that brought the blank and too much text with it: "2 abcd" has 6 characters
    // where 4 were announced.
    if (text.size() != whole)
        return false;
    // Kept with its length prefix, because the encoder's previous text has it too and offsets
    // count from there.
    m_previous = text;
    return true;
}

bool CCollabTextDecoder::DecodeViewStates(
    const BYTE* stream, std::size_t length, std::vector<std::string>& states)
{
    states.clear();
    if (!stream)
        return length == 0;
    // One decoder serves the whole stream, since later texts refer back to earlier ones.
    CCollabTextDecoder decoder;
    const BYTE* cursor = stream;
    const BYTE* end = stream + length;
    std::string text;
    while (cursor < end) {
        if (!decoder.DecodeNext(cursor, end, text))
            return false;
        states.push_back(text.substr(text.find(' ') + 1));
    }
    return true;
}
