/*
 * Draws small images with known samples and compares the resulting bytes with worked-out values or
 * with a second drawing of the same picture. Draw goes straight from samples through a lookup
 * table to a surface. DrawAveraged either makes a new surface or fills a tile's raster with raw
 * samples, and DrawRaster later puts that raster on a surface with the table and orientation
 * applied. The tile carries the settings and plain pointers to its window table and raster; a
 * raster job goes on only while the tile still points at the raster being filled. Tests that lend
 * a local table or raster to a tile clear the pointer afterwards, and the closing count on the
 * shared study document has to be put back to 0.
 */
#include "app/AppStudyDoc.h"
#include "data/ColorImage.h"
#include "data/DibSurface.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "data/WindowLut.h"
#include "server/CacheBlock.h"
#include "viewer/ImageTile.h"
#include "viewer/TileRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// Pixel objects are given up through Release rather than delete, so the smart pointer needs its
// own deleter.
struct ReleaseImage {
    void operator()(CDicomImage* image) const { image->Release(); }
};
template <class T> using ImagePtr = std::unique_ptr<T, ReleaseImage>;

// A pixel object over a memory block holding the given samples (bytes as the format lays
// them out).
template <class T>
ImagePtr<T> MakeImage(int width, int height, const std::vector<BYTE>& bytes, T* object = nullptr)
{
    // Takes ownership of a caller's object when one is passed, which lets a test supply a derived
    // class and keep a raw pointer to it. That pointer is good only as long as the returned image
    // lives.
    ImagePtr<T> image(object ? object : new T);
    EXPECT_TRUE(image->SetGeometry(width, height));
    // The geometry has to be set first, because GetBufferSize supplies the size of the block. The
    // header size is added on top since the block stores its header along with the samples.
    auto* block = new CCacheBlock(std::uint64_t(image->GetBufferSize()) + kCacheHeaderSize);
    image->SetPixelBuffer(block);
    // Gives up the creator's reference. The image holds the block from here on, and the copy below
    // already relies on that.
    block->Release();
    image->SetSampleStride(1);
    // The data pointer is used only while this lock is held; it is released when the function
    // returns.
    CScopedDataLock hold(image.get());
    EXPECT_EQ(size_t(image->GetBufferSize()), bytes.size());
    // The smaller of the two sizes is copied, so a test with a wrong byte count fails on the check
    // above without running past either buffer.
    std::memcpy(
        image->GetData(), bytes.data(), std::min(bytes.size(), size_t(image->GetBufferSize())));
    return image;
}

// Splits each word into bytes, low byte first, which is how the 16-bit format lays out its
// samples: 1000 (0x03E8) becomes 0xE8, 0x03.
ImagePtr<CMonoImage16> MakeImage16(int width, int height, const std::vector<WORD>& words)
{
    std::vector<BYTE> bytes;
    for (WORD w : words) {
        bytes.push_back(BYTE(w));
        bytes.push_back(BYTE(w >> 8));
    }
    return MakeImage<CMonoImage16>(width, height, bytes);
}

// With entry i equal to i, the surface shows the sample values themselves, so expected pixels can
// be written down as samples.
std::vector<BYTE> Identity()
{
    std::vector<BYTE> t(256);
    for (int i = 0; i < 256; ++i)
        t[i] = BYTE(i);
    return t;
}

// Grey surface pixels read straight from the bottom-up bits, top row first.
std::vector<std::vector<int>> GreyRows(const CDibSurface& s)
{
    // Works for surfaces with one byte per pixel only. Tests that draw in colour read the surface
    // bits directly instead.
    std::vector<std::vector<int>> rows;
    const RECT& r = s.GetRect();
    for (int y = 0; y < s.GetHeight(); ++y) {
        // Row y from the top is stored at height - 1 - y. The step is the stored row length, which
        // may include padding, while only the visible width is copied out.
        const BYTE* row = s.GetBits() + size_t(s.GetHeight() - 1 - y) * s.GetRowLength();
        rows.emplace_back(row, row + (r.right - r.left));
    }
    return rows;
}

using Rows = std::vector<std::vector<int>>;

// Fixes the settings that decide the surface format and the resampling, so a test changes only
// what it is about.
struct Tile : CImageTile {
    Tile()
    {
        m_onCalibratedMonitor = TRUE; // grey surfaces unless a test asks for colour
        // Read when Draw is called with mode 0; an explicit mode 1 or 2 in the call overrides it.
        m_resampleMode = 2;
    }
};

} // namespace

TEST(PixelDrawDraw, ZoomedTwoByTwoMatchesTheTables)
{
    // Four different samples, so a pixel taken from the wrong row or column shows up in the
    // result.
    auto image = MakeImage<CMonoImage8>(2, 2, { 0, 100, 200, 255 });
    const std::vector<BYTE> table = Identity();
    struct Case {
        int size;
        int mode;
        Rows expected;
    };
    // Mode 1 takes source column x * 2 / size rounded down: at size 3, column 2 gives 4 / 3 = 1.
    // The mode 2 values fit a source position of (x + 1) * 2 / size - 1, held at 0 or above, with
    // fractions dropped. At size 3, column 1 lies at 1/3, so 0 and 100 give 33; in the same column
    // of the middle row, 33.3 and 218.3 give 95.
    const Case cases[] = {
        { 4, 1,
            { { 0, 0, 100, 100 }, { 0, 0, 100, 100 }, { 200, 200, 255, 255 },
                { 200, 200, 255, 255 } } },
        { 4, 2,
            { { 0, 0, 50, 100 }, { 0, 0, 50, 100 }, { 100, 100, 138, 177 },
                { 200, 200, 227, 255 } } },
        { 3, 2, { { 0, 33, 100 }, { 66, 95, 151 }, { 200, 218, 255 } } },
        { 3, 1, { { 0, 0, 100 }, { 0, 0, 100 }, { 200, 200, 255 } } },
        { 2, 2, { { 0, 100 }, { 200, 255 } } }, // zoom 1 interpolates onto the samples themselves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "x" << c.size << " mode " << c.mode);
        Tile tile;
        CDibSurface surface;
        ASSERT_TRUE(image->Draw(0, 0, c.size, c.size, RECT { 0, 0, c.size, c.size }, &tile,
            &surface, c.mode, table.data()));
        EXPECT_EQ(GreyRows(surface), c.expected);
    }
}

TEST(PixelDrawDraw, EightOrientationsOfAThreeByTwoImage)
{
    auto image = MakeImage<CMonoImage8>(3, 2, { 1, 2, 3, 4, 5, 6 });
    const std::vector<BYTE> table = Identity();
    const Rows expected[8] = {
        { { 1, 2, 3 }, { 4, 5, 6 } }, // as stored
        { { 4, 1 }, { 5, 2 }, { 6, 3 } }, // quarter turn clockwise
        { { 6, 5, 4 }, { 3, 2, 1 } }, // half turn
        { { 3, 6 }, { 2, 5 }, { 1, 4 } }, // quarter turn anticlockwise
        { { 3, 2, 1 }, { 6, 5, 4 } }, // left-right mirror
        { { 6, 3 }, { 5, 2 }, { 4, 1 } }, // transpose across the other diagonal
        { { 4, 5, 6 }, { 1, 2, 3 } }, // top-bottom mirror
        { { 1, 4 }, { 2, 5 }, { 3, 6 } }, // transpose
    };
    for (int code = 0; code < 8; ++code) {
        for (int mode : { 1, 2 }) {
            SCOPED_TRACE(testing::Message() << "orientation " << code << " mode " << mode);
            Tile tile;
            tile.m_orientation = code;
            // Odd codes are the ones that swap the axes, so the displayed size becomes 2 by 3.
            // Both modes must agree here because at zoom 1 interpolation lands on the samples.
            const int w = (code & 1) ? 2 : 3, h = (code & 1) ? 3 : 2;
            CDibSurface surface;
            ASSERT_TRUE(
                image->Draw(0, 0, w, h, RECT { 0, 0, w, h }, &tile, &surface, mode, table.data()));
            EXPECT_EQ(GreyRows(surface), expected[code]);
        }
    }
    // An unknown code acts as 0.
    Tile tile;
    // The value 9 tells a fallback from masking: its low three bits are 1, which would turn the
    // picture by a quarter.
    tile.m_orientation = 9;
    CDibSurface surface;
    ASSERT_TRUE(image->Draw(0, 0, 3, 2, RECT { 0, 0, 3, 2 }, &tile, &surface, 1, table.data()));
    EXPECT_EQ(GreyRows(surface), expected[0]);
}

TEST(PixelDrawDraw, RotatedTwoByOneImage)
{
    auto image = MakeImage<CMonoImage8>(2, 1, { 10, 20 });
    const std::vector<BYTE> table = Identity();
    // A source one row high leaves no second row to step to. The clockwise turn brings the left
    // end to the top, so 10 stands above 20, and code 3 gives the reverse.
    for (auto [code, expected] :
        { std::pair { 1, Rows { { 10 }, { 20 } } }, std::pair { 3, Rows { { 20 }, { 10 } } } }) {
        Tile tile;
        tile.m_orientation = code;
        CDibSurface surface;
        ASSERT_TRUE(image->Draw(0, 0, 1, 2, RECT { 0, 0, 1, 2 }, &tile, &surface, 1, table.data()));
        EXPECT_EQ(GreyRows(surface), expected) << "orientation " << code;
    }
}

TEST(PixelDrawDraw, PartOfTheImageIntoAnOffsetSurface)
{
    // A 4x4 image drawn at 8x8 from (100, 50); the surface covers displayed columns 2..5 and
    // rows 4..6 (caller coordinates 102..106 and 54..57), partly clipped by the tile.
    std::vector<BYTE> bytes(16);
    for (int i = 0; i < 16; ++i)
        bytes[i] = BYTE(10 * i);
    auto image = MakeImage<CMonoImage8>(4, 4, bytes);
    const std::vector<BYTE> table = Identity();
    Tile tile;
    tile.m_hasImageClip = TRUE;
    // The clip is relative to the image's own origin, not to the caller's coordinates, and its
    // right edge is exclusive. Displayed columns 2 to 4 are painted and column 5 keeps the
    // background.
    tile.m_imageClip = RECT { 0, 0, 5, 8 };
    CDibSurface surface;
    surface.SetBackground(0x00070707);
    ASSERT_TRUE(
        image->Draw(100, 50, 8, 8, RECT { 102, 54, 106, 57 }, &tile, &surface, 1, table.data()));
    // At zoom 2, displayed columns 2, 3 and 4 come from source columns 1, 1 and 2, and rows 4, 5
    // and 6 from source rows 2, 2 and 3. The first pixel is therefore sample 2 * 4 + 1 = 9, with
    // value 90.
    const Rows expected = { { 90, 90, 100, 7 }, { 90, 90, 100, 7 }, { 130, 130, 140, 7 } };
    EXPECT_EQ(GreyRows(surface), expected);
}

TEST(PixelDrawDraw, ModeZeroChoosesByTheZoom)
{
    // A horizontal ramp, so that interpolation and nearest samples differ.
    const int n = 200;
    std::vector<BYTE> bytes(n * 2);
    for (int x = 0; x < n; ++x)
        bytes[x] = bytes[n + x] = BYTE(x);
    auto image = MakeImage<CMonoImage8>(n, 2, bytes);
    const std::vector<BYTE> table = Identity();
    struct Case {
        int width;
        int tileMode;
        bool nearest;
    };
    // Mode 0 uses nearest samples when the picture is reduced or hardly enlarged: 201 / 200 =
    // 1.005 still counts as such, 204 / 200 = 1.02 does not. Above that the tile's own mode
    // decides, so the last case stays nearest at zoom 2.
    const Case cases[] = { { 100, 2, true }, { 201, 2, true }, { 204, 2, false }, { 400, 2, false },
        { 400, 1, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " tile mode " << c.tileMode);
        Tile tile;
        tile.m_resampleMode = c.tileMode;
        CDibSurface surface;
        const int h = 2 * c.width / n;
        ASSERT_TRUE(image->Draw(
            0, 0, c.width, h, RECT { 0, 0, c.width, h }, &tile, &surface, 0, table.data()));
        const std::vector<int> row = GreyRows(surface)[0];
        // The ramp makes each sample equal to its column, so x * n / width is both the nearest
        // column and its value. A single differing pixel is enough to show that the row was
        // interpolated.
        bool allNearest = true;
        for (int x = 0; x < c.width; ++x)
            allNearest = allNearest && row[x] == x * n / c.width;
        EXPECT_EQ(allNearest, c.nearest);
    }
}

TEST(PixelDrawDraw, UnknownModeDrawsNothing)
{
    // No sample is 0, so any painted pixel would stand out from the background.
    auto image = MakeImage<CMonoImage8>(2, 2, { 9, 9, 9, 9 });
    const std::vector<BYTE> table = Identity();
    Tile tile;
    tile.m_resampleMode = 3;
    CDibSurface surface;
    surface.SetBackground(0);
    // An unknown mode still counts as success: the surface is made and cleared, but no pixel is
    // painted. The second call reaches the same mode through the tile, since 0 defers to it.
    EXPECT_TRUE(image->Draw(0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &tile, &surface, 3, table.data()));
    EXPECT_EQ(GreyRows(surface)[1][1], 0);
    EXPECT_TRUE(image->Draw(0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &tile, &surface, 0, table.data()));
    EXPECT_EQ(GreyRows(surface)[1][1], 0);
}

TEST(PixelDrawDraw, ColourPixelThroughTheTable)
{
    auto image = MakeImage<CColorImage>(1, 1, { 10, 20, 31 });
    std::vector<BYTE> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = BYTE(255 - i);
    struct Case {
        BOOL calibrated;
        BOOL greyscale;
        std::vector<int> bytes;
    };
    // Samples are stored red, green, blue, while the surface wants blue first, hence 31, 20, 10.
    // Greyscale on a colour surface looks up one grey value, 20, and repeats it three times; a
    // calibrated monitor gets that value as a single byte.
    const Case cases[] = { { FALSE, FALSE, { 255 - 31, 255 - 20, 255 - 10 } },
        { FALSE, TRUE, { 255 - 20, 255 - 20, 255 - 20 } }, { TRUE, FALSE, { 255 - 20 } } };
    for (const Case& c : cases) {
        Tile tile;
        tile.m_onCalibratedMonitor = c.calibrated;
        tile.m_greyscale = c.greyscale;
        CDibSurface surface;
        ASSERT_TRUE(image->Draw(0, 0, 1, 1, RECT { 0, 0, 1, 1 }, &tile, &surface, 1, table.data()));
        const std::vector<int> got(surface.GetBits(), surface.GetBits() + c.bytes.size());
        EXPECT_EQ(got, c.bytes) << "calibrated " << c.calibrated << " greyscale " << c.greyscale;
    }
}

TEST(PixelDrawDraw, ColourChannelsInterpolateSeparately)
{
    auto image = MakeImage<CColorImage>(2, 1, { 0, 0, 0, 100, 200, 50 });
    const std::vector<BYTE> table = Identity();
    Tile tile;
    tile.m_onCalibratedMonitor = FALSE;
    CDibSurface surface;
    ASSERT_TRUE(image->Draw(0, 0, 4, 1, RECT { 0, 0, 4, 1 }, &tile, &surface, 2, table.data()));
    const std::vector<int> got(surface.GetBits(), surface.GetBits() + 12);
    // The four columns lie at source positions 0, 0, 0.5 and 1. Halfway between black and (100,
    // 200, 50) is (50, 100, 25), written blue first as 25, 100, 50.
    EXPECT_EQ(got, (std::vector<int> { 0, 0, 0, 0, 0, 0, 25, 100, 50, 50, 200, 100 }));
}

TEST(PixelDrawDraw, GreyImagesOnAColourSurfaceRepeatTheEntry)
{
    auto image = MakeImage<CMonoImage8>(2, 1, { 3, 250 });
    const std::vector<BYTE> table = Identity();
    Tile tile;
    tile.m_onCalibratedMonitor = FALSE;
    CDibSurface surface;
    ASSERT_TRUE(image->Draw(0, 0, 2, 1, RECT { 0, 0, 2, 1 }, &tile, &surface, 1, table.data()));
    const std::vector<int> got(surface.GetBits(), surface.GetBits() + 6);
    // One table entry fills the three bytes of each pixel, so 3 and 250 come out as neutral grey.
    EXPECT_EQ(got, (std::vector<int> { 3, 3, 3, 250, 250, 250 }));
}

TEST(PixelDrawDraw, SixteenBitSamplesIndexTheWholeTable)
{
    auto image = MakeImage16(3, 1, { 0, 4095, 65535 });
    std::vector<BYTE> table(65536);
    for (int i = 0; i < 65536; ++i)
        table[i] = BYTE(i >> 8);
    // The shift alone would give 255 here. A value of its own proves that the very last entry is
    // read, not a neighbour in the same group of 256.
    table[65535] = 201;
    Tile tile;
    CDibSurface surface;
    ASSERT_TRUE(image->Draw(0, 0, 3, 1, RECT { 0, 0, 3, 1 }, &tile, &surface, 1, table.data()));
    EXPECT_EQ(GreyRows(surface)[0], (std::vector<int> { 0, 15, 201 }));

    // A tile table built for 12 input bits has 4,096 entries: a sample above them reads the
    // last entry instead of memory past the table.
    CWindowLut lut(0, 1, 4096, 2048, FALSE, 12, 0, 8, 8);
    ASSERT_NE(lut.Build(), nullptr);
    tile.m_pWindowLut = &lut;
    ASSERT_TRUE(image->Draw(0, 0, 3, 1, RECT { 0, 0, 3, 1 }, &tile, &surface, 2, lut.GetTable8()));
    // Entry 4095 of this window is 255 * 4095 / 4096, rounded down to 254, and sample 65535 is
    // held to that same entry.
    EXPECT_EQ(GreyRows(surface)[0], (std::vector<int> { 0, 254, 254 }));
    // The table was declared after the tile and is destroyed first, so the tile must let go of it
    // before the scope ends.
    tile.m_pWindowLut = nullptr;
}

// The 12-bit table is used at its own width in every lookup of the 1:1 copy: runs of eight
// samples above it (taken whole), single ones among lower samples, the tail of a line, on grey
// and colour surfaces alike.
TEST(PixelDrawDraw, SamplesAboveATwelveBitTableTakeItsLastEntry)
{
    std::vector<WORD> samples(8, 65535); // a run wholly above the table
    for (WORD v : { 0, 4095, 4096, 60000, 2048, 65535, 1, 5000 }) // mixed
        samples.push_back(v);
    for (WORD v : { 4096, 0, 65535 }) // the tail
        samples.push_back(v);
    const int n = int(samples.size());
    auto image = MakeImage16(n, 1, samples);
    CWindowLut lut(0, 1, 4096, 2048, FALSE, 12, 0, 8, 8);
    ASSERT_NE(lut.Build(), nullptr);
    const BYTE* table = lut.GetTable8();
    std::vector<int> expected;
    // Limits the index the way the drawing has to: samples from 4096 upwards share entry 4095.
    for (WORD v : samples)
        expected.push_back(table[std::min<int>(v, 4095)]);
    // If the first and last entries were equal, reading the wrong one would go unnoticed.
    ASSERT_NE(expected[0], expected[8]); // the table is not flat
    for (const BOOL grey : { TRUE, FALSE }) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        Tile tile;
        tile.m_onCalibratedMonitor = grey;
        tile.m_pWindowLut = &lut;
        CDibSurface surface;
        ASSERT_TRUE(image->Draw(0, 0, n, 1, RECT { 0, 0, n, 1 }, &tile, &surface, 1, table));
        std::vector<int> got;
        // The first byte of each pixel is enough on either surface, because grey is repeated
        // across the colour bytes. The surface is one row high, so the bits start at that row.
        for (int x = 0; x < n; ++x)
            got.push_back(surface.GetBits()[x * surface.GetBytesPerPixel()]);
        EXPECT_EQ(got, expected);
        tile.m_pWindowLut = nullptr;
    }
}

// A tile drawing 16-bit samples through its own table computes runs from the table's line;
// the picture equals the one drawn by looking every sample up in the same table (a table the
// tile does not own), at 1:1, minified and enlarged by nearest samples, in every orientation.
TEST(PixelDrawDraw, TheTilesLineDrawsAsItsTable)
{
    constexpr int kW = 97, kH = 5;
    std::vector<WORD> samples;
    unsigned noise = 7;
    for (int i = 0; i < kW * kH; ++i) {
        // A fixed generator with unsigned wraparound gives the same samples on each run, so a
        // failure can be repeated.
        noise = noise * 1103515245u + 12345u;
        // Runs below, inside and above the window, and single samples across it.
        const int run = (i / 40) % 3;
        // Runs of 40 samples cycle through values below 900, values from 900 to 1299 around the
        // first window, and the full 16-bit range. Since 97 is not a multiple of 40, the runs
        // start at different columns from line to line. The last kind is shifted by 8 because the
        // low bits of such a generator repeat quickly.
        samples.push_back(WORD(run == 0 ? noise % 900
                : run == 1              ? 900 + noise % 400
                                        : (noise >> 8) % 65536));
    }
    auto image = MakeImage16(kW, kH, samples);
    struct Window {
        int width, center;
        // A wide window, an inverted one and a window of width 1, which is practically a step from
        // black to white.
        BOOL invert;
    } const windows[] = { { 401, 1100, FALSE }, { 255, 1000, TRUE }, { 1, 1000, FALSE } };
    struct Size {
        int w, h;
    } const sizes[] = { { kW, kH }, { 41, 2 }, { 3 * kW, 3 * kH } };
    for (const Window& win : windows) {
        CWindowLut lut(0, 1, win.width, win.center, win.invert, 12, 0, 8, 8);
        ASSERT_NE(lut.Build(), nullptr);
        // Without a usable line there would be nothing to compute from, and the comparison below
        // would prove nothing about it.
        ASSERT_TRUE(lut.GetGreyLine().usable);
        const std::vector<BYTE> copy(lut.GetTable8(), lut.GetTable8() + lut.GetEntryCount());
        for (const Size& size : sizes) {
            // The step of 3 visits codes 0, 3 and 6: as stored, a quarter turn and a top-bottom
            // mirror.
            for (int orientation = 0; orientation < 8; orientation += 3) {
                SCOPED_TRACE(::testing::Message()
                    << "window " << win.width << "/" << win.center << " size " << size.w << "x"
                    << size.h << " orientation " << orientation);
                const bool odd = (orientation & 1) != 0;
                const int dw = odd ? size.h : size.w, dh = odd ? size.w : size.h;
                const RECT rect { 0, 0, dw, dh };
                Tile tile;
                tile.m_orientation = orientation;
                tile.m_pWindowLut = &lut;
                CDibSurface computed, looked;
                ASSERT_TRUE(image->Draw(0, 0, dw, dh, rect, &tile, &computed, 1, lut.GetTable8()));
                // Once the tile has no table of its own, the one passed in is foreign to it and is
                // indexed by the full 16-bit sample. It therefore needs 65,536 entries, the upper
                // ones repeating the last of the 4,096.
                tile.m_pWindowLut = nullptr;
                // The 12-bit table widened as a foreign table: samples above it read its last
                // entry.
                std::vector<BYTE> wide(65536, copy.back());
                std::copy(copy.begin(), copy.end(), wide.begin());
                ASSERT_TRUE(image->Draw(0, 0, dw, dh, rect, &tile, &looked, 1, wide.data()));
                EXPECT_EQ(GreyRows(computed), GreyRows(looked));
            }
        }
    }
}

TEST(PixelDrawDraw, RectanglesAreClippedOrRefused)
{
    auto image = MakeImage<CMonoImage8>(4, 4, std::vector<BYTE>(16, 200));
    const std::vector<BYTE> table = Identity();
    Tile tile;
    struct Case {
        int x0, y0, dstW, dstH;
        RECT rect;
        BOOL result;
        int painted; // surface pixels that show the image
    };
    // In the case at (-2, -2), displayed columns and rows 2 and 3 fall on the surface, giving 2 *
    // 2 = 4 pixels. With the far-off origin the image's right edge is at 8, so the 4 by 4 surface
    // is covered fully; displayed column 2^30 - 8 times source width 4 is close to 2^32, too large
    // for a 32-bit int.
    const Case cases[] = {
        { 0, 0, 4, 4, { 0, 0, 0, 0 }, FALSE, 0 }, // empty rectangle
        { 0, 0, 4, 4, { 5, 5, 2, 2 }, FALSE, 0 }, // negative rectangle
        { 0, 0, 4, 4, { 0, 0, 100000, 100000 }, FALSE, 0 }, // larger than any surface
        { 0, 0, 4, 4, { 10, 10, 14, 14 }, TRUE, 0 }, // misses the image
        { 0, 0, 0, 0, { 0, 0, 4, 4 }, TRUE, 0 }, // nothing displayed
        { 0, 0, -4, -4, { 0, 0, 4, 4 }, TRUE, 0 }, // negative displayed size
        { -2, -2, 4, 4, { 0, 0, 4, 4 }, TRUE, 4 }, // image partly left and above
        { -(1 << 30) + 8, 0, 1 << 30, 4, { 0, 0, 4, 4 }, TRUE, 16 }, // huge zoom, far-off origin
        { 0, 0, 1 << 30, 1 << 30, { 0, 0, 8, 8 }, TRUE, 64 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.x0 << "," << c.y0 << " " << c.dstW << "x" << c.dstH << " rect " << c.rect.left
            << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom);
        for (int mode : { 1, 2 }) {
            CDibSurface surface;
            surface.SetBackground(0);
            EXPECT_EQ(image->Draw(
                          c.x0, c.y0, c.dstW, c.dstH, c.rect, &tile, &surface, mode, table.data()),
                c.result);
            int painted = 0;
            // A refused rectangle leaves a new surface without bits, which counts as nothing
            // painted.
            if (surface.GetBits())
                for (const auto& row : GreyRows(surface))
                    for (int v : row)
                        painted += v != 0;
            EXPECT_EQ(painted, c.painted) << "mode " << mode;
        }
    }
    CDibSurface surface;
    // A missing table or a missing tile refuses the drawing even though the rectangle is good.
    EXPECT_FALSE(image->Draw(0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &tile, &surface, 1, nullptr));
    EXPECT_FALSE(image->Draw(0, 0, 4, 4, RECT { 0, 0, 4, 4 }, nullptr, &surface, 1, table.data()));
}

TEST(PixelDrawAveraged, SurfaceModeAveragesOrReplicates)
{
    CWindowLut lut(0, 1, 256, 128, FALSE, 8, 0, 8, 8); // entry i = 255 * i / 256
    ASSERT_NE(lut.Build(), nullptr);
    auto identityish = [](int v) { return 255 * v / 256; };
    struct Case {
        int w, h;
        std::vector<BYTE> bytes;
        int dstW, dstH;
        std::vector<int> firstRow;
    };
    // Reducing 3 samples to 2 gives each pixel 1.5 samples: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 +
    // 180) / 1.5 = 150. Zoom 3 repeats samples. At 2.5 the middle pixel spans source 0.8 to 1.2,
    // half of each sample, which gives 50. Averages are rounded down before the table turns them
    // into surface bytes.
    const Case cases[] = {
        { 4, 1, { 0, 100, 200, 255 }, 2, 1, { 50, 227 } },
        { 3, 1, { 0, 90, 180 }, 2, 1, { 30, 150 } },
        { 2, 2, { 0, 100, 200, 255 }, 6, 6, { 0, 0, 0, 100, 100, 100 } },
        { 2, 1, { 0, 100 }, 5, 1, { 0, 0, 50, 100, 100 } }, // 2.5: averaged, not replicated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.dstW << "x" << c.dstH);
        auto image = MakeImage<CMonoImage8>(c.w, c.h, c.bytes);
        Tile tile;
        tile.m_pWindowLut = &lut;
        // A non-null junk value shows that the call overwrites the slot instead of using what it
        // held.
        CDibSurface* surface = reinterpret_cast<CDibSurface*>(1);
        ASSERT_TRUE(image->DrawAveraged(
            0, 0, c.dstW, c.dstH, RECT { 0, 0, c.dstW, c.dstH }, &tile, &surface, nullptr));
        ASSERT_NE(surface, nullptr);
        // The surface made by the call belongs to the caller, who has to delete it.
        std::unique_ptr<CDibSurface> owned(surface);
        const Rows rows = GreyRows(*surface);
        std::vector<int> expected;
        for (int v : c.firstRow)
            expected.push_back(identityish(v));
        EXPECT_EQ(rows[0], expected);
        // True only for the threefold case, where rows 0 to 2 repeat the first source row and rows
        // 3 to 5 the second.
        if (c.dstH == 6) {
            EXPECT_EQ(rows[2], rows[0]);
            EXPECT_EQ(rows[3][0], identityish(200));
            EXPECT_EQ(rows[5][5], identityish(255));
        }
        tile.m_pWindowLut = nullptr;
    }
}

TEST(PixelDrawAveraged, SurfaceModeRefusals)
{
    auto image = MakeImage<CMonoImage8>(2, 2, { 1, 2, 3, 4 });
    Tile tile;
    CDibSurface* surface = reinterpret_cast<CDibSurface*>(1);
    EXPECT_FALSE(image->DrawAveraged(0, 0, 2, 2, RECT { 0, 0, 2, 2 }, &tile, &surface, nullptr));
    EXPECT_EQ(surface, nullptr); // no window table: the slot is cleared, nothing made
    // With neither a surface slot nor a raster there is no place for the result, so the call is
    // refused.
    EXPECT_FALSE(image->DrawAveraged(0, 0, 2, 2, RECT { 0, 0, 2, 2 }, &tile, nullptr, nullptr));

    CWindowLut lut(0, 1, 256, 128, FALSE, 8, 0, 8, 8);
    ASSERT_NE(lut.Build(), nullptr);
    tile.m_pWindowLut = &lut;
    EXPECT_FALSE(image->DrawAveraged(0, 0, 2, 2, RECT { 0, 0, -2, 2 }, &tile, &surface, nullptr));
    EXPECT_EQ(surface, nullptr);
    tile.m_pWindowLut = nullptr;
}

namespace
{

// Sets up a raster of the given size for a tile, as the tile does before queuing the job.
struct RasterJob {
    Tile tile;
    std::unique_ptr<CTileRaster> raster;
    RasterJob(CDicomImage* image, int w, int h, double zx, double zy)
        : raster(new CTileRaster(image, w, h, zx, zy))
    {
        EXPECT_TRUE(raster->AllocateBuffer());
        // The filler makes bytes that a stopped job never wrote recognisable. The buffer must be
        // allocated before this.
        std::memset(raster->GetBuffer(), 0xEE, size_t(w) * h * raster->GetBytesPerPixel());
        // Makes this raster the tile's current one. DrawAveraged and DrawRaster refuse a raster
        // that the tile no longer points at.
        tile.m_pRaster = raster.get();
    }
    // Members are destroyed in reverse order, the raster before the tile, so the tile's pointer is
    // cleared first.
    ~RasterJob() { tile.m_pRaster = nullptr; }
    std::vector<int> Bytes() const
    {
        const BYTE* b = raster->GetBuffer();
        return std::vector<int>(
            b, b + raster->GetWidth() * raster->GetHeight() * raster->GetBytesPerPixel());
    }
};

// A pixel object that hands the tile a new raster when the job fetches a given row.
class CReplacingImage : public CMonoImage8
{
public:
    BYTE* CopyRow(int x, int y, int count, BYTE* destination) override
    {
        // The swap happens before the row is copied, so the fetch itself still succeeds and the
        // job can notice the change only afterwards. Counting starts at 1, which means a setting
        // of 0 never triggers it.
        if (++m_fetches == m_replaceAt && m_tile)
            m_tile->m_pRaster = m_other;
        return CMonoImage8::CopyRow(x, y, count, destination);
    }
    int m_fetches = 0;
    int m_replaceAt = 0;
    CImageTile* m_tile = nullptr;
    CTileRaster* m_other = nullptr;
};

} // namespace

TEST(PixelDrawAveraged, RasterModeWritesRawSamples)
{
    struct Case {
        const char* name;
        double zx, zy;
        int w, h;
        std::vector<int> expected;
    };
    // Row (0, 100) over (200, 255).
    const Case cases[] = {
        { "replicated at exactly 2", 2.0, 2.0, 4, 2, { 0, 0, 100, 100, 0, 0, 100, 100 } },
        { "replication reads zeros past the image", 2.0, 1.0, 5, 2,
            { 0, 0, 100, 100, 0, 200, 200, 255, 255, 0 } },
        { "averaged at 2.001", 2.001, 1.0, 5, 2, { 0, 0, 50, 100, 100, 200, 200, 227, 255, 255 } },
        { "reduced", 0.5, 0.5, 1, 1, { 138 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeImage<CMonoImage8>(2, 2, { 0, 100, 200, 255 });
        RasterJob job(image.get(), c.w, c.h, c.zx, c.zy);
        // Origin and displayed size are odd on purpose: with a raster given they have no effect on
        // the result.
        EXPECT_TRUE(image->DrawAveraged(
            7, 7, 99, 99, RECT { 0, 0, c.w, c.h }, &job.tile, nullptr, job.raster.get()));
        EXPECT_EQ(job.Bytes(), c.expected);
    }

    auto words = MakeImage16(2, 1, { 1000, 65535 });
    RasterJob wordJob(words.get(), 1, 1, 0.5, 1.0);
    EXPECT_TRUE(words->DrawAveraged(
        0, 0, 0, 0, RECT { 0, 0, 1, 1 }, &wordJob.tile, nullptr, wordJob.raster.get()));
    // The sum 66535 no longer fits in 16 bits; half of it, rounded down, is 33267, stored low byte
    // first.
    EXPECT_EQ(wordJob.Bytes(), (std::vector<int> { (33267 & 0xFF), (33267 >> 8) }));
}

TEST(PixelDrawAveraged, RasterJobStopsWhenReplacedOrClosing)
{
    std::vector<BYTE> bytes(4 * 4);
    for (int i = 0; i < 16; ++i)
        bytes[i] = BYTE(i + 1);
    // Replaced while the second source row is fetched: the first line is written, the
    // second is not.
    auto* object = new CReplacingImage;
    auto image = MakeImage<CReplacingImage>(4, 4, bytes, object);
    RasterJob job(image.get(), 4, 4, 1.0, 1.0);
    // Never gets a buffer, since only its address matters: it makes the tile's pointer differ from
    // the job's raster.
    CTileRaster newer(image.get(), 4, 4, 1.0, 1.0);
    object->m_tile = &job.tile;
    object->m_other = &newer;
    object->m_replaceAt = 2;
    EXPECT_FALSE(
        image->DrawAveraged(0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &job.tile, nullptr, job.raster.get()));
    const std::vector<int> got = job.Bytes();
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 4), (std::vector<int> { 1, 2, 3, 4 }));
    // Byte 4 starts the second line and still holds the filler.
    EXPECT_EQ(got[4], 0xEE);

    // Averaging path, replaced at once.
    object->m_fetches = 0;
    object->m_replaceAt = 1;
    job.tile.m_pRaster = job.raster.get();
    CTileRaster reduced(image.get(), 3, 3, 0.75, 0.75);
    ASSERT_TRUE(reduced.AllocateBuffer());
    job.tile.m_pRaster = &reduced;
    object->m_other = job.raster.get();
    EXPECT_FALSE(
        image->DrawAveraged(0, 0, 3, 3, RECT { 0, 0, 3, 3 }, &job.tile, nullptr, &reduced));

    // A study being closed stops the job too.
    object->m_replaceAt = 0;
    job.tile.m_pRaster = job.raster.get();
    // The study document is shared by the whole program. The count goes back to 0 below, or later
    // raster jobs would stop as well.
    AppStudyDoc().m_closingStudies = 1;
    EXPECT_FALSE(
        image->DrawAveraged(0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &job.tile, nullptr, job.raster.get()));
    AppStudyDoc().m_closingStudies = 0;
    EXPECT_TRUE(
        image->DrawAveraged(0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &job.tile, nullptr, job.raster.get()));
    // The last pixel holds the last sample, so this run went through to the end.
    EXPECT_EQ(job.Bytes()[15], 16);

    // Without a buffer of its own there is nothing to fill.
    CTileRaster bare(image.get(), 4, 4, 1.0, 1.0);
    job.tile.m_pRaster = &bare;
    EXPECT_FALSE(image->DrawAveraged(0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &job.tile, nullptr, &bare));
    // The bare raster is destroyed before the job, so the tile lets go of it here.
    job.tile.m_pRaster = nullptr;
}

TEST(PixelDrawAveraged, ColourAverageOfALargeWhiteImage)
{
    const int w = 5000, h = 4000;
    // Each of the 7 by 5 pixels gathers about 714 columns by 800 rows, over half a million samples
    // per channel and a sum near 146 million even before fractional weights. White must come back
    // as exactly 255, so an overflow or lost precision would show.
    auto image = MakeImage<CColorImage>(w, h, std::vector<BYTE>(size_t(w) * h * 3, 255));
    RasterJob job(image.get(), 7, 5, 7.0 / w, 5.0 / h);
    ASSERT_TRUE(
        image->DrawAveraged(0, 0, 0, 0, RECT { 0, 0, 7, 5 }, &job.tile, nullptr, job.raster.get()));
    for (int v : job.Bytes())
        ASSERT_EQ(v, 255);
}

TEST(PixelDrawRaster, CopiesTheRasterThroughTheTableWithTheOrientation)
{
    auto image = MakeImage<CMonoImage8>(2, 2, { 0, 100, 200, 255 });
    RasterJob job(image.get(), 4, 4, 2.0, 2.0);
    ASSERT_TRUE(
        image->DrawAveraged(0, 0, 0, 0, RECT { 0, 0, 4, 4 }, &job.tile, nullptr, job.raster.get()));
    std::vector<BYTE> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = BYTE(i / 2);
    // The raster keeps its raw samples in stored order, and the half turn is applied only while
    // copying. Sample 255 therefore moves to the top left and appears as 255 / 2 = 127.
    job.tile.m_orientation = 2;
    CDibSurface surface;
    ASSERT_TRUE(image->DrawRaster(
        0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &job.tile, job.raster.get(), &surface, table.data()));
    const Rows expected
        = { { 127, 127, 100, 100 }, { 127, 127, 100, 100 }, { 50, 50, 0, 0 }, { 50, 50, 0, 0 } };
    EXPECT_EQ(GreyRows(surface), expected);

    EXPECT_FALSE(image->DrawRaster(
        0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &job.tile, job.raster.get(), &surface, nullptr));
    CTileRaster other(image.get(), 4, 4, 2.0, 2.0);
    job.tile.m_pRaster = &other; // no longer the tile's raster
    EXPECT_FALSE(image->DrawRaster(
        0, 0, 4, 4, RECT { 0, 0, 4, 4 }, &job.tile, job.raster.get(), &surface, table.data()));
    // The stopped drawing leaves the background rather than the previous picture.
    EXPECT_EQ(GreyRows(surface), Rows(4, std::vector<int>(4, GreyRows(surface)[0][0])));
    // A grey surface keeps one byte per pixel, so only the low byte of the background colour
    // appears.
    EXPECT_EQ(GreyRows(surface)[0][0], CDibSurface::GetPanelBackground() & 0xFF);
}

TEST(PixelDrawConcurrency, RasterJobAndScreenDrawingShareThePixelObject)
{
    // The background job averages while the user-interface thread keeps drawing the same
    // pixel object: both hold its lock at the same time.
    const int w = 256, h = 256;
    std::vector<BYTE> bytes(size_t(w) * h);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = BYTE(i * 7);
    auto image = MakeImage<CMonoImage8>(w, h, bytes);
    RasterJob job(image.get(), 100, 100, 100.0 / w, 100.0 / h);
    const std::vector<BYTE> table = Identity();

    // Written by the worker alone and read only after the join, so it needs no lock.
    std::vector<BOOL> jobResults;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            jobResults.push_back(image->DrawAveraged(
                0, 0, 0, 0, RECT { 0, 0, 100, 100 }, &job.tile, nullptr, job.raster.get()));
    });
    // The screen drawing uses a tile of its own, so the two threads share the pixel object but no
    // tile settings.
    Tile tile;
    CDibSurface surface;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(image->Draw(0, 0, w, h, RECT { 0, 0, w, h }, &tile, &surface, 1, table.data()));
        // At 1:1 the pixel in row 1, column 3 is sample 256 + 3. Its value is 259 * 7 modulo 256 =
        // 21, and it must stay right while the job is running.
        ASSERT_EQ(GreyRows(surface)[1][3], bytes[w + 3]);
    }
    worker.join();
    EXPECT_EQ(jobResults, std::vector<BOOL>(20, TRUE));
    {
        CScopedDataLock hold(image.get());
        // A count of exactly 1 under this lock, and 0 after it, shows that neither thread left a
        // lock behind.
        EXPECT_EQ(image->GetLockCount(), 1);
    }
    EXPECT_EQ(image->GetLockCount(), 0);
}
