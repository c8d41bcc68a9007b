// The loader's pixel data: read from the element or fed as it arrives, unpacked, and pushed to the
// load task frame by frame.
#include "data/DicomImageLoader.h"

#include "data/DicomFile.h"
#include "data/DicomImageLoaderShared.h"
#include "data/ImageLoadTask.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace dicom_loader_shared;

namespace
{

// The eight samples of a byte of 1-bit data, the lowest bit first.
struct COneBitSamples {
    BYTE samples[256][8];
    COneBitSamples()
    {
        for (unsigned byte = 0; byte < 256; ++byte)
            for (unsigned k = 0; k < 8; ++k)
                samples[byte][k] = BYTE((byte >> k) & 1);
    }
};

} // namespace

void CDicomImageLoader::ReadPixelData(DcmElement* element)
{
    const CImageRecord& r = m_record;
    m_samplesPerFrame = size_t(r.samplesPerPixel) * r.columns * r.rows;
    m_accumulator = 0;
    m_accumulatorBits = 0;
    m_framesBegun = 0;
    if (m_samplesPerFrame == 0 || r.bitsAllocated == 0 || r.bitsAllocated > 16)
        return;
    if (element == m_decodedElement) {
        if (m_decodedWords)
            FeedWordPixelData(m_decodedWords.get(), m_decodedCount);
        else if (m_decodedBytes)
            FeedPixelData(m_decodedBytes.get(), m_decodedCount);
        m_decodedElement = nullptr;
        m_decodedWords.reset();
        m_decodedBytes.reset();
        return;
    }
    const size_t length = element->getLength();
    if (length == 0)
        return;
    const DcmEVR vr = element->getVR();
    if ((vr == EVR_OB || vr == EVR_OW) && !element->valueLoaded()
        && FeedFramesFromBuffer(element, length))
        return;
    // The whole value is read at once: all of the data must be there.
    if (m_task && !element->valueLoaded() && !m_task->WaitForData(m_bufferSize)) {
        m_dataMissing = true;
        return;
    }
    if (vr == EVR_OB) {
        Uint8* bytes = nullptr;
        if (element->getUint8Array(bytes).good() && bytes)
            FeedPixelData(bytes, length);
    } else if (element->getVR() == EVR_OW) {
        Uint16* words = nullptr;
        if (element->getUint16Array(words).good() && words)
            FeedWordPixelData(words, length / 2);
    }
}

bool CDicomImageLoader::FeedFramesFromBuffer(DcmElement* element, size_t length)
{
    const size_t frameBits = m_samplesPerFrame * m_record.bitsAllocated;
    if (frameBits % 16 != 0 || frameBits / 8 > 0xFFFFFFFFu)
        return false;
    const size_t frameBytes = frameBits / 8;
    const bool words = element->getVR() == EVR_OW;
    // Where the value begins in the buffer, so that what was read of it can be given up as
    // the frames go: a long object is then never held twice, as data and as frames.
    size_t valueAt = 0;
    bool placed = false;
    if (m_valuesInBuffer && m_buffer && element->getInputStream()) {
        std::unique_ptr<DcmInputStream> stream(element->getInputStream()->create());
        if (stream && stream->good() && stream->tell() >= 0
            && size_t(stream->tell()) + length <= m_bufferSize) {
            valueAt = size_t(stream->tell());
            placed = true;
        }
    }
    // Bytes, and words stored in this machine's order, are fed where they lie in the buffer:
    // no copy of each frame, and no frame-sized room that the thread's heap would keep.
    bool inPlace = placed;
    if (inPlace && words) {
        const DcmDataset* dataset = m_file->GetFileFormat()->getDataset();
        inPlace = DcmXfer(dataset->getOriginalXfer()).getByteOrder() == EBO_LittleEndian
            && reinterpret_cast<std::uintptr_t>(m_buffer + valueAt) % alignof(WORD) == 0;
    }
    const bool release = placed && m_task;
    // Words to be swapped are read into a room each loader thread keeps for its frames.
    thread_local std::vector<WORD> frameRoom;
    if (!inPlace && frameRoom.size() < frameBytes / 2)
        frameRoom.resize(frameBytes / 2);
    // Given up a few megabytes at a time: whole large pages, and few calls.
    constexpr size_t kReleaseStep = size_t(2) << 20;
    size_t released = 0;
    // Keeps the one stream over the value from frame to frame.
    DcmFileCache cache;
    for (size_t at = 0; at < length && FrameAllowed(); at += frameBytes) {
        // A last piece shorter than a frame is fed as the whole value's end would be.
        const size_t piece = std::min(frameBytes, length - at);
        // An object read while it arrives: the frame's bytes are waited for (all of the data
        // when the value's place is not known).
        if (m_task && !m_task->WaitForData(placed ? valueAt + at + piece : m_bufferSize)) {
            m_dataMissing = true;
            break;
        }
        const BYTE* bytes = inPlace ? m_buffer + valueAt + at : nullptr;
        if (!inPlace) {
            if (element->getPartialValue(frameRoom.data(), Uint32(at), Uint32(piece), &cache).bad())
                break;
            bytes = reinterpret_cast<const BYTE*>(frameRoom.data());
        }
        if (words)
            FeedWordPixelData(reinterpret_cast<const WORD*>(bytes), piece / 2);
        else
            FeedPixelData(bytes, piece);
        const size_t read = at + piece;
        if (release && (read - released >= kReleaseStep || read >= length)) {
            m_task->ReleaseReadData(valueAt + released, valueAt + read);
            released = read;
        }
    }
    return true;
}

void CDicomImageLoader::TakeValuesIntoFile()
{
    if (!m_valuesInBuffer || !m_file || !m_file->GetFileFormat())
        return;
    m_valuesInBuffer = false;
    // Pixel data the walk did not take (a load that stopped early) would be copied only to
    // be thrown away.
    if (DcmDataset* dataset = m_file->GetFileFormat()->getDataset()) {
        DcmElement* pixels = nullptr;
        if (dataset->findAndGetElement(DCM_PixelData, pixels).good() && pixels
            && !pixels->valueLoaded())
            delete dataset->remove(pixels);
    }
    m_file->LoadLargeValues();
}

// Bytes in file order (the values are held in this machine's order, which is little endian).
void CDicomImageLoader::FeedPixelData(const BYTE* data, size_t length)
{
    const CImageRecord& r = m_record;
    const bool palette = r.colourKind == kColourPalette;
    if (r.highBit <= 7 && !palette) {
        if (r.bitsAllocated == 8) {
            for (size_t at = 0; at + m_samplesPerFrame <= length && FrameAllowed();
                 at += m_samplesPerFrame) {
                BeginFrame();
                PushBytes(data + at, m_samplesPerFrame);
                EndFrame();
            }
        } else {
            UnpackBits(data, length, false);
        }
    } else if (r.bitsAllocated == 16) {
        // Whole frames of little-endian words.
        const size_t words = length / 2;
        m_scratch16.resize(m_samplesPerFrame);
        for (size_t at = 0; at + m_samplesPerFrame <= words && FrameAllowed();
             at += m_samplesPerFrame) {
            const BYTE* p = data + at * 2;
            for (size_t i = 0; i < m_samplesPerFrame; ++i)
                m_scratch16[i] = WORD(p[2 * i] | p[2 * i + 1] << 8);
            BeginFrame();
            PushWords(m_scratch16.data(), m_samplesPerFrame);
            EndFrame();
        }
    } else {
        UnpackBits(data, length, true);
    }
}

void CDicomImageLoader::FeedWordPixelData(const WORD* data, size_t count)
{
    const CImageRecord& r = m_record;
    const bool palette = r.colourKind == kColourPalette;
    if ((r.highBit <= 7 && !palette) || r.bitsAllocated != 16) {
        static_assert(std::endian::native == std::endian::little,
            "pixel words are read as bytes in file order");
        FeedPixelData(reinterpret_cast<const BYTE*>(data), count * 2);
        return;
    }
    const bool modifies = r.colourKind == kColourRgb || r.colourKind == kColourYbrFull;
    for (size_t at = 0; at + m_samplesPerFrame <= count && FrameAllowed();
         at += m_samplesPerFrame) {
        BeginFrame();
        if (modifies) {
            m_scratch16.assign(data + at, data + at + m_samplesPerFrame);
            PushWords(m_scratch16.data(), m_samplesPerFrame);
        } else {
            PushWords(const_cast<WORD*>(data + at), m_samplesPerFrame);
        }
        EndFrame();
    }
}

void CDicomImageLoader::UnpackBits(const BYTE* data, size_t length, bool toWords)
{
    static const COneBitSamples oneBit;
    const unsigned bits = m_record.bitsAllocated; // 1 to 16
    const uint32_t mask = (1u << bits) - 1;
    const size_t frameSamples = m_samplesPerFrame;
    // Room for a frame's samples, or for as many as the data holds when that is fewer.
    const size_t room
        = std::min(frameSamples, (length * 8 + size_t(m_accumulatorBits)) / bits + 1);
    if (toWords)
        m_scratch16.resize(room);
    else
        m_scratch8.resize(room);
    BYTE* out8 = m_scratch8.data();
    WORD* out16 = m_scratch16.data();
    size_t gathered = 0;
    bool inFrame = false;
    auto endFrame = [&] {
        if (toWords)
            PushWords(out16, gathered);
        else
            PushBytes(out8, gathered);
        EndFrame();
        gathered = 0;
        inFrame = false;
    };
    // Samples that share bytes evenly are taken a byte at a time once a frame has begun.
    const size_t perByte = !toWords && 8 % bits == 0 ? 8 / bits : 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned byte = data[i];
        if (perByte != 0 && m_accumulatorBits == 0 && inFrame
            && frameSamples - gathered >= perByte) {
            if (bits == 1) {
                std::memcpy(out8 + gathered, oneBit.samples[byte], 8);
            } else {
                for (size_t k = 0; k < perByte; ++k)
                    out8[gathered + k] = BYTE((byte >> (k * bits)) & mask);
            }
            gathered += perByte;
            if (gathered == frameSamples)
                endFrame();
            continue;
        }
        m_accumulator |= uint32_t(byte) << m_accumulatorBits;
        m_accumulatorBits += 8;
        while (m_accumulatorBits >= int(bits)) {
            const uint32_t sample = m_accumulator & mask;
            m_accumulator >>= bits;
            m_accumulatorBits -= int(bits);
            if (!inFrame) {
                if (!FrameAllowed())
                    return;
                BeginFrame();
                inFrame = true;
            }
            if (toWords)
                out16[gathered++] = WORD(sample);
            else
                out8[gathered++] = BYTE(sample);
            if (gathered == frameSamples)
                endFrame();
        }
    }
    if (gathered > 0)
        endFrame();
}

void CDicomImageLoader::BeginFrame()
{
    CImageRecord& r = m_record;
    if (r.largestImagePixelValue > 0) {
        // The largest value (16 bits) needs no High Bit above 15, whatever a damaged file says.
        r.highBit = std::min<uint16_t>(r.highBit, 15);
        while (r.highBit > 0 && (1u << r.highBit) > r.largestImagePixelValue)
            --r.highBit;
    }
    if (m_framesBegun < r.sliceVector.size())
        r.instanceNumber = r.sliceVector[m_framesBegun];
    if (r.colourKind == kColourMonochrome)
        r.formatCode = r.highBit < 8 ? kFormatGrey8
            : r.highBit < 12         ? kFormatGrey12
                                     : kFormatGrey16;
    else
        r.formatCode = r.planarConfiguration == 0 ? kFormatColourInterleaved : kFormatColourPlanar;
    ++m_framesBegun;
    if (m_task)
        m_task->CreatePixelObjects(&r);
    ++r.instanceNumber;
    if (m_file && m_file->FindElement(kTagPixeldataReference)) {
        CountPixelDataReferences();
        if (!IsBackground())
            RegisterTag(kPrivateGroup, 0xBABA);
    }
}

void CDicomImageLoader::EndFrame()
{
    if (m_task)
        m_task->ReleaseResources();
}

void CDicomImageLoader::PushBytes(const BYTE* bytes, size_t count)
{
    if (!m_task || count == 0)
        return;
    const CImageRecord& r = m_record;
    if (r.highBit == 7 && r.bitsStored == 8) {
        m_task->PutPixelBytes(bytes, DWORD(count));
        return;
    }
    if (r.colourKind == kColourMonochrome) {
        // Grey samples keep their stored values (a 1-bit image's are 0 and 1): they are read,
        // measured and written back as such, and the window tables index them directly.
        const unsigned top = unsigned(r.highBit) + 1;
        const unsigned bits = r.bitsStored == 0 ? top : std::min<unsigned>(r.bitsStored, top);
        const unsigned low = top - bits;
        if (low == 0 && r.bitsAllocated <= bits) {
            // Unpacked samples are no wider than the stored bits already.
            m_task->PutPixelBytes(bytes, DWORD(count));
            return;
        }
        const BYTE mask = BYTE((1u << bits) - 1);
        m_normalised.resize(count);
        for (size_t i = 0; i < count; ++i)
            m_normalised[i] = BYTE((unsigned(bytes[i]) >> low) & mask);
        m_task->PutPixelBytes(m_normalised.data(), DWORD(count));
        return;
    }
    // Colour samples are shown as they lie: narrower ones are widened to 8 bits.
    const int shift = r.highBit < 7 ? 7 - r.highBit : 0;
    const BYTE mask = r.bitsStored <= 7 ? BYTE(255u << (8 - r.bitsStored)) : BYTE(0xFF);
    m_normalised.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_normalised[i] = BYTE((unsigned(bytes[i]) << shift) & mask);
    m_task->PutPixelBytes(m_normalised.data(), DWORD(count));
}

void CDicomImageLoader::PushWords(WORD* words, size_t count)
{
    if (!m_task || count == 0)
        return;
    const CImageRecord& r = m_record;
    if (r.colourKind == kColourPalette) {
        for (size_t i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) {
                const std::vector<uint16_t>& table = m_palette[c];
                BYTE value = 0;
                if (!table.empty()) {
                    // Values before the first mapped one take the first entry, values past
                    // the table its last.
                    long index = long(words[i]) - long(m_paletteFirst[c]);
                    index = std::clamp<long>(index, 0, long(table.size()) - 1);
                    value = BYTE(table[size_t(index)] >> 8);
                }
                m_task->PutPixelByte(value);
            }
        }
        return;
    }
    if (r.colourKind == kColourRgb || r.colourKind == kColourYbrFull) {
        const BYTE mask = r.bitsStored < 8 ? BYTE(255u << (8 - r.bitsStored)) : BYTE(0xFF);
        // A High Bit past any 16-bit sample (damaged files state anything) shifts it all out.
        const int shift = int(r.highBit) - 7;
        for (size_t i = 0; i < count; ++i) {
            unsigned v = words[i];
            v = shift >= 16 ? 0 : shift > 0 ? v >> shift : v << -shift;
            words[i] = WORD(v & 0xFF & mask);
        }
    }
    m_task->PutPixelWords(words, DWORD(count));
}
