// Progressive decoding of the image transfers: a 512 x 512 16-bit frame of the compressed
// transfer decoded at each of its seven levels against one decode of the whole transfer, and
// a baseline JPEG through the decoding pass against the library's own straight decode of the
// same bytes (what its command-line decoder does, without the file output).
#include "server/Jpeg2000Decoder.h"
#include "server/JpegStreamDecoder.h"
#include "tests/server/TransferTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{

constexpr int kSide = 512;
constexpr DWORD kFrameBytes = kSide * kSide * 2;
// A level's leading part is the uncompressed frame size over its divisor, plus one byte: 524288 /
// 200 + 1 = 2622 bytes for the first level, 524288 / 10 + 1 = 52429 for the sixth.
const DWORD kDivisors[6] = { 200, 120, 80, 40, 20, 10 };

const std::string& Kind2Transfer()
{
    // Encoded on the first call and kept for the process, so the whole decode and the seven levels
    // read the same bytes.
    static const std::string transfer
        = transfertest::EncodeKind2(transfertest::TestPicture(kSide, kSide, 16), kSide, kSide, 16);
    return transfer;
}

const std::string& BaselineJpeg()
{
    static const std::string jpeg = [] {
        std::vector<uint16_t> grey = transfertest::TestPicture(kSide, kSide, 8);
        // The samples come as 16-bit values of an 8-bit picture; the range constructor narrows
        // each to the one byte the encoder takes.
        return transfertest::EncodeJpeg(
            std::vector<uint8_t>(grey.begin(), grey.end()), kSide, kSide, 1, false);
    }();
    return jpeg;
}

void DecodeWhole(std::vector<BYTE>& out)
{
    const std::string& t = Kind2Transfer();
    CJpeg2000Decoder decoder;
    decoder.Decode(
        reinterpret_cast<const BYTE*>(t.data()), DWORD(t.size()), out.data(), DWORD(out.size()));
}

void DecodeSevenLevels(std::vector<BYTE>& out)
{
    const std::string& t = Kind2Transfer();
    for (int level = 0; level < 6; ++level) {
        // The length is reckoned from the uncompressed frame, so a well compressed transfer can be
        // shorter than it; the minimum keeps the read inside the string.
        const DWORD leading = std::min<DWORD>(DWORD(t.size()), kFrameBytes / kDivisors[level] + 1);
        // A new decoder for each level carries nothing over from the shorter part, so the total
        // includes decoding the leading bytes again every time.
        CJpeg2000Decoder decoder;
        decoder.Decode(reinterpret_cast<const BYTE*>(t.data()), leading, out.data(),
            DWORD(out.size()), level + 1);
    }
    // The seventh level is the complete transfer, decoded without a level argument.
    DecodeWhole(out);
}

// Mean wall time of one call, on a clock that is never set back; calls must be above zero, as it
// divides.
template <class F> double SecondsPerCall(F&& f, int calls)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

void BM_Kind2WholeTransfer(benchmark::State& state)
{
    std::vector<BYTE> out(kFrameBytes);
    for (auto _ : state)
        DecodeWhole(out);
}
BENCHMARK(BM_Kind2WholeTransfer)->Unit(benchmark::kMillisecond);

// Target: no more than 3 times one whole decode ("x_whole" below 3).
void BM_Kind2SevenLevels(benchmark::State& state)
{
    std::vector<BYTE> out(kFrameBytes);
    for (auto _ : state)
        DecodeSevenLevels(out);
    // Both sides are timed anew after the loop, close together, because a counter can't use
    // another benchmark's result. 30 ms for the levels and 12 ms for the whole would give 2.5.
    const double levels = SecondsPerCall([&] { DecodeSevenLevels(out); }, 3);
    const double whole = SecondsPerCall([&] { DecodeWhole(out); }, 3);
    state.counters["x_whole"] = levels / whole;
}
BENCHMARK(BM_Kind2SevenLevels)->Unit(benchmark::kMillisecond);

void DecodePlain(std::vector<uint8_t>& out)
{
    const std::string& jpeg = BaselineJpeg();
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    // The error handler must be in place before the decompressor is created, since creation
    // already reports through it. The standard one ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output sizes are valid only once decompression has started; one grey component makes a
    // row 512 bytes.
    const size_t row = size_t(info.output_width) * info.output_components;
    while (info.output_scanline < info.output_height) {
        // The library advances output_scanline with each row read, so the target row is worked out
        // again on every pass.
        JSAMPROW p = &out[row * info.output_scanline];
        jpeg_read_scanlines(&info, &p, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void DecodePass(std::vector<uint8_t>& out)
{
    const std::string& jpeg = BaselineJpeg();
    CJpegStreamDecoder decoder;
    decoder.Decode(reinterpret_cast<const BYTE*>(jpeg.data()), DWORD(jpeg.size()), out.data(),
        DWORD(out.size()));
}

void BM_JpegLibraryDecode(benchmark::State& state)
{
    std::vector<uint8_t> out(kSide * kSide);
    for (auto _ : state)
        DecodePlain(out);
}
BENCHMARK(BM_JpegLibraryDecode)->Unit(benchmark::kMicrosecond);

// Target: at least 0.9 of the library's own speed ("speed_ratio").
void BM_JpegDecodingPass(benchmark::State& state)
{
    std::vector<uint8_t> out(kSide * kSide);
    for (auto _ : state)
        DecodePass(out);
    // Library time over pass time, so higher is better: 0.9 ms against 1.0 ms gives 0.9, and above
    // 1 the pass is the faster.
    const double library = SecondsPerCall([&] { DecodePlain(out); }, 50);
    const double pass = SecondsPerCall([&] { DecodePass(out); }, 50);
    state.counters["speed_ratio"] = library / pass;
}
BENCHMARK(BM_JpegDecodingPass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
