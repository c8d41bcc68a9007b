#include "data/DicomFile.h"

#include "data/DicomIdentity.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

constexpr Uint32 kMaxReadLength = 4096;
constexpr int kMaxNestingDepth = 64;
constexpr Uint32 kUndefinedLength = 0xFFFFFFFF;
constexpr std::size_t kPreambleLength = 128;

const OFConditionConst ECC_NestingTooDeep
    = { OFM_dcmdata, 0x4000, OF_error, "Sequence nesting too deep" };
const OFConditionConst ECC_DeflatedNotAccepted
    = { OFM_dcmdata, 0x4001, OF_error, "Deflated data sets are not accepted" };
const OFConditionConst ECC_LengthBeyondData
    = { OFM_dcmdata, 0x4002, OF_error, "Value length larger than the data present" };
const OFConditionConst ECC_ReadThrew
    = { OFM_dcmdata, 0x4003, OF_error, "The toolkit gave up reading the data" };
const OFCondition EC_NestingTooDeep(ECC_NestingTooDeep);
const OFCondition EC_ReadThrew(ECC_ReadThrew);
const OFConditionConst ECC_CodeTooLong
    = { OFM_dcmdata, 0x4004, OF_error, "Directory record code longer than a code string" };
const OFCondition EC_CodeTooLong(ECC_CodeTooLong);
// A code string holds at most 16 characters; the toolkit truncates longer ones and fails on
// some beyond twice that.
constexpr std::size_t kMaxCodeLength = 16;
const OFCondition EC_LengthBeyondData(ECC_LengthBeyondData);
const OFCondition EC_DeflatedNotAccepted(ECC_DeflatedNotAccepted);

// Walks the element structure of a data set without the toolkit, to measure how deep
// sequences nest (the toolkit's reader recurses once per level and overflows its stack on
// files nested thousands deep) and, in the file's own encoding, that no value claims more
// bytes than are present (the toolkit allocates whatever length a header claims).
class NestingScanner
{
public:
    NestingScanner(const Uint8* data, std::size_t size, bool explicitVr, bool bigEndian,
        bool checkLengths = false)
        : m_data(data)
        , m_size(size)
        , m_explicit(explicitVr)
        , m_big(bigEndian)
        , m_checkLengths(checkLengths)
    {
    }

    // False when sequences nest deeper than the limit or, when lengths are checked, a length
    // runs past the data; otherwise malformed data just ends the walk.
    bool Scan(std::size_t from, std::size_t to)
    {
        std::size_t pos = from;
        return ScanElements(pos, to, 0, false);
    }
    bool LengthBeyondData() const { return m_lengthBeyondData; }
    bool CodeTooLong() const { return m_codeTooLong; }
    // What ran past the data: the element, where it starts, what it claims and what is left.
    const std::string& Claim() const { return m_claim; }

    // The value of the data set's own pixel data, when it has a length: where the walk found it.
    std::size_t PixelValueFrom() const { return m_pixelFrom; }
    std::size_t PixelValueTo() const { return m_pixelTo; }
    // Bytes the walk steps over unread: a walk that lands in them goes on after them.
    void SkipOver(std::size_t from, std::size_t to)
    {
        m_skipFrom = from;
        m_skipTo = to;
    }

    // Reads the meta group (always explicit little endian) and returns where it ends. The
    // meta group always arrives whole: an element claiming more than the data holds marks
    // the data as beyond (LengthBeyondData), also as the toolkit reads an element whose VR
    // is no VR, with a 4-byte length where the VR stands.
    std::size_t SkipMetaGroup(std::size_t pos, std::string& transferSyntax)
    {
        while (pos + 8 <= m_size && Word(pos) == 0x0002) {
            const Uint16 element = Word(pos + 2);
            std::size_t header = 8;
            std::size_t length = Word(pos + 6);
            const Uint8* vr = m_data + pos + 4;
            if (IsLongVr(vr)) {
                if (pos + 12 > m_size)
                    return m_size;
                header = 12;
                length = Long(pos + 8);
            }
            const bool noVr = !std::isupper(vr[0]) || !std::isupper(vr[1]);
            const std::size_t left = m_size - pos - 8;
            if ((length != kUndefinedLength && length > m_size - pos - header)
                || (noVr && Long(pos + 4) != kUndefinedLength && Long(pos + 4) > left)) {
                m_lengthBeyondData = true;
                if (noVr)
                    NoteClaim(0x0002, element, pos, Long(pos + 4), left);
                else
                    NoteClaim(0x0002, element, pos, Uint32(length), m_size - pos - header);
                return m_size;
            }
            if (length == kUndefinedLength)
                return m_size;
            if (element == 0x0010) {
                transferSyntax.assign(reinterpret_cast<const char*>(m_data + pos + header), length);
                while (!transferSyntax.empty()
                    && (transferSyntax.back() == '\0' || transferSyntax.back() == ' '))
                    transferSyntax.pop_back();
            }
            pos += header + length;
        }
        return pos;
    }

private:
    Uint16 Word(std::size_t pos) const
    {
        const Uint8* p = m_data + pos;
        return m_big ? Uint16((p[0] << 8) | p[1]) : Uint16(p[0] | (p[1] << 8));
    }
    Uint32 Long(std::size_t pos) const
    {
        const Uint8* p = m_data + pos;
        return m_big
            ? (Uint32(p[0]) << 24) | (Uint32(p[1]) << 16) | (Uint32(p[2]) << 8) | p[3]
            : Uint32(p[0]) | (Uint32(p[1]) << 8) | (Uint32(p[2]) << 16) | (Uint32(p[3]) << 24);
    }
    static bool IsLongVr(const Uint8* vr)
    {
        static const char* const kLong[]
            = { "OB", "OW", "OF", "OD", "OL", "OV", "SQ", "UT", "UN", "UC", "UR", "SV", "UV" };
        for (const char* v : kLong) {
            if (vr[0] == v[0] && vr[1] == v[1])
                return true;
        }
        return false;
    }
    bool StartsWithItem(std::size_t pos, std::size_t end) const
    {
        return pos + 8 <= end && Word(pos) == 0xFFFE && Word(pos + 2) == 0xE000;
    }

    // The items of an element of VR UN that holds a sequence are always encoded implicit VR
    // little endian, whatever the file's own encoding.
    class UnknownVrContents
    {
    public:
        explicit UnknownVrContents(NestingScanner& scanner, bool active)
            : m_scanner(scanner)
            , m_explicit(scanner.m_explicit)
            , m_big(scanner.m_big)
        {
            if (active) {
                scanner.m_explicit = false;
                scanner.m_big = false;
            }
        }
        ~UnknownVrContents()
        {
            m_scanner.m_explicit = m_explicit;
            m_scanner.m_big = m_big;
        }
        UnknownVrContents(const UnknownVrContents&) = delete;
        UnknownVrContents& operator=(const UnknownVrContents&) = delete;

    private:
        NestingScanner& m_scanner;
        bool m_explicit;
        bool m_big;
    };

    // The elements of a data set or item, up to an item delimiter or the end of the range.
    bool ScanElements(std::size_t& pos, std::size_t end, int depth, bool inUndefinedItem)
    {
        while (StepOver(pos, end) + 8 <= end) {
            const Uint16 group = Word(pos);
            const Uint16 element = Word(pos + 2);
            if (group == 0xFFFE) {
                if (element == 0xE00D && inUndefinedItem) {
                    pos += 8;
                    return true;
                }
                // The toolkit reads a stray delimiter-group tag as an element, allocates its
                // length and reads on after it.
                const Uint32 strayLength = Long(pos + 4);
                pos += 8;
                if (strayLength == kUndefinedLength) {
                    pos = end;
                    return true;
                }
                if (strayLength > end - pos)
                    return !TooLong(pos, end, strayLength, group, element, pos - 8);
                pos += strayLength;
                continue;
            }
            std::size_t header = 8;
            Uint32 length = Long(pos + 4);
            bool mayNest = true;
            bool unknownVr = false;
            bool fragments = group == 0x7FE0 && element == 0x0010;
            if (m_explicit) {
                const Uint8* vr = m_data + pos + 4;
                if (IsLongVr(vr)) {
                    if (pos + 12 > end) {
                        pos = end;
                        return true;
                    }
                    header = 12;
                    length = Long(pos + 8);
                } else {
                    length = Word(pos + 6);
                }
                const bool sq = vr[0] == 'S' && vr[1] == 'Q';
                const bool un = vr[0] == 'U' && vr[1] == 'N';
                mayNest = sq || un;
                unknownVr = un && !fragments;
                fragments = fragments || (!sq && !un && length == kUndefinedLength);
            }
            pos += header;
            if (length == kUndefinedLength) {
                if (depth + 1 > kMaxNestingDepth)
                    return false;
                UnknownVrContents contents(*this, unknownVr);
                if (!ScanItems(pos, end, depth + 1, true, fragments))
                    return false;
                continue;
            }
            // A code that runs past its record is still read whole by the toolkit: it is
            // judged by what the data holds of it before its length is.
            const std::size_t held = std::min<std::size_t>(length, m_size - pos);
            if (m_checkLengths && depth > 0 && IsRecordCode(group, element)
                && LongestComponent(pos, held) > kMaxCodeLength) {
                // The toolkit's check of a directory record's code strings throws (and
                // leaks the record) on components far longer than a code string may be.
                m_codeTooLong = true;
                char text[160];
                std::snprintf(text, sizeof text,
                    "(%04X,%04X) at byte %zu holds a value of %zu characters, more than %zu",
                    unsigned(group), unsigned(element), pos - header, LongestComponent(pos, held),
                    kMaxCodeLength);
                m_claim = text;
                pos = end;
                return false;
            }
            if (length > end - pos)
                return !TooLong(pos, end, length, group, element, pos - header);
            if (depth == 0 && group == 0x7FE0 && element == 0x0010 && m_pixelTo == 0) {
                m_pixelFrom = pos;
                m_pixelTo = pos + length;
            }
            if (mayNest && !fragments && StartsWithItem(pos, pos + length)) {
                if (depth + 1 > kMaxNestingDepth)
                    return false;
                std::size_t inner = pos;
                UnknownVrContents contents(*this, unknownVr);
                if (!ScanItems(inner, pos + length, depth + 1, false, false))
                    return false;
            }
            pos += length;
        }
        pos = end;
        return true;
    }

    // The items of a sequence (or the fragments of encapsulated pixel data).
    bool ScanItems(
        std::size_t& pos, std::size_t end, int depth, bool undefinedLength, bool fragments)
    {
        // Item headers are always a tag and a 4-byte length.
        while (StepOver(pos, end) + 8 <= end) {
            const Uint16 group = Word(pos);
            const Uint16 element = Word(pos + 2);
            const Uint32 length = Long(pos + 4);
            if (group != 0xFFFE) {
                pos = end;
                return true;
            }
            pos += 8;
            if (element == 0xE0DD)
                return true;
            if (element != 0xE000) {
                pos = end;
                return true;
            }
            if (length == kUndefinedLength) {
                if (fragments) {
                    pos = end;
                    return true;
                }
                if (!ScanElements(pos, end, depth, true))
                    return false;
                continue;
            }
            if (length > end - pos)
                return !TooLong(pos, end, length, group, element, pos - 8);
            if (!fragments) {
                std::size_t inner = pos;
                if (!ScanElements(inner, pos + length, depth, false))
                    return false;
            }
            pos += length;
        }
        if (undefinedLength)
            pos = end;
        return true;
    }

    // The record type and the file id of a directory record: code strings.
    static bool IsRecordCode(Uint16 group, Uint16 element)
    {
        return group == 0x0004 && (element == 0x1430 || element == 0x1500);
    }
    std::size_t LongestComponent(std::size_t pos, std::size_t length) const
    {
        std::size_t longest = 0;
        std::size_t run = 0;
        for (std::size_t i = pos; i < pos + length; ++i) {
            if (m_data[i] == '\\') {
                run = 0;
                continue;
            }
            longest = std::max(longest, ++run);
        }
        return longest;
    }

    std::size_t StepOver(std::size_t& pos, std::size_t end) const
    {
        if (pos >= m_skipFrom && pos < m_skipTo)
            pos = std::min(m_skipTo, end);
        return pos;
    }

    // A length past its container ends the walk; one past the end of all the data is refused
    // when lengths are checked.
    bool TooLong(std::size_t& pos, std::size_t end, Uint32 length, Uint16 group, Uint16 element,
        std::size_t at)
    {
        const bool beyondData = length > m_size - pos;
        if (m_checkLengths && beyondData && !m_lengthBeyondData) {
            m_lengthBeyondData = true;
            NoteClaim(group, element, at, length, m_size - pos);
        }
        pos = end;
        return m_lengthBeyondData;
    }

    void NoteClaim(Uint16 group, Uint16 element, std::size_t at, Uint32 length, std::size_t left)
    {
        char text[160];
        std::snprintf(text, sizeof text,
            "(%04X,%04X) at byte %zu claims %lu bytes, only %zu are left", unsigned(group),
            unsigned(element), at, static_cast<unsigned long>(length), left);
        m_claim = text;
    }

    const Uint8* m_data;
    std::size_t m_size;
    bool m_explicit;
    bool m_big;
    bool m_checkLengths;
    bool m_lengthBeyondData = false;
    bool m_codeTooLong = false;
    std::string m_claim;
    std::size_t m_pixelFrom = 0;
    std::size_t m_pixelTo = 0;
    std::size_t m_skipFrom = 0;
    std::size_t m_skipTo = 0;
};

// Checks a whole file or data set in memory before the toolkit parses it.
OFCondition CheckNesting(const Uint8* data, std::size_t size, std::string& claim)
{
    claim.clear();
    if (!data || size == 0)
        return EC_Normal;
    std::size_t start = 0;
    std::string transferSyntax;
    const bool preamble
        = size >= kPreambleLength + 4 && std::memcmp(data + kPreambleLength, "DICM", 4) == 0;
    if (preamble)
        start = kPreambleLength + 4;
    if (size >= start + 2 && data[start] == 0x02 && data[start + 1] == 0x00) {
        NestingScanner meta(data, size, true, false);
        start = meta.SkipMetaGroup(start, transferSyntax);
        if (meta.LengthBeyondData()) {
            claim = meta.Claim();
            return EC_LengthBeyondData;
        }
    }
    bool known = false;
    bool explicitVr = false;
    bool bigEndian = false;
    if (!transferSyntax.empty()) {
        DcmXfer xfer(transferSyntax.c_str());
        if (xfer.getStreamCompression() != ESC_none)
            return EC_DeflatedNotAccepted;
        known = xfer.getXfer() != EXS_Unknown;
        explicitVr = xfer.isExplicitVR();
        bigEndian = xfer.getByteOrder() == EBO_BigEndian;
    }
    const bool declared = known;
    if (!known && size >= start + 6) {
        // No meta header or an unknown transfer syntax: the toolkit guesses from the first
        // tag. Groups of a data set's first element are small, so a zero first byte with a
        // non-zero second one is a big-endian group.
        known = true;
        bigEndian = data[start] == 0 && data[start + 1] != 0;
        explicitVr = std::isupper(data[start + 4]) && std::isupper(data[start + 5]);
    }
    std::size_t pixelFrom = 0;
    std::size_t pixelTo = 0;
    if (known) {
        NestingScanner scanner(data, size, explicitVr, bigEndian, true);
        if (!scanner.Scan(start, size)) {
            claim = scanner.Claim();
            if (scanner.CodeTooLong())
                return EC_CodeTooLong;
            return scanner.LengthBeyondData() ? EC_LengthBeyondData : EC_NestingTooDeep;
        }
        // The toolkit reads in the syntax the meta header names and never parses the pixel
        // value: the other walks need not read (and map) the bulk of a large object either.
        if (declared) {
            pixelFrom = scanner.PixelValueFrom();
            pixelTo = scanner.PixelValueTo();
        }
    }
    // Every encoding is tried, so that a guess of ours that differs from the toolkit's cannot
    // let a deep file through.
    for (int explicitVr = 0; explicitVr < 2; ++explicitVr) {
        for (int big = 0; big < 2; ++big) {
            NestingScanner scanner(data, size, explicitVr != 0, big != 0);
            scanner.SkipOver(pixelFrom, pixelTo);
            if (!scanner.Scan(start, size))
                return EC_NestingTooDeep;
        }
    }
    return EC_Normal;
}

DcmItem* TopLevelItem(DcmFileFormat* file, Uint16 group)
{
    if (!file)
        return nullptr;
    if (group == 0x0002)
        return file->getMetaInfo();
    return file->getDataset();
}

DcmElement* FindTopLevel(DcmFileFormat* file, const DcmTagKey& key)
{
    DcmItem* item = TopLevelItem(file, key.getGroup());
    DcmElement* element = nullptr;
    if (item && item->findAndGetElement(key, element, OFFalse).good())
        return element;
    return nullptr;
}

// The VR the data dictionary gives a tag; EVR_UNKNOWN when it does not know the tag.
DcmEVR DictionaryVr(const DcmTagKey& key)
{
    RegisterPrivateDictionary();
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const DcmDictEntry* entry = dictionary.findEntry(key, nullptr);
    const DcmEVR vr = entry ? entry->getEVR() : EVR_UNKNOWN;
    dcmDataDict.rdunlock();
    return vr;
}

OFCondition CreateTopLevel(
    DcmFileFormat* file, const DcmTagKey& key, DcmEVR vr, DcmElement*& element)
{
    element = nullptr;
    DcmItem* item = TopLevelItem(file, key.getGroup());
    if (!item)
        return EC_IllegalCall;
    DcmTag tag(key, DcmVR(vr));
    OFCondition cond = DcmItem::newDicomElementWithVR(element, tag);
    if (cond.bad() || !element)
        return cond.bad() ? cond : EC_MemoryExhausted;
    if (item->insert(element, OFFalse).bad()) {
        delete element;
        element = nullptr;
        return EC_MemoryExhausted;
    }
    return EC_Normal;
}

// Removes obj from the container at the top of the search stack and deletes it.
OFCondition RemoveFromParent(DcmStack& stack)
{
    if (stack.card() < 2)
        return EC_IllegalCall;
    DcmObject* object = stack.elem(0);
    DcmObject* parent = stack.elem(1);
    DcmObject* removed = nullptr;
    switch (parent->ident()) {
    case EVR_pixelSQ:
        if (static_cast<DcmPixelSequence*>(parent)
                ->remove(static_cast<DcmPixelItem*>(object))
                .good())
            removed = object;
        break;
    case EVR_SQ:
        removed = static_cast<DcmSequenceOfItems*>(parent)->remove(static_cast<DcmItem*>(object));
        break;
    case EVR_item:
    case EVR_dataset:
    case EVR_metainfo:
    case EVR_dirRecord:
        removed = static_cast<DcmItem*>(parent)->remove(object);
        break;
    default:
        return EC_IllegalCall;
    }
    if (!removed)
        return EC_TagNotFound;
    delete removed;
    return EC_Normal;
}

std::string FormatFixed(double value)
{
    // "%f" without the locale: six decimals, as the DS texts of the server's files are.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

class CBufferValueStream;

// Makes streams that read a value left in the buffer, from where the value begins.
class CBufferValueFactory : public DcmInputStreamFactory
{
public:
    CBufferValueFactory(const void* buffer, offile_off_t size, offile_off_t offset)
        : m_buffer(buffer)
        , m_size(size)
        , m_offset(offset)
    {
    }
    DcmInputStream* create() const override;
    DcmInputStreamFactory* clone() const override { return new CBufferValueFactory(*this); }
    // The toolkit reads values through the factory alone; the kind is only a label.
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

private:
    const void* m_buffer;
    offile_off_t m_size;
    offile_off_t m_offset;
};

// A buffer stream that lets the toolkit leave long values where they are: it can tell how
// to come back to the place it has reached.
class CBufferValueStream : public DcmInputBufferStream
{
public:
    CBufferValueStream(const void* buffer, offile_off_t size)
        : m_buffer(buffer)
        , m_size(size)
    {
        setBuffer(buffer, size);
        setEos();
    }
    DcmInputStreamFactory* newFactory() const override
    {
        return new CBufferValueFactory(m_buffer, m_size, tell());
    }

private:
    const void* m_buffer;
    offile_off_t m_size;
};

DcmInputStream* CBufferValueFactory::create() const
{
    auto* stream = new CBufferValueStream(m_buffer, m_size);
    offile_off_t left = m_offset;
    while (left > 0) {
        const offile_off_t skipped = stream->skip(left);
        if (skipped <= 0)
            break;
        left -= skipped;
    }
    return stream;
}

} // namespace

CDicomFile::CDicomFile(const void* buffer, std::size_t size)
    : m_buffer(static_cast<const Uint8*>(buffer))
    , m_size(buffer ? size : 0)
{
    RegisterPrivateDictionary();
    m_stream = std::make_unique<DcmInputBufferStream>();
    m_stream->setBuffer(buffer, static_cast<offile_off_t>(m_size));
    m_stream->setEos();
    m_condition = m_stream->status();
    if (m_condition.good())
        m_fileFormat = std::make_unique<DcmFileFormat>();
}

std::unique_ptr<CDicomFile> CDicomFile::CreateNew(const DcmFileFormat* source, std::string owner)
{
    RegisterPrivateDictionary();
    std::unique_ptr<CDicomFile> file(new CDicomFile);
    file->m_condition = EC_IllegalCall;
    file->m_state = kBuilding;
    file->m_owner = std::move(owner);
    if (source) {
        file->m_fileFormat = std::make_unique<DcmFileFormat>(*source);
        file->m_condition = file->m_fileFormat->error();
        if (const DcmDataset* dataset = const_cast<DcmFileFormat*>(source)->getDataset())
            file->m_transferSyntax = dataset->getOriginalXfer();
    } else {
        file->m_fileFormat = std::make_unique<DcmFileFormat>();
    }
    return file;
}

CDicomFile::~CDicomFile() = default;

OFCondition CDicomFile::Read(bool leaveLargeValues)
{
    if (m_condition.bad() || !m_stream || !m_fileFormat)
        return m_condition;
    m_condition = CheckNesting(m_buffer, m_size, m_refusal);
    if (m_condition.bad()) {
        m_stream.reset();
        return m_condition;
    }
    if (leaveLargeValues)
        m_stream
            = std::make_unique<CBufferValueStream>(m_buffer, static_cast<offile_off_t>(m_size));
    m_fileFormat->transferInit();
    try {
        m_fileFormat->read(*m_stream, m_transferSyntax, EGL_noChange, kMaxReadLength);
    } catch (const std::exception& error) {
        // The toolkit's check of a directory record's code string throws on values longer
        // than their kind allows (a long file name in a DICOMDIR, say).
        m_fileFormat->transferEnd();
        m_stream.reset();
        m_refusal = error.what();
        m_condition = EC_ReadThrew;
        return m_condition;
    }
    m_fileFormat->transferEnd();
    m_stream.reset();
    m_condition = m_fileFormat->error();
    return m_condition;
}

OFCondition CDicomFile::LoadLargeValues()
{
    return m_fileFormat ? m_fileFormat->loadAllDataIntoMemory() : EC_IllegalCall;
}

OFCondition CDicomFile::WriteFile(const char* path)
{
    if (!m_fileFormat || !path) {
        m_condition = EC_IllegalCall;
        return m_condition;
    }
    DcmOutputFileStream stream(path);
    if (stream.status().bad()) {
        m_condition = stream.status();
        return m_condition;
    }
    const E_TransferSyntax xfer = PrepareWrite();
    m_fileFormat->transferInit();
    m_fileFormat->write(stream, xfer, EET_ExplicitLength, nullptr, EGL_recalcGL, EPD_noChange, 0, 0,
        0, EWM_dontUpdateMeta);
    m_fileFormat->transferEnd();
    m_condition = m_fileFormat->error();
    if (m_condition.good() && stream.status().bad())
        m_condition = stream.status();
    return m_condition;
}

E_TransferSyntax CDicomFile::PrepareWrite()
{
    E_TransferSyntax xfer = m_transferSyntax;
    if (xfer == EXS_Unknown)
        xfer = m_fileFormat->getDataset()->getOriginalXfer();
    if (xfer == EXS_Unknown)
        xfer = EXS_LittleEndianExplicit;
    ApplyFileMetaIdentity(*m_fileFormat, xfer);
    return xfer;
}

std::size_t CDicomFile::GetWriteLength()
{
    if (!m_fileFormat)
        return 0;
    const E_TransferSyntax xfer = PrepareWrite();
    const Uint32 length = m_fileFormat->calcElementLength(xfer, EET_ExplicitLength);
    return length == DCM_UndefinedLength ? 0 : length;
}

OFCondition CDicomFile::WriteToMemory(void* block, std::size_t room, std::size_t* written)
{
    if (written)
        *written = 0;
    room &= ~std::size_t(1); // the toolkit's memory stream takes an even length
    if (!m_fileFormat || !block || room == 0) {
        m_condition = EC_IllegalCall;
        return m_condition;
    }
    DcmOutputBufferStream stream(block, static_cast<offile_off_t>(room));
    const E_TransferSyntax xfer = PrepareWrite();
    m_fileFormat->transferInit();
    m_condition = m_fileFormat->write(stream, xfer, EET_ExplicitLength, nullptr, EGL_recalcGL,
        EPD_noChange, 0, 0, 0, EWM_dontUpdateMeta);
    m_fileFormat->transferEnd();
    if (m_condition.good())
        m_condition = m_fileFormat->error();
    void* filled = nullptr;
    offile_off_t length = 0;
    stream.flushBuffer(filled, length);
    if (written)
        *written = static_cast<std::size_t>(length);
    return m_condition;
}

DcmElement* CDicomFile::FindElement(const DcmTagKey& tag)
{
    if (!m_fileFormat)
        return nullptr;
    DcmStack stack;
    if (m_fileFormat->search(tag, stack, ESM_fromHere, OFTrue).bad() || stack.empty())
        return nullptr;
    DcmObject* found = stack.top();
    return found && found->isLeaf() ? static_cast<DcmElement*>(found)
                                    : dynamic_cast<DcmElement*>(found);
}

void CDicomFile::TakeSnapshot()
{
    m_snapshot.reset();
    if (m_fileFormat)
        m_snapshot = std::make_unique<DcmFileFormat>(*m_fileFormat);
}

OFCondition CDicomFile::RemoveElement(DcmElement* element)
{
    if (!element || !m_fileFormat)
        return EC_IllegalCall;
    DcmStack stack;
    const DcmTagKey key = element->getTag();
    E_SearchMode mode = ESM_fromHere;
    while (m_fileFormat->search(key, stack, mode, OFTrue).good()) {
        if (stack.top() == element)
            return RemoveFromParent(stack);
        mode = ESM_afterStackTop;
    }
    return EC_TagNotFound;
}

OFCondition CDicomFile::RemoveTag(Uint16 group, Uint16 element)
{
    if (!m_fileFormat)
        return EC_IllegalCall;
    DcmStack stack;
    if (m_fileFormat->search(DcmTagKey(group, element), stack, ESM_fromHere, OFTrue).bad())
        return EC_TagNotFound;
    return RemoveFromParent(stack);
}

OFCondition CDicomFile::SetElementValue(
    DcmElement* element, const void* value, long length, BOOL replace)
{
    if (!element || !value || length < -1)
        return EC_IllegalCall;
    const bool isText = length == -1;
    const char* bytes = static_cast<const char*>(value);
    std::string data = isText ? std::string(bytes) : std::string(bytes, std::size_t(length));
    const DcmEVR vr = element->ident();
    if (!replace) {
        if (vr == EVR_OB || vr == EVR_OW)
            return EC_IllegalCall;
        OFString present;
        element->getOFStringArray(present, OFFalse);
        // Adding to an element without a value gives that value alone, not an empty first one.
        if (!present.empty())
            data = std::string(present.c_str(), present.length()) + "\\" + data;
    }
    if (vr == EVR_OB)
        return element->putUint8Array(reinterpret_cast<const Uint8*>(data.data()), data.size());
    if (vr == EVR_OW) {
        if (isText)
            return EC_IllegalCall;
        std::vector<Uint16> words(data.size() / 2);
        if (!words.empty())
            std::memcpy(words.data(), data.data(), words.size() * 2);
        return element->putUint16Array(words.data(), words.size());
    }
    return element->putOFStringArray(OFString(data.data(), data.size()));
}

OFCondition CDicomFile::PutValue(
    Uint16 group, Uint16 element, const void* value, long length, DcmEVR vr, BOOL replace)
{
    const DcmTagKey key(group, element);
    DcmElement* found = FindTopLevel(m_fileFormat.get(), key);
    if (!found) {
        OFCondition cond = CreateTopLevel(m_fileFormat.get(), key, vr, found);
        if (cond.bad())
            return cond;
        if (vr == EVR_SQ)
            return EC_Normal;
    } else if (found->ident() != vr) {
        return EC_InvalidVR;
    }
    return SetElementValue(found, value, length, replace);
}

OFCondition CDicomFile::PutValue(
    Uint16 group, Uint16 element, const char* text, DcmEVR vr, BOOL replace)
{
    return PutValue(group, element, text, -1, vr, replace);
}

OFCondition CDicomFile::PutTagValues(
    Uint16 group, Uint16 element, const void* value, long length, DcmEVR vr, BOOL replace)
{
    const DcmTagKey key(group, element);
    DcmElement* found = FindTopLevel(m_fileFormat.get(), key);
    if (found) {
        if (vr != kAnyVR && found->ident() != vr)
            return EC_InvalidVR;
        return SetElementValue(found, value, length, replace);
    }
    const DcmEVR dictionaryVr = DictionaryVr(key);
    const bool dictionaryOther = dictionaryVr == EVR_ox || dictionaryVr == EVR_px;
    DcmEVR createVr;
    if (dictionaryVr == EVR_UNKNOWN)
        createVr = vr == kAnyVR ? EVR_UN : vr;
    else if (vr == kAnyVR)
        createVr = dictionaryOther ? EVR_OB : DcmVR(dictionaryVr).getValidEVR();
    else if (dictionaryVr == vr || DcmVR(dictionaryVr).isEquivalent(DcmVR(vr)))
        createVr = vr;
    else if (dictionaryOther && (vr == EVR_OB || vr == EVR_OW))
        createVr = vr;
    else
        return EC_InvalidVR;
    OFCondition cond = CreateTopLevel(m_fileFormat.get(), key, createVr, found);
    if (cond.bad())
        return cond;
    if (createVr == EVR_SQ)
        return EC_Normal;
    return SetElementValue(found, value, length, replace);
}

OFCondition CDicomFile::PutString(
    Uint16 group, Uint16 element, const char* text, DcmEVR vr, BOOL replace)
{
    return PutTagValues(group, element, text, -1, vr, replace);
}

namespace
{

template <class T, class Putter>
OFCondition PutArray(DcmFileFormat* file, Uint16 group, Uint16 element, const T* values,
    unsigned long count, DcmEVR fixedVr, Putter put)
{
    if (!values || count == 0 || !file)
        return EC_IllegalCall;
    const DcmTagKey key(group, element);
    DcmElement* found = FindTopLevel(file, key);
    if (found && found->ident() != fixedVr) {
        if (found->ident() != EVR_UNKNOWN && found->ident() != EVR_UN)
            return EC_InvalidVR;
        // An element of unknown VR is of the wrong class to take typed values: replace it.
        DcmItem* item = TopLevelItem(file, group);
        delete item->remove(found);
        found = nullptr;
    }
    if (!found) {
        OFCondition cond = CreateTopLevel(file, key, fixedVr, found);
        if (cond.bad())
            return cond;
    }
    return put(found, values, count);
}

} // namespace

OFCondition CDicomFile::PutSint16(
    Uint16 group, Uint16 element, const Sint16* values, unsigned long count)
{
    return PutArray(m_fileFormat.get(), group, element, values, count, EVR_SS,
        [](DcmElement* e, const Sint16* v, unsigned long n) { return e->putSint16Array(v, n); });
}

OFCondition CDicomFile::PutSint32(
    Uint16 group, Uint16 element, const Sint32* values, unsigned long count)
{
    return PutArray(m_fileFormat.get(), group, element, values, count, EVR_SL,
        [](DcmElement* e, const Sint32* v, unsigned long n) { return e->putSint32Array(v, n); });
}

OFCondition CDicomFile::PutUint16(
    Uint16 group, Uint16 element, const Uint16* values, unsigned long count)
{
    return PutArray(m_fileFormat.get(), group, element, values, count, EVR_US,
        [](DcmElement* e, const Uint16* v, unsigned long n) { return e->putUint16Array(v, n); });
}

OFCondition CDicomFile::PutUint32(
    Uint16 group, Uint16 element, const Uint32* values, unsigned long count)
{
    return PutArray(m_fileFormat.get(), group, element, values, count, EVR_UL,
        [](DcmElement* e, const Uint32* v, unsigned long n) { return e->putUint32Array(v, n); });
}

namespace
{

template <class T> std::string DecimalStrings(const T* values, unsigned long count)
{
    std::string text = FormatFixed(values[0]);
    for (unsigned long i = 1; i < count; ++i)
        text += "\\" + FormatFixed(values[i]);
    return text;
}

// Floating values go in as the dictionary has the element: decimal strings for DS, else
// binary of the given VR.
template <class T, class Putter>
OFCondition PutFloats(CDicomFile& file, DcmFileFormat* format, Uint16 group, Uint16 element,
    const T* values, unsigned long count, DcmEVR binaryVr, Putter put)
{
    const DcmEVR vr = DictionaryVr(DcmTagKey(group, element));
    if (vr == EVR_DS) {
        if (!values || count == 0)
            return EC_IllegalCall;
        return file.PutString(group, element, DecimalStrings(values, count).c_str(), EVR_DS, TRUE);
    }
    if (vr != EVR_UNKNOWN && vr != binaryVr)
        return EC_InvalidVR;
    return PutArray(format, group, element, values, count, binaryVr, put);
}

} // namespace

OFCondition CDicomFile::PutFloat32(
    Uint16 group, Uint16 element, const Float32* values, unsigned long count)
{
    return PutFloats(*this, m_fileFormat.get(), group, element, values, count, EVR_FL,
        [](DcmElement* e, const Float32* v, unsigned long n) { return e->putFloat32Array(v, n); });
}

OFCondition CDicomFile::PutFloat64(
    Uint16 group, Uint16 element, const Float64* values, unsigned long count)
{
    return PutFloats(*this, m_fileFormat.get(), group, element, values, count, EVR_FD,
        [](DcmElement* e, const Float64* v, unsigned long n) { return e->putFloat64Array(v, n); });
}
