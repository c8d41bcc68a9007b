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
#include <cstdlib>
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

constexpr const char* kPrivateReportClass = "1.2.826.0.1.3680043.2.93.1.0.1";
constexpr Uint16 kPrivateGroup = 0xF215;

const DcmTagKey kTagPixeldataReference(kPrivateGroup, 0xBABA);
const DcmTagKey kTagActualBitsUsed(kPrivateGroup, 0xDADA);
const DcmTagKey kTagStudySequence(kPrivateGroup, 0xDA31);
const DcmTagKey kTagSeriesSequence(kPrivateGroup, 0xDA32);
const DcmTagKey kTagInstanceSequence(kPrivateGroup, 0xDA33);

bool IsStructuredReportClass(const OFString& uid)
{
    return uid == "1.2.840.10008.5.1.4.1.1.88.11" || uid == "1.2.840.10008.5.1.4.1.1.88.22"
        || uid == "1.2.840.10008.5.1.4.1.1.88.33";
}

bool IsUninvertedMonochrome1(const std::string& model, const std::string& versions)
{
    return model == "SuperDASM" && versions == "1.0";
}

// First value, with the toolkit's removal of padding.
bool GetText(DcmElement* e, std::string& text)
{
    OFString value;
    if (e->getOFString(value, 0, OFTrue).bad())
        return false;
    text.assign(value.c_str(), value.length());
    return true;
}

// The whole multi-valued value.
bool GetArrayText(DcmElement* e, std::string& text, bool normalise)
{
    OFString value;
    if (e->getOFStringArray(value, normalise ? OFTrue : OFFalse).bad())
        return false;
    text.assign(value.c_str(), value.length());
    return true;
}

bool GetDouble(DcmElement* e, double& value, unsigned long pos)
{
    Float64 v = 0;
    if (e->getFloat64(v, pos).bad())
        return false;
    value = v;
    return true;
}

// A 16-bit value of an element that may be US or SS.
bool GetWord(DcmElement* e, uint16_t& value, unsigned long pos = 0)
{
    Uint16 u = 0;
    if (e->getUint16(u, pos).good()) {
        value = u;
        return true;
    }
    Sint16 s = 0;
    if (e->getSint16(s, pos).good()) {
        value = static_cast<uint16_t>(s);
        return true;
    }
    return false;
}

std::vector<uint16_t> GetWords(DcmElement* e)
{
    std::vector<uint16_t> values;
    unsigned long n = e->getVM();
    if (e->getLength() == 0)
        return values;
    for (unsigned long i = 0; i < n; ++i) {
        uint16_t v = 0;
        if (!GetWord(e, v, i))
            break;
        values.push_back(v);
    }
    return values;
}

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

bool IsOverlayData(const DcmTagKey& tag)
{
    return tag.getGroup() >= 0x6000 && tag.getGroup() <= 0x60FF && tag.getElement() == 0x3000;
}

// Copies an element of a text, number or sequence representation, or pixel or overlay
// data. Other representations (OB, OW among them) give null.
DcmElement* CopyDicomElement(DcmElement* element)
{
    const DcmTagKey tag = element->getTag();
    if (tag == DCM_PixelData || IsOverlayData(tag))
        return static_cast<DcmElement*>(element->clone());
    switch (element->ident()) {
    case EVR_AE:
    case EVR_AS:
    case EVR_AT:
    case EVR_CS:
    case EVR_DA:
    case EVR_DS:
    case EVR_DT:
    case EVR_FL:
    case EVR_FD:
    case EVR_IS:
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_SL:
    case EVR_SQ:
    case EVR_SS:
    case EVR_ST:
    case EVR_TM:
    case EVR_UI:
    case EVR_UL:
    case EVR_US:
    case EVR_UT:
    case EVR_pixelSQ:
        return static_cast<DcmElement*>(element->clone());
    default:
        return nullptr;
    }
}

// Copies every element of source into target, replacing elements of the same tag, except
// the one tagged keep (left alone).
OFCondition MergeItem(DcmItem* target, DcmItem* source, const DcmTagKey* keep)
{
    for (unsigned long i = 0; i < source->card(); ++i) {
        DcmElement* element = source->getElement(i);
        if (!element || (keep && element->getTag() == *keep))
            continue;
        DcmElement* copy = CopyDicomElement(element);
        if (!copy)
            return EC_CorruptedData;
        OFCondition cond = target->insert(copy, OFTrue);
        if (cond.bad()) {
            delete copy;
            return cond;
        }
    }
    return EC_Normal;
}

// The first item of a sequence whose (0008,0018) equals uid; a failure to read an item's
// value ends the search with that failure.
OFCondition FindItemByInstanceUid(
    DcmSequenceOfItems* sequence, const OFString& uid, DcmItem*& found)
{
    found = nullptr;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        OFString value;
        OFCondition cond = item->findAndGetOFString(DCM_SOPInstanceUID, value);
        if (cond.bad())
            return cond;
        if (value == uid) {
            found = item;
            return EC_Normal;
        }
    }
    return EC_Normal;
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

namespace
{

// Texts of the record: the first value, or every value (backslash-separated), normalised or as
// stored.
enum class TextForm { First, All, AllNormalised };

struct CRecordText {
    DcmTagKey tag;
    std::string CImageRecord::*field;
    TextForm form;
};

const CRecordText kRecordTexts[] = {
    { DCM_ImageType, &CImageRecord::imageType, TextForm::AllNormalised },
    { DCM_SOPInstanceUID, &CImageRecord::sopInstanceUid, TextForm::First },
    { DCM_StudyDate, &CImageRecord::studyDate, TextForm::First },
    { DCM_SeriesDate, &CImageRecord::seriesDate, TextForm::First },
    { DCM_ContentDate, &CImageRecord::contentDate, TextForm::First },
    { DCM_StudyTime, &CImageRecord::studyTime, TextForm::First },
    { DCM_SeriesTime, &CImageRecord::seriesTime, TextForm::First },
    { DCM_ContentTime, &CImageRecord::contentTime, TextForm::First },
    { DCM_AccessionNumber, &CImageRecord::accessionNumber, TextForm::First },
    { DCM_Modality, &CImageRecord::modality, TextForm::First },
    { DCM_ReferringPhysicianName, &CImageRecord::referringPhysicianName, TextForm::All },
    { DCM_StudyDescription, &CImageRecord::studyDescription, TextForm::All },
    { DCM_SeriesDescription, &CImageRecord::seriesDescription, TextForm::All },
    { DCM_PatientName, &CImageRecord::patientName, TextForm::All },
    { DCM_PatientID, &CImageRecord::patientId, TextForm::First },
    { DCM_PatientBirthDate, &CImageRecord::patientBirthDate, TextForm::First },
    { DCM_PatientSex, &CImageRecord::patientSex, TextForm::First },
    { DCM_BodyPartExamined, &CImageRecord::bodyPartExamined, TextForm::All },
    { DCM_StudyInstanceUID, &CImageRecord::studyInstanceUid, TextForm::First },
    { DCM_SeriesInstanceUID, &CImageRecord::seriesInstanceUid, TextForm::First },
    { DCM_StudyID, &CImageRecord::studyId, TextForm::First },
    { DCM_FrameOfReferenceUID, &CImageRecord::frameOfReferenceUid, TextForm::First },
    { DCM_RETIRED_InterpretationAuthor, &CImageRecord::interpretationAuthor, TextForm::All },
    { DcmTagKey(kPrivateGroup, 0xBA11), &CImageRecord::bestWindow, TextForm::AllNormalised },
    { DcmTagKey(kPrivateGroup, 0xBA12), &CImageRecord::bestLevel, TextForm::AllNormalised },
};

// 16-bit values of the image pixel module.
struct CRecordWord {
    DcmTagKey tag;
    uint16_t CImageRecord::*field;
};

const CRecordWord kRecordWords[] = {
    { DCM_SamplesPerPixel, &CImageRecord::samplesPerPixel },
    { DCM_PlanarConfiguration, &CImageRecord::planarConfiguration },
    { DCM_Rows, &CImageRecord::rows },
    { DCM_Columns, &CImageRecord::columns },
    { DCM_BitsAllocated, &CImageRecord::bitsAllocated },
    { DCM_BitsStored, &CImageRecord::bitsStored },
    { DCM_HighBit, &CImageRecord::highBit },
    { DCM_PixelRepresentation, &CImageRecord::pixelRepresentation },
    { DCM_LargestImagePixelValue, &CImageRecord::largestImagePixelValue },
};

const DcmTagKey kTagCemaxCreator(0x0029, 0x0010);
const DcmTagKey kTagServerMinValues(kPrivateGroup, 0xBA21);
const DcmTagKey kTagServerMaxValues(kPrivateGroup, 0xBA22);
const DcmTagKey kTagDictation(kPrivateGroup, 0xBA83);

// Up to kWindowsKept values of a multi-valued number; the count read.
template <class Values> int32_t GetDoubles(DcmElement* e, Values& values)
{
    int n = 0;
    for (; n < CImageRecord::kWindowsKept; ++n)
        if (!GetDouble(e, values[n], n))
            break;
    return n;
}

} // namespace

bool CDicomImageLoader::ReadRecordText(DcmElement* e, const DcmTagKey& tag)
{
    for (const CRecordText& text : kRecordTexts) {
        if (text.tag != tag)
            continue;
        std::string& field = m_record.*text.field;
        if (text.form == TextForm::First)
            GetText(e, field);
        else
            GetArrayText(e, field, text.form == TextForm::AllNormalised);
        return true;
    }
    for (const CRecordWord& word : kRecordWords) {
        if (word.tag != tag)
            continue;
        GetWord(e, m_record.*word.field);
        return true;
    }
    return false;
}

bool CDicomImageLoader::ReadImageIdentity(DcmElement* e, const DcmTagKey& tag)
{
    CImageRecord& r = m_record;
    if (tag == DCM_SeriesNumber || tag == DCM_InstanceNumber) {
        const bool series = tag == DCM_SeriesNumber;
        GetText(e, series ? r.seriesNumberText : r.instanceNumberText);
        Sint32 v = 0;
        if (e->getSint32(v).good())
            (series ? r.seriesNumber : r.instanceNumber) = v;
    } else if (tag == DCM_SecondaryCaptureDeviceManufacturerModelName) {
        GetText(e, m_modelName);
    } else if (tag == DCM_SecondaryCaptureDeviceSoftwareVersions) {
        GetText(e, m_softwareVersions);
    } else if (tag == kTagCemaxCreator) {
        std::string v;
        if (GetText(e, v))
            r.cemaxIcon = v == "CEMAX-ICON" ? 1 : 0;
    } else {
        return false;
    }
    return true;
}

bool CDicomImageLoader::ReadPlacement(DcmElement* e, const DcmTagKey& tag)
{
    CImageRecord& r = m_record;
    if (tag == DCM_PatientOrientation) {
        OFString v;
        if (e->getOFString(v, 0, OFTrue).good())
            std::snprintf(r.rowDirection, sizeof r.rowDirection, "%.3s", v.c_str());
        if (e->getOFString(v, 1, OFTrue).good())
            std::snprintf(r.columnDirection, sizeof r.columnDirection, "%.3s", v.c_str());
    } else if (tag == DCM_ImagePositionPatient) {
        for (unsigned long k = 0; k < 3; ++k)
            GetDouble(e, r.imagePosition[k], k);
    } else if (tag == DCM_ImageOrientationPatient) {
        for (unsigned long k = 0; k < 6; ++k)
            GetDouble(e, r.imageOrientation[k], k);
    } else if (tag == DCM_PixelSpacing) {
        GetDouble(e, r.verticalSpacing, 0);
        GetDouble(e, r.horizontalSpacing, 1);
    } else if (tag == DCM_SequenceOfUltrasoundRegions) {
        ReadUltrasoundRegions(e);
    } else {
        return false;
    }
    return true;
}

bool CDicomImageLoader::ReadFrameCount(DcmElement* e, const DcmTagKey& tag)
{
    CImageRecord& r = m_record;
    if (tag == DCM_NumberOfFrames) {
        Sint32 v = 0;
        if (e->getSint32(v).good()) {
            r.frameCount = static_cast<uint16_t>(std::clamp<Sint32>(v, 1, 0xFFFF));
            r.framesFromNuclearMedicine = 0;
        }
    } else if (tag == DCM_SliceVector) {
        r.sliceVector = GetWords(e);
        r.framesFromNuclearMedicine = 1;
    } else if (tag == DCM_NumberOfSlices) {
        uint16_t v = 0;
        if (GetWord(e, v)) {
            r.frameCount = v;
            r.framesFromNuclearMedicine = 1;
        }
    } else {
        return false;
    }
    return true;
}

bool CDicomImageLoader::ReadPresentation(DcmElement* e, const DcmTagKey& tag)
{
    CImageRecord& r = m_record;
    if (tag == DCM_PhotometricInterpretation) {
        if (!GetText(e, r.photometricInterpretation))
            return true;
        const std::string& p = r.photometricInterpretation;
        r.invert = 0;
        if (p.rfind("MONOCHROME", 0) == 0) {
            r.colourKind = kColourMonochrome;
            if (p == "MONOCHROME1" && !IsUninvertedMonochrome1(m_modelName, m_softwareVersions))
                r.invert = 1;
        } else if (p == "PALETTE COLOR") {
            r.colourKind = kColourPalette;
        } else if (p == "RGB") {
            r.colourKind = kColourRgb;
        } else if (p == "YBR_FULL") {
            r.colourKind = kColourYbrFull;
        }
    } else if (tag == DCM_WindowCenter) {
        r.windowCenterCount = GetDoubles(e, r.windowCenters);
    } else if (tag == DCM_WindowWidth) {
        r.windowWidthCount = GetDoubles(e, r.windowWidths);
    } else if (tag == DCM_WindowCenterWidthExplanation) {
        int n = 0;
        for (; n < CImageRecord::kWindowsKept && n < int(e->getVM()); ++n) {
            OFString v;
            if (e->getOFString(v, n, OFTrue).bad())
                break;
            r.windowExplanations[n].assign(v.c_str(), v.length());
        }
        r.explanationCount = n;
    } else if (tag == DCM_RescaleIntercept) {
        GetDouble(e, r.rescaleIntercept, 0);
    } else if (tag == DCM_RescaleSlope) {
        GetDouble(e, r.rescaleSlope, 0);
    } else {
        return false;
    }
    return true;
}

bool CDicomImageLoader::ReadPaletteElement(DcmElement* e, const DcmTagKey& tag, bool& remove)
{
    static const DcmTagKey descriptors[] = { DCM_RedPaletteColorLookupTableDescriptor,
        DCM_GreenPaletteColorLookupTableDescriptor, DCM_BluePaletteColorLookupTableDescriptor };
    static const DcmTagKey tables[] = { DCM_RedPaletteColorLookupTableData,
        DCM_GreenPaletteColorLookupTableData, DCM_BluePaletteColorLookupTableData };
    for (int channel = 0; channel < 3; ++channel) {
        if (tag == descriptors[channel]) {
            uint16_t entries = 0, first = 0, bits = 0;
            if (GetWord(e, entries, 0)) {
                // An entry count of 0 means 65,536 entries.
                m_paletteEntries[channel] = entries ? entries : 0x10000;
                if (GetWord(e, first, 1))
                    m_paletteFirst[channel] = first;
                if (GetWord(e, bits, 2))
                    m_paletteBits[channel] = bits;
            }
            return true;
        }
        if (tag == tables[channel]) {
            ReadPalette(e, channel);
            remove = true;
            return true;
        }
    }
    return false;
}

bool CDicomImageLoader::ReadServerValues(DcmElement* e, const DcmTagKey& tag, bool& dictation)
{
    CImageRecord& r = m_record;
    if (tag == kTagServerMinValues || tag == kTagServerMaxValues) {
        // The server's values only size the lists; the frames' own measured values are
        // appended from the start when the frames end. Frames served by reference are not
        // measured here: for them the server's values are kept as they are.
        const bool minimum = tag == kTagServerMinValues;
        std::vector<int32_t>& list = minimum ? r.minValues : r.maxValues;
        list.reserve(list.size() + e->getLength() / sizeof(int32_t));
        std::vector<int32_t>& server = minimum ? r.serverMinValues : r.serverMaxValues;
        server.clear();
        Sint32 value = 0;
        for (unsigned long i = 0; i < e->getVM() && e->getSint32(value, i).good(); ++i)
            server.push_back(value);
    } else if (tag == kTagDictation) {
        dictation = true;
    } else if (tag == kTagPixeldataReference) {
        r.formatCode = kFormatReferenced;
        CountPixelDataReferences();
    } else if (tag == kTagActualBitsUsed) {
        r.actualBitsUsed = GetWords(e);
    } else {
        return false;
    }
    return true;
}

OFCondition CDicomImageLoader::ParseDataset(DcmItem* item, bool metaGroup)
{
    if (!item)
        return EC_IllegalCall;
    std::vector<DcmElement*> removals;
    bool structuredReport = false;
    bool dictation = false;
    bool privateReport = false;

    for (unsigned long i = 0; i < item->card() && !privateReport; ++i) {
        DcmElement* e = item->getElement(i);
        if (!e)
            continue;
        const DcmTagKey tag = e->getTag();
        if (metaGroup && tag.getGroup() != 0x0002)
            continue;
        if (!IsBackground())
            RegisterTag(tag.getGroup(), tag.getElement());

        bool remove = false;
        if (tag == DCM_SOPClassUID) {
            OFString uid;
            if (e->getOFString(uid, 0, OFTrue).good()) {
                if (IsStructuredReportClass(uid))
                    structuredReport = true;
                else if (uid == kPrivateReportClass)
                    privateReport = true;
            }
        } else if (tag == DCM_PixelData) {
            ReadPixelData(e);
            remove = true;
        } else if (tag == DCM_IconImageSequence || IsOverlayData(tag)) {
            remove = true;
        } else if (!ReadRecordText(e, tag) && !ReadImageIdentity(e, tag) && !ReadPlacement(e, tag)
            && !ReadFrameCount(e, tag) && !ReadPresentation(e, tag)
            && !ReadPaletteElement(e, tag, remove)) {
            ReadServerValues(e, tag, dictation);
        }
        if (remove)
            removals.push_back(e);
    }

    // The stores keep copies of the document past the buffer its long values were left in.
    if ((structuredReport || dictation) && m_valuesInBuffer)
        item->loadAllDataIntoMemory();
    if (structuredReport)
        StudyHost().StoreSrDocument(m_record.studyInstanceUid, item);
    if (dictation)
        StudyHost().StoreDictationDocument(m_record.studyInstanceUid, item);
    if (privateReport && m_task && m_file) {
        m_ownsFile = false;
        m_task->SetCompanionFile(m_file);
    }
    for (DcmElement* e : removals) {
        if (item->remove(e))
            delete e;
    }
    return EC_Normal;
}

void CDicomImageLoader::ReadUltrasoundRegions(DcmElement* element)
{
    if (element->ident() != EVR_SQ)
        return;
    auto* sequence = static_cast<DcmSequenceOfItems*>(element);
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        CUltrasoundRegion region;
        for (unsigned long k = 0; item && k < item->card(); ++k) {
            DcmElement* e = item->getElement(k);
            const DcmTagKey t = e->getTag();
            if (t.getGroup() != 0x0018)
                continue;
            Uint32 u = 0;
            Sint32 s = 0;
            uint16_t w = 0;
            double d = 0;
            switch (t.getElement()) {
            case 0x6018:
                if (e->getUint32(u).good()) {
                    region.minX0 = u;
                    region.flags |= 0x001;
                }
                break;
            case 0x601A:
                if (e->getUint32(u).good()) {
                    region.minY0 = u;
                    region.flags |= 0x002;
                }
                break;
            case 0x601C:
                if (e->getUint32(u).good()) {
                    region.maxX1 = u;
                    region.flags |= 0x004;
                }
                break;
            case 0x601E:
                if (e->getUint32(u).good()) {
                    region.maxY1 = u;
                    region.flags |= 0x008;
                }
                break;
            case 0x6020:
                if (e->getSint32(s).good()) {
                    region.referencePixelX0 = s;
                    region.flags |= 0x010;
                }
                break;
            case 0x6022:
                if (e->getSint32(s).good()) {
                    region.referencePixelY0 = s;
                    region.flags |= 0x020;
                }
                break;
            case 0x6024:
                if (GetWord(e, w)) {
                    region.physicalUnitsX = w;
                    region.flags |= 0x040;
                }
                break;
            case 0x6026:
                if (GetWord(e, w)) {
                    region.physicalUnitsY = w;
                    region.flags |= 0x080;
                }
                break;
            case 0x6028:
                if (GetDouble(e, d, 0)) {
                    region.referencePhysicalValueX = d;
                    region.flags |= 0x100;
                }
                break;
            case 0x602A:
                if (GetDouble(e, d, 0)) {
                    region.referencePhysicalValueY = d;
                    region.flags |= 0x200;
                }
                break;
            case 0x602C:
                if (GetDouble(e, d, 0)) {
                    region.physicalDeltaX = d;
                    region.flags |= 0x400;
                }
                break;
            case 0x602E:
                if (GetDouble(e, d, 0)) {
                    region.physicalDeltaY = d;
                    region.flags |= 0x800;
                }
                break;
            default:
                break;
            }
        }
        m_record.ultrasoundRegions.push_front(region);
    }
}

void CDicomImageLoader::CountPixelDataReferences()
{
    DcmElement* element = m_file ? m_file->FindElement(kTagPixeldataReference) : nullptr;
    if (!element)
        return;
    OFString value;
    if (element->getOFStringArray(value, OFFalse).bad()) {
        m_record.pixelDataReferenceCount = 0;
        return;
    }
    // Pieces separated by backslashes; a blank or the end of the value ends the list.
    int count = 0;
    size_t pos = 0;
    const size_t n = value.length();
    while (pos < n && value[pos] != ' ') {
        ++count;
        size_t next = value.find('\\', pos);
        if (next == OFString_npos)
            break;
        pos = next + 1;
    }
    m_record.pixelDataReferenceCount = count;
}

void CDicomImageLoader::ReadPalette(DcmElement* element, int channel)
{
    const uint32_t entries = m_paletteEntries[channel];
    const uint16_t bits = m_paletteBits[channel];
    std::vector<uint16_t>& table = m_palette[channel];
    table.clear();
    if (entries == 0 || (bits != 8 && bits != 16))
        return;
    Uint16* words = nullptr;
    const size_t wordCount = element->getLength() / 2;
    if (wordCount == 0 || element->getUint16Array(words).bad() || !words)
        return;
    // Entries the data does not hold stay 0.
    table.assign(entries, 0);
    if (bits == 16) {
        std::copy_n(words, std::min<size_t>(entries, wordCount), table.begin());
    } else {
        // Each byte of the data, in file order, is one entry kept in the high byte.
        const size_t available = std::min<size_t>(entries, wordCount * 2);
        for (size_t i = 0; i < available; ++i) {
            uint16_t w = words[i / 2];
            uint8_t b = (i & 1) ? uint8_t(w >> 8) : uint8_t(w & 0xFF);
            table[i] = uint16_t(b << 8);
        }
    }
}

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

OFCondition CDicomImageLoader::MergeCompanionAttributes(DcmItem* dataset, DcmItem* companion)
{
    if (!dataset || !companion)
        return EC_IllegalCall;
    DcmItem* study = nullptr;
    OFCondition cond = companion->findAndGetSequenceItem(kTagStudySequence, study, 0);
    if (cond == EC_TagNotFound)
        return EC_Normal;
    if (cond.bad() || !study)
        return cond.bad() ? cond : EC_IllegalCall;
    cond = MergeItem(dataset, study, &kTagSeriesSequence);
    if (cond.bad())
        return cond;

    OFString seriesUid;
    if (dataset->findAndGetOFString(DCM_SeriesInstanceUID, seriesUid).bad())
        return EC_Normal;
    DcmSequenceOfItems* seriesSequence = nullptr;
    if (study->findAndGetSequence(kTagSeriesSequence, seriesSequence).bad() || !seriesSequence)
        return EC_Normal;
    DcmItem* series = nullptr;
    cond = FindItemByInstanceUid(seriesSequence, seriesUid, series);
    if (cond.bad())
        return cond;
    if (!series)
        return EC_Normal;
    cond = MergeItem(dataset, series, &kTagInstanceSequence);
    if (cond.bad())
        return cond;

    OFString instanceUid;
    if (dataset->findAndGetOFString(DCM_SOPInstanceUID, instanceUid).bad())
        return EC_Normal;
    DcmSequenceOfItems* instances = nullptr;
    if (series->findAndGetSequence(kTagInstanceSequence, instances).bad() || !instances)
        return EC_Normal;
    DcmItem* instance = nullptr;
    cond = FindItemByInstanceUid(instances, instanceUid, instance);
    if (cond.bad())
        return cond;
    return instance ? MergeItem(dataset, instance, nullptr) : EC_Normal;
}

void CDicomImageLoader::SetActualBitsUsed(uint16_t value)
{
    if (!m_file)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    m_file->PutValue(kPrivateGroup, 0xDADA, text, EVR_US, TRUE);
    DcmElement* element = m_file->FindElement(kTagActualBitsUsed);
    if (element)
        m_record.actualBitsUsed = GetWords(element);
    if (!IsBackground())
        RegisterTag(kPrivateGroup, 0xDADA);
}

void CDicomImageLoader::SetPixelRepresentation(uint16_t value)
{
    m_record.pixelRepresentation = value;
    if (m_file) {
        m_file->PutString(0x0028, 0x0103, std::to_string(value).c_str(), CDicomFile::kAnyVR, TRUE);
    }
    if (!IsBackground())
        RegisterTag(0x0028, 0x0103);
}

void CDicomImageLoader::SetBitsStored(uint16_t value)
{
    m_record.bitsStored = value;
    if (m_file)
        m_file->PutString(0x0028, 0x0101, std::to_string(value).c_str(), CDicomFile::kAnyVR, TRUE);
    if (!IsBackground())
        RegisterTag(0x0028, 0x0101);
}

void CDicomImageLoader::SetHighBit(uint16_t value)
{
    m_record.highBit = value;
    if (m_file)
        m_file->PutString(0x0028, 0x0102, std::to_string(value).c_str(), CDicomFile::kAnyVR, TRUE);
    if (!IsBackground())
        RegisterTag(0x0028, 0x0102);
}

void CDicomImageLoader::AppendMinValue(int32_t value)
{
    m_record.minValues.push_back(value);
}

void CDicomImageLoader::AppendMaxValue(int32_t value)
{
    m_record.maxValues.push_back(value);
}

void CDicomImageLoader::AppendText(std::string& text, size_t& length, int32_t value)
{
    char piece[16];
    std::snprintf(piece, sizeof piece, length == 0 ? "%ld" : "\\%ld", static_cast<long>(value));
    // The first append writes over a text read from the dataset.
    text.resize(length);
    text += piece;
    length = text.size();
}

std::vector<int> ReadListNumbers(const std::string& text)
{
    std::vector<int> numbers;
    if (text.empty())
        return numbers;
    for (size_t pos = 0;;) {
        size_t end = text.find('\\', pos);
        if (end == std::string::npos)
            end = text.size();
        numbers.push_back(std::atoi(text.substr(pos, end - pos).c_str()));
        if (end == text.size())
            return numbers;
        pos = end + 1;
    }
}

std::shared_ptr<const CBestWindowLists> ReadBestWindowLists(const CImageRecord& record)
{
    auto lists = std::make_shared<CBestWindowLists>();
    lists->widths = ReadListNumbers(record.bestWindow);
    lists->centres = ReadListNumbers(record.bestLevel);
    lists->windowLength = record.bestWindow.size();
    lists->levelLength = record.bestLevel.size();
    return lists;
}

void CDicomImageLoader::AppendBestWindow(int32_t value)
{
    AppendText(m_record.bestWindow, m_bestWindowLength, value);
}

void CDicomImageLoader::AppendBestLevel(int32_t value)
{
    AppendText(m_record.bestLevel, m_bestLevelLength, value);
}

void CDicomImageLoader::PassPrivateValues()
{
    if (IsBackground())
        return;
    RegisterTag(kPrivateGroup, 0xBA11);
    RegisterTag(kPrivateGroup, 0xBA12);
    RegisterTag(kPrivateGroup, 0xBA21);
    RegisterTag(kPrivateGroup, 0xBA22);
}
