/*
 * Turns a plain description of an image into a DICOM file held in memory. A description first
 * becomes an uncompressed DCMTK dataset, which is then converted to the requested transfer syntax,
 * saved to a temporary file and read back as bytes. DCMTK can compress only with codecs that are
 * registered, so building and encoding both register them first. The sample helpers produce
 * repeatable pixel values and put them into the byte order that the description expects.
 */
#include "LoaderTestImages.h"

#include "data/CodecRegistration.h"
#include "data/DicomIdentity.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcrleerg.h"
#include "dcmtk/dcmjpeg/djencode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

std::unique_ptr<DcmFileFormat> MakeTestFile(const CTestImage& image)
{
    RegisterTestCodecs();
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* ds = file->getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.93.99.1");
    ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.93.99.2");
    ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.93.99.3");
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, image.samplesPerPixel);
    ds->putAndInsertString(DCM_PhotometricInterpretation, image.photometric.c_str());
    ds->putAndInsertUint16(DCM_Rows, image.rows);
    ds->putAndInsertUint16(DCM_Columns, image.columns);
    ds->putAndInsertUint16(DCM_BitsAllocated, image.bitsAllocated);
    ds->putAndInsertUint16(DCM_BitsStored, image.bitsStored);
    ds->putAndInsertUint16(DCM_HighBit, image.highBit);
    ds->putAndInsertUint16(DCM_PixelRepresentation, image.pixelRepresentation);
    // Zero is a real planar configuration, so a negative number marks the element as absent.
    if (image.planarConfiguration >= 0)
        ds->putAndInsertUint16(DCM_PlanarConfiguration, uint16_t(image.planarConfiguration));
    if (image.frames > 0)
        ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(image.frames).c_str());
    // These go in after the defaults above and replace an element already set, which is how a
    // caller gives the object its own UIDs or modality.
    for (const auto& [tag, value] : image.attributes)
        ds->putAndInsertString(tag, value.c_str());
    if (!image.pixels.empty()) {
        // Data of 8 bits or less, forced OB, and depths that are not whole bytes, such as 12, go
        // in as raw bytes.
        if (image.bitsAllocated <= 8 || image.pixelsAsOB || image.bitsAllocated % 8 != 0) {
            ds->putAndInsertUint8Array(DCM_PixelData, image.pixels.data(),
                static_cast<unsigned long>(image.pixels.size()));
        } else {
            // Pairs low byte first, so 0x34, 0x12 becomes 0x1234. An odd last byte is dropped by
            // the division.
            std::vector<Uint16> words(image.pixels.size() / 2);
            for (size_t i = 0; i < words.size(); ++i)
                words[i] = Uint16(image.pixels[2 * i] | image.pixels[2 * i + 1] << 8);
            ds->putAndInsertUint16Array(
                DCM_PixelData, words.data(), static_cast<unsigned long>(words.size()));
        }
    }
    return file;
}

void RegisterTestCodecs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // As at start-up: the system's private attributes are known to the dictionary.
        RegisterPrivateDictionary();
        DcmRLEEncoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs();
    });
    CCodecRegistration::RegisterDecoders();
}

std::vector<uint8_t> EncodeTestFile(
    DcmFileFormat& file, E_TransferSyntax xfer, const DcmRepresentationParameter* parameter)
{
    RegisterTestCodecs();
    DcmXfer x(xfer);
    // Compresses inside the caller's dataset, so the file passed in is changed. Uncompressed
    // syntaxes skip this and are converted by saveFile.
    if (x.isEncapsulated() && file.getDataset()->chooseRepresentation(xfer, parameter).bad())
        return {};
    static std::atomic<int> counter { 0 };
    // The process id separates test programs running at the same time, the counter separates calls
    // within one program.
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir())
        / ("qb-loader-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".dcm");
    if (file.saveFile(path.c_str(), xfer).bad())
        return {};
    std::ifstream in(path, std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    // The error_code form does not throw, so a failed removal still returns the bytes.
    std::filesystem::remove(path, ec);
    return bytes;
}

std::vector<uint8_t> EncodeTestImage(
    const CTestImage& image, E_TransferSyntax xfer, const DcmRepresentationParameter* parameter)
{
    auto file = MakeTestFile(image);
    return EncodeTestFile(*file, xfer, parameter);
}

std::vector<uint8_t> WordsToBytes(const std::vector<uint16_t>& words)
{
    std::vector<uint8_t> bytes(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = uint8_t(words[i]);
        bytes[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    return bytes;
}

std::vector<uint16_t> MakeGradient(size_t count, int bits, unsigned seed)
{
    // Values climb by 37 every 7 samples and wrap at 2^bits: with 8 bits, index 70 gives 10 * 37 =
    // 370, stored as 114. The samples are 16 bits wide, so bits may be 16 at most.
    std::vector<uint16_t> values(count);
    const uint32_t limit = 1u << bits;
    uint32_t noise = seed;
    for (size_t i = 0; i < count; ++i) {
        // Advances for quiet samples too, so the noise depends only on seed and index.
        noise = noise * 1103515245u + 12345u;
        // Runs of equal values (RLE repeats) mixed with noisy stretches (literals).
        uint32_t v = (i / 7) * 37 + ((i / 64) % 3 == 0 ? (noise >> 16) % 50 : 0);
        values[i] = uint16_t(v % limit);
    }
    return values;
}

bool WriteFramesObject(const std::string& path, int frames, uint16_t side, const char* studyUid,
    const char* seriesUid, const char* objectUid)
{
    CTestImage image;
    image.rows = image.columns = side;
    image.frames = frames;
    image.attributes = { { DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.12.1" },
        { DCM_SOPInstanceUID, objectUid }, { DCM_StudyInstanceUID, studyUid },
        { DCM_SeriesInstanceUID, seriesUid }, { DCM_Modality, "XA" } };
    // Values below 256 fit the 8-bit defaults of the description, so narrowing them to bytes loses
    // nothing.
    const std::vector<uint16_t> samples = MakeGradient(size_t(side) * side * size_t(frames), 8);
    image.pixels.assign(samples.begin(), samples.end());
    const std::vector<uint8_t> bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    if (bytes.empty())
        return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
