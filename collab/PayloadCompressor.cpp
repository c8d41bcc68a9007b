/*
 * Compresses a payload by replacing repeated bytes with references to earlier ones, and expands it
 * again. The input is cut into chunks of kCompressChunk bytes that are compressed independently,
 * each into a run of literals (kLiteralToken, a 16-bit count, the bytes) and references (the
 * length as the token itself, a 16-bit distance back). CMatchChains finds the repeats for
 * CompressChunk. Chunk borders are not written to the stream: DecompressPayload finds them by
 * counting its output, so both directions must use the same chunk size.
 */
#include "collab/PayloadCompressor.h"

#include "collab/ByteBuffer.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace
{

// Low byte first, as DecompressPayload reads it: 0x1234 is written as 34 12. Higher bits are
// dropped, so counts and distances must fit 16 bits.
void AppendWord(CByteBuffer& output, std::size_t value)
{
    const BYTE bytes[2] = { BYTE(value & 0xFF), BYTE((value >> 8) & 0xFF) };
    output.Append(bytes, 2);
}

void AppendLiteral(CByteBuffer& output, const BYTE* bytes, std::size_t count)
{
    output.Append(&kLiteralToken, 1);
    AppendWord(output, count);
    output.Append(bytes, count);
}

// Earlier positions of the chunk by their first three bytes, visited oldest first: only a
// candidate that matches three bytes can win, and the oldest wins a tie, so walking these
// chains gives the same choice as trying every earlier position.
class CMatchChains
{
public:
    explicit CMatchChains(const BYTE* chunk, std::size_t size)
        : m_chunk(chunk)
        , m_size(size)
        , m_next(size, kNone)
    {
        std::fill(std::begin(m_first), std::end(m_first), kNone);
        std::fill(std::begin(m_last), std::end(m_last), kNone);
    }

    // Makes every position before limit a candidate.
    void AddUpTo(std::size_t limit)
    {
        // The size test keeps Hash, which reads three bytes, inside the chunk. Each position is
        // linked behind the last one of its bucket, which keeps a chain in ascending order.
        for (; m_added < limit && m_added + kMinReference <= m_size; ++m_added) {
            const std::size_t h = Hash(m_added);
            if (m_last[h] == kNone)
                m_first[h] = static_cast<std::uint16_t>(m_added);
            else
                m_next[m_last[h]] = static_cast<std::uint16_t>(m_added);
            m_last[h] = static_cast<std::uint16_t>(m_added);
        }
        m_added = std::max(m_added, limit);
    }

    // The earliest of the longest matches for the bytes at position (at most limit long).
    std::size_t Find(std::size_t position, std::size_t limit, std::size_t& best) const
    {
        std::size_t bestCount = 0;
        // Different byte triples can share a bucket, so the bytes are compared from the first one
        // on. A match may run past position into the bytes being encoded; the decoder's bytewise
        // copy allows for that.
        for (std::uint16_t c = m_first[Hash(position)]; c != kNone; c = m_next[c]) {
            std::size_t count = 0;
            while (count < limit && m_chunk[c + count] == m_chunk[position + count])
                ++count;
            // Strictly greater, so that the earliest candidate keeps a tie; a match of full limit
            // length cannot be beaten and ends the walk.
            if (count > bestCount) {
                bestCount = count;
                best = c;
                if (count == limit)
                    break;
            }
        }
        return bestCount;
    }

private:
    // Marks the end of a chain and an empty bucket, so a position stored in the tables must stay
    // below 0xFFFF.
    static constexpr std::uint16_t kNone = 0xFFFF;
    static constexpr std::size_t kBuckets = 1 << 14;

    std::size_t Hash(std::size_t p) const
    {
        const std::uint32_t v = std::uint32_t(m_chunk[p]) | std::uint32_t(m_chunk[p + 1]) << 8
            | std::uint32_t(m_chunk[p + 2]) << 16;
        // The product wraps at 32 bits and its top 14 bits select the bucket; the shift must
        // change together with kBuckets.
        return (v * 2654435761u) >> (32 - 14);
    }

    const BYTE* m_chunk;
    std::size_t m_size;
    std::size_t m_added = 0;
    std::uint16_t m_first[kBuckets];
    std::uint16_t m_last[kBuckets];
    std::vector<std::uint16_t> m_next;
};

// Scans greedily and holds back unmatched bytes until a reference or the end of the chunk flushes
// them as one literal. With a minimum of 3, "abcabcabc" becomes the literal "abc" and then a
// reference of length 6 and distance 3.
void CompressChunk(const BYTE* chunk, std::size_t size, CByteBuffer& output)
{
    // The two bucket tables alone take 64 KiB, so the object is kept off the stack.
    auto chains = std::make_unique<CMatchChains>(chunk, size);
    std::size_t position = 0;
    std::size_t literalStart = 0;
    while (position < size) {
        const std::size_t remaining = size - position;
        if (remaining >= kMinReference) {
            // Only positions before the current one become candidates, which keeps every distance
            // at 1 or more; those skipped by a reference are added at the next call.
            chains->AddUpTo(position);
            std::size_t start = 0;
            const std::size_t count
                = chains->Find(position, std::min(remaining, kMaxReference), start);
            if (count >= kMinReference) {
                if (literalStart < position)
                    AppendLiteral(output, chunk + literalStart, position - literalStart);
                const BYTE length = static_cast<BYTE>(count);
                output.Append(&length, 1);
                AppendWord(output, position - start);
                position += count;
                literalStart = position;
                continue;
            }
        }
        ++position;
    }
    if (literalStart < size)
        AppendLiteral(output, chunk + literalStart, size - literalStart);
}

} // namespace

int CompressPayload(const BYTE* input, std::size_t length, CByteBuffer& output)
{
    output.Reset();
    // Null input or zero length leaves the output empty and still returns 1.
    for (std::size_t offset = 0; input && offset < length; offset += kCompressChunk)
        CompressChunk(input + offset, std::min(kCompressChunk, length - offset), output);
    return 1;
}

bool DecompressPayload(
    const BYTE* stream, std::size_t length, std::vector<BYTE>& output, std::size_t maxOutput)
{
    output.clear();
    std::size_t chunkStart = 0;
    std::size_t at = 0;
    auto fail = [&output] {
        output.clear();
        return false;
    };
    while (at < length) {
        // Testing at the start of a token is enough, because the checks below refuse a token that
        // would cross a chunk border.
        if (output.size() - chunkStart == kCompressChunk)
            chunkStart = output.size();
        const BYTE token = stream[at++];
        if (length - at < 2)
            return fail();
        const std::size_t word = std::size_t(stream[at]) | std::size_t(stream[at + 1]) << 8;
        at += 2;
        const std::size_t inChunk = output.size() - chunkStart;
        if (token == kLiteralToken) {
            // The limits are written as subtractions from what is left, so no sum can overflow;
            // output never exceeds maxOutput, which keeps the last one from wrapping.
            if (word == 0 || word > length - at || word > kCompressChunk - inChunk
                || word > maxOutput - output.size())
                return fail();
            output.insert(output.end(), stream + at, stream + at + word);
            at += word;
        } else if (token >= kMinReference && token <= kMaxReference) {
            // A distance beyond inChunk would reach into the previous chunk, which the compressor
            // never refers to.
            if (word == 0 || word > inChunk || token > kCompressChunk - inChunk
                || token > maxOutput - output.size())
                return fail();
            // The source may overlap what this reference produces: byte by byte.
            std::size_t from = output.size() - word;
            // With "abc" in the output, length 6 and distance 3 first copy "abc" and then the
            // three bytes just written.
            for (BYTE i = 0; i < token; ++i) {
                const BYTE byte = output[from++];
                output.push_back(byte);
            }
        } else {
            return fail();
        }
    }
    return true;
}
