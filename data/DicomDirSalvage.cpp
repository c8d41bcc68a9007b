/*
 * Finds how much of a damaged DICOMDIR can still be walked and returns that leading part as a
 * closed data set. FindDataSet locates the data set and its encoding, then CStructureWalk steps
 * over elements and items without decoding values: SkipElement and SkipItems lead into each other
 * for nested sequences, with the end of the enclosing value as the limit. SalvageDicomDirRecords
 * walks to the record sequence, takes its items one by one until one fails, and cuts there. The
 * walk stores no position; callers pass one by reference, and after a failure it may already have
 * moved.
 */
#include "data/DicomDirSalvage.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

// A length with this value means that a delimiter marks the end instead of a count.
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
// As deep as the DICOM reader accepts sequences to nest.
constexpr int kMaxDepth = 64;
constexpr std::size_t kPreambleLength = 128;
constexpr std::uint16_t kItemGroup = 0xFFFE;
constexpr std::uint16_t kItem = 0xE000;
constexpr std::uint16_t kItemEnd = 0xE00D;
constexpr std::uint16_t kSequenceEnd = 0xE0DD;

// Walks elements and items of a little-endian data set, every step checked against the end of
// the data; false means damaged.
class CStructureWalk
{
public:
    // Keeps only the pointer, so the bytes must outlive the walk. It knows no size either: the
    // checks rest on the end that the caller passes.
    CStructureWalk(const std::uint8_t* data, bool explicitVr)
        : m_data(data)
        , m_explicit(explicitVr)
    {
    }

    // Reads without a bounds check; the caller has made sure that pos + 1 lies inside the data.
    std::uint16_t Word(std::size_t pos) const
    {
        return std::uint16_t(m_data[pos] | (m_data[pos + 1] << 8));
    }
    std::uint32_t Long(std::size_t pos) const
    {
        return std::uint32_t(m_data[pos]) | (std::uint32_t(m_data[pos + 1]) << 8)
            | (std::uint32_t(m_data[pos + 2]) << 16) | (std::uint32_t(m_data[pos + 3]) << 24);
    }
    bool IsTag(std::size_t pos, std::uint16_t group, std::uint16_t element, std::size_t end) const
    {
        // Asks for 8 bytes, not just the 4 of the tag, so that after a match the length behind it
        // can be read as well.
        return pos + 8 <= end && Word(pos) == group && Word(pos + 2) == element;
    }

    // size counts the header's own bytes (8 or 12), length those of the value. ReadHeader does not
    // compare length with the end; its callers must.
    struct Header {
        std::size_t size = 0;
        std::uint32_t length = 0;
        bool sequence = false; // SQ, or a value of unknown VR that holds items
        bool fragments = false;
    };

    // The header of the element at pos; false when it does not fit before end.
    bool ReadHeader(std::size_t pos, std::size_t end, Header& header) const
    {
        if (pos + 8 > end)
            return false;
        const bool pixelData = Word(pos) == 0x7FE0 && Word(pos + 2) == 0x0010;
        if (!m_explicit) {
            header.size = 8;
            header.length = Long(pos + 4);
            header.fragments = pixelData && header.length == kUndefinedLength;
            // Implicit encoding names no VR, so any element may be a sequence; SkipElement then
            // looks for an item tag at the start of the value.
            header.sequence = !header.fragments;
            return true;
        }
        const char vr[2] = { char(m_data[pos + 4]), char(m_data[pos + 5]) };
        static const char* const kLong[]
            = { "OB", "OW", "OF", "OD", "OL", "OV", "SQ", "UT", "UN", "UC", "UR", "SV", "UV" };
        bool longVr = false;
        for (const char* v : kLong)
            longVr = longVr || (vr[0] == v[0] && vr[1] == v[1]);
        if (longVr) {
            // These VRs have two reserved bytes and then a 4-byte length at offset 8, so 4 more
            // bytes must fit; the others hold a 2-byte length at offset 6.
            if (pos + 12 > end)
                return false;
            header.size = 12;
            header.length = Long(pos + 8);
        } else {
            header.size = 8;
            header.length = Word(pos + 6);
        }
        const bool sq = vr[0] == 'S' && vr[1] == 'Q';
        const bool un = vr[0] == 'U' && vr[1] == 'N';
        header.fragments = !sq && !un && header.length == kUndefinedLength;
        header.sequence = sq || (un && !pixelData);
        return true;
    }

    // One element of a data set or item at depth.
    bool SkipElement(std::size_t& pos, std::size_t end, int depth) const
    {
        Header header;
        // An item or delimiter tag where an element belongs means the structure is out of step.
        if (!ReadHeader(pos, end, header) || Word(pos) == kItemGroup)
            return false;
        pos += header.size;
        if (header.length == kUndefinedLength) {
            if (header.fragments)
                return SkipItems(pos, end, depth, true, true);
            return depth + 1 <= kMaxDepth && SkipItems(pos, end, depth + 1, true, false);
        }
        // Compared with the bytes left rather than by adding to pos, so that a huge length cannot
        // wrap around.
        if (header.length > end - pos)
            return false;
        const std::size_t valueEnd = pos + header.length;
        // The items must fill the value exactly. A value that does not start with an item is
        // passed over as plain bytes.
        if (header.sequence && IsTag(pos, kItemGroup, kItem, valueEnd)) {
            if (depth + 1 > kMaxDepth || !SkipItems(pos, valueEnd, depth + 1, false, false))
                return false;
        }
        pos = valueEnd;
        return true;
    }

    // The items of a sequence (or fragments) up to its delimiter or the end of its value.
    bool SkipItems(
        std::size_t& pos, std::size_t end, int depth, bool undefined, bool fragments) const
    {
        // With undefined length, running out of data is caught by SkipItem, which then finds no
        // item tag.
        while (undefined || pos < end) {
            if (undefined && IsTag(pos, kItemGroup, kSequenceEnd, end)) {
                pos += 8;
                return true;
            }
            if (!SkipItem(pos, end, depth, fragments))
                return false;
        }
        return pos == end;
    }

    // One item with its contents.
    bool SkipItem(std::size_t& pos, std::size_t end, int depth, bool fragments = false) const
    {
        if (!IsTag(pos, kItemGroup, kItem, end))
            return false;
        const std::uint32_t length = Long(pos + 4);
        pos += 8;
        if (length == kUndefinedLength) {
            // A fragment is raw bytes with no elements to walk, so without a length its end cannot
            // be found.
            if (fragments)
                return false;
            while (!IsTag(pos, kItemGroup, kItemEnd, end))
                if (!SkipElement(pos, end, depth))
                    return false;
            pos += 8;
            return true;
        }
        if (length > end - pos)
            return false;
        const std::size_t itemEnd = pos + length;
        if (!fragments)
            while (pos < itemEnd)
                if (!SkipElement(pos, itemEnd, depth))
                    return false;
        pos = itemEnd;
        return true;
    }

private:
    const std::uint8_t* m_data;
    bool m_explicit;
};

// Where the data set begins after the preamble and the meta group, and whether it is encoded
// with explicit VRs; false for encodings the walk does not know or a damaged meta group.
bool FindDataSet(const std::uint8_t* data, std::size_t size, std::size_t& start, bool& explicitVr)
{
    start = 0;
    if (size >= kPreambleLength + 4 && std::memcmp(data + kPreambleLength, "DICM", 4) == 0)
        start = kPreambleLength + 4;
    // The meta group is explicit little endian whatever the data set uses. If it names no transfer
    // syntax, the data set is taken as explicit too.
    CStructureWalk meta(data, true);
    std::string syntax = "1.2.840.10008.1.2.1";
    while (start + 8 <= size && meta.Word(start) == 0x0002) {
        CStructureWalk::Header header;
        if (!meta.ReadHeader(start, size, header) || header.length == kUndefinedLength
            || header.length > size - start - header.size)
            return false;
        if (meta.Word(start + 2) == 0x0010) {
            syntax.assign(reinterpret_cast<const char*>(data + start + header.size), header.length);
            // UIDs are padded to an even length; the padding would make the comparisons below
            // fail.
            while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' '))
                syntax.pop_back();
        }
        start += header.size + header.length;
    }
    if (syntax == "1.2.840.10008.1.2.1")
        explicitVr = true;
    else if (syntax == "1.2.840.10008.1.2")
        explicitVr = false;
    else
        return false;
    return true;
}

void PutLong(std::vector<char>& bytes, std::size_t pos, std::uint32_t value)
{
    // Lowest byte first: 420 (0x01A4) is stored as A4 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[pos + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

bool SalvageDicomDirRecords(const std::vector<char>& bytes, std::vector<char>& kept)
{
    kept.clear();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    bool explicitVr = true;
    if (!FindDataSet(data, size, pos, explicitVr))
        return false;
    const CStructureWalk walk(data, explicitVr);
    // Only a record sequence at the top level is found, since SkipElement passes over nested
    // content whole.
    while (pos < size && !walk.IsTag(pos, 0x0004, 0x1220, size))
        if (!walk.SkipElement(pos, size, 0))
            return false; // damage before the records: nothing is left to list
    if (pos >= size)
        return false;
    CStructureWalk::Header header;
    if (!walk.ReadHeader(pos, size, header))
        return false;
    // The length is the last 4 bytes of the header, both in the 12-byte explicit SQ form and in
    // the 8-byte implicit one.
    const std::size_t lengthAt = pos + header.size - 4;
    const std::size_t first = pos + header.size;
    const bool undefined = header.length == kUndefinedLength;
    // A length that runs past the file is clipped: with records from 400, a length of 1000 and a
    // file of 900 bytes, end is 900.
    const std::size_t end
        = undefined || header.length > size - first ? size : first + header.length;
    std::size_t at = first;
    while (true) {
        if (undefined && walk.IsTag(at, kItemGroup, kSequenceEnd, end)) {
            at += 8;
            break;
        }
        // A clipped sequence does not count as whole even when its last record ends exactly at the
        // end of the file; SkipItem then fails there and the cut corrects the length.
        if (!undefined && at == end && end == first + header.length)
            break;
        // SkipItem may move its position before it fails, so it gets a copy and at stays at the
        // end of the last whole record.
        std::size_t next = at;
        if (walk.SkipItem(next, end, 1)) {
            at = next;
            continue;
        }
        // The records from here on are damaged: the sequence ends before them.
        kept.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
        if (undefined) {
            static const char kEnd[8] = { '\xFE', '\xFF', '\xDD', '\xE0', 0, 0, 0, 0 };
            kept.insert(kept.end(), kEnd, kEnd + 8);
        } else {
            // With the numbers above and a last whole record ending at 820, the length becomes
            // 420. If the very first record is damaged it becomes 0, and the result is still true.
            PutLong(kept, lengthAt, std::uint32_t(at - first));
        }
        return true;
    }
    pos = at;
    // The records are whole: what follows them must be too, else it is cut off.
    while (pos < size) {
        const std::size_t element = pos;
        if (!walk.SkipElement(pos, size, 0)) {
            kept.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(element));
            return true;
        }
    }
    // No damage was met, so there is nothing to cut and kept stays empty.
    return false;
}
