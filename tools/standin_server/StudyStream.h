// The answer of the streamed study page: the objects of a study as records (lead byte 'F',
// name length, name, data length, data; lengths 4-byte little-endian), either plain or, when
// the client asks for compression, as one "LZS" section that holds the same records.
#pragma once

#include <string>
#include <utility>
#include <vector>

// "LZS", the 16-bit window size, then packets: a negative 16-bit count of literal bytes, or a
// positive count followed by a 16-bit distance back into the window.
std::string EncodeLzs(const std::string& data, unsigned windowSize = 32768);

// names and DICOM file bytes, in the order they are to arrive.
std::string BuildStudyStream(
    const std::vector<std::pair<std::string, std::string>>& objects, bool compressed);
