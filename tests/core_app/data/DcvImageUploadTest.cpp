// The image written out: the DICOM copy and the upload form.
#include "tests/data/DcvTestRecords.h"

#include "DcvImageTestShared.h"
#include "data/DicomFile.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "platform/Folders.h"
#include "server/CacheBlock.h"
#include "support/IdleRequest.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using dcvtest::File;
using dcvtest::Slice;

using namespace dcv_image_test;

namespace
{

TEST_F(CDcvImageTest, DicomCopyCarriesTheFullPixels)
{
    CDcvImageRef image = MakeImage(Plain(12));
    DWORD size = 0;
    EXPECT_EQ(image->WriteDicomFileBytes(&size), nullptr); // no file
    std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(nullptr, "test");
    file->PutString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7", EVR_UI, TRUE);
    file->PutString(0x0008, 0x0018, "1.2.3.4", EVR_UI, TRUE);
    // Old pixel data of another length, which the written copy must replace with the image's own
    // samples.
    const Uint8 old[2] = { 1, 2 };
    file->GetFileFormat()->getDataset()->putAndInsertUint8Array(DCM_PixelData, old, 2);
    image->SetDicomFile(file.release());

    CMonoImage16* pixels = new CMonoImage16;
    ASSERT_TRUE(pixels->SetGeometry(2, 2));
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(pixels->GetBufferSize()) + kCacheHeaderSize);
    pixels->SetPixelBuffer(block);
    block->Release();
    // 300 and 4095 need both bytes of a word, so a lost or swapped byte would show.
    const WORD samples[4] = { 1, 300, 4095, 7 };
    pixels->PutWords(samples, 4);
    image->SetPixelImage(pixels);
    pixels->Release();

    BYTE* bytes = image->WriteDicomFileBytes(&size);
    ASSERT_NE(bytes, nullptr);
    CDicomFile copy(bytes, size);
    ASSERT_TRUE(copy.Read().good());
    DcmElement* pixelData = copy.FindElement(DCM_PixelData);
    ASSERT_NE(pixelData, nullptr);
    Uint16* words = nullptr;
    ASSERT_TRUE(pixelData->getUint16Array(words).good());
    // Four samples of two bytes each.
    EXPECT_EQ(pixelData->getLength(), 8u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(words[i], samples[i]);
    // The buffer belongs to the caller and comes from the C heap. It is freed after the last look
    // at the copy that was opened on it.
    std::free(bytes);
    // The element was only lent to the file for the copy.
    EXPECT_EQ(image->GetDicomFile()->FindElement(DCM_PixelData), nullptr);
}

// Files of the private temporary folder whose names begin with "dcm".
std::vector<std::string> TemporaryCopies()
{
    std::vector<std::string> copies;
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    for (const auto& entry : std::filesystem::directory_iterator(Folders::TempFolder()))
        if (entry.path().filename().string().rfind("dcm", 0) == 0)
            copies.push_back(entry.path().string());
    return copies;
}

TEST_F(CDcvImageTest, UploadFormFieldsInOrder)
{
    CDcvStudy study;
    study.Attach(nullptr, "1.2.840.99");
    CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
    std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(nullptr, "test");
    ASSERT_TRUE(file);
    file->PutString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7", EVR_UI, TRUE);
    file->PutString(0x0008, 0x0018, "1.2.3.1.1", EVR_UI, TRUE);
    image->SetDicomFile(file.release());
    const size_t before = TemporaryCopies().size();

    DWORD size = 0;
    BYTE* form = image->WriteUploadForm("XyZ", &size);
    ASSERT_NE(form, nullptr);
    // The size is given because the file part contains zero bytes, at which a plain C string would
    // end.
    std::string body(reinterpret_cast<char*>(form), size);
    std::free(form);
    size_t studyField = body.find("name=\"cStudy\"");
    size_t modalityField = body.find("name=\"cModality\"");
    size_t sopField = body.find("name=\"cSOP\"");
    size_t filePart = body.find("name=\"cFile\"; filename=\"SC.1.2.3.1.1.dcm\"");
    // A missing field would give npos, the largest value. The chain of comparisons ending at a
    // found file part therefore proves that the modality and SOP fields are present too.
    ASSERT_NE(studyField, std::string::npos);
    EXPECT_LT(studyField, modalityField);
    EXPECT_LT(modalityField, sopField);
    ASSERT_NE(filePart, std::string::npos);
    EXPECT_LT(sopField, filePart);
    EXPECT_EQ(body.compare(0, 7, "\r\n--XyZ"), 0);
    // The closing line is 11 characters long: line break, two dashes, the three of the boundary,
    // two dashes, line break. Nothing may follow it.
    EXPECT_EQ(body.rfind("\r\n--XyZ--\r\n"), body.size() - 11);
    // A value stands between the blank line that ends its part's header and the next boundary; the
    // study field carries the key given to Attach.
    EXPECT_NE(body.find("\r\n\r\n1.2.840.99\r\n--XyZ"), std::string::npos);
    EXPECT_NE(body.find("\r\n\r\nSC\r\n--XyZ"), std::string::npos);
    EXPECT_NE(body.find("Content-Type: application/dcm\r\n\r\n"), std::string::npos);
    EXPECT_NE(body.find("DICM"), std::string::npos);
    // The file is made in memory: nothing with patient data is left in the temporary folder.
    EXPECT_EQ(TemporaryCopies().size(), before);
}

// The pixels an image holds when its form is made, and how the toolkit itself puts them into
// a file (its own copy into the element).
struct FormPixels {
    const char* name;
    int bytesPerSample; // 0: no pixel object, the file keeps its own Pixel Data
    int width;
    int height;
};

// Returns an object with one reference, which the caller must release, or null if the geometry is
// refused. The buffer is attached before any samples are put in.
CDicomImage* MakePixels(const FormPixels& p)
{
    CDicomImage* pixels = nullptr;
    if (p.bytesPerSample == 2)
        pixels = new CMonoImage16;
    else
        pixels = new CMonoImage8;
    if (!pixels->SetGeometry(p.width, p.height)) {
        pixels->Release();
        return nullptr;
    }
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(pixels->GetBufferSize()) + kCacheHeaderSize);
    pixels->SetPixelBuffer(block);
    block->Release();
    // Values that differ in both bytes of a word show a byte order mistake.
    const int count = p.width * p.height;
    if (p.bytesPerSample == 2) {
        std::vector<WORD> words(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            words[static_cast<size_t>(i)] = static_cast<WORD>(0x1122 + 0x0305 * i);
        pixels->PutWords(words.data(), count);
    } else {
        std::vector<BYTE> bytes(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<BYTE>(0x11 + 37 * i);
        pixels->PutBytes(bytes.data(), count);
    }
    return pixels;
}

TEST_F(CDcvImageTest, UploadFormCarriesTheFileAsTheToolkitWritesIt)
{
    // The odd count gives 9 bytes, while a DICOM value must have an even length, so the padding is
    // compared as well. The last case is 1024 * 1536 * 2 bytes, 3 MiB.
    const FormPixels cases[] = {
        { "file's own pixels", 0, 0, 0 },
        { "16-bit samples", 2, 5, 3 },
        { "8-bit samples, even count", 1, 4, 2 },
        { "8-bit samples, odd count", 1, 3, 3 },
        { "16-bit samples over several megabytes", 2, 1024, 1536 },
    };
    // The process number keeps runs side by side apart. The name does not begin with "dcm", so
    // TemporaryCopies does not count the folder.
    const std::string folder
        = Folders::JoinPath(Folders::TempFolder(), "form-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const FormPixels& c : cases) {
        CDcvStudy study;
        study.Attach(nullptr, "1.2.840.99");
        CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
        std::unique_ptr<CDicomFile> made = CDicomFile::CreateNew(nullptr, "test");
        ASSERT_TRUE(made);
        made->PutString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7", EVR_UI, TRUE);
        made->PutString(0x0008, 0x0018, "1.2.3.1.1", EVR_UI, TRUE);
        made->PutString(0x0010, 0x0010, "Doe^Jane", EVR_PN, TRUE);
        const Uint8 own[4] = { 9, 8, 7, 6 };
        made->GetFileFormat()->getDataset()->putAndInsertUint8Array(DCM_PixelData, own, 4);
        image->SetDicomFile(made.release());
        // Stays null for the case that sends the file's own Pixel Data; the later steps branch on
        // it.
        CDicomImage* pixels = nullptr;
        if (c.bytesPerSample) {
            pixels = MakePixels(c);
            ASSERT_NE(pixels, nullptr) << c.name;
            image->SetPixelImage(pixels);
            // The image's reference keeps the object alive, and the pointer is used again below to
            // build the reference file.
            pixels->Release();
        }
        const size_t before = TemporaryCopies().size();

        DWORD size = 0;
        BYTE* form = image->WriteUploadForm("XyZ", &size);
        ASSERT_NE(form, nullptr) << c.name;
        const std::string body(reinterpret_cast<char*>(form), size);
        std::free(form);
        EXPECT_EQ(TemporaryCopies().size(), before) << c.name;

        // The same file as the toolkit writes it to disk.
        DcmDataset* dataset = image->GetDicomFile()->GetFileFormat()->getDataset();
        if (pixels) {
            // The lock is held while the toolkit copies the samples out of the buffer.
            CScopedDataLock lock(pixels);
            const BYTE* data = pixels->GetData();
            const unsigned long bytes = static_cast<unsigned long>(pixels->GetBufferSize());
            if (c.bytesPerSample == 2)
                ASSERT_TRUE(dataset
                                ->putAndInsertUint16Array(DCM_PixelData,
                                    reinterpret_cast<const Uint16*>(data), bytes / 2, OFTrue)
                                .good());
            else
                ASSERT_TRUE(
                    dataset->putAndInsertUint8Array(DCM_PixelData, data, bytes, OFTrue).good());
        }
        // The copy describes its samples: the reference gets the same description.
        const std::string head0 = "Content-Type: application/dcm\r\n\r\n";
        const size_t from = body.find(head0);
        ASSERT_NE(from, std::string::npos) << c.name;
        const size_t closingLength = std::string("\r\n--XyZ--\r\n").size();
        ASSERT_GE(body.size(), from + head0.size() + closingLength) << c.name;
        // Cuts out the file alone: from behind the part's header up to the closing boundary.
        std::vector<BYTE> sentFile(
            body.begin() + long(from + head0.size()), body.end() - long(closingLength));
        CDicomFile sentCopy(sentFile.data(), sentFile.size());
        ASSERT_TRUE(sentCopy.Read().good()) << c.name;
        DcmDataset* described = sentCopy.GetFileFormat()->getDataset();
        const DcmTagKey descriptions[]
            = { DCM_BitsAllocated, DCM_BitsStored, DCM_HighBit, DCM_PixelRepresentation };
        if (pixels) {
            // The 9 is no valid representation, so the 0 expected below can come only from the
            // file.
            Uint16 allocated = 0, stored = 0, high = 0, representation = 9;
            ASSERT_TRUE(described->findAndGetUint16(DCM_BitsAllocated, allocated).good());
            ASSERT_TRUE(described->findAndGetUint16(DCM_BitsStored, stored).good());
            ASSERT_TRUE(described->findAndGetUint16(DCM_HighBit, high).good());
            ASSERT_TRUE(described->findAndGetUint16(DCM_PixelRepresentation, representation).good());
            EXPECT_EQ(allocated, 8 * c.bytesPerSample) << c.name;
            EXPECT_GE(stored, 1) << c.name;
            EXPECT_LE(stored, allocated) << c.name;
            // The highest bit counts from 0: 12 stored bits, for example, make it 11.
            EXPECT_EQ(high, stored - 1) << c.name;
            EXPECT_EQ(representation, 0) << c.name;
            // Gives the reference the description that was sent. Without it the two files would
            // differ by these four elements, and the comparison could not cover the rest.
            dataset->putAndInsertUint16(DCM_BitsAllocated, allocated);
            dataset->putAndInsertUint16(DCM_BitsStored, stored);
            dataset->putAndInsertUint16(DCM_HighBit, high);
            dataset->putAndInsertUint16(DCM_PixelRepresentation, representation);
        } else {
            // When the file keeps its own pixels, the form adds no description of them.
            for (const DcmTagKey& tag : descriptions)
                EXPECT_FALSE(described->tagExists(tag)) << c.name;
        }
        const std::string path = Folders::JoinPath(folder, "reference.dcm");
        ASSERT_TRUE(image->GetDicomFile()->WriteFile(path.c_str()).good()) << c.name;
        // Takes the description off the image's file, so the second form starts from the same
        // elements as the first.
        for (const DcmTagKey& tag : descriptions)
            dataset->findAndDeleteElement(tag);
        std::ifstream in(path, std::ios::binary);
        const std::string reference((std::istreambuf_iterator<char>(in)), {});
        // A DICOM file starts with a 128-byte preamble and the four letters DICM; anything useful
        // is longer than 132 bytes.
        ASSERT_GT(reference.size(), 132u) << c.name;

        const std::string head = "Content-Type: application/dcm\r\n\r\n";
        const size_t start = body.find(head);
        ASSERT_NE(start, std::string::npos) << c.name;
        const std::string closing = "\r\n--XyZ--\r\n";
        ASSERT_GE(body.size(), start + head.size() + closing.size()) << c.name;
        EXPECT_EQ(body.compare(body.size() - closing.size(), closing.size(), closing), 0) << c.name;
        const std::string sent
            = body.substr(start + head.size(), body.size() - closing.size() - start - head.size());
        EXPECT_EQ(sent.size(), reference.size()) << c.name;
        // Compared as a truth value, so a mismatch reports the case's name and not megabytes of
        // bytes.
        EXPECT_TRUE(sent == reference) << c.name;
        // The case without a pixel object is left out, since its Pixel Data is the file's own and
        // must not be deleted.
        if (pixels) {
            // The pixels were only lent to the file for the form.
            dataset->findAndDeleteElement(DCM_PixelData);
            DWORD again = 0;
            BYTE* second = image->WriteUploadForm("XyZ", &again);
            ASSERT_NE(second, nullptr) << c.name;
            // A second form with identical bytes shows that making the first one changed neither
            // the file nor the pixels.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(second), again), body) << c.name;
            std::free(second);
            EXPECT_EQ(image->GetDicomFile()->FindElement(DCM_PixelData), nullptr) << c.name;
        }
    }
    std::error_code ignored;
    // With the error code passed in, a failed removal does not throw and cannot fail the test.
    std::filesystem::remove_all(folder, ignored);
}

TEST_F(CDcvImageTest, UploadFormWithoutFileHasNoFilePart)
{
    CDcvImageRef image = MakeImage(Plain());
    DWORD size = 0;
    BYTE* form = image->WriteUploadForm("b", &size);
    ASSERT_NE(form, nullptr);
    std::string body(reinterpret_cast<char*>(form), size);
    std::free(form);
    // With no file the text fields are still sent, and the form closes properly after them; only
    // the file part is left out.
    EXPECT_EQ(body.find("cFile"), std::string::npos);
    EXPECT_NE(body.find("name=\"cSOP\""), std::string::npos);
    EXPECT_EQ(body.rfind("\r\n--b--\r\n"), body.size() - 9);
}

} // namespace
