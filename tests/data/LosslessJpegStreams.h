// Lossless JPEG codestreams written for the tests (restart intervals, long codes and marker
// layouts the toolkit's encoder does not make), objects that carry given fragments, and the
// toolkit's own decode of an object as the reference.
#pragma once

#include "LoaderTestImages.h"

#include <cstdint>
#include <vector>

struct CLosslessJpegStream {
    int width = 8;
    int height = 8;
    int precision = 12;
    int predictor = 1;
    int pointTransform = 0;
    unsigned restartInterval = 0; // in samples, a whole number of rows; 0: none
    // Small differences take codes longer than the decoder's lookup, large ones short codes.
    bool longCodes = false;
    // Tables and restart interval after the frame header, between a comment and fill bytes,
    // instead of before it.
    bool tablesAfterFrame = false;
};

// The codestream of the samples (rows of width, values below 2^precision).
std::vector<uint8_t> WriteLosslessJpeg(
    const CLosslessJpegStream& stream, const std::vector<uint16_t>& samples);

// The object of image (its pixels left out) with the fragments as its encapsulated pixel data.
std::vector<uint8_t> WrapFragments(const CTestImage& image,
    const std::vector<std::vector<uint8_t>>& fragments,
    E_TransferSyntax xfer = EXS_JPEGProcess14SV1);

// The fragments (offset table left out) of an encapsulated object.
std::vector<std::vector<uint8_t>> ReadFragments(const std::vector<uint8_t>& file);

// The samples of every frame as the toolkit decodes the object, and the object written
// uncompressed from that decode (empty when the toolkit fails).
struct CToolkitDecode {
    bool ok = false;
    std::vector<uint16_t> samples; // bytes widened for 8-bit objects
    std::vector<uint8_t> uncompressed;
};
CToolkitDecode ToolkitDecode(const std::vector<uint8_t>& file);
