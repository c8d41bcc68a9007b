#include "server/Jpeg2000Decoder.h"

#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kWidth = 256;
constexpr int kHeight = 192;
const int kDivisors[] = { 200, 120, 80, 40, 20, 10 };

std::vector<uint16_t> Samples(const std::vector<BYTE>& out)
{
    std::vector<uint16_t> samples(out.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(out[2 * i] | out[2 * i + 1] << 8);
    return samples;
}

double MeanError(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i)
        total += std::abs(double(a[i]) - double(b[i]));
    return total / double(a.size());
}

// A 16-bit picture and its layered transfer. Level n (from 1) is the leading part of it that
// the n-th divisor leaves, decoded with n layers.
struct CLevels {
    std::vector<uint16_t> original = transfertest::TestPicture(kWidth, kHeight, 16);
    std::string transfer = transfertest::EncodeKind2(original, kWidth, kHeight, 16);
    size_t full = original.size() * 2;

    bool Decode(CJpeg2000Decoder& decoder, int level, std::vector<BYTE>& out) const
    {
        const size_t leading = std::min(transfer.size(), full / kDivisors[level - 1] + 1);
        out.assign(full, 0);
        return decoder.Decode(reinterpret_cast<const BYTE*>(transfer.data()), DWORD(leading),
            out.data(), DWORD(out.size()), level);
    }
};

constexpr int kLevels = int(std::size(kDivisors));

} // namespace

TEST(CJpeg2000DecoderTest, EveryLevelGivesTheWholeFrameAndImproves)
{
    const CLevels levels;
    const std::vector<uint16_t>& original = levels.original;
    const std::string& transfer = levels.transfer;
    ASSERT_FALSE(transfer.empty());
    const size_t full = levels.full;

    double previous = 1e9;
    for (int level = 1; level <= kLevels; ++level) {
        SCOPED_TRACE(level);
        std::vector<BYTE> out;
        CJpeg2000Decoder decoder;
        ASSERT_TRUE(levels.Decode(decoder, level, out)) << decoder.GetError();
        EXPECT_EQ(decoder.Width(), kWidth);
        EXPECT_EQ(decoder.Height(), kHeight);
        EXPECT_EQ(decoder.OutputSize(), full);
        const double error = MeanError(Samples(out), original);
        EXPECT_LE(error, previous);
        previous = error;
    }
    std::vector<BYTE> out(full);
    CJpeg2000Decoder decoder;
    ASSERT_TRUE(decoder.Decode(reinterpret_cast<const BYTE*>(transfer.data()),
        DWORD(transfer.size()), out.data(), DWORD(out.size())));
    EXPECT_EQ(decoder.Precision(), 16);
    EXPECT_EQ(Samples(out), original); // the last layer is lossless
}

TEST(CJpeg2000DecoderTest, EightBitFramesUseOneBytePerSample)
{
    const std::vector<uint16_t> original = transfertest::TestPicture(40, 30, 8);
    const std::string transfer = transfertest::EncodeKind2(original, 40, 30, 8);
    std::vector<BYTE> out(40 * 30);
    CJpeg2000Decoder decoder;
    ASSERT_TRUE(decoder.Decode(reinterpret_cast<const BYTE*>(transfer.data()),
        DWORD(transfer.size()), out.data(), DWORD(out.size())));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], original[i]) << i;
}

TEST(CJpeg2000DecoderTest, DamagedOrOversizedTransfersFail)
{
    const std::vector<uint16_t> original = transfertest::TestPicture(kWidth, kHeight, 12);
    const std::string transfer = transfertest::EncodeKind2(original, kWidth, kHeight, 12);
    const size_t full = original.size() * 2;
    auto patched = [&](size_t at, char value) {
        std::string copy = transfer;
        copy[at] = value;
        return copy;
    };
    struct Case {
        const char* what;
        std::string bytes;
        size_t outSize;
    };
    const Case cases[] = {
        { "empty", "", full },
        { "not a codestream", "hello, world", full },
        { "main header cut short", transfer.substr(0, 20), full },
        { "SIZ length damaged", patched(5, char(0x01)), full },
        { "component count damaged", patched(41, char(0x00)), full },
        { "frame larger than its buffer", transfer, full - 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> out(c.outSize + 16, 0x5A);
        CJpeg2000Decoder decoder;
        EXPECT_FALSE(decoder.Decode(reinterpret_cast<const BYTE*>(c.bytes.data()),
            DWORD(c.bytes.size()), out.data(), DWORD(c.outSize)));
        EXPECT_FALSE(decoder.GetError().empty());
        for (size_t i = c.outSize; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0x5A);
    }
}

TEST(CJpeg2000DecoderTest, ACutStreamDecodesTheSameWhateverMemoryTheDecoderIsGiven)
{
    // The library keeps a cut tile part in a buffer of the length its header declares; what
    // lies past the cut must not decide the picture. Freed blocks full of a pattern make
    // the memory it is given anything but zero.
    const CLevels levels;
    ASSERT_FALSE(levels.transfer.empty());
    for (int level = 1; level <= kLevels; ++level) {
        SCOPED_TRACE(level);
        std::vector<std::vector<BYTE>> outputs;
        for (int fill : { 0x00, 0xA5, 0xFF }) {
            {
                std::vector<std::unique_ptr<BYTE[]>> blocks;
                for (size_t size = 64; size <= 2 * levels.transfer.size(); size += size / 4 + 16) {
                    blocks.emplace_back(new BYTE[size]);
                    std::memset(blocks.back().get(), fill, size);
                }
            }
            std::vector<BYTE> out;
            CJpeg2000Decoder decoder;
            ASSERT_TRUE(levels.Decode(decoder, level, out))
                << decoder.GetError() << " after memory filled with " << fill;
            outputs.push_back(std::move(out));
        }
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_EQ(outputs[2], outputs[0]);
    }
}

TEST(CJpeg2000DecoderTest, AWholeTransferCutShortFails)
{
    // A transfer that a server cut short but sent as whole: decoded in full, it must not give
    // a picture made of what arrived, as a leading part decoded by its layers does.
    const CLevels levels;
    const std::string& transfer = levels.transfer;
    ASSERT_GT(transfer.size(), 400u);
    const size_t cuts[]
        = { transfer.size() * 3 / 5, transfer.size() - 40, transfer.size() / 5, 200 };
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        std::vector<BYTE> out(levels.full);
        CJpeg2000Decoder decoder;
        EXPECT_FALSE(decoder.Decode(reinterpret_cast<const BYTE*>(transfer.data()), DWORD(cut),
            out.data(), DWORD(out.size())));
        EXPECT_FALSE(decoder.GetError().empty());
        // Taken as a leading part that its request stopped at (a stream longer than the
        // request's limit), the same bytes decode as far as they go.
        EXPECT_TRUE(decoder.Decode(reinterpret_cast<const BYTE*>(transfer.data()), DWORD(cut),
            out.data(), DWORD(out.size()), 0, false))
            << decoder.GetError();
    }
    // The whole transfer still decodes, and so does a leading part by its complete layers.
    std::vector<BYTE> out(levels.full);
    CJpeg2000Decoder decoder;
    EXPECT_TRUE(decoder.Decode(reinterpret_cast<const BYTE*>(transfer.data()),
        DWORD(transfer.size()), out.data(), DWORD(out.size())))
        << decoder.GetError();
    EXPECT_TRUE(levels.Decode(decoder, 3, out)) << decoder.GetError();
}
