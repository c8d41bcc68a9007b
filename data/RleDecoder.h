// Decoder for the RLE Lossless transfer syntax, plugged into the toolkit's codec list so that
// converting a dataset to an uncompressed transfer syntax decodes RLE pixel data. Decode only.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"

#include <cstddef>
#include <cstdint>

class CRleDecoderParameter : public DcmCodecParameter
{
public:
    DcmCodecParameter* clone() const override { return new CRleDecoderParameter(); }
    const char* className() const override { return "RLE Decoder"; }
};

// Decodes the PackBits segments of one frame's fragment.
class CPackBitsDecoder
{
public:
    static constexpr size_t kHeaderSize = 64;
    static constexpr int kMaxSegments = 15;

    CPackBitsDecoder(const uint8_t* fragment, size_t fragmentLength);

    // Decodes the fragment into output, which holds `planes` byte planes of equal length, one
    // segment each. Each segment's offset and length are checked against the fragment first;
    // a fragment naming another number of segments, or a segment that does not decode to
    // exactly its plane (data that ends early), is refused.
    OFCondition DecodeFrame(uint8_t* output, size_t outputLength, int planes = 1);
    // Decodes one PackBits segment at the current output position.
    OFCondition Decode(const uint8_t* segment, size_t segmentLength);

    size_t BytesWritten() const { return static_cast<size_t>(m_position - m_start); }

private:
    const uint8_t* m_fragment;
    size_t m_fragmentLength;
    uint8_t* m_start = nullptr;
    size_t m_outputLength = 0;
    uint8_t* m_position = nullptr;
    uint8_t* m_end = nullptr;
};

class CRleDecoder : public DcmCodec
{
public:
    // Decoded images larger than this are refused before their buffer is made.
    static constexpr uint64_t kMaxDecodedBytes = 1ull << 30;
    // A two-byte PackBits run decodes to at most 128 bytes.
    static constexpr uint64_t kMaxExpansion = 128;

    OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
        DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
        const DcmStack& objStack, OFBool& removeOldRep) const override;

    OFCondition decodeFrame(const DcmRepresentationParameter* fromParam,
        DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo,
        Uint32& startFragment, void* buffer, Uint32 bufSize,
        OFString& decompressedColorModel) const override;

    OFCondition encode(const Uint16* pixelData, const Uint32 length,
        const DcmRepresentationParameter* toRepParam, DcmPixelSequence*& pixSeq,
        const DcmCodecParameter* cp, DcmStack& objStack, OFBool& removeOldRep) const override;

    OFCondition encode(const E_TransferSyntax fromRepType,
        const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* fromPixSeq,
        const DcmRepresentationParameter* toRepParam, DcmPixelSequence*& toPixSeq,
        const DcmCodecParameter* cp, DcmStack& objStack, OFBool& removeOldRep) const override;

    OFBool canChangeCoding(
        const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override;

    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
        DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp, DcmItem* dataset,
        OFString& decompressedColorModel) const override;

    // Decodes one frame's fragment into a frame buffer of frameSize bytes and arranges it as
    // the image attributes say: byte planes joined into little-endian words, colour planes
    // interleaved unless Planar Configuration is 1.
    static OFCondition DecodeFragment(const uint8_t* fragment, size_t fragmentLength,
        uint16_t samplesPerPixel, uint16_t bytesPerSample, uint16_t planarConfiguration,
        size_t pixelsPerFrame, uint8_t* output);
};
