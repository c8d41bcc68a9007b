/*
 * Writes the objects of a study as one run of records, in either of two ways. BuildStudyStream
 * joins everything in memory and can pass the result through EncodeLzs, which replaces repeated
 * bytes with references to earlier ones. StudyStreamLayout instead keeps a list of pieces, a head
 * and then the data for each object, whose positions follow on without gaps. Adding fixes the
 * total size, and Send can then deliver any range of it, reading file data only as it goes out.
 */
#include "tools/standin_server/StudyStream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A match costs two words, four bytes, so a shorter one would save nothing. Hash also reads
// exactly this many bytes.
constexpr size_t kMinMatch = 4;
// The largest positive 16-bit count: the sign of a count is what tells literals from a match.
constexpr size_t kMaxRun = 32767;
constexpr unsigned kHashBits = 15;

void PutWord(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void PutLength(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

unsigned Hash(const unsigned char* p)
{
    const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    // The multiplication mixes all four bytes into the high bits, and the shift by 17 keeps the
    // top 15, so the result always indexes the 32768-entry table.
    return (v * 2654435761u) >> (32 - kHashBits);
}

void FlushLiterals(std::string& out, const std::string& data, size_t from, size_t to)
{
    while (from < to) {
        const size_t run = std::min(kMaxRun, to - from);
        // A run of 5 becomes -5, 0xFFFB, and is written as FB FF.
        PutWord(out, static_cast<uint16_t>(-static_cast<int16_t>(run)));
        out.append(data, from, run);
        from += run;
    }
}

} // namespace

std::string EncodeLzs(const std::string& data, unsigned windowSize)
{
    // Keeps the window size, and so each distance within it, inside one unsigned 16-bit word.
    windowSize = std::clamp(windowSize, 1u, 65535u);
    std::string out = "LZS";
    PutWord(out, static_cast<uint16_t>(windowSize));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const size_t size = data.size();
    // Last position of each hashed 4-byte prefix (+1; 0 is none).
    std::vector<size_t> last(size_t(1) << kHashBits, 0);
    size_t literalStart = 0;
    size_t i = 0;
    while (i + kMinMatch <= size) {
        const unsigned h = Hash(bytes + i);
        // One position is kept per hash, the latest. Different prefixes may share a hash, so the
        // candidate is only a hint until its bytes are compared.
        const size_t candidate = last[h];
        last[h] = i + 1;
        if (candidate != 0) {
            const size_t from = candidate - 1;
            // The decoder accepts a distance up to the window size and the bytes already
            // decoded, so a match reaches back at most that far.
            const size_t distance = i - from;
            if (distance >= 1 && distance <= windowSize) {
                size_t length = 0;
                // The source may run into the bytes being matched. For "aaaaaaaa" the match at 1
                // has distance 1 and length 7: one literal, then a copy that feeds on its own
                // output.
                while (i + length < size && length < kMaxRun
                    && bytes[from + length] == bytes[i + length])
                    ++length;
                if (length >= kMinMatch) {
                    // Pending literals go first, since the distance counts back from the output
                    // decoded so far.
                    FlushLiterals(out, data, literalStart, i);
                    PutWord(out, static_cast<uint16_t>(length));
                    PutWord(out, static_cast<uint16_t>(distance));
                    // Positions inside the match are recorded too, so later matches can start
                    // there; the bound keeps Hash from reading past the end.
                    for (size_t k = 1; k < length && i + k + kMinMatch <= size; ++k)
                        last[Hash(bytes + i + k)] = i + k + 1;
                    i += length;
                    literalStart = i;
                    continue;
                }
            }
        }
        ++i;
    }
    // The last three bytes can never start a match, so whatever is pending at the end leaves as
    // literals.
    FlushLiterals(out, data, literalStart, size);
    return out;
}

std::string BuildStudyStream(
    const std::vector<std::pair<std::string, std::string>>& objects, bool compressed)
{
    std::string records;
    for (const auto& [name, bytes] : objects) {
        records += 'F';
        PutLength(records, static_cast<uint32_t>(name.size()));
        records += name;
        PutLength(records, static_cast<uint32_t>(bytes.size()));
        records += bytes;
    }
    return compressed ? EncodeLzs(records) : records;
}

// A piece of the records: bytes in memory, or the whole of an open file.
struct StudyStreamLayout::Piece {
    uint64_t at = 0; // where the piece starts in the records
    uint64_t size = 0;
    std::shared_ptr<const std::string> bytes;
    int fd = -1;
};

StudyStreamLayout::StudyStreamLayout() = default;

StudyStreamLayout::~StudyStreamLayout()
{
    for (Piece& piece : m_pieces)
        if (piece.fd >= 0)
            close(piece.fd);
}

void StudyStreamLayout::AddHead(const std::string& name, uint64_t size)
{
    auto head = std::make_shared<std::string>();
    *head += 'F';
    PutLength(*head, static_cast<uint32_t>(name.size()));
    *head += name;
    PutLength(*head, static_cast<uint32_t>(size));
    Piece piece;
    // Taken before the string is moved away on the next line.
    piece.size = head->size();
    piece.bytes = std::move(head);
    Append(std::move(piece));
}

void StudyStreamLayout::Append(Piece piece)
{
    // Pieces stay sorted and contiguous, which the binary search in Send relies on. With name "a"
    // and 100 data bytes, the head is 1+4+1+4 = 10 bytes at 0 and the data starts at 10.
    piece.at = m_size;
    m_size += piece.size;
    m_pieces.push_back(std::move(piece));
}

void StudyStreamLayout::AddObject(const std::string& name, std::shared_ptr<const std::string> bytes)
{
    AddHead(name, bytes->size());
    Piece piece;
    piece.size = bytes->size();
    piece.bytes = std::move(bytes);
    Append(std::move(piece));
}

bool StudyStreamLayout::AddFile(const std::string& name, const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {
    };
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size <= 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    // The head announces the size measured here, so Send has to deliver exactly that many bytes.
    // The descriptor stays open until the layout is destroyed.
    AddHead(name, uint64_t(info.st_size));
    Piece piece;
    piece.size = uint64_t(info.st_size);
    piece.fd = fd;
    Append(std::move(piece));
    return true;
}

bool StudyStreamLayout::Send(
    uint64_t offset, uint64_t length, const std::function<bool(const char*, size_t)>& send) const
{
    constexpr size_t kRead = 256 * 1024;
    std::vector<char> room;
    // The first piece that ends past the offset.
    auto piece = std::upper_bound(m_pieces.begin(), m_pieces.end(), offset,
        [](uint64_t at, const Piece& p) { return at < p.at + p.size; });
    for (; length > 0 && piece != m_pieces.end(); ++piece) {
        // Only the first piece can start partway in. Offset 4, length 20 over pieces of 10 and 100
        // bytes takes 6 bytes from position 4, then 14 from position 0 of the next.
        uint64_t from = offset - piece->at;
        const uint64_t take = std::min(length, piece->size - from);
        for (uint64_t left = take; left > 0;) {
            const size_t want = size_t(std::min<uint64_t>(left, kRead));
            size_t sent = want;
            if (piece->bytes) {
                if (!send(piece->bytes->data() + from, want))
                    return false;
            } else {
                room.resize(kRead);
                // pread leaves the descriptor's own position alone, so separate sends do not
                // disturb each other. A short read is sent as it is and the loop asks for the
                // rest.
                const ssize_t got = pread(piece->fd, room.data(), want, off_t(from));
                // A file cut short meanwhile breaks the answer off.
                if (got <= 0 || !send(room.data(), size_t(got)))
                    return false;
                sent = size_t(got);
            }
            from += sent;
            left -= sent;
        }
        offset += take;
        length -= take;
    }
    // Bytes still wanted here mean the range ran past the last piece; an empty range succeeds.
    return length == 0;
}
