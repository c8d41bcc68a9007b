/*
 * Reads single frames out of a DICOM object and turns them into thumbnails and encoded byte
 * strings. A reader opens its object on the first Read, keeps the frame geometry and the pixel
 * element, and then fetches just the bytes of the frame asked for, all under one mutex. The free
 * functions work on the resulting StandinFrame: signed samples are packed to start at 0, grey
 * frames are narrowed, and a thumbnail may be taken before one of the three encoders runs. Packing
 * has to use the frame's own minimum and come before narrowing, because narrowing changes the
 * declared width and not the samples. The JPEG and JPEG 2000 encoders report failure as an empty
 * string.
 */
#include "tools/standin_server/FrameTransfers.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <jpeglib.h>
#include <openjpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// A frame larger than this is not served (a header may claim anything).
constexpr unsigned long long kMaxFrameSamples = 64ull << 20;

// Memory target of the JPEG 2000 stream. The position is kept apart from the size because the
// encoder may move back and overwrite bytes it has already written.
struct OutputBuffer {
    std::string bytes;
    size_t position = 0;
};

// Overwrites what lies at the position and grows the string only for the part past its end: with
// 100 bytes held and the position at 90, writing 20 bytes leaves 110.
OPJ_SIZE_T WriteOutput(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* out = static_cast<OutputBuffer*>(user);
    if (out->bytes.size() < out->position + count)
        out->bytes.resize(out->position + count);
    std::memcpy(&out->bytes[out->position], buffer, count);
    out->position += count;
    return count;
}

// Skipping past the end fills the gap with zero bytes, so the string covers the position even if
// no write follows.
OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* user)
{
    auto* out = static_cast<OutputBuffer*>(user);
    out->position += static_cast<size_t>(count);
    if (out->bytes.size() < out->position)
        out->bytes.resize(out->position);
    return count;
}

// Moves the position without resizing; a later write past the end grows the string itself.
OPJ_BOOL SeekOutput(OPJ_OFF_T position, void* user)
{
    static_cast<OutputBuffer*>(user)->position = static_cast<size_t>(position);
    return OPJ_TRUE;
}

// The manager has to stay the first member: libjpeg hands back a pointer to it, and OnJpegError
// casts that pointer to the whole struct.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which would end the process. It must not return to the
// library, so it jumps back into EncodeJpegTransfer.
void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

} // namespace

StandinFrameReader::StandinFrameReader(const std::string& path)
    : m_path(path)
{
}

StandinFrameReader::~StandinFrameReader() = default;

// Called by Read with the mutex held, once per reader. On false the caller drops m_file, which is
// the mark of an unusable object.
bool StandinFrameReader::Open()
{
    m_file = std::make_unique<DcmFileFormat>();
    // Long values stay in the file until a frame of them is asked for.
    if (m_file->loadFile(m_path.c_str(), EXS_Unknown, EGL_noChange, 4096).bad())
        return false;
    DcmDataset* ds = m_file->getDataset();
    // Compressed frames are decoded all at once; they are then read from memory.
    if (DcmXfer(ds->getOriginalXfer()).isEncapsulated()
        && ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return false;
    Uint16 rows = 0, columns = 0, samples = 1, allocated = 0, stored = 0, representation = 0;
    ds->findAndGetUint16(DCM_Rows, rows);
    ds->findAndGetUint16(DCM_Columns, columns);
    ds->findAndGetUint16(DCM_SamplesPerPixel, samples);
    ds->findAndGetUint16(DCM_BitsAllocated, allocated);
    ds->findAndGetUint16(DCM_BitsStored, stored);
    ds->findAndGetUint16(DCM_PixelRepresentation, representation);
    if (rows == 0 || columns == 0 || (samples != 1 && samples != 3)
        || (allocated != 8 && allocated != 16))
        return false;
    // The leading 1ull makes the whole product 64-bit; 65535 x 65535 x 3 would not fit in an int.
    if (1ull * rows * columns * samples > kMaxFrameSamples)
        return false;
    OFString framesText;
    m_frames = 1;
    // The frame count is stored as text. Text that is no number, zero or negative counts as one
    // frame.
    if (ds->findAndGetOFString(DCM_NumberOfFrames, framesText).good())
        m_frames = std::max(1L, std::atol(framesText.c_str()));
    // The dataset owns the element, so m_pixels is valid only as long as m_file lives.
    if (ds->findAndGetElement(DCM_PixelData, m_pixels).bad() || !m_pixels)
        return false;
    m_shape.width = columns;
    m_shape.height = rows;
    m_shape.components = samples;
    m_shape.bitsAllocated = allocated;
    // Keeps the stored bits within 1 to the allocated bits, as the masks and shifts below rely on
    // it: 0 of 16 becomes 16, and 12 of 8 becomes 8.
    m_shape.bitsStored = std::clamp<int>(stored == 0 ? allocated : stored, 1, allocated);
    m_shape.isSigned = representation == 1;
    m_cache = std::make_unique<DcmFileCache>();
    return true;
}

bool StandinFrameReader::Read(int frame, StandinFrame& out)
{
    // Held for the whole call, since the first opening, the pixel element and the file cache are
    // shared by all callers.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_opened) {
        // Set before the attempt, so that an object that failed to open is not loaded again for
        // each frame.
        m_opened = true;
        if (!Open())
            m_file.reset();
    }
    if (!m_file || frame < 1 || frame > m_frames)
        return false;
    const size_t count = size_t(m_shape.width) * m_shape.height * m_shape.components;
    const unsigned long long frameBytes = count * (m_shape.bitsAllocated / 8);
    // Frames lie one after another without gaps: at 512 x 512 grey with 16 bits a frame takes
    // 524288 bytes, and frame 3 starts at 1048576.
    const unsigned long long at = frameBytes * static_cast<unsigned long long>(frame - 1);
    // Refuses a frame the pixel data do not hold in full. The element's length is a 32-bit number,
    // so passing this check also means the casts below lose nothing.
    if (at + frameBytes > m_pixels->getLength())
        return false;
    std::vector<Uint8> bytes(static_cast<size_t>(frameBytes));
    if (m_pixels
            ->getPartialValue(bytes.data(), static_cast<Uint32>(at),
                static_cast<Uint32>(frameBytes), m_cache.get())
            .bad())
        return false;

    out = m_shape;
    out.samples.resize(count);
    // Two-byte samples are put together low byte first: 0x34, 0x12 gives 0x1234.
    for (size_t i = 0; i < count; ++i)
        out.samples[i] = m_shape.bitsAllocated == 8
            ? bytes[i]
            : static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return true;
}

namespace
{

// Drops the bits above the stored ones and extends the sign by hand: with 12 signed bits, 0x0FFF
// is 4095, has bit 11 set and becomes 4095 - 4096 = -1.
int32_t SampleValue(const StandinFrame& frame, uint16_t sample)
{
    const int bits = frame.bitsStored;
    const int32_t value = sample & ((1 << bits) - 1);
    return frame.isSigned && (value & (1 << (bits - 1))) ? value - (1 << bits) : value;
}

} // namespace

void FrameValueRange(const StandinFrame& frame, int32_t& lo, int32_t& hi)
{
    // A frame without samples reports 0 to 0; otherwise the first sample replaces both values.
    lo = hi = 0;
    for (size_t i = 0; i < frame.samples.size(); ++i) {
        const int32_t v = SampleValue(frame, frame.samples[i]);
        if (i == 0 || v < lo)
            lo = v;
        if (i == 0 || v > hi)
            hi = v;
    }
}

void PackToRange(StandinFrame& frame, int32_t base)
{
    for (uint16_t& sample : frame.samples)
        sample = static_cast<uint16_t>(SampleValue(frame, sample) - base);
    // Cleared only after the loop, because SampleValue needs the flag to read the old samples.
    // With a base of -1000, the value 24 has become 1024.
    frame.isSigned = false;
}

int FrameActualBits(const StandinFrame& frame)
{
    if (frame.components != 1)
        return frame.bitsStored;
    int32_t lo = 0, hi = 0;
    FrameValueRange(frame, lo, hi);
    // Signed frames need room for the distance between their extremes, unsigned ones for their
    // largest value: -1000 to 1000 spans 2000 and takes 11 bits, as 1024 is too small and 2048 is
    // enough.
    const int64_t span = frame.isSigned ? int64_t(hi) - lo : std::max<int64_t>(hi, 0);
    int bits = 1;
    while (bits < 16 && (int64_t(1) << bits) <= span)
        ++bits;
    return std::min(bits, frame.bitsStored);
}

void NarrowToBits(StandinFrame& frame, int bits)
{
    // Never widens a frame. The samples stay untouched, so the caller must pass bits that hold
    // every value, as FrameActualBits gives for a packed frame.
    if (frame.components != 1 || bits >= frame.bitsStored || bits < 1)
        return;
    frame.bitsStored = bits;
    frame.bitsAllocated = bits <= 8 ? 8 : 16;
}

StandinFrame MakeThumbnail(const StandinFrame& frame)
{
    StandinFrame thumb = frame;
    thumb.width = thumb.height = 128;
    thumb.samples.assign(128 * 128 * static_cast<size_t>(frame.components), 0);
    for (int y = 0; y < 128; ++y) {
        // Integer division keeps the source row below the height: of 512 rows, row 1 takes row 4
        // and row 127 takes row 508. Smaller frames repeat rows, and the aspect ratio is not kept.
        const int sy = y * frame.height / 128;
        for (int x = 0; x < 128; ++x) {
            const int sx = x * frame.width / 128;
            for (int c = 0; c < frame.components; ++c)
                thumb.samples[(static_cast<size_t>(y) * 128 + x) * frame.components + c]
                    = frame.samples[(static_cast<size_t>(sy) * frame.width + sx) * frame.components
                        + c];
        }
    }
    return thumb;
}

std::string EncodeRawTransfer(const StandinFrame& frame)
{
    std::string bytes;
    // Follows the allocated bits, so a grey frame narrowed to 8 bits or fewer goes out at one byte
    // per sample.
    if (frame.bitsAllocated == 8) {
        bytes.resize(frame.samples.size());
        for (size_t i = 0; i < frame.samples.size(); ++i)
            bytes[i] = static_cast<char>(frame.samples[i]);
    } else {
        bytes.resize(frame.samples.size() * 2);
        for (size_t i = 0; i < frame.samples.size(); ++i) {
            bytes[2 * i] = static_cast<char>(frame.samples[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(frame.samples[i] >> 8);
        }
    }
    return bytes;
}

std::string EncodeJpegTransfer(const StandinFrame& frame, int quality)
{
    // With 12 stored bits the shift is 4, and 4095 becomes 255. Samples of 8 bits or fewer are not
    // scaled.
    const int shift = std::max(0, frame.bitsStored - 8);
    std::vector<JSAMPLE> pixels(frame.samples.size());
    const uint16_t mask = static_cast<uint16_t>((1u << frame.bitsStored) - 1);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<JSAMPLE>((frame.samples[i] & mask) >> shift);

    jpeg_compress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = OnJpegError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Errors raised by the library calls below come back here with a nonzero value.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(frame.width);
    info.image_height = static_cast<JDIMENSION>(frame.height);
    info.input_components = frame.components;
    info.in_color_space = frame.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t rowSize = static_cast<size_t>(frame.width) * frame.components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[info.next_scanline * rowSize];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Copied out first, because the buffer was allocated by libjpeg and is freed here.
    std::string result(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return result;
}

std::string EncodeKind2Transfer(const StandinFrame& frame)
{
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.prog_order = OPJ_LRCP;
    // The rates are ratios to the stored bits, the same base the client's levels use.
    const float ratios[6] = { 200, 120, 80, 40, 20, 10 };
    parameters.tcp_numlayers = 7;
    for (int i = 0; i < 6; ++i)
        parameters.tcp_rates[i] = ratios[i];
    parameters.tcp_rates[6] = 1; // lossless
    parameters.cp_disto_alloc = 1;
    // Selects the reversible wavelet, without which the last layer could not restore the samples
    // exactly.
    parameters.irreversible = 0;
    parameters.numresolution = 6;
    // Drops resolution levels until the smallest has at least 4 samples a side: 128 keeps 6 levels
    // (128 >> 5 is 4), while 100 falls to 5 (100 >> 5 is 3, 100 >> 4 is 6).
    while (parameters.numresolution > 1
        && ((frame.width >> (parameters.numresolution - 1)) < 4
            || (frame.height >> (parameters.numresolution - 1)) < 4))
        --parameters.numresolution;

    std::vector<opj_image_cmptparm_t> components(static_cast<size_t>(frame.components));
    for (opj_image_cmptparm_t& component : components) {
        std::memset(&component, 0, sizeof component);
        component.dx = component.dy = 1;
        component.w = static_cast<OPJ_UINT32>(frame.width);
        component.h = static_cast<OPJ_UINT32>(frame.height);
        component.prec = static_cast<OPJ_UINT32>(frame.bitsStored);
        component.sgnd = frame.isSigned ? 1 : 0;
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(frame.components),
        components.data(), frame.components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (!image)
        return {};
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(frame.width);
    image->y1 = static_cast<OPJ_UINT32>(frame.height);
    const uint32_t mask = (1u << frame.bitsStored) - 1;
    const uint32_t signBit = 1u << (frame.bitsStored - 1);
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < frame.components; ++c) {
            const uint32_t value = frame.samples[i * frame.components + c] & mask;
            // Splits the interleaved samples into one plane per component, with the sign extended
            // as in SampleValue.
            image->comps[c].data[i] = frame.isSigned && (value & signBit)
                ? static_cast<OPJ_INT32>(value) - static_cast<OPJ_INT32>(mask + 1)
                : static_cast<OPJ_INT32>(value);
        }
    }

    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    OutputBuffer output;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    // No free function is given, since the output lives on this function's stack and must outlive
    // the stream.
    opj_stream_set_user_data(stream, &output, nullptr);
    opj_stream_set_write_function(stream, WriteOutput);
    opj_stream_set_skip_function(stream, SkipOutput);
    opj_stream_set_seek_function(stream, SeekOutput);
    // The steps depend on each other in this order, and the chain stops at the first failure; the
    // cleanup below runs either way.
    const bool ok = opj_setup_encoder(codec, &parameters, image)
        && opj_start_compress(codec, image, stream) && opj_encode(codec, stream)
        && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? output.bytes : std::string();
}
