#include "data/DicomImageLoader.h"

#include "data/DicomFile.h"
#include "data/ImageLoadTask.h"
#include "data/LosslessJpegDecoder.h"
#include "data/StudyHost.h"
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
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace
{

// How much a compressed frame can grow when decoded: a two-byte PackBits run gives 128 bytes;
// lossless and DCT JPEG need at least a bit or so per block of samples.
constexpr uint64_t kMaxRleExpansion = 128;
constexpr uint64_t kMaxJpegExpansion = 1024;
constexpr uint64_t kExpansionAllowance = 1 << 16;

// Walks the marker segments from the start of image to the frame header: every marker is
// 0xFF and a code, every segment's length covers at least its own two bytes, and a frame
// header comes before any scan.
bool IsWellFormedJpegHeader(const Uint8* data, size_t length)
{
    if (!data || length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t pos = 2;
    while (pos + 1 < length) {
        if (data[pos] != 0xFF)
            return false;
        const Uint8 marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return false; // no frame header before the data or the end
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > length)
            return false;
        const size_t segment = size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (segment < 2)
            return false;
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4
            && marker != 0xC8 && marker != 0xCC;
        if (frameHeader)
            return pos + 2 + segment <= length && segment >= 8;
        pos += 2 + segment;
    }
    return false;
}

// The pixel shape the dataset claims (samples 1 when absent).
struct SPixelShape {
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0;
};

SPixelShape ReadPixelShape(DcmDataset* dataset)
{
    SPixelShape shape;
    dataset->findAndGetUint16(DCM_Rows, shape.rows);
    dataset->findAndGetUint16(DCM_Columns, shape.columns);
    if (dataset->findAndGetUint16(DCM_SamplesPerPixel, shape.samples).bad())
        shape.samples = 1;
    dataset->findAndGetUint16(DCM_BitsAllocated, shape.bitsAllocated);
    return shape;
}

// Why a file the reader refused cannot be read, where its start tells more than the reader's
// condition: a "DICM" mark away from byte 128, or a data set whose elements carry no VR under
// a transfer syntax that says they do.
std::string DescribeUnreadableFile(const BYTE* data, size_t size, const std::string& condition)
{
    constexpr size_t kMark = 128;
    if (!data || size < kMark + 4)
        return condition;
    if (std::memcmp(data + kMark, "DICM", 4) != 0) {
        const size_t limit = std::min<size_t>(size, 1024);
        for (size_t at = 0; at + 4 <= limit; ++at) {
            if (std::memcmp(data + at, "DICM", 4) != 0)
                continue;
            const size_t off = at > kMark ? at - kMark : kMark - at;
            return "the file starts " + std::to_string(off) + (off == 1 ? " byte " : " bytes ")
                + (at > kMark ? "late" : "early") + ": its \"DICM\" mark is at byte "
                + std::to_string(at) + ", not 128";
        }
        return condition;
    }
    // The meta group: explicit VR little endian, group 0002 first.
    size_t pos = kMark + 4;
    std::string syntax;
    while (pos + 8 <= size && data[pos] == 0x02 && data[pos + 1] == 0x00) {
        const uint16_t element = uint16_t(data[pos + 2] | (data[pos + 3] << 8));
        const std::string vr(reinterpret_cast<const char*>(data + pos + 4), 2);
        static const char* const kLongVrs[]
            = { "OB", "OW", "OF", "OD", "OL", "OV", "SQ", "UT", "UN", "UC", "UR", "SV", "UV" };
        const bool wide = std::any_of(
            std::begin(kLongVrs), std::end(kLongVrs), [&vr](const char* v) { return vr == v; });
        size_t header = 8;
        size_t length = size_t(data[pos + 6] | (data[pos + 7] << 8));
        if (wide) {
            if (pos + 12 > size)
                return condition;
            header = 12;
            length = size_t(data[pos + 8]) | size_t(data[pos + 9]) << 8
                | size_t(data[pos + 10]) << 16 | size_t(data[pos + 11]) << 24;
        }
        if (length > size - pos - header)
            return condition;
        if (element == 0x0010)
            syntax.assign(reinterpret_cast<const char*>(data + pos + header), length);
        pos += header + length;
    }
    while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' '))
        syntax.pop_back();
    const DcmXfer xfer(syntax.c_str());
    // A deflated data set's bytes say nothing of its encoding before they are inflated.
    if (syntax.empty() || xfer.getXfer() == EXS_Unknown || !xfer.isExplicitVR()
        || xfer.getXfer() == EXS_DeflatedLittleEndianExplicit || pos + 6 > size)
        return condition;
    const bool hasVr = std::isupper(data[pos + 4]) && std::isupper(data[pos + 5]);
    if (hasVr)
        return condition;
    return "the data set is encoded with implicit VR, but its transfer syntax " + syntax
        + " says explicit VR";
}

// Walks the elements of an object that is still arriving, up to its pixel data.
class CArrivingWalk
{
public:
    using Layout = CDicomImageLoader::EArrivingLayout;

    CArrivingWalk(const BYTE* data, size_t count, uint64_t total)
        : m_data(data)
        , m_count(count)
        , m_total(total)
    {
    }

    Layout Walk()
    {
        constexpr size_t kPreamble = 128;
        if (m_count < kPreamble + 4)
            return Need();
        if (std::memcmp(m_data + kPreamble, "DICM", 4) != 0)
            return Layout::kUnreadable;
        size_t pos = kPreamble + 4;
        // The meta group is always explicit little endian.
        std::string syntax;
        m_explicit = true;
        for (;;) {
            if (!Has(pos, 8))
                return Need();
            if (Word(pos) != 0x0002)
                break;
            size_t header = 0;
            uint32_t length = 0;
            if (!Header(pos, header, length))
                return Need();
            if (length == kUndefined)
                return Layout::kUnreadable;
            if (Word(pos + 2) == 0x0010) {
                if (!Has(pos + header, length))
                    return Need();
                syntax.assign(reinterpret_cast<const char*>(m_data + pos + header), length);
                while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' '))
                    syntax.pop_back();
            }
            pos += header + length;
        }
        // Native little endian only: the pixels are read where they lie.
        if (syntax == "1.2.840.10008.1.2")
            m_explicit = false;
        else if (syntax != "1.2.840.10008.1.2.1")
            return Layout::kUnreadable;
        for (;;) {
            if (!Has(pos, 8))
                return Need();
            const uint16_t group = Word(pos);
            const uint16_t element = Word(pos + 2);
            size_t header = 0;
            uint32_t length = 0;
            if (!Header(pos, header, length))
                return Need();
            pos += header;
            if (group == 0x7FE0 && element == 0x0010) {
                // The pixel data ends the object, and only it is read while it arrives.
                return length != kUndefined && pos + uint64_t(length) == m_total
                    ? Layout::kReadable
                    : Layout::kUnreadable;
            }
            const Layout value = SkipValue(pos, length, 0);
            if (value != Layout::kReadable)
                return value;
        }
    }

private:
    static constexpr uint32_t kUndefined = 0xFFFFFFFF;
    static constexpr int kDeepest = 64;

    Layout Need() const { return m_count >= m_total ? Layout::kUnreadable : Layout::kNeedMore; }
    bool Has(size_t pos, uint64_t bytes) const { return pos <= m_count && bytes <= m_count - pos; }
    uint16_t Word(size_t pos) const { return uint16_t(m_data[pos] | (m_data[pos + 1] << 8)); }
    uint32_t Long(size_t pos) const
    {
        return uint32_t(m_data[pos]) | (uint32_t(m_data[pos + 1]) << 8)
            | (uint32_t(m_data[pos + 2]) << 16) | (uint32_t(m_data[pos + 3]) << 24);
    }

    // An element's header at pos (8 bytes present): its size and the value's length.
    bool Header(size_t pos, size_t& header, uint32_t& length)
    {
        m_unknownVr = false;
        if (!m_explicit || Word(pos) == 0xFFFE) {
            header = 8;
            length = Long(pos + 4);
            return true;
        }
        const char a = char(m_data[pos + 4]);
        const char b = char(m_data[pos + 5]);
        static const char* const kLong[]
            = { "OB", "OW", "OF", "OD", "OL", "OV", "SQ", "UT", "UN", "UC", "UR", "SV", "UV" };
        for (const char* vr : kLong) {
            if (a == vr[0] && b == vr[1]) {
                if (!Has(pos, 12))
                    return false;
                header = 12;
                length = Long(pos + 8);
                m_unknownVr = a == 'U' && b == 'N';
                return true;
            }
        }
        header = 8;
        length = Word(pos + 6);
        return true;
    }

    // The items of an element of undefined length, up to its sequence delimiter.
    Layout SkipItems(size_t& pos, int depth)
    {
        if (depth > kDeepest)
            return Layout::kUnreadable;
        for (;;) {
            if (!Has(pos, 8))
                return Need();
            const uint16_t group = Word(pos);
            const uint16_t element = Word(pos + 2);
            const uint32_t length = Long(pos + 4);
            pos += 8;
            if (group != 0xFFFE)
                return Layout::kUnreadable;
            if (element == 0xE0DD)
                return Layout::kReadable;
            if (element != 0xE000)
                return Layout::kUnreadable;
            if (length != kUndefined) {
                pos += length;
                if (pos >= m_total)
                    return Layout::kUnreadable;
                continue;
            }
            const Layout item = SkipItemElements(pos, depth);
            if (item != Layout::kReadable)
                return item;
        }
    }

    // The elements of an item of undefined length, up to its item delimiter.
    Layout SkipItemElements(size_t& pos, int depth)
    {
        for (;;) {
            if (!Has(pos, 8))
                return Need();
            if (Word(pos) == 0xFFFE && Word(pos + 2) == 0xE00D) {
                pos += 8;
                return Layout::kReadable;
            }
            size_t header = 0;
            uint32_t length = 0;
            if (!Header(pos, header, length))
                return Need();
            pos += header;
            const Layout value = SkipValue(pos, length, depth);
            if (value != Layout::kReadable)
                return value;
        }
    }

    // The value of the element whose header ended at pos, at the given depth of items; the
    // object must go on after it.
    Layout SkipValue(size_t& pos, uint32_t length, int depth)
    {
        if (length == kUndefined)
            return m_unknownVr ? Layout::kUnreadable : SkipItems(pos, depth + 1);
        pos += length;
        return pos < m_total ? Layout::kReadable : Layout::kUnreadable;
    }

    const BYTE* m_data;
    size_t m_count;
    uint64_t m_total;
    bool m_explicit = true;
    bool m_unknownVr = false;
};

} // namespace

CDicomImageLoader::EArrivingLayout CDicomImageLoader::ArrivingLayout(
    const BYTE* data, size_t count, uint64_t total)
{
    if (!data || total == 0)
        return EArrivingLayout::kUnreadable;
    return CArrivingWalk(data, std::min<uint64_t>(count, total), total).Walk();
}

CDicomImageLoader::CDicomImageLoader(const BYTE* buffer, DWORD size, CImageLoadTask* task)
    : m_buffer(buffer)
    , m_bufferSize(size)
    , m_task(task)
{
    Reset();
}

CDicomImageLoader::CDicomImageLoader(CDicomFile* file, CImageLoadTask* task)
    : m_task(task)
    , m_file(file)
{
    Reset();
}

CDicomImageLoader::~CDicomImageLoader()
{
    if (m_ownsFile)
        delete m_file;
}

void CDicomImageLoader::Reset()
{
    m_ownsFile = true;
    m_record = CImageRecord();
    m_record.ultrasoundRegions.push_back(CUltrasoundRegion());
    m_bestWindowLength = 0;
    m_bestLevelLength = 0;
}

// Data past the frames the object declares is not turned into frames.
bool CDicomImageLoader::FrameAllowed() const
{
    return m_framesBegun < m_framesAllowed;
}

bool CDicomImageLoader::IsBackground() const
{
    return m_task && m_task->IsBackground();
}

void CDicomImageLoader::RegisterTag(uint16_t group, uint16_t element) const
{
    StudyHost().RegisterAttributeTag(group, element);
}

int CDicomImageLoader::Load()
{
    m_failure.clear();
    m_dataMissing = false;
    if (!m_file) {
        if (!m_buffer) {
            m_failure = "no data";
            return kNoFile;
        }
        m_file = new CDicomFile(m_buffer, m_bufferSize);
        m_ownsFile = true;
        if (m_file->GetCondition().bad()) {
            m_failure = m_file->GetCondition().text();
            return kNoFile;
        }
        // Long values (the pixels above all) stay in the buffer until the walk has read them.
        m_file->Read(true);
        m_valuesInBuffer = true;
        // What the checks and the toolkit's read touched can go: the values come back from
        // the cache file as they are read.
        if (m_task)
            m_task->ReleaseReadData(0, m_bufferSize);
    }
    // Whatever way the load ends, the file keeps no value in the buffer: it outlives it.
    struct CValuesInFile {
        CDicomImageLoader* loader;
        ~CValuesInFile() { loader->TakeValuesIntoFile(); }
    } valuesInFile { this };
    if (m_file->GetCondition().bad() || !m_file->GetFileFormat()) {
        std::string condition = m_file->GetCondition().text();
        if (!m_file->GetRefusal().empty())
            condition += ": " + m_file->GetRefusal();
        m_failure = DescribeUnreadableFile(m_buffer, m_bufferSize, condition);
        return kReadFailed;
    }
    DcmFileFormat* format = m_file->GetFileFormat();
    OFCondition cond = EC_Normal;
    if (!m_valuesInBuffer) {
        cond = format->loadAllDataIntoMemory();
        if (cond.bad()) {
            m_failure = cond.text();
            return kLoadValuesFailed;
        }
    }
    ParseDataset(format->getMetaInfo(), true);

    DcmDataset* dataset = format->getDataset();
    if (!dataset) {
        m_failure = "no dataset";
        return kReadFailed;
    }
    if (!CheckPixelGeometry(dataset))
        return kRefusedData;

    const EOwnDecode own = DecodeLosslessJpegFrames(dataset);
    if (own == EOwnDecode::kRefused)
        return kConvertFailed;
    if (own == EOwnDecode::kLeftToToolkit) {
        cond = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        if (cond.bad()) {
            m_failure = cond.text();
            return kConvertFailed;
        }
    }
    if (m_task && m_task->GetCompanionFile() && m_task->GetCompanionFile()->GetFileFormat()) {
        DcmDataset* companion = m_task->GetCompanionFile()->GetFileFormat()->getDataset();
        if (companion) {
            cond = MergeCompanionAttributes(dataset, companion);
            if (cond.bad()) {
                m_failure = cond.text();
                return kMergeFailed;
            }
        }
    }
    ParseDataset(dataset);
    TakeValuesIntoFile();
    if (m_task) {
        // The frames read whole before the data stopped coming are finished all the same.
        m_task->FinishPixels();
        if (m_record.formatCode == kFormatReferenced && !m_dataMissing)
            m_task->ProcessData(&m_record);
    }
    if (m_dataMissing) {
        m_failure = "the data ended before the pixel data";
        return kDataMissing;
    }
    return kLoadOk;
}

std::unique_ptr<CImageRecord> CDicomImageLoader::ReadFailedIdentity()
{
    DcmFileFormat* format
        = m_file && m_file->GetCondition().good() ? m_file->GetFileFormat() : nullptr;
    DcmDataset* dataset = format ? format->getDataset() : nullptr;
    if (!dataset)
        return nullptr;
    for (unsigned long i = 0; i < dataset->card(); ++i) {
        DcmElement* e = dataset->getElement(i);
        if (!e || e->ident() == EVR_SQ || e->getTag() == DCM_PixelData)
            continue;
        const DcmTagKey tag = e->getTag();
        if (!ReadRecordText(e, tag))
            ReadImageIdentity(e, tag);
    }
    if (m_record.studyInstanceUid.empty())
        return nullptr;
    return std::make_unique<CImageRecord>(m_record);
}

// Sizes claimed by the file are checked against the pixel data present and a cap before the
// toolkit decodes anything or a pixel buffer is made.
bool CDicomImageLoader::CheckPixelGeometry(DcmDataset* dataset)
{
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return true;

    const auto [rows, columns, samples, bitsAllocated] = ReadPixelShape(dataset);
    // The frame count the walk records: Number of Slices of a nuclear medicine object
    // overrides Number of Frames.
    Sint32 frames = 1;
    Uint16 slices = 0;
    if (dataset->findAndGetUint16(DCM_NumberOfSlices, slices).good() && slices > 0)
        frames = slices;
    else if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;

    char text[160];
    const bool noRows = !dataset->tagExists(DCM_Rows);
    const bool noColumns = !dataset->tagExists(DCM_Columns);
    if (noRows || noColumns) {
        m_failure = noRows && noColumns ? "Rows and Columns are missing"
            : noRows                    ? "Rows is missing"
                                        : "Columns is missing";
        return false;
    }
    if (rows == 0 || columns == 0 || samples == 0) {
        std::snprintf(
            text, sizeof text, "image of %u x %u pixels with %u samples", rows, columns, samples);
        m_failure = text;
        return false;
    }
    if (bitsAllocated == 0 || bitsAllocated > 16) {
        std::snprintf(text, sizeof text, "unsupported Bits Allocated %u", bitsAllocated);
        m_failure = text;
        return false;
    }
    const uint64_t samplesPerFrame = uint64_t(rows) * columns * samples;
    // A palette frame becomes three bytes per pixel; 16-bit samples two.
    const uint64_t decodedFrame = samplesPerFrame * (bitsAllocated > 8 ? 2 : 1);
    const uint64_t storedFrameBits = samplesPerFrame * bitsAllocated;
    if (decodedFrame * 3 * uint64_t(frames) > kMaxPixelBytes) {
        std::snprintf(text, sizeof text, "image of %u x %u x %d frames is too large", rows, columns,
            int(frames));
        m_failure = text;
        return false;
    }
    // Every frame costs at least a full histogram: many tiny frames are refused as well.
    Uint16 highBit = 0;
    dataset->findAndGetUint16(DCM_HighBit, highBit);
    const uint64_t histogram = (bitsAllocated > 8 || highBit > 7) ? 65536 : 256;
    if (uint64_t(frames) * std::max<uint64_t>(samplesPerFrame, histogram) > kMaxFrameWork) {
        std::snprintf(
            text, sizeof text, "%d frames of %u x %u are too many", int(frames), rows, columns);
        m_failure = text;
        return false;
    }
    m_framesAllowed = size_t(frames);

    const E_TransferSyntax xfer = dataset->getOriginalXfer();
    if (DcmXfer(xfer).isEncapsulated()) {
        // Only RLE and the JPEG processes have a decoder here; say so rather than let the
        // JPEG checks below call other codestreams malformed.
        const DcmXfer syntax(xfer);
        if (xfer != EXS_RLELossless && syntax.getJPEGProcess8Bit() == 0) {
            m_failure
                = std::string("transfer syntax ") + syntax.getXferName() + " is not supported";
            return false;
        }
        auto* pixelData = static_cast<DcmPixelData*>(element);
        DcmPixelSequence* sequence = nullptr;
        if (pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || !sequence) {
            m_failure = "no compressed pixel data";
            return false;
        }
        // Every frame needs at least one fragment after the offset table.
        if (sequence->card() < static_cast<unsigned long>(frames) + 1) {
            std::snprintf(text, sizeof text, "%d frames claimed, %lu fragments present",
                int(frames), sequence->card() ? sequence->card() - 1 : 0);
            m_failure = text;
            return false;
        }
        if (xfer != EXS_RLELossless) {
            for (unsigned long i = 1; i < sequence->card(); ++i) {
                DcmPixelItem* item = nullptr;
                Uint8* bytes = nullptr;
                if (sequence->getItem(item, i).bad() || !item)
                    continue;
                const Uint32 length = item->getLength();
                if (length > 0 && item->getUint8Array(bytes).bad())
                    bytes = nullptr;
                // The first fragment and every fragment that starts a new image must carry a
                // well-formed header: the toolkit's JPEG decoder can loop forever on some
                // broken ones.
                const bool startsImage
                    = bytes && length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
                if ((i == 1 || startsImage) && !IsWellFormedJpegHeader(bytes, length)) {
                    std::snprintf(text, sizeof text, "malformed JPEG header in fragment %lu", i);
                    m_failure = text;
                    return false;
                }
            }
        }
        // No codec expands its data without bound: a few bytes claiming a huge image are
        // refused before the decoder allocates it.
        uint64_t compressed = 0;
        for (unsigned long i = 1; i < sequence->card(); ++i) {
            DcmPixelItem* item = nullptr;
            if (sequence->getItem(item, i).good() && item)
                compressed += item->getLength();
        }
        const uint64_t ratio = xfer == EXS_RLELossless ? kMaxRleExpansion : kMaxJpegExpansion;
        if (decodedFrame * uint64_t(frames) > compressed * ratio + kExpansionAllowance) {
            std::snprintf(text, sizeof text,
                "%llu compressed bytes cannot hold %d frames of %u x %u",
                static_cast<unsigned long long>(compressed), int(frames), rows, columns);
            m_failure = text;
            return false;
        }
        return true;
    }
    // Subsampled colour is only ever decoded from JPEG; stored plain it has no reader here.
    OFString photometric;
    if (dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good()
        && (photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422"
            || photometric == "YBR_PARTIAL_420")) {
        m_failure = std::string("photometric interpretation ") + photometric.c_str()
            + " is not supported";
        return false;
    }
    const uint64_t present = element->getLength();
    if ((storedFrameBits * uint64_t(frames) + 7) / 8 > present) {
        std::snprintf(text, sizeof text, "pixel data of %llu bytes is shorter than %d frames",
            static_cast<unsigned long long>(present), int(frames));
        m_failure = text;
        return false;
    }
    return true;
}

// JPEG lossless frames of one grey component are decoded here, straight from their fragments:
// the toolkit's decoder is most of a load's time. Anything else, and any stream of a kind the
// decoder does not read, is left to the toolkit's conversion as before.
CDicomImageLoader::EOwnDecode CDicomImageLoader::DecodeLosslessJpegFrames(DcmDataset* dataset)
{
    const E_TransferSyntax xfer = dataset->getOriginalXfer();
    if (xfer != EXS_JPEGProcess14SV1 && xfer != EXS_JPEGProcess14)
        return EOwnDecode::kLeftToToolkit;
    const auto [rows, columns, samples, bitsAllocated] = ReadPixelShape(dataset);
    // The frames the toolkit's conversion would decode.
    Sint32 frames = 1;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    if (samples != 1 || (bitsAllocated != 8 && bitsAllocated != 16) || rows == 0 || columns == 0)
        return EOwnDecode::kLeftToToolkit;
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return EOwnDecode::kLeftToToolkit;
    DcmPixelSequence* sequence = nullptr;
    if (static_cast<DcmPixelData*>(element)
            ->getEncapsulatedRepresentation(xfer, nullptr, sequence)
            .bad()
        || !sequence)
        return EOwnDecode::kLeftToToolkit;

    // A frame begins with every fragment that starts an image and runs to the next one.
    struct Fragment {
        const Uint8* bytes;
        size_t length;
    };
    std::vector<Fragment> fragments;
    std::vector<size_t> starts;
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (sequence->getItem(item, i).bad() || !item)
            return EOwnDecode::kLeftToToolkit;
        const size_t length = item->getLength();
        if (length > 0 && (item->getUint8Array(bytes).bad() || !bytes))
            return EOwnDecode::kLeftToToolkit;
        if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
            starts.push_back(fragments.size());
        fragments.push_back(Fragment { bytes, length });
    }
    if (starts.size() != size_t(frames) || starts.empty() || starts[0] != 0)
        return EOwnDecode::kLeftToToolkit;

    const size_t frameSamples = size_t(rows) * columns;
    const size_t total = frameSamples * size_t(frames);
    std::unique_ptr<WORD[]> words(new WORD[bitsAllocated == 16 ? total : frameSamples]);
    std::unique_ptr<BYTE[]> bytes(bitsAllocated == 8 ? new BYTE[total] : nullptr);
    // Its tables are some 35 KB: kept off the worker's stack.
    auto decoder = std::make_unique<CLosslessJpegDecoder>();
    std::vector<Uint8> joined;
    for (size_t f = 0; f < starts.size(); ++f) {
        const size_t first = starts[f];
        const size_t end = f + 1 < starts.size() ? starts[f + 1] : fragments.size();
        const Uint8* data = fragments[first].bytes;
        size_t length = fragments[first].length;
        if (end - first > 1) {
            joined.clear();
            for (size_t k = first; k < end; ++k)
                if (fragments[k].length > 0)
                    joined.insert(
                        joined.end(), fragments[k].bytes, fragments[k].bytes + fragments[k].length);
            data = joined.data();
            length = joined.size();
        }
        ELosslessJpegResult result = decoder->ReadHeader(data, length);
        if (result == ELosslessJpegResult::kDecoded) {
            // Samples of up to 8 bits belong in bytes, wider ones in words; an image of
            // another size than the object's is the toolkit's to judge.
            const bool narrow = decoder->GetPrecision() <= 8;
            if (decoder->GetWidth() != columns || decoder->GetHeight() != rows
                || narrow != (bitsAllocated == 8))
                return EOwnDecode::kLeftToToolkit;
            WORD* target = bitsAllocated == 16 ? words.get() + f * frameSamples : words.get();
            result = decoder->Decode(target);
            if (result == ELosslessJpegResult::kDecoded && bytes) {
                BYTE* out = bytes.get() + f * frameSamples;
                for (size_t i = 0; i < frameSamples; ++i)
                    out[i] = BYTE(target[i]);
            }
        }
        if (result == ELosslessJpegResult::kNotHandled)
            return EOwnDecode::kLeftToToolkit;
        if (result == ELosslessJpegResult::kCorrupt) {
            m_failure
                = "JPEG lossless frame " + std::to_string(f + 1) + ": " + decoder->GetFailure();
            return EOwnDecode::kRefused;
        }
    }
    m_decodedElement = element;
    m_decodedCount = total;
    if (bitsAllocated == 16)
        m_decodedWords = std::move(words);
    else
        m_decodedBytes = std::move(bytes);
    return EOwnDecode::kDecoded;
}
