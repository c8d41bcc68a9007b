#include "tools/standin_server/StudyStream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

constexpr size_t kMinMatch = 4;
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
    return (v * 2654435761u) >> (32 - kHashBits);
}

void FlushLiterals(std::string& out, const std::string& data, size_t from, size_t to)
{
    while (from < to) {
        const size_t run = std::min(kMaxRun, to - from);
        PutWord(out, static_cast<uint16_t>(-static_cast<int16_t>(run)));
        out.append(data, from, run);
        from += run;
    }
}

} // namespace

std::string EncodeLzs(const std::string& data, unsigned windowSize)
{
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
        const size_t candidate = last[h];
        last[h] = i + 1;
        if (candidate != 0) {
            const size_t from = candidate - 1;
            // The decoder accepts a distance up to the window size and the bytes already
            // decoded, so a match reaches back at most that far.
            const size_t distance = i - from;
            if (distance >= 1 && distance <= windowSize) {
                size_t length = 0;
                while (i + length < size && length < kMaxRun
                    && bytes[from + length] == bytes[i + length])
                    ++length;
                if (length >= kMinMatch) {
                    FlushLiterals(out, data, literalStart, i);
                    PutWord(out, static_cast<uint16_t>(length));
                    PutWord(out, static_cast<uint16_t>(distance));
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
