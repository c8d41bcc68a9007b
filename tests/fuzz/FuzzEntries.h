// What the fuzz targets run on each input; the seed corpus replays through the same code as
// an ordinary test.
#pragma once

#include "data/CodecRegistration.h"
#include "data/DcvImage.h"
#include "data/DicomIdentity.h"
#include "data/DicomImage.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadTask.h"
#include "data/LosslessJpegDecoder.h"
#include "data/RleDecoder.h"

#include "dcmtk/oflog/oflog.h"
#include "tests/support/FileAndDropTask.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz
{

// Loads one DICOM object; returns the loader's result.
inline int LoadDicom(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        // The toolkit's warnings about broken input would drown the fuzzer's own output.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterPrivateDictionary();
        return true;
    }();
    (void)quiet;
    CCodecRegistration::RegisterDecoders();
    std::vector<uint8_t> copy(data, data + size);
    CFileAndDropTask task;
    auto loader = std::make_unique<CDicomImageLoader>(copy.data(), DWORD(copy.size()), &task);
    CDicomImageLoader* raw = loader.get();
    task.SetLoader(std::move(loader));
    return raw->Load();
}

// Decodes one RLE fragment. The first byte chooses the frame's layout (bit 0 colour, bit 1
// 16-bit samples, bit 2 by plane), the second its pixel count less one, the rest is the
// fragment.
inline int DecodeRleFragment(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t layout = data[0];
    const uint16_t samples = (layout & 1) ? 3 : 1;
    const uint16_t bytes = (layout & 2) ? 2 : 1;
    const uint16_t planar = (layout >> 2) & 1;
    const size_t pixels = size_t(data[1]) + 1;
    std::vector<uint8_t> output(pixels * samples * bytes);
    OFCondition cond = CRleDecoder::DecodeFragment(
        data + 2, size - 2, samples, bytes, planar, pixels, output.data());
    return cond.good() ? 0 : -1;
}

// Decodes one lossless JPEG codestream; images of more than 4 M samples are only read up to
// their scan, as the loader's own limits would refuse them first.
inline int DecodeLosslessJpeg(const uint8_t* data, size_t size)
{
    CLosslessJpegDecoder decoder;
    if (decoder.ReadHeader(data, size) != ELosslessJpegResult::kDecoded)
        return -1;
    const size_t samples = size_t(decoder.GetWidth()) * size_t(decoder.GetHeight());
    if (samples > (size_t(1) << 22))
        return -1;
    std::vector<uint16_t> output(samples);
    return decoder.Decode(output.data()) == ELosslessJpegResult::kDecoded ? 0 : -1;
}

} // namespace fuzz
