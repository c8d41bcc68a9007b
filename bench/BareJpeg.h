// libjpeg-turbo alone: a grey picture compressed at quality 100 into a file, the yardstick the
// JPEG export benchmarks compare against.
#pragma once

#include <cstdio>
#include <string>

#include <jpeglib.h>

// Compresses one grey picture to a JPEG file, handing libjpeg one row at a time. The picture holds
// one byte per pixel, top row first, with rows width bytes apart. If the file cannot be opened, it
// returns silently.
inline void WriteBareGreyJpeg(
    const std::string& path, const unsigned char* picture, int width, int height)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on in_color_space and reset the quality, so this call stands between the
    // two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<unsigned char*>(picture + std::size_t(y) * std::size_t(width));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last compressed bytes, so it must precede fclose.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}
