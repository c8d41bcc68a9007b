// Encoders of test transfers: JPEG (baseline or progressive, through libjpeg) and the
// compressed kind-2 transfer (a layer-progressive JPEG 2000 codestream through OpenJPEG,
// with the quality layers at the ratios the server uses and a last lossless layer).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <openjpeg.h>

namespace transfertest
{

// A smooth test picture (rings, a bright block, a ramp), sample values within bits.
inline std::vector<uint16_t> TestPicture(int width, int height, int bits, int seed = 1)
{
    std::vector<uint16_t> samples(size_t(width) * height);
    // The largest sample value, 4095 for 12 bits; up to 16 bits fit the sample type.
    const double top = double((1 << bits) - 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double r = std::hypot(x - width / 2.0, y - height / 2.0);
            // The rings swing between 0.15 and 0.75 and the ramp adds less than 0.15, so the
            // picture stays within 0 to 1 even with the block's 0.1. A larger seed widens the
            // rings, which gives a different picture of the same size.
            double v = 0.45 + 0.3 * std::cos(r / (6.0 + seed)) + 0.15 * x / width;
            if (x > width / 3 && x < width / 2 && y > height / 8 && y < height / 2)
                v += 0.1;
            samples[size_t(y) * width + x] = static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * top);
        }
    return samples;
}

// components 1 (grey) or 3 (RGB); samples are bytes.
inline std::string EncodeJpeg(const std::vector<uint8_t>& pixels, int width, int height,
    int components, bool progressive, int quality = 90)
{
    // The standard error handler ends the process on a fatal libjpeg error, so no failure is
    // returned to the caller.
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Starting from null and 0 makes libjpeg allocate the buffer and enlarge it as needed; it is
    // ours to free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set first. They also overwrite
    // quality and scan settings, so those come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are packed without padding, so pixels must hold width * height * components bytes.
        // The cast only satisfies the interface; the encoder reads the row.
        JSAMPROW row
            = const_cast<uint8_t*>(&pixels[size_t(info.next_scanline) * width * components]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Pointer and size are final only after jpeg_finish_compress.
    std::string result(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return result;
}

// What libjpeg alone makes of a complete JPEG.
inline std::vector<uint8_t> DecodeJpegPlain(
    const std::string& jpeg, int* width = nullptr, int* height = nullptr)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // The source reads straight from the string, which must stay unchanged until decoding ends.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output dimensions and component count are set by jpeg_start_decompress, so the buffer
    // cannot be sized earlier.
    const size_t rowSize = size_t(info.output_width) * info.output_components;
    std::vector<uint8_t> out(rowSize * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out[rowSize * info.output_scanline];
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (width)
        *width = int(info.output_width);
    if (height)
        *height = int(info.output_height);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

// Memory target of the OpenJPEG stream. The position is kept apart from the size so that the
// encoder can go back and overwrite earlier bytes.
struct GrowingOutput {
    std::string bytes;
    size_t position = 0;
};

inline OPJ_SIZE_T WriteOutput(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* out = static_cast<GrowingOutput*>(user);
    // Grows only by what runs past the end: 4 bytes at position 10 of 12 make it 14, while a write
    // inside leaves the size alone.
    if (out->bytes.size() < out->position + count)
        out->bytes.resize(out->position + count);
    std::memcpy(&out->bytes[out->position], buffer, count);
    out->position += count;
    return count;
}
inline OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* user)
{
    auto* out = static_cast<GrowingOutput*>(user);
    out->position += size_t(count);
    // Skipped bytes become zeros, so the gap exists even if nothing is written there.
    if (out->bytes.size() < out->position)
        out->bytes.resize(out->position);
    return count;
}
inline OPJ_BOOL SeekOutput(OPJ_OFF_T position, void* user)
{
    static_cast<GrowingOutput*>(user)->position = size_t(position);
    return OPJ_TRUE;
}

// The kind-2 transfer of a grey frame: LRCP, layers at ratios 200, 120, 80, 40, 20, 10 and
// a last lossless one, reversible wavelet.
inline std::string EncodeKind2(
    const std::vector<uint16_t>& samples, int width, int height, int bits, bool isSigned = false)
{
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.prog_order = OPJ_LRCP;
    // Ratios of the stored frame (one or two bytes a sample), so that each layer ends just
    // before the level that asks for it.
    const float ratios[7] = { 200, 120, 80, 40, 20, 10, 1 };
    const float storedBits = bits > 8 ? 16.0f : 8.0f;
    parameters.tcp_numlayers = 7;
    // OpenJPEG counts a ratio from the sample's real bits, not its stored bytes. For 12 bits 200
    // becomes 200 * 12 / 16 = 150, which gives the same layer size; 8 and 16 bits keep the ratio.
    for (int i = 0; i < 6; ++i)
        parameters.tcp_rates[i] = ratios[i] * float(bits) / storedBits;
    parameters.tcp_rates[6] = 1; // lossless
    // Makes the encoder share out the data by the rates above.
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.numresolution = 5;
    // Each further resolution halves the picture, and the smallest must keep at least one sample
    // each way. Five need 16 samples; a height of 10 gives 10 >> 4 = 0 and so drops to four.
    while (parameters.numresolution > 1
        && ((width >> (parameters.numresolution - 1)) < 1
            || (height >> (parameters.numresolution - 1)) < 1))
        --parameters.numresolution;

    opj_image_cmptparm_t component;
    std::memset(&component, 0, sizeof component);
    component.dx = component.dy = 1;
    component.w = width;
    component.h = height;
    component.prec = bits;
    component.sgnd = isSigned ? 1 : 0;
    opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    image->x0 = image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    // The component holds width * height values, so samples must not be longer. Signed samples are
    // widened through int16_t: 0xFFFF becomes -1, not 65535.
    for (size_t i = 0; i < samples.size(); ++i)
        image->comps[0].data[i] = isSigned ? int16_t(samples[i]) : samples[i];

    // A bare codestream, without the JP2 file boxes around it.
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &parameters, image);
    GrowingOutput output;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    // No free function is given because output is a local that outlives the stream.
    opj_stream_set_user_data(stream, &output, nullptr);
    opj_stream_set_write_function(stream, WriteOutput);
    opj_stream_set_skip_function(stream, SkipOutput);
    opj_stream_set_seek_function(stream, SeekOutput);
    // The steps must run in this order, and the first failure skips the rest; the caller then gets
    // an empty string.
    bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream)
        && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? output.bytes : std::string();
}

} // namespace transfertest
