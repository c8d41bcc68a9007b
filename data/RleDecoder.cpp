/*
 * Turns RLE-compressed pixel data into plain pixels, either for a whole pixel data element or for
 * one frame at a time. Both ways read the image attributes first, since the sizes of planes and
 * frames follow from them, then fetch the frame's fragment and hand it to DecodeFragment. That
 * unpacks the segments into byte planes and rearranges these into little-endian samples, which
 * StoreFrame turns into words on a big-endian machine. Apart from a scratch buffer per thread, no
 * decoding state outlives a call. A fault ends the decoding with an error condition, and output
 * written up to then stays as it is.
 */
#include "data/RleDecoder.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcvrpobw.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Puts the value together byte by byte, so neither the alignment of p nor the machine's byte order
// matters: 40 00 00 00 gives 64, the lowest offset a segment may have.
uint32_t ReadLittle32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
        | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The image attributes the decoder needs, read from the dataset that holds the pixel data.
struct RleGeometry {
    Uint16 samplesPerPixel = 0;
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 bitsAllocated = 0;
    Uint16 planarConfiguration = 0;
    Uint32 frames = 1;
    uint16_t bytesPerSample = 1;
    // Rows times columns, which is also the length of each byte plane.
    size_t pixelsPerFrame = 0;
    // Bytes of one decoded frame over all its samples: 512 x 512 pixels with one 16-bit sample
    // give 524288.
    size_t frameSize = 0;
};

// Samples per pixel, rows, columns and bits allocated must be there; the first one missing ends
// the reading with its error. The other two attributes have fallbacks. On failure g may be half
// filled, so callers use it only after a good result.
OFCondition ReadGeometry(DcmItem* item, RleGeometry& g)
{
    OFCondition cond = item->findAndGetUint16(DCM_SamplesPerPixel, g.samplesPerPixel);
    if (cond.good())
        cond = item->findAndGetUint16(DCM_Rows, g.rows);
    if (cond.good())
        cond = item->findAndGetUint16(DCM_Columns, g.columns);
    if (cond.good())
        cond = item->findAndGetUint16(DCM_BitsAllocated, g.bitsAllocated);
    if (cond.bad())
        return cond;
    // Checked while still signed: a count of -1 cast to Uint32 would be 4294967295 frames. A
    // missing, zero or negative count means a single frame.
    Sint32 frames = 1;
    if (item->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    g.frames = static_cast<Uint32>(frames);
    if (item->findAndGetUint16(DCM_PlanarConfiguration, g.planarConfiguration).bad())
        g.planarConfiguration = 0;
    // Samples of 9 to 16 bits take two bytes, hence two segments each. Three such samples need 6
    // segments, while eight would need 16, one more than the segment table can name.
    g.bytesPerSample = g.bitsAllocated > 8 ? 2 : 1;
    g.pixelsPerFrame = static_cast<size_t>(g.rows) * g.columns;
    g.frameSize = g.pixelsPerFrame * g.samplesPerPixel * g.bytesPerSample;

    // Sizes come from outside data: refuse what cannot be decoded before allocating.
    if (g.frameSize == 0 || g.bitsAllocated > 16
        || g.samplesPerPixel * g.bytesPerSample > CPackBitsDecoder::kMaxSegments)
        return EC_InvalidValue;
    if (static_cast<uint64_t>(g.frameSize) * g.frames > CRleDecoder::kMaxDecodedBytes)
        return EC_InvalidValue;
    return EC_Normal;
}

// Item 0 of the sequence is the offset table, so callers pass the frame number plus one. An empty
// fragment is no error here: it comes back as null with length 0, and DecodeFrame then refuses it
// as too short. The bytes still belong to the item and are not freed by the caller.
OFCondition GetFragment(
    DcmPixelSequence* pixSeq, Uint32 index, const uint8_t*& data, size_t& length)
{
    DcmPixelItem* item = nullptr;
    OFCondition cond = pixSeq->getItem(item, index);
    if (cond.bad())
        return cond;
    if (!item)
        return EC_ItemNotFound;
    Uint8* bytes = nullptr;
    length = item->getLength();
    if (length > 0) {
        cond = item->getUint8Array(bytes);
        if (cond.bad())
            return cond;
    }
    data = bytes;
    if (!data)
        length = 0;
    return EC_Normal;
}

// Copies a frame's decoded data into a buffer of host-order 16-bit words or bytes.
void StoreFrame(const uint8_t* frame, size_t frameSize, uint16_t bytesPerSample, void* target)
{
    // Only 16-bit samples on a big-endian machine need converting: the bytes 34 12 become the word
    // 0x1234. In the other cases the bytes already lie as the target wants them.
    if (bytesPerSample == 2 && std::endian::native != std::endian::little) {
        auto* words = static_cast<Uint16*>(target);
        for (size_t i = 0; i + 1 < frameSize; i += 2)
            words[i / 2] = static_cast<Uint16>(frame[i] | frame[i + 1] << 8);
        return;
    }
    std::memcpy(target, frame, frameSize);
}

// The byte planes of a frame being decoded: the thread's kept buffer, or a buffer of its own
// for frames too large to keep around.
class ScratchPlanes
{
public:
    static constexpr size_t kKeptBytes = size_t(16) << 20;

    // Kept memory is neither cleared nor shrunk, so it may hold bytes of an earlier frame;
    // DecodeFrame either fills every plane completely or fails. Two of these objects alive on one
    // thread would share the kept buffer, so use one at a time.
    explicit ScratchPlanes(size_t size)
    {
        if (size > kKeptBytes) {
            m_own.reset(new uint8_t[size]);
            m_planes = m_own.get();
            return;
        }
        thread_local std::vector<uint8_t> kept;
        if (kept.size() < size)
            kept.resize(size);
        m_planes = kept.data();
    }
    uint8_t* Get() const { return m_planes; }

private:
    std::unique_ptr<uint8_t[]> m_own;
    uint8_t* m_planes = nullptr;
};

} // namespace

// The fragment is not copied and must outlive the decoder. A null fragment gets length 0, which
// makes DecodeFrame stop before it reads the table.
CPackBitsDecoder::CPackBitsDecoder(const uint8_t* fragment, size_t fragmentLength)
    : m_fragment(fragment)
    , m_fragmentLength(fragment ? fragmentLength : 0)
{
}

namespace
{

// A fault of a fragment's segment table, named for the message the user sees.
OFCondition SegmentTableFault(const std::string& text)
{
    return makeOFCondition(OFM_dcmdata, 0x4010, OF_error, ("RLE segment table: " + text).c_str());
}

} // namespace

// Works in two passes: the whole segment table is checked before a byte of output is written, then
// each segment is decoded into its own plane. The table is one count word followed by 15 offsets,
// 64 bytes in all.
OFCondition CPackBitsDecoder::DecodeFrame(uint8_t* output, size_t outputLength, int planes)
{
    if (m_fragmentLength < kHeaderSize)
        return SegmentTableFault("the fragment of " + std::to_string(m_fragmentLength)
            + " bytes is shorter than the table's 64");
    m_start = output;
    m_outputLength = outputLength;
    m_position = output;
    m_end = output + outputLength;

    // The segment count in the header is not trusted: the non-zero offsets are the segments.
    size_t offsets[kMaxSegments];
    int count = 0;
    for (int i = 0; i < kMaxSegments; ++i) {
        uint32_t offset = ReadLittle32(m_fragment + 4 + 4 * i);
        if (offset == 0)
            continue;
        // An offset equal to the fragment's length passes here and makes an empty segment, which
        // the length check after decoding then catches.
        if (offset < kHeaderSize || offset > m_fragmentLength)
            return SegmentTableFault("segment " + std::to_string(i + 1) + " starts at byte "
                + std::to_string(offset) + ", outside the fragment of "
                + std::to_string(m_fragmentLength) + " bytes");
        // Offsets must rise, because a segment's end is taken from the start of the next one;
        // otherwise end - begin would wrap round to a huge length.
        if (count > 0 && offset <= offsets[count - 1])
            return SegmentTableFault("segment " + std::to_string(i + 1) + " starts at byte "
                + std::to_string(offset) + ", not after the segment before it");
        offsets[count++] = offset;
    }
    if (count == 0)
        return SegmentTableFault("no segment offset is given");
    // The test for planes below 1 comes first, as it keeps the modulo from dividing by zero. Two
    // planes in 524288 bytes of output give 262144 bytes each.
    if (planes < 1 || count != planes || outputLength % size_t(planes) != 0)
        return SegmentTableFault(std::to_string(count) + " segments are given for "
            + std::to_string(planes) + " byte planes");
    const size_t plane = outputLength / size_t(planes);
    for (int n = 0; n < count; ++n) {
        size_t begin = offsets[n];
        // The table holds no lengths: a segment reaches to the next one, and the last to the end
        // of the fragment, a padding byte included.
        size_t end = n + 1 < count ? offsets[n + 1] : m_fragmentLength;
        // The limit moves on plane by plane, so a segment with too much data fails in Decode
        // instead of running into the next plane.
        m_end = output + plane * size_t(n + 1);
        OFCondition cond = Decode(m_fragment + begin, end - begin);
        if (cond.bad())
            return cond;
        // A segment that ends early (a frame cut short) would leave part of the picture blank,
        // or shift the planes after it.
        const size_t decoded = static_cast<size_t>(m_position - output) - plane * size_t(n);
        if (decoded != plane)
            return makeOFCondition(OFM_dcmdata, 0x4011, OF_error,
                ("RLE segment " + std::to_string(n + 1) + " decodes to " + std::to_string(decoded)
                    + " of its " + std::to_string(plane) + " bytes")
                    .c_str());
    }
    return EC_Normal;
}

// Relies on the write position and limit that DecodeFrame sets; before that both are null and
// there is no room for a run. The position carries on from call to call, which is how consecutive
// segments fill consecutive planes.
OFCondition CPackBitsDecoder::Decode(const uint8_t* segment, size_t segmentLength)
{
    size_t i = 0;
    while (i < segmentLength) {
        const uint8_t header = segment[i++];
        if (header < 128) {
            // A literal run; one cut short by the end of the segment gives what is there.
            const size_t run = std::min<size_t>(size_t(header) + 1, segmentLength - i);
            // The room is checked before each copy. A single zero padding byte after the last run
            // reads as a literal header with nothing behind it, so its run is 0 and it passes even
            // when the plane is full.
            if (run > static_cast<size_t>(m_end - m_position))
                return EC_CannotChangeRepresentation;
            std::memcpy(m_position, segment + i, run);
            m_position += run;
            i += run;
        } else if (header > 128) {
            // A repeat header as the very last byte has no value to repeat, so it is dropped.
            if (i >= segmentLength)
                break;
            // Header 254 repeats the next byte 3 times, 255 twice and 129 the longest run, 128
            // times.
            const size_t run = 257 - size_t(header);
            if (run > static_cast<size_t>(m_end - m_position))
                return EC_CannotChangeRepresentation;
            std::memset(m_position, segment[i++], run);
            m_position += run;
        }
        // 128 is no operation.
    }
    return EC_Normal;
}

// The output must have room for pixelsPerFrame * samplesPerPixel * bytesPerSample bytes; this is
// not checked here, so callers size it from ReadGeometry.
OFCondition CRleDecoder::DecodeFragment(const uint8_t* fragment, size_t fragmentLength,
    uint16_t samplesPerPixel, uint16_t bytesPerSample, uint16_t planarConfiguration,
    size_t pixelsPerFrame, uint8_t* output)
{
    const size_t frameSize = pixelsPerFrame * samplesPerPixel * bytesPerSample;
    const int planeCount = int(samplesPerPixel) * int(bytesPerSample);
    // One 8-bit sample per pixel needs no rearranging, so the only segment is decoded straight
    // into the output without scratch memory.
    if (planeCount == 1) {
        CPackBitsDecoder decoder(fragment, fragmentLength);
        return decoder.DecodeFrame(output, frameSize, 1);
    }

    // Segments hold byte planes: per sample, most significant byte first. The planes' memory
    // is kept by the thread from frame to frame (a fresh buffer faults in every page).
    ScratchPlanes scratch(frameSize);
    uint8_t* planes = scratch.Get();
    CPackBitsDecoder decoder(fragment, fragmentLength);
    OFCondition cond = decoder.DecodeFrame(planes, frameSize, planeCount);
    if (cond.bad())
        return cond;

    // The common greyscale case in a simple loop. A pixel of 0x1234 has 12 in the first plane and
    // 34 in the second, and is written as 34 12.
    if (samplesPerPixel == 1 && bytesPerSample == 2) {
        const uint8_t* high = planes;
        const uint8_t* low = planes + pixelsPerFrame;
        for (size_t p = 0; p < pixelsPerFrame; ++p) {
            output[2 * p] = low[p];
            output[2 * p + 1] = high[p];
        }
        return EC_Normal;
    }
    const bool interleave = samplesPerPixel > 1 && planarConfiguration != 1;
    for (size_t s = 0; s < samplesPerPixel; ++s) {
        for (size_t b = 0; b < bytesPerSample; ++b) {
            // Plane of byte b (0 = least significant) of sample s.
            const uint8_t* plane
                = planes + (s * bytesPerSample + (bytesPerSample - 1 - b)) * pixelsPerFrame;
            for (size_t p = 0; p < pixelsPerFrame; ++p) {
                // For the second of three 8-bit samples (s = 1) of pixel 2, interleaved output
                // uses index 2 * 3 + 1 = 7; by plane it is pixelsPerFrame + 2.
                size_t sampleIndex = interleave ? p * samplesPerPixel + s : s * pixelsPerFrame + p;
                output[sampleIndex * bytesPerSample + b] = plane[p];
            }
        }
    }
    return EC_Normal;
}

OFCondition CRleDecoder::decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
    DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter*, const DcmStack& objStack,
    OFBool&) const
{
    // The toolkit pushes the pixel data element above the dataset or item that holds it.
    DcmObject* top = objStack.top();
    // When the pixel data element is on top, its holder is the next entry down. The type check
    // that follows is what makes the cast to DcmItem valid.
    if (top && top->ident() == EVR_PixelData && objStack.card() > 1)
        top = objStack.elem(1);
    if (!top || (top->ident() != EVR_dataset && top->ident() != EVR_item))
        return EC_InvalidTag;
    if (!pixSeq)
        return EC_IllegalCall;
    auto* item = static_cast<DcmItem*>(top);

    RleGeometry g;
    OFCondition cond = ReadGeometry(item, g);
    if (cond.bad())
        return cond;
    // Each frame is one fragment after the offset table; a claim of more frames than there
    // are fragments is refused before the output is allocated.
    if (pixSeq->card() < static_cast<unsigned long>(g.frames) + 1)
        return EC_ItemNotFound;
    // A PackBits run of two bytes gives at most 128: more than that cannot be in the data.
    uint64_t compressed = 0;
    // Starts at 1 to leave out the offset table. A fragment that cannot be fetched adds nothing to
    // the sum.
    for (Uint32 k = 1; k <= g.frames; ++k) {
        DcmPixelItem* fragment = nullptr;
        if (pixSeq->getItem(fragment, k).good() && fragment)
            compressed += fragment->getLength();
    }
    // A 512 x 512 frame of 16 bits, 524288 bytes, needs at least 4096 compressed bytes: 4095 * 128
    // + 64 is only 524224.
    if (uint64_t(g.frameSize) * g.frames
        > compressed * kMaxExpansion + CPackBitsDecoder::kHeaderSize)
        return EC_CorruptedData;

    // The element is made with an even length: a single 3 x 3 frame of 8 bits has 9 bytes and gets
    // 10. The frames themselves stay packed without padding between them.
    size_t total = g.frameSize * g.frames;
    total += total & 1;
    // Words are kept in this machine's order: on a little-endian machine the decoded
    // little-endian bytes go straight into them.
    constexpr bool kLittleEndian = std::endian::native == std::endian::little;
    std::vector<uint8_t> frame;
    if (g.bytesPerSample == 2 && !kLittleEndian)
        frame.resize(g.frameSize);

    Uint8* bytes = nullptr;
    Uint16* words = nullptr;
    // The element's type follows the sample size, and the array of words is counted in words,
    // hence total / 2.
    if (g.bytesPerSample == 2)
        cond = uncompressedPixelData.createUint16Array(static_cast<Uint32>(total / 2), words);
    else
        cond = uncompressedPixelData.createUint8Array(static_cast<Uint32>(total), bytes);
    if (cond.bad())
        return cond;

    for (Uint32 k = 0; k < g.frames; ++k) {
        const uint8_t* fragment = nullptr;
        size_t length = 0;
        cond = GetFragment(pixSeq, k + 1, fragment, length);
        if (cond.bad())
            return cond;
        if (g.bytesPerSample == 2 && kLittleEndian) {
            cond = DecodeFragment(fragment, length, g.samplesPerPixel, 2, g.planarConfiguration,
                g.pixelsPerFrame, reinterpret_cast<uint8_t*>(words) + k * g.frameSize);
        } else if (g.bytesPerSample == 2) {
            cond = DecodeFragment(fragment, length, g.samplesPerPixel, 2, g.planarConfiguration,
                g.pixelsPerFrame, frame.data());
            if (cond.good())
                StoreFrame(frame.data(), g.frameSize, 2,
                    reinterpret_cast<uint8_t*>(words) + k * g.frameSize);
        } else {
            cond = DecodeFragment(fragment, length, g.samplesPerPixel, 1, g.planarConfiguration,
                g.pixelsPerFrame, bytes + k * g.frameSize);
        }
        if (cond.bad())
            return cond;
    }
    return EC_Normal;
}

// Frames count from 0 here. The output parameters startFragment and decompressedColorModel are
// touched only once the frame has been decoded.
OFCondition CRleDecoder::decodeFrame(const DcmRepresentationParameter*,
    DcmPixelSequence* fromPixSeq, const DcmCodecParameter*, DcmItem* dataset, Uint32 frameNo,
    Uint32& startFragment, void* buffer, Uint32 bufSize, OFString& decompressedColorModel) const
{
    if (!fromPixSeq || !dataset || !buffer)
        return EC_IllegalCall;
    RleGeometry g;
    OFCondition cond = ReadGeometry(dataset, g);
    if (cond.bad())
        return cond;
    if (frameNo >= g.frames || bufSize < g.frameSize)
        return EC_IllegalCall;

    const uint8_t* fragment = nullptr;
    size_t length = 0;
    cond = GetFragment(fromPixSeq, frameNo + 1, fragment, length);
    if (cond.bad())
        return cond;
    if (g.bytesPerSample == 1 || std::endian::native == std::endian::little) {
        cond = DecodeFragment(fragment, length, g.samplesPerPixel, g.bytesPerSample,
            g.planarConfiguration, g.pixelsPerFrame, static_cast<uint8_t*>(buffer));
    } else {
        std::vector<uint8_t> frame(g.frameSize);
        cond = DecodeFragment(fragment, length, g.samplesPerPixel, g.bytesPerSample,
            g.planarConfiguration, g.pixelsPerFrame, frame.data());
        if (cond.good())
            StoreFrame(frame.data(), g.frameSize, g.bytesPerSample, buffer);
    }
    if (cond.bad())
        return cond;
    // Frame 0 lies in fragment 1, so the next frame's fragment is 2.
    startFragment = frameNo + 2;
    return dataset->findAndGetOFString(DCM_PhotometricInterpretation, decompressedColorModel);
}

// Both encode overloads refuse, as there is no compressor here.
OFCondition CRleDecoder::encode(const Uint16*, const Uint32, const DcmRepresentationParameter*,
    DcmPixelSequence*&, const DcmCodecParameter*, DcmStack&, OFBool&) const
{
    return EC_IllegalCall;
}

OFCondition CRleDecoder::encode(const E_TransferSyntax, const DcmRepresentationParameter*,
    DcmPixelSequence*, const DcmRepresentationParameter*, DcmPixelSequence*&,
    const DcmCodecParameter*, DcmStack&, OFBool&) const
{
    return EC_IllegalCall;
}

// Accepts only the way from RLE Lossless to a syntax that is not encapsulated; going from RLE to
// another compressed syntax is declined.
OFBool CRleDecoder::canChangeCoding(
    const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const
{
    return oldRepType == EXS_RLELossless && !DcmXfer(newRepType).isEncapsulated();
}

// Decoding moves bytes but converts no colours, so the dataset's own photometric interpretation
// still holds afterwards.
OFCondition CRleDecoder::determineDecompressedColorModel(const DcmRepresentationParameter*,
    DcmPixelSequence*, const DcmCodecParameter*, DcmItem* dataset,
    OFString& decompressedColorModel) const
{
    if (!dataset)
        return EC_IllegalCall;
    return dataset->findAndGetOFString(DCM_PhotometricInterpretation, decompressedColorModel);
}
