/*
 * Decodes single-component lossless Huffman JPEG data into 16-bit samples in two steps. ReadHeader
 * walks the marker segments, fills the Huffman tables and notes where the coded data begins.
 * Decode must follow a successful ReadHeader and reads the same buffer, which is kept by pointer
 * only and has to outlive it. Each row turns codes into differences and adds them to predictions
 * from neighbouring samples. The row loop, the slow code path and the restart handling share one
 * bit buffer in the members.
 */
#include "data/LosslessJpegDecoder.h"

#include <cstring>

namespace
{

// Layout of a lookup entry: bits 0-7 hold the number of bits to drop, bits 8-12 the symbol when
// this flag is set, bits 16-31 the finished difference when it is not. An entry of 0 sends
// SlowDifference searching for the code.
constexpr uint32_t kBitsFollow = 1u << 13;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kLosslessHuffmanFrame = 0xC3;

// The difference coded by the n extra bits v (1 <= n <= 15): the lower half of the range are
// the negative differences.
inline int32_t ExtendDifference(uint32_t v, int n)
{
    // For n = 3, half is 4: v = 5 stays 5, while v = 2 gives below = -1 and 2 - 7 = -5.
    const int32_t half = int32_t(1) << (n - 1);
    // All ones where v is below half.
    const int32_t below = (int32_t(v) - half) >> 31;
    return int32_t(v) - (below & ((half << 1) - 1));
}

// a is the left neighbour, b the one above and c the one above left. The signed copies make the
// shifts of predictors 5 and 6 round a negative difference downwards; a result outside 16 bits is
// fine because DecodeRow masks the sum with 0xFFFF.
template <int kPredictor> inline uint32_t Predict(uint32_t a, uint32_t b, uint32_t c)
{
    const int32_t ra = int32_t(a), rb = int32_t(b), rc = int32_t(c);
    if constexpr (kPredictor == 1)
        return a;
    else if constexpr (kPredictor == 2)
        return b;
    else if constexpr (kPredictor == 3)
        return c;
    else if constexpr (kPredictor == 4)
        return uint32_t(ra + rb - rc);
    else if constexpr (kPredictor == 5)
        return uint32_t(ra + ((rb - rc) >> 1));
    else if constexpr (kPredictor == 6)
        return uint32_t(rb + ((ra - rc) >> 1));
    else
        return uint32_t((ra + rb) >> 1);
}

} // namespace

ELosslessJpegResult CLosslessJpegDecoder::Fail(ELosslessJpegResult result, const char* why)
{
    m_failure = why;
    return result;
}

ELosslessJpegResult CLosslessJpegDecoder::ReadHeader(const uint8_t* data, size_t size)
{
    using R = ELosslessJpegResult;
    m_data = data;
    m_size = size;
    m_scanStart = 0;
    m_failure.clear();
    m_frameRead = false;
    m_restartInterval = 0;
    for (CTable& table : m_tables)
        table.defined = false;
    if (!data || size < 2 || data[0] != 0xFF || data[1] != kStartOfImage)
        return Fail(R::kCorrupt, "no start of image");
    size_t pos = 2;
    for (;;) {
        if (pos >= size)
            return Fail(R::kCorrupt, "no scan before the end of the data");
        if (data[pos] != 0xFF)
            return Fail(R::kNotHandled, "bytes between marker segments");
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return Fail(R::kCorrupt, "no scan before the end of the data");
        const uint8_t marker = data[pos++];
        if (marker == 0x01)
            continue;
        if (marker == 0x00 || marker == kStartOfImage || marker == kEndOfImage)
            return Fail(R::kCorrupt, "no scan before the end of the image");
        if (marker >= kFirstRestart && marker <= kFirstRestart + 7)
            return Fail(R::kNotHandled, "restart marker before the scan");
        if (pos + 2 > size)
            return Fail(R::kCorrupt, "marker segment cut off");
        // The length counts its own two bytes: 4 leaves a body of 2. pos moves past the segment
        // before it is parsed, so that for a scan header it already stands on the first coded
        // byte.
        const size_t length = size_t(data[pos]) << 8 | data[pos + 1];
        if (length < 2 || length > size - pos)
            return Fail(R::kCorrupt, "marker segment length out of range");
        const uint8_t* segment = data + pos + 2;
        const size_t body = length - 2;
        pos += length;
        R result = R::kDecoded;
        if (marker == 0xC4) {
            result = ReadTables(segment, body);
        } else if (marker == 0xDD) {
            if (body != 2)
                return Fail(R::kCorrupt, "restart interval segment of the wrong length");
            m_restartInterval = unsigned(segment[0]) << 8 | segment[1];
        } else if (marker == 0xDA) {
            if (!m_frameRead)
                return Fail(R::kCorrupt, "scan before the frame header");
            result = ReadScanHeader(segment, body);
            if (result == R::kDecoded)
                m_scanStart = pos;
            return result;
        } else if (marker == 0xDC || marker == 0xDE || marker == 0xDF || marker == 0xCC
            || marker == 0xC8) {
            return Fail(R::kNotHandled, "line count, hierarchical or arithmetic coding marker");
        } else if (marker >= 0xC0 && marker <= 0xCF) {
            result = ReadFrameHeader(segment, body, marker);
        }
        // Application data, comments and quantisation tables are not needed.
        if (result != R::kDecoded)
            return result;
    }
}

ELosslessJpegResult CLosslessJpegDecoder::ReadFrameHeader(
    const uint8_t* s, size_t length, uint8_t marker)
{
    using R = ELosslessJpegResult;
    if (m_frameRead)
        return Fail(R::kCorrupt, "second frame header");
    if (marker != kLosslessHuffmanFrame)
        return Fail(R::kNotHandled, "not a lossless Huffman-coded frame");
    if (length < 6 || s[5] == 0 || length != 6 + 3 * size_t(s[5]))
        return Fail(R::kCorrupt, "frame header of the wrong length");
    m_precision = s[0];
    m_height = int(s[1]) << 8 | s[2];
    m_width = int(s[3]) << 8 | s[4];
    if (m_precision < 2 || m_precision > 16)
        return Fail(R::kCorrupt, "sample precision out of range");
    if (s[5] != 1)
        return Fail(R::kNotHandled, "more than one component");
    if (m_height == 0)
        return Fail(R::kNotHandled, "height given by a line count marker");
    if (m_width == 0)
        return Fail(R::kCorrupt, "frame of width 0");
    const int h = s[7] >> 4, v = s[7] & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4)
        return Fail(R::kCorrupt, "sampling factor out of range");
    m_componentId = s[6];
    m_frameRead = true;
    return R::kDecoded;
}

ELosslessJpegResult CLosslessJpegDecoder::ReadTables(const uint8_t* s, size_t length)
{
    using R = ELosslessJpegResult;
    // One segment may carry several tables, each a class/index byte, 16 counts and then the
    // symbols. The limits on total are tested before BuildTable copies anything.
    while (length > 0) {
        if (length < 17)
            return Fail(R::kCorrupt, "Huffman table cut off");
        const int tableClass = s[0] >> 4, index = s[0] & 15;
        if (tableClass > 1 || index > 3)
            return Fail(R::kCorrupt, "Huffman table class or index out of range");
        size_t total = 0;
        for (int i = 1; i <= 16; ++i)
            total += s[i];
        if (total > 256 || total > length - 17)
            return Fail(R::kCorrupt, "Huffman table longer than its segment");
        // Lossless scans use only the first class; tables of the other are skipped.
        if (tableClass == 0 && !BuildTable(m_tables[size_t(index)], s + 1, s + 17, total))
            return Fail(R::kCorrupt, "Huffman code lengths overflow");
        s += 17 + total;
        length -= 17 + total;
    }
    return R::kDecoded;
}

// Assigns canonical codes: codes of one length count upwards, and moving to the next length
// appends a 0 bit. With one code of length 2 and two of length 3, the codes are 00, 010 and 011;
// valueOffset[3] is 1 - 2 = -1, so code 3 finds values[2]. Codes short enough also fill the lookup
// table.
bool CLosslessJpegDecoder::BuildTable(
    CTable& table, const uint8_t* counts, const uint8_t* values, size_t total)
{
    table.defined = false;
    table.lookup.fill(0);
    table.maxCode.fill(-1);
    table.valueOffset.fill(0);
    std::memcpy(table.values.data(), values, total);
    uint32_t code = 0;
    size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[length - 1];
        table.valueOffset[size_t(length)] = int32_t(k) - int32_t(code);
        for (int i = 0; i < n; ++i, ++code, ++k) {
            const uint32_t symbol = values[k];
            // Entries left out here stay 0 and go to SlowDifference, which finds the long codes
            // and refuses symbols above 16. The last test keeps an overflowing code from writing
            // past the lookup table before the check after the loop rejects the table.
            if (length > kLookupBits || symbol > 16 || code >= (1u << length))
                continue;
            const int spare = kLookupBits - length;
            const uint32_t first = code << spare;
            for (uint32_t j = 0; j < (1u << spare); ++j) {
                const uint32_t index = first + j;
                uint32_t entry;
                if (symbol == 0) {
                    entry = uint32_t(length);
                } else if (symbol == 16) {
                    entry = uint32_t(length) | 32768u << 16;
                } else if (length + int(symbol) <= kLookupBits) {
                    // The extra bits are the top ones of the spare part: with spare = 5 and symbol
                    // = 2 the shift is 3. Code and difference are then consumed in a single step.
                    const uint32_t bits = (index >> (spare - int(symbol))) & ((1u << symbol) - 1);
                    const int32_t difference = ExtendDifference(bits, int(symbol));
                    entry = (uint32_t(length) + symbol) | uint32_t(uint16_t(difference)) << 16;
                } else {
                    entry = uint32_t(length) | symbol << 8 | kBitsFollow;
                }
                table.lookup[index] = entry;
            }
        }
        // The all-ones code of a length is not a code: a table that needs it overflows.
        if (n > 0 && code >= (1u << length))
            return false;
        if (n > 0)
            table.maxCode[size_t(length)] = int32_t(code) - 1;
        code <<= 1;
    }
    table.defined = true;
    return true;
}

ELosslessJpegResult CLosslessJpegDecoder::ReadScanHeader(const uint8_t* s, size_t length)
{
    using R = ELosslessJpegResult;
    if (length < 1 || s[0] == 0 || length != 4 + 2 * size_t(s[0]))
        return Fail(R::kCorrupt, "scan header of the wrong length");
    if (s[0] != 1)
        return Fail(R::kCorrupt, "scan of more components than the frame has");
    if (s[1] != m_componentId)
        return Fail(R::kCorrupt, "scan of a component the frame does not have");
    const int table = s[2] >> 4;
    if (table > 3 || !m_tables[size_t(table)].defined)
        return Fail(R::kCorrupt, "scan uses an undefined Huffman table");
    m_tableIndex = table;
    m_predictor = s[3];
    m_pointTransform = s[5] & 15;
    // A point transform below the precision keeps the shift for the initial prediction in
    // DecodeRows from going negative.
    if (m_predictor < 1 || m_predictor > 7 || s[4] != 0 || (s[5] >> 4) != 0
        || m_pointTransform >= m_precision)
        return Fail(R::kCorrupt, "predictor or point transform out of range");
    // m_width is not 0 here, as the frame header was accepted first. Whole rows let DecodeRows
    // look for restart markers only between rows; an interval of 0 passes and means no markers.
    if (m_restartInterval % unsigned(m_width) != 0)
        return Fail(R::kNotHandled, "restart interval not a whole number of rows");
    return R::kDecoded;
}

// m_bits is filled from the top: the next bit to read is bit 63, and the bits under the m_bitCount
// valid ones are 0, so that a refill can be ORed in.
void CLosslessJpegDecoder::StartBits(const uint8_t* from)
{
    m_next = from;
    m_limit = m_data + m_size;
    m_bits = 0;
    m_bitCount = 0;
    m_paddingBytes = 0;
}

void CLosslessJpegDecoder::RefillBytes()
{
    while (m_bitCount <= 56) {
        uint32_t byte = 0;
        if (m_next < m_limit) {
            byte = *m_next;
            if (byte == 0xFF) {
                // 0xFF 0x00 is a stuffed data byte 0xFF: byte keeps its value and the zero is
                // dropped.
                if (m_next + 1 < m_limit && m_next[1] == 0x00) {
                    m_next += 2;
                } else {
                    // A marker (or the last byte): the data ends; zeros stand for the rest,
                    // and reading any of them refuses the stream.
                    m_limit = m_next;
                    // m_next stays on the marker, where Restart looks for it; with m_limit equal
                    // to it, later refills only add padding.
                    byte = 0;
                    ++m_paddingBytes;
                }
            } else {
                ++m_next;
            }
        } else {
            ++m_paddingBytes;
        }
        m_bits |= uint64_t(byte) << (56 - m_bitCount);
        m_bitCount += 8;
    }
}

bool CLosslessJpegDecoder::SlowDifference(uint32_t entry, uint32_t& difference)
{
    uint32_t symbol;
    if (entry & 0xFF) {
        const int length = int(entry & 0xFF);
        symbol = (entry >> 8) & 31;
        m_bits <<= length;
        m_bitCount -= length;
    } else {
        // Tries longer and longer prefixes: in a canonical code the first one not above maxCode of
        // its length is the code. The shift leaves the top length bits of the buffer.
        int length = 1;
        int32_t code = 0;
        for (; length <= 16; ++length) {
            code = int32_t(m_bits >> (64 - length));
            if (code <= m_tables[size_t(m_tableIndex)].maxCode[size_t(length)])
                break;
        }
        if (length > 16)
            return false;
        const CTable& table = m_tables[size_t(m_tableIndex)];
        symbol = table.values[size_t(table.valueOffset[size_t(length)] + code)];
        if (symbol > 16)
            return false;
        m_bits <<= length;
        m_bitCount -= length;
    }
    if (symbol == 0) {
        difference = 0;
    } else if (symbol == 16) {
        difference = 32768;
    } else {
        const uint32_t bits = uint32_t(m_bits >> (64 - symbol));
        m_bits <<= symbol;
        m_bitCount -= int(symbol);
        difference = uint32_t(ExtendDifference(bits, int(symbol))) & 0xFFFF;
    }
    return true;
}

// Moves the reader over the expected restart marker, or returns false. DecodeRows has to ask
// PaddingRead before calling this, because the count of padding bytes is cleared here.
bool CLosslessJpegDecoder::Restart()
{
    // The bits left of the interval are its padding; the marker comes next in the data.
    m_bits = 0;
    m_bitCount = 0;
    m_paddingBytes = 0;
    const uint8_t* end = m_data + m_size;
    const uint8_t* p = m_next;
    if (p >= end || *p != 0xFF)
        return false;
    while (p < end && *p == 0xFF)
        ++p;
    if (p >= end || *p != kFirstRestart + m_nextRestart)
        return false;
    m_nextRestart = (m_nextRestart + 1) & 7;
    m_next = p + 1;
    m_limit = end;
    return true;
}

// Decodes one row and returns false if a code was not in the table; the row is finished even then,
// with 0 for the missing difference, so the loop needs no early exit. With kFirstRow, above is not
// read and may be null.
template <int kPredictor, bool kFirstRow>
bool CLosslessJpegDecoder::DecodeRow(uint16_t* row, const uint16_t* above, uint32_t initial)
{
    // The bit buffer lives in registers for the row; the slow paths work on the members.
    uint64_t bits = m_bits;
    int count = m_bitCount;
    const uint8_t* next = m_next;
    const uint32_t* const lookup = m_lookup;
    bool ok = true;
    auto save = [&] {
        m_bits = bits;
        m_bitCount = count;
        m_next = next;
    };
    auto load = [&] {
        bits = m_bits;
        count = m_bitCount;
        next = m_next;
    };
    // Inlined, or the buffer would live in memory after all.
    auto difference = [&]() __attribute__((always_inline))
    {
        // A code (16 bits at most) and its difference bits (15) fit in what a refill leaves.
        if (count < 32) {
            // Eight bytes without a 0xFF among them are taken whole, as many as fit.
            bool whole = false;
            uint64_t word = 0;
            if (m_limit - next >= 8) {
                std::memcpy(&word, next, sizeof word);
                // A 0xFF byte is a zero byte in the inverted word, and the masked expression is
                // non-zero exactly when there is one.
                const uint64_t inverted = ~word;
                whole
                    = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0;
            }
            if (whole) {
                // The first byte in memory becomes the highest. With count = 20, take is 5: the
                // top 40 bits of the word move to just below the 20 held, and count becomes 60.
                word = __builtin_bswap64(word);
                const int take = (64 - count) >> 3;
                bits |= (word >> (64 - 8 * take)) << (64 - count - 8 * take);
                count += 8 * take;
                next += take;
            } else {
                save();
                RefillBytes();
                load();
            }
        }
        const uint32_t entry = lookup[bits >> (64 - kLookupBits)];
        const int length = int(entry & 0xFF);
        if (length != 0 && !(entry & kBitsFollow)) {
            bits <<= length;
            count -= length;
            return entry >> 16;
        }
        save();
        uint32_t d = 0;
        ok &= SlowDifference(entry, d);
        load();
        return d;
    };
    // Whatever the predictor, the first sample of a later row is predicted from the one above it,
    // since it has no left neighbour.
    uint32_t a = ((kFirstRow ? initial : uint32_t(above[0])) + difference()) & 0xFFFF;
    row[0] = uint16_t(a);
    const size_t width = size_t(m_width);
    for (size_t x = 1; x < width; ++x) {
        const uint32_t d = difference();
        if constexpr (kFirstRow)
            a = (a + d) & 0xFFFF;
        else
            a = (Predict<kPredictor>(a, above[x], above[x - 1]) + d) & 0xFFFF;
        row[x] = uint16_t(a);
    }
    save();
    return ok;
}

template <int kPredictor> bool CLosslessJpegDecoder::DecodeRows(uint16_t* samples)
{
    const size_t width = size_t(m_width);
    // A width of 512 and an interval of 1024 give 2 rows; 0 means no restarts, and rowsLeft then
    // just runs below 0 unused.
    const int rowsPerInterval = int(m_restartInterval / unsigned(m_width));
    // Half the range of the coded samples: 2048 for 12 bits without a point transform.
    const uint32_t initial = 1u << (m_precision - m_pointTransform - 1);
    int rowsLeft = rowsPerInterval;
    bool firstRow = true;
    const uint16_t* above = nullptr;
    for (int y = 0; y < m_height; ++y) {
        if (rowsPerInterval > 0 && rowsLeft == 0) {
            if (!Restart()) {
                m_failure = "restart marker missing or out of order";
                return false;
            }
            rowsLeft = rowsPerInterval;
            firstRow = true;
        }
        uint16_t* row = samples + size_t(y) * width;
        // The first row of the image or of an interval is predicted from the left only.
        const bool ok = firstRow ? DecodeRow<kPredictor, true>(row, above, initial)
                                 : DecodeRow<kPredictor, false>(row, above, initial);
        if (!ok) {
            m_failure = "code not in the Huffman table";
            return false;
        }
        if (PaddingRead()) {
            m_failure = "data ends before the last row";
            return false;
        }
        firstRow = false;
        above = row;
        --rowsLeft;
    }
    return true;
}

// samples must have room for width times height values. After kCorrupt it may hold part of the
// image.
ELosslessJpegResult CLosslessJpegDecoder::Decode(uint16_t* samples)
{
    using R = ELosslessJpegResult;
    if (!m_frameRead || m_scanStart == 0 || !samples)
        return Fail(R::kCorrupt, "no scan header read");
    StartBits(m_data + m_scanStart);
    m_lookup = m_tables[size_t(m_tableIndex)].lookup.data();
    m_nextRestart = 0;
    bool ok = false;
    // The predictor becomes a template argument, so that the choice is made once here and not for
    // each sample. ReadScanHeader has limited it to 1 to 7, which leaves 7 for the default.
    switch (m_predictor) {
    case 1:
        ok = DecodeRows<1>(samples);
        break;
    case 2:
        ok = DecodeRows<2>(samples);
        break;
    case 3:
        ok = DecodeRows<3>(samples);
        break;
    case 4:
        ok = DecodeRows<4>(samples);
        break;
    case 5:
        ok = DecodeRows<5>(samples);
        break;
    case 6:
        ok = DecodeRows<6>(samples);
        break;
    default:
        ok = DecodeRows<7>(samples);
        break;
    }
    if (!ok)
        return R::kCorrupt;
    // Shifted only now, since the predictions work on the unshifted samples: with a transform of
    // 2, a decoded 5 becomes 20.
    if (m_pointTransform > 0) {
        const size_t count = size_t(m_width) * size_t(m_height);
        for (size_t i = 0; i < count; ++i)
            samples[i] = uint16_t(samples[i] << m_pointTransform);
    }
    return R::kDecoded;
}
