// Small DICOM objects built in memory for the loader, codec and frame tests, encoded in any
// transfer syntax through the toolkit's own encoders.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DcmRepresentationParameter;

struct CTestImage {
    uint16_t rows = 4;
    uint16_t columns = 4;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsAllocated = 8;
    uint16_t bitsStored = 8;
    uint16_t highBit = 7;
    uint16_t pixelRepresentation = 0;
    int planarConfiguration = -1; // -1: absent
    std::string photometric = "MONOCHROME2";
    int frames = 0; // 0: no Number of Frames element
    std::vector<uint8_t> pixels; // stored bytes, little endian, OB for 8 bits, OW above
    bool pixelsAsOB = false; // force OB for the pixel data
    // Further string attributes: tag and value.
    std::vector<std::pair<DcmTagKey, std::string>> attributes;
};

// The dataset of a test image, uncompressed.
std::unique_ptr<DcmFileFormat> MakeTestFile(const CTestImage& image);

// The file's bytes in the transfer syntax (encoding with the toolkit when compressed).
// Empty when the encoding failed.
std::vector<uint8_t> EncodeTestFile(DcmFileFormat& file, E_TransferSyntax xfer,
    const DcmRepresentationParameter* parameter = nullptr);
std::vector<uint8_t> EncodeTestImage(const CTestImage& image, E_TransferSyntax xfer,
    const DcmRepresentationParameter* parameter = nullptr);

// Registers the toolkit's RLE and JPEG encoders (once) and this system's decoders.
void RegisterTestCodecs();

// Samples as little-endian bytes.
std::vector<uint8_t> WordsToBytes(const std::vector<uint16_t>& words);
// A gradient with some structure: rows x columns x samples values below 2^bits.
std::vector<uint16_t> MakeGradient(size_t count, int bits, unsigned seed = 1);
// An 8-bit grey angiography object of side x side frames with the given identity, written whole
// to path; false when it could not be.
bool WriteFramesObject(const std::string& path, int frames, uint16_t side, const char* studyUid,
    const char* seriesUid, const char* objectUid);
