// The frame and thumbnail transfers of the frame page: the samples of one frame of a DICOM
// object, its 128 x 128 thumbnail, and the three transfer forms the client asks for by name
// extension: uncompressed samples (0), JPEG (1) and the layer-progressive JPEG 2000 codestream
// of the compressed transfer (2).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DcmElement;
class DcmFileCache;
class DcmFileFormat;

struct StandinFrame {
    int width = 0;
    int height = 0;
    int components = 1; // 1 grey, 3 colour (interleaved)
    int bitsAllocated = 8; // 8 or 16
    int bitsStored = 8;
    bool isSigned = false;
    std::vector<uint16_t> samples; // width x height x components, as stored
};

// The frames of one object, one at a time: its attributes are read once, and each frame's
// samples from their place in the file, so that serving every frame of an object of thousands
// reads the object about once. Compressed pixel data are decoded once, when first asked for.
// Read may be called from several threads.
class StandinFrameReader
{
public:
    explicit StandinFrameReader(const std::string& path);
    ~StandinFrameReader();
    StandinFrameReader(const StandinFrameReader&) = delete;
    StandinFrameReader& operator=(const StandinFrameReader&) = delete;

    // Frame (from 1); false when the object has no usable pixels or no such frame.
    bool Read(int frame, StandinFrame& out);

private:
    bool Open();

    const std::string m_path;
    std::mutex m_mutex;
    bool m_opened = false;
    std::unique_ptr<DcmFileFormat> m_file;
    std::unique_ptr<DcmFileCache> m_cache; // keeps the file open from frame to frame
    DcmElement* m_pixels = nullptr;
    StandinFrame m_shape; // the frame's geometry and sample format, without samples
    long m_frames = 0;
};

// The smallest and largest sample value of the frame, signed samples read in their stored
// bits.
void FrameValueRange(const StandinFrame& frame, int32_t& lo, int32_t& hi);

// Packs the samples to their range, as the client reads frames: each becomes its value less
// `base` (the value a stored sample 0 stands for, "QBMinPixelValue"), unsigned.
void PackToRange(StandinFrame& frame, int32_t base);

// The bits a grey frame's values need once packed (from 0 for signed frames, whose samples
// are packed to their range; unsigned samples keep their values): what the object names as
// the frame's bits actually used. At least 1; colour frames keep their stored bits.
int FrameActualBits(const StandinFrame& frame);

// Narrows a packed grey frame to the given bits: its samples travel in bytes when they fit.
void NarrowToBits(StandinFrame& frame, int bits);

// Nearest-sample reduction to 128 x 128.
StandinFrame MakeThumbnail(const StandinFrame& frame);

// The samples as stored: one byte each for 8 allocated bits, else two (little-endian).
std::string EncodeRawTransfer(const StandinFrame& frame);

// Baseline JPEG of 8-bit samples; wider samples keep their top 8 stored bits (of a narrowed
// frame: the top 8 bits of its packed range).
std::string EncodeJpegTransfer(const StandinFrame& frame, int quality = 90);

// JPEG 2000 codestream in layer-progressive order with quality layers at the ratios
// 200, 120, 80, 40, 20, 10 of the stored bits and a last lossless layer.
std::string EncodeKind2Transfer(const StandinFrame& frame);
