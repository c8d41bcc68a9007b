/*
 * Checks ImageDraw, which places a source image into a destination buffer, by drawing tiny images
 * and comparing every output byte with figures worked out by hand. A request names both buffers,
 * their sizes and sample types, the target rectangle, and optionally a lookup table,
 * interpolation, an orientation and a background. Types 0 and 1 are 8-bit and 16-bit grey, and 2
 * and 3 take three bytes per pixel. Destinations are mostly prefilled with a value that no correct
 * result contains, so an unwritten byte shows up. The result is 1 for a request that was carried
 * out, even if nothing of the image is visible, and 0 for a refused one.
 */
#include "data/Blitters.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace
{

// A table that changes nothing, so the expected values show the sampling alone.
std::vector<BYTE> Identity()
{
    std::vector<BYTE> t(256);
    for (int i = 0; i < 256; ++i)
        t[i] = BYTE(i);
    return t;
}

// An 8-bit request of a source into a destination buffer of dstW x dstH bytes.
struct Grey {
    // The tests fill this struct by position, so the order of the members matters.
    std::vector<BYTE> src;
    int srcW, srcH;
    std::vector<BYTE> dst;
    int dstW, dstH;
    // The request points into the vectors of this object. It must not be used after the object is
    // gone or either vector has been resized.
    SImageDrawRequest Request(int x, int y, int w, int h)
    {
        SImageDrawRequest r;
        r.src = src.data();
        r.srcW = srcW;
        r.srcH = srcH;
        r.srcType = 0;
        r.dst = dst.data();
        r.dstW = dstW;
        r.dstH = dstH;
        r.dstType = 0;
        r.x = x;
        r.y = y;
        r.w = w;
        r.h = h;
        return r;
    }
    // Gives int values, so that rows compare with plain number lists and a failure prints numbers
    // instead of characters. The line must lie within 0 to dstH - 1.
    std::vector<int> Row(int y) const
    {
        return std::vector<int>(dst.begin() + y * dstW, dst.begin() + (y + 1) * dstW);
    }
};

using Rows = std::vector<std::vector<int>>;

Rows AllRows(const Grey& g)
{
    Rows rows;
    for (int y = 0; y < g.dstH; ++y)
        rows.push_back(g.Row(y));
    return rows;
}

} // namespace

TEST(BlittersGrey, TwoByTwoIntoFourByFour)
{
    const std::vector<BYTE> table = Identity();
    struct Case {
        BOOL interpolate;
        const void* table;
        Rows expected;
    };
    // With interpolation, output pixel i reads source position (i - 1) / 2, held at 0: positions
    // 0, 0, 0.5 and 1 turn 0, 100 into 0, 0, 50, 100. Lines work the same way, and fractions are
    // cut off: the third line ends in (100 + 255) / 2 = 177. Without interpolation each sample
    // simply fills a 2 x 2 block, with or without the table.
    const Case cases[] = {
        { FALSE, table.data(),
            { { 0, 0, 100, 100 }, { 0, 0, 100, 100 }, { 200, 200, 255, 255 },
                { 200, 200, 255, 255 } } },
        { FALSE, nullptr,
            { { 0, 0, 100, 100 }, { 0, 0, 100, 100 }, { 200, 200, 255, 255 },
                { 200, 200, 255, 255 } } },
        { TRUE, table.data(),
            { { 0, 0, 50, 100 }, { 0, 0, 50, 100 }, { 100, 100, 138, 177 },
                { 200, 200, 227, 255 } } },
    };
    for (const Case& c : cases) {
        Grey g { { 0, 100, 200, 255 }, 2, 2, std::vector<BYTE>(16, 9), 4, 4 };
        SImageDrawRequest r = g.Request(0, 0, 4, 4);
        r.interpolate = c.interpolate;
        r.table = c.table;
        ASSERT_EQ(ImageDraw(r), 1);
        EXPECT_EQ(AllRows(g), c.expected) << "interpolate " << c.interpolate;
    }
}

TEST(BlittersGrey, PlacementFillsTheBackgroundAndClips)
{
    const std::vector<BYTE> table = Identity();
    struct Case {
        int x, y, w, h;
        Rows expected;
    };
    const Case cases[] = {
        { 1, 1, 2, 2,
            { { 63, 63, 63, 63 }, { 63, 0, 100, 63 }, { 63, 200, 255, 63 }, { 63, 63, 63, 63 } } },
        { 0, -1, 2, 2,
            { { 200, 255, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 } } },
        { 3, 3, 2, 2,
            { { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 0 } } },
        { 4, 0, 2, 2,
            { { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 } } },
        { 0, 0, 0, 2,
            { { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 } } },
        { 0, 0, -2, 2,
            { { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 } } },
        { INT_MAX, INT_MAX, INT_MAX, INT_MAX,
            { { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 } } },
        { INT_MIN, INT_MIN, INT_MAX, INT_MAX,
            { { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 }, { 63, 63, 63, 63 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        // The visible cases draw at original size, so interpolation must not alter any value.
        for (BOOL interpolate : { FALSE, TRUE }) {
            Grey g { { 0, 100, 200, 255 }, 2, 2, std::vector<BYTE>(16, 9), 4, 4 };
            SImageDrawRequest r = g.Request(c.x, c.y, c.w, c.h);
            r.background = 0x00FF0000; // blue: grey (0 + 0 + 255) / 4
            r.table = table.data();
            r.interpolate = interpolate;
            ASSERT_EQ(ImageDraw(r), 1);
            EXPECT_EQ(AllRows(g), c.expected);
        }
    }
}

TEST(BlittersGrey, HugeZoomStaysInsideTheDestination)
{
    // Only a corner of an enormous image lies in the destination.
    const std::vector<BYTE> table = Identity();
    for (BOOL interpolate : { FALSE, TRUE }) {
        for (int code = 0; code < 8; ++code) {
            Grey g { { 10, 20, 30, 40 }, 2, 2, std::vector<BYTE>(12, 9), 4, 3 };
            // The destination lies 2^29 pixels into an image 2^30 wide, where the source samples
            // meet. Four times that offset is already 2^31, too much for a signed 32-bit position.
            SImageDrawRequest r = g.Request(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30);
            r.table = table.data();
            r.interpolate = interpolate;
            r.orientation = code;
            ASSERT_EQ(ImageDraw(r), 1);
            // Neither the prefilled 9 nor a background of 0 is accepted: the image covers the
            // whole destination. Interpolated values must stay between the smallest and the
            // largest sample.
            for (BYTE v : g.dst)
                ASSERT_TRUE(
                    v == 10 || v == 20 || v == 30 || v == 40 || (interpolate && v > 10 && v < 40))
                    << int(v) << " orientation " << code;
        }
    }
}

TEST(BlittersGrey, ReducedWithAveraging)
{
    struct Case {
        std::vector<BYTE> src;
        int w;
        std::vector<int> expected;
    };
    // Each output pixel averages the stretch of source it covers. Four into two gives (0 + 100) /
    // 2 = 50 and (200 + 255) / 2 = 227. Three into two covers one and a half samples each: (0 + 90
    // / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150.
    const Case cases[]
        = { { { 0, 100, 200, 255 }, 2, { 50, 227 } }, { { 0, 90, 180 }, 2, { 30, 150 } } };
    const std::vector<BYTE> table = Identity();
    for (const Case& c : cases) {
        Grey g { c.src, int(c.src.size()), 1, std::vector<BYTE>(2, 9), 2, 1 };
        SImageDrawRequest r = g.Request(0, 0, c.w, 1);
        r.interpolate = TRUE;
        r.table = table.data();
        ASSERT_EQ(ImageDraw(r), 1);
        EXPECT_EQ(g.Row(0), c.expected);
    }
}

TEST(BlittersGrey, OrientationOnePutsTheFirstSampleOnTop)
{
    // Codes 1 and 3 are quarter turns in opposite directions, so a line of two samples becomes a
    // column, read downwards or upwards.
    for (auto [code, top, bottom] : { std::tuple { 1, 10, 20 }, std::tuple { 3, 20, 10 } }) {
        Grey g { { 10, 20 }, 2, 1, std::vector<BYTE>(2, 9), 1, 2 };
        SImageDrawRequest r = g.Request(0, 0, 1, 2);
        r.orientation = code;
        ASSERT_EQ(ImageDraw(r), 1);
        EXPECT_EQ(g.dst[0], top) << "orientation " << code;
        EXPECT_EQ(g.dst[1], bottom) << "orientation " << code;
    }
}

TEST(BlittersGrey, EightOrientationsIntoAnOffsetDestination)
{
    // The low two bits count quarter turns clockwise, and 4 mirrors left to right before turning.
    // Code 5, for example, mirrors to 3 2 1 / 6 5 4 and then turns once, which gives 6 3 / 5 2 / 4
    // 1.
    const Rows expected[8] = {
        { { 1, 2, 3 }, { 4, 5, 6 } },
        { { 4, 1 }, { 5, 2 }, { 6, 3 } },
        { { 6, 5, 4 }, { 3, 2, 1 } },
        { { 3, 6 }, { 2, 5 }, { 1, 4 } },
        { { 3, 2, 1 }, { 6, 5, 4 } },
        { { 6, 3 }, { 5, 2 }, { 4, 1 } },
        { { 4, 5, 6 }, { 1, 2, 3 } },
        { { 1, 4 }, { 2, 5 }, { 3, 6 } },
    };
    for (int code = 0; code < 8; ++code) {
        // An odd code lays the image on its side, so the target rectangle swaps width and height
        // to keep the scale at one to one.
        const int w = (code & 1) ? 2 : 3, h = (code & 1) ? 3 : 2;
        Grey g { { 1, 2, 3, 4, 5, 6 }, 3, 2, std::vector<BYTE>(25, 9), 5, 5 };
        SImageDrawRequest r = g.Request(1, 2, w, h);
        r.orientation = code;
        ASSERT_EQ(ImageDraw(r), 1);
        for (int y = 0; y < h; ++y) {
            // Skips the offset of the rectangle, two lines down and one pixel in.
            const std::vector<int> row = g.Row(y + 2);
            EXPECT_EQ(std::vector<int>(row.begin() + 1, row.begin() + 1 + w), expected[code][y])
                << "orientation " << code << " line " << y;
        }
        EXPECT_EQ(g.Row(0), std::vector<int>(5, 0)); // background 0 elsewhere
    }
}

TEST(BlittersColour, ChannelsThroughTheTable)
{
    std::vector<BYTE> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = BYTE(255 - i);
    const std::vector<BYTE> src = { 10, 20, 31 }; // red, green, blue
    struct Case {
        int dstType;
        bool useTable;
        BOOL greyscale;
        std::vector<int> bytes;
    };
    // With a table, types 2 and 3 both come out as blue, green, red. Without one the three bytes
    // are copied in source order and the greyscale flag has no effect. The grey of 10, 20, 31 is
    // 20 before the table and 235 after it; destination type 0 stores it as a single byte.
    const Case cases[] = {
        { 3, true, FALSE, { 255 - 31, 255 - 20, 255 - 10 } },
        { 3, true, TRUE, { 255 - 20, 255 - 20, 255 - 20 } },
        { 2, true, FALSE, { 255 - 31, 255 - 20, 255 - 10 } },
        { 0, true, FALSE, { 255 - 20 } },
        { 2, false, FALSE, { 10, 20, 31 } },
        { 2, false, TRUE, { 10, 20, 31 } },
        { 3, false, FALSE, { 10, 20, 31 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << "type " << c.dstType << " table " << c.useTable << " greyscale " << c.greyscale);
        for (BOOL interpolate : { FALSE, TRUE }) {
            std::vector<BYTE> dst(c.bytes.size(), 7);
            SImageDrawRequest r;
            r.src = src.data();
            r.srcW = r.srcH = 1;
            r.srcType = 2;
            r.dst = dst.data();
            r.dstW = r.dstH = 1;
            r.dstType = c.dstType;
            r.w = r.h = 1;
            r.greyscale = c.greyscale;
            r.table = c.useTable ? table.data() : nullptr;
            r.interpolate = interpolate;
            ASSERT_EQ(ImageDraw(r), 1);
            EXPECT_EQ(std::vector<int>(dst.begin(), dst.end()), c.bytes);
        }
    }
}

TEST(BlittersColour, AreaAverageOfALargeWhiteImage)
{
    const int w = 5000, h = 4000;
    // Each output pixel averages 1000 x 1000 samples, a sum of 255,000,000 per channel. That is
    // within a factor of 17 of the 32-bit limit, so weights scaled higher than that need a wider
    // sum. In an all-white image any overflow or lost fraction shows as a value below 255.
    const std::vector<BYTE> src(size_t(w) * h * 3, 255);
    std::vector<BYTE> dst(5 * 4 * 3, 0);
    SImageDrawRequest r;
    r.src = src.data();
    r.srcW = w;
    r.srcH = h;
    r.srcType = 2;
    r.dst = dst.data();
    r.dstW = 5;
    r.dstH = 4;
    r.dstType = 3;
    r.w = 5;
    r.h = 4;
    r.interpolate = TRUE;
    ASSERT_EQ(ImageDraw(r), 1);
    for (BYTE v : dst)
        ASSERT_EQ(v, 255);
}

TEST(BlittersSixteen, WordsThroughWordAndByteTables)
{
    const std::vector<WORD> src = { 0, 1000, 4095, 65535 };
    // One entry for each possible word, since the sample itself is the index. The table's entry
    // size follows the destination: words for type 1, bytes for types 0 and 3.
    std::vector<WORD> table16(65536);
    for (int i = 0; i < 65536; ++i)
        table16[i] = WORD(i / 16);
    std::vector<BYTE> table8(65536);
    for (int i = 0; i < 65536; ++i)
        table8[i] = BYTE(i >> 8);

    // The same request serves all the blocks below. Each sets its own destination and type, while
    // the other fields carry over from the block before.
    SImageDrawRequest r;
    r.src = src.data();
    r.srcW = 4;
    r.srcH = 1;
    r.srcType = 1;
    r.w = 4;
    r.h = 1;
    r.dstW = 4;
    r.dstH = 1;

    std::vector<WORD> words(4, 7);
    r.dst = words.data();
    r.dstType = 1;
    r.table = table16.data();
    ASSERT_EQ(ImageDraw(r), 1);
    // The word table divides by 16 and drops the rest: 1000 gives 62 and 4095 gives 255. Without a
    // table the words pass unchanged.
    EXPECT_EQ(words, (std::vector<WORD> { 0, 62, 255, 4095 }));
    r.table = nullptr;
    ASSERT_EQ(ImageDraw(r), 1);
    EXPECT_EQ(words, src);

    std::vector<BYTE> bytes(4, 7);
    r.dst = bytes.data();
    r.dstType = 0;
    r.table = table8.data();
    ASSERT_EQ(ImageDraw(r), 1);
    EXPECT_EQ(bytes, (std::vector<BYTE> { 0, 3, 15, 255 }));

    std::vector<BYTE> bgr(12, 7);
    r.dst = bgr.data();
    r.dstType = 3;
    // The byte table of the previous block is still set. Its one result per sample is written to
    // all three bytes of the pixel.
    ASSERT_EQ(ImageDraw(r), 1);
    EXPECT_EQ(bgr, (std::vector<BYTE> { 0, 0, 0, 3, 3, 3, 15, 15, 15, 255, 255, 255 }));

    // Enlarged twice with interpolation, into words.
    std::vector<WORD> wide(8, 7);
    r.dst = wide.data();
    r.dstType = 1;
    r.dstW = 8;
    r.w = 8;
    r.table = nullptr;
    r.interpolate = TRUE;
    // Positions run 0, 0, 0.5, 1 and on to 3, as in the 8-bit enlargement. Halfway values are cut:
    // (1000 + 4095) / 2 gives 2547. The sum 4095 + 65535 exceeds 16 bits, and its half must still
    // come out as 34815.
    ASSERT_EQ(ImageDraw(r), 1);
    EXPECT_EQ(wide, (std::vector<WORD> { 0, 0, 500, 1000, 2547, 4095, 34815, 65535 }));
}

TEST(BlittersRequests, RefusedRequestsLeaveTheDestinationAlone)
{
    const std::vector<BYTE> table = Identity();
    const std::vector<WORD> words = { 1, 2, 3, 4 };
    const std::vector<BYTE> bytes = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    struct Case {
        const char* name;
        int srcType, dstType;
        bool useTable;
        int expected;
    };
    // Of the pairs tried, 8 to 8 and 16 to 16 work without a table, while a change of type without
    // one is refused. Some pairs are refused even with a table, such as colour to 16. The table
    // has only 256 entries, so a case with a 16-bit source must not use it.
    const Case cases[] = {
        { "16 to 8 without a table", 1, 0, false, 0 },
        { "8 to 16 with a table", 0, 1, true, 0 },
        { "8 to 16 without a table", 0, 1, false, 0 },
        { "colour to 16", 2, 1, true, 0 },
        { "8 to colour type 2", 0, 2, true, 0 },
        { "8 to 24 without a table", 0, 3, false, 0 },
        { "16 to 24 without a table", 1, 3, false, 0 },
        { "colour to 8 without a table", 2, 0, false, 0 },
        { "unknown source type", 3, 0, true, 0 },
        { "unknown destination type", 0, 4, true, 0 },
        { "8 to 8 without a table", 0, 0, false, 1 },
        { "16 to 16 without a table", 1, 1, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twelve bytes hold 2 x 2 pixels of the widest destination type, three bytes each.
        std::vector<BYTE> dst(2 * 2 * 3, 0xAB);
        SImageDrawRequest r;
        r.src = c.srcType == 1 ? static_cast<const void*>(words.data()) : bytes.data();
        r.srcW = r.srcH = 2;
        r.srcType = c.srcType;
        r.dst = dst.data();
        r.dstW = r.dstH = 2;
        r.dstType = c.dstType;
        r.w = r.h = 2;
        r.table = c.useTable ? table.data() : nullptr;
        EXPECT_EQ(ImageDraw(r), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(dst, std::vector<BYTE>(12, 0xAB));
        }
    }

    std::vector<BYTE> dst(4, 0xAB);
    SImageDrawRequest r;
    r.src = bytes.data();
    r.srcW = r.srcH = 2;
    r.dst = dst.data();
    r.dstW = r.dstH = 2;
    r.w = r.h = 2;
    r.table = table.data();
    // Each copy spoils exactly one field of an otherwise complete request, so the refusal can be
    // traced to that field.
    SImageDrawRequest noSource = r;
    noSource.src = nullptr;
    SImageDrawRequest noDestination = r;
    noDestination.dst = nullptr;
    SImageDrawRequest emptySource = r;
    emptySource.srcW = 0;
    SImageDrawRequest negativeDestination = r;
    negativeDestination.dstH = -2;
    for (const SImageDrawRequest& bad :
        { noSource, noDestination, emptySource, negativeDestination })
        EXPECT_EQ(ImageDraw(bad), 0);
    // One check after the loop is enough, since the copies that have a destination all share this
    // buffer.
    EXPECT_EQ(dst, std::vector<BYTE>(4, 0xAB));
}
