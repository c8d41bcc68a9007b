// Decoder for lossless JPEG codestreams (Huffman coded, one grey component, precisions 2 to 16,
// predictors 1 to 7, point transform, restart intervals), used by the loader in place of the
// toolkit's conversion. Streams of any other kind are left to the toolkit: the header read says
// so before anything is decoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

enum class ELosslessJpegResult {
    kDecoded,
    kNotHandled, // a valid stream of a kind this decoder does not read
    kCorrupt,
};

class CLosslessJpegDecoder
{
public:
    // Reads the markers from the start of image to the first scan. The decoder keeps pointers
    // into data until the next ReadHeader.
    ELosslessJpegResult ReadHeader(const uint8_t* data, size_t size);

    // After a header read with kDecoded only.
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetPrecision() const { return m_precision; }

    // Decodes the scan into width x height samples, row after row. A stream that ends, or
    // breaks, before the last row is refused; what follows the last row is not read.
    ELosslessJpegResult Decode(uint16_t* samples);

    // Why the last call did not give kDecoded.
    const std::string& GetFailure() const { return m_failure; }

    // Bits looked up at once when decoding a code; longer codes take the slow path.
    static constexpr int kLookupBits = 11;

private:
    struct CTable {
        bool defined = false;
        // Entry by the next kLookupBits bits: bits 0-7 length to drop (0: slow path), bit 13
        // set when the difference's own bits still follow (their count in bits 8-12), else
        // bits 16-31 hold the whole difference (modulo 2^16).
        std::array<uint32_t, 1u << kLookupBits> lookup {};
        std::array<int32_t, 18> maxCode {}; // by length; -1 when no code has it
        std::array<int32_t, 17> valueOffset {};
        std::array<uint8_t, 256> values {};
    };

    ELosslessJpegResult Fail(ELosslessJpegResult result, const char* why);
    ELosslessJpegResult ReadFrameHeader(const uint8_t* segment, size_t length, uint8_t marker);
    ELosslessJpegResult ReadTables(const uint8_t* segment, size_t length);
    ELosslessJpegResult ReadScanHeader(const uint8_t* segment, size_t length);
    bool BuildTable(CTable& table, const uint8_t* counts, const uint8_t* values, size_t total);

    void StartBits(const uint8_t* from);
    void RefillBytes(); // byte by byte, with stuffed bytes and markers
    bool PaddingRead() const { return m_paddingBytes * 8 > m_bitCount; }
    bool SlowDifference(uint32_t entry, uint32_t& difference);
    bool Restart();
    template <int kPredictor> bool DecodeRows(uint16_t* samples);
    template <int kPredictor, bool kFirstRow>
    bool DecodeRow(uint16_t* row, const uint16_t* above, uint32_t initial);

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_scanStart = 0;
    std::string m_failure;

    bool m_frameRead = false;
    int m_width = 0;
    int m_height = 0;
    int m_precision = 0;
    int m_componentId = 0;
    unsigned m_restartInterval = 0;
    int m_predictor = 0;
    int m_pointTransform = 0;
    int m_tableIndex = 0;
    std::array<CTable, 4> m_tables;

    // Entropy-coded data: a 64-bit buffer filled from the most significant bit.
    const uint32_t* m_lookup = nullptr; // the scan's table
    const uint8_t* m_next = nullptr;
    const uint8_t* m_limit = nullptr; // the end of the data, or the marker that ends it
    uint64_t m_bits = 0;
    int m_bitCount = 0;
    int m_paddingBytes = 0; // zero bytes put in past m_limit
    int m_nextRestart = 0;
};
