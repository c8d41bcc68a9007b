// The delta coding of the thumbnails' view-state texts, which differ little from tile to tile:
// each text is coded against the one before it and a short list of the runs used lately.
//
// The stream is a sequence of numbers, each one byte when below 255, else 255 and the number
// as a 32-bit little-endian word:
//   0, a count N, then N literal bytes;
//   1 to 130: the dictionary entry at that place (1 the most recent);
//   131 + P, then a length L: the L bytes at offset P of the previous text.
#pragma once

#include "collab/ByteBuffer.h"

#include <cstddef>
#include <string>
#include <vector>

class CCollabTextEncoder
{
public:
    static constexpr std::size_t kDictionarySize = 130;
    static constexpr DWORD kLiteralCode = 0;
    static constexpr DWORD kPreviousBase = 131;
    // Runs of the previous text shorter than this are not worth a reference.
    static constexpr std::size_t kMinRun = 3;

    // Codes one text against the previous one and keeps it as the previous text.
    void Encode(const std::string& text);
    const CByteBuffer& GetOutput() const { return m_output; }
    bool HasFailed() const { return m_output.HasFailed(); }

    static void WriteNumber(CByteBuffer& output, DWORD value);

private:
    void FlushLiteral(const std::string& text, std::size_t start, std::size_t end);

    CByteBuffer m_output;
    std::string m_previous;
    std::vector<std::string> m_dictionary; // most recent first
};

// The reverse of the encoder. Peer input: every number, reference and count is checked
// against what exists. A tile's text is "%d %s" (its length, a blank, the view state), so the
// reader knows where one text ends and the next one's codes begin.
class CCollabTextDecoder
{
public:
    // Reads the codes of one "%d %s" text from the cursor; false for a stream that breaks the
    // format, ends inside the text or whose text would exceed maxText bytes.
    bool DecodeNext(
        const BYTE*& cursor, const BYTE* end, std::string& text, std::size_t maxText = 1u << 20);
    // Every view state of a series' stream, without their length prefixes.
    static bool DecodeViewStates(
        const BYTE* stream, std::size_t length, std::vector<std::string>& states);

    static bool ReadNumber(const BYTE*& cursor, const BYTE* end, DWORD& value);

private:
    bool DecodeCode(const BYTE*& cursor, const BYTE* end, std::string& text, std::size_t maxText);

    std::string m_previous;
    std::vector<std::string> m_dictionary;
};
