// The image written out: its geometry, the upload form and the DICOM file's bytes.
#include "data/DcvImage.h"

#include "data/DcvStudy.h"
#include "data/DicomFile.h"
#include "data/DicomImage.h"
#include "platform/LargeBlock.h"
#include "server/MultipartForm.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace
{

// Hands the pixel buffer to the toolkit as the value of an element: the element reads its
// words from the buffer while the file is written, so no copy of the pixels is made.
class CPixelBufferSource : public DcmInputStreamFactory
{
public:
    CPixelBufferSource(const BYTE* data, offile_off_t length)
        : m_data(data)
        , m_length(length)
    {
    }
    DcmInputStream* create() const override
    {
        auto* stream = new DcmInputBufferStream;
        stream->setBuffer(m_data, m_length);
        stream->setEos();
        return stream;
    }
    DcmInputStreamFactory* clone() const override { return new CPixelBufferSource(*this); }
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

private:
    const BYTE* m_data;
    offile_off_t m_length;
};

// What the pixel buffer holds, for the attributes that describe its samples: the loaded
// samples are one frame, 8 or 16 bits a sample, grey ones moved so that the smallest is 0
// (their stored intercept and slope give the modality values), colour ones interleaved RGB.
struct CPixelLayout {
    bool colour = false;
    int bytesPerSample = 1;
    int bitsStored = 8;
    double intercept = 0;
    double slope = 1;
};

// Puts the full pixels into the dataset's Pixel Data element (replacing what it held) for
// as long as the loan lives; the element goes with it. The attributes that describe the
// samples are lent with it, so that the copy says what its pixels hold, and come back after.
class CPixelLoan
{
public:
    CPixelLoan(DcmDataset* dataset, CDicomImage* pixels, const CPixelLayout& layout)
        : m_dataset(dataset)
    {
        LendLayout(layout);
        const BYTE* data = pixels->GetData();
        const int bytes = pixels->GetBufferSize();
        if (!data || bytes <= 0)
            return;
        const bool words = pixels->GetBytesPerPixel() == 2;
        if (bytes % 2 == 0) {
            auto* element = new DcmPixelData(DcmTag(DCM_PixelData, words ? EVR_OW : EVR_OB));
            // The buffer holds the words in this machine's order.
            if (element->createValueFromTempFile(new CPixelBufferSource(data, bytes),
                           static_cast<Uint32>(bytes), gLocalByteOrder)
                    .good()
                && dataset->insert(element, OFTrue).good()) {
                m_inserted = true;
            } else {
                delete element;
            }
        } else if (!words) {
            // An odd count of bytes is padded by the toolkit's own copy.
            m_inserted = dataset
                             ->putAndInsertUint8Array(
                                 DCM_PixelData, data, static_cast<unsigned long>(bytes), OFTrue)
                             .good();
        }
    }
    ~CPixelLoan()
    {
        if (m_inserted)
            m_dataset->findAndDeleteElement(DCM_PixelData);
        for (auto it = m_lent.rbegin(); it != m_lent.rend(); ++it) {
            delete m_dataset->remove(it->first);
            if (it->second && m_dataset->insert(it->second, OFTrue).bad())
                delete it->second;
        }
    }
    CPixelLoan(const CPixelLoan&) = delete;
    CPixelLoan& operator=(const CPixelLoan&) = delete;
    bool Inserted() const { return m_inserted; }

private:
    // The attribute's own element is kept aside while the lent value stands in its place.
    void Lend(const DcmTagKey& key, const std::string& value)
    {
        m_lent.emplace_back(key, m_dataset->remove(key));
        m_dataset->putAndInsertString(key, value.c_str());
    }
    void Lend(const DcmTagKey& key, Uint16 value)
    {
        m_lent.emplace_back(key, m_dataset->remove(key));
        m_dataset->putAndInsertUint16(key, value);
    }
    void LendLayout(const CPixelLayout& layout)
    {
        const Uint16 allocated = static_cast<Uint16>(layout.bytesPerSample * 8);
        const Uint16 stored = static_cast<Uint16>(std::clamp<int>(layout.bitsStored, 1, allocated));
        Lend(DCM_BitsAllocated, allocated);
        Lend(DCM_BitsStored, stored);
        Lend(DCM_HighBit, static_cast<Uint16>(stored - 1));
        Lend(DCM_PixelRepresentation, Uint16(0));
        if (m_dataset->tagExists(DCM_NumberOfFrames))
            Lend(DCM_NumberOfFrames, std::string("1"));
        if (layout.colour) {
            Lend(DCM_SamplesPerPixel, Uint16(3));
            Lend(DCM_PhotometricInterpretation, std::string("RGB"));
            Lend(DCM_PlanarConfiguration, Uint16(0));
            return;
        }
        const bool rescaled = m_dataset->tagExists(DCM_RescaleIntercept)
            || m_dataset->tagExists(DCM_RescaleSlope);
        if (rescaled || layout.intercept != 0 || layout.slope != 1) {
            char text[40];
            std::snprintf(text, sizeof text, "%.10g", layout.intercept);
            Lend(DCM_RescaleIntercept, std::string(text));
            std::snprintf(text, sizeof text, "%.10g", layout.slope);
            Lend(DCM_RescaleSlope, std::string(text));
        }
    }

    DcmDataset* m_dataset;
    bool m_inserted = false;
    std::vector<std::pair<DcmTagKey, DcmElement*>> m_lent;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Upload

BYTE* CDcvImage::WriteUploadForm(const char* boundary, DWORD* size)
{
    if (size)
        *size = 0;
    const std::string separator = MakeFormSeparator(boundary ? boundary : "");
    CDcvStudy* study = GetStudy();
    std::string text;
    text = AppendFormTextField(
        text, separator, "cStudy", study ? study->GetStudyKey() : std::string(), nullptr);
    text = AppendFormTextField(text, separator, "cModality", "SC", nullptr);
    text = AppendFormTextField(text, separator, "cSOP", GetSopInstanceUid(), nullptr);
    const std::string closing = MakeFormClosing(separator);

    // The file is written straight into the form's block, between its part header and the
    // closing: no second copy of a file that may be as large as the image.
    const std::string fileName = "SC." + GetSopInstanceUid() + ".dcm";
    const std::string header
        = MakeFormPartHeader(separator, "cFile", "application/dcm", fileName.c_str());
    size_t fileSize = 0;
    BYTE* body = WriteDicomFileInto(text.size() + header.size(), closing.size(), &fileSize);
    size_t length = 0;
    if (body) {
        std::memcpy(body, text.data(), text.size());
        std::memcpy(body + text.size(), header.data(), header.size());
        length = text.size() + header.size() + fileSize;
    } else {
        // Without a file the form still goes, with its text fields only.
        body = static_cast<BYTE*>(std::malloc(text.size() + closing.size()));
        if (!body)
            return nullptr;
        std::memcpy(body, text.data(), text.size());
        length = text.size();
    }
    std::memcpy(body + length, closing.data(), closing.size());
    length += closing.size();
    if (size)
        *size = static_cast<DWORD>(length);
    return body;
}

BYTE* CDcvImage::WriteDicomFileBytes(DWORD* size)
{
    if (size)
        *size = 0;
    size_t length = 0;
    BYTE* bytes = WriteDicomFileInto(0, 0, &length);
    if (bytes && size)
        *size = static_cast<DWORD>(length);
    return bytes;
}

BYTE* CDcvImage::WriteDicomFileInto(size_t before, size_t after, size_t* fileSize)
{
    *fileSize = 0;
    std::shared_ptr<CDicomFile> file = GetFileRef(); // held for the whole operation
    if (!file)
        return nullptr;
    DcmDataset* dataset = file->GetFileFormat() ? file->GetFileFormat()->getDataset() : nullptr;
    if (!dataset)
        return nullptr;
    std::optional<CScopedDataLock> lock;
    std::optional<CPixelLoan> loan;
    if (m_pFullImage) {
        lock.emplace(m_pFullImage);
        CPixelLayout layout;
        layout.colour = m_pFullImage->GetBytesPerPixel() == 3;
        layout.bytesPerSample = m_pFullImage->GetBytesPerPixel() == 2 ? 2 : 1;
        // Samples that lack low bits stand for steps of 2^shift stored values.
        const int shift = std::clamp(m_pFullImage->GetShift(), 0, 16);
        layout.bitsStored = m_bitsInUse - shift;
        if (!layout.colour) {
            // Never fewer bits than the largest sample needs.
            int smallest = 0;
            int largest = 0;
            m_pFullImage->GetValueRange(smallest, largest);
            int needed = 1;
            while (needed < 16 && largest >= (1 << needed))
                ++needed;
            layout.bitsStored = std::max(layout.bitsStored, needed);
        }
        layout.intercept = GetStoredIntercept();
        layout.slope = GetStoredSlope() * double(1 << shift);
        loan.emplace(dataset, m_pFullImage, layout);
        if (!loan->Inserted())
            return nullptr;
    }
    // Everything but the file must fit the 32-bit length of a body.
    constexpr size_t kMaxBody = 0xFFFFFFFFu;
    size_t room = file->GetWriteLength();
    for (int attempt = 0; attempt < 3 && room > 0; ++attempt) {
        if (room > kMaxBody || before + after > kMaxBody - room)
            return nullptr;
        auto* block = static_cast<BYTE*>(AllocLargeBlock(before + room + after));
        if (!block)
            return nullptr;
        size_t written = 0;
        const OFCondition result = file->WriteToMemory(block + before, room, &written);
        if (result.good() && written > 0) {
            *fileSize = written;
            return block;
        }
        std::free(block);
        if (result != EC_StreamNotifyClient)
            return nullptr;
        room *= 2; // the told length fell short: write again with more room
    }
    return nullptr;
}
