/*
 * Checks a drawing surface that holds grey pixels of one byte or colour pixels of three bytes
 * (blue first), with rows padded to four pixels and the bottom row stored first. A typical test
 * sets the background, calls Prepare with a rectangle in destination coordinates, draws through
 * pixel addresses or a painter, and then looks at the bits, a saved bitmap or a QImage that
 * received a Blit. The logical palette, the memory made ready ahead and the allocation counters
 * belong to the class and not to one surface. Tests that swap the palette therefore put the former
 * one back, and tests that count compare the counter before and after a step.
 */
#include "data/DibSurface.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Red goes in the lowest byte and blue in the third, the reverse of the byte order in the
// surface's bits. Rgb(200, 100, 0) is 200 + 100 * 256 = 25800.
constexpr DWORD Rgb(int r, int g, int b)
{
    return DWORD(r) | DWORD(g) << 8 | DWORD(b) << 16;
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into the result.
std::vector<BYTE> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, lowest first, without a range check: at + 3 must lie inside the vector.
DWORD Le32(const std::vector<BYTE>& b, size_t at)
{
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// Builds the path without creating anything; the test that writes the file also removes it.
std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

} // namespace

// Ten pixels round up to a row of 12, which is 12 * 3 = 36 bytes in colour. The info header
// carries the padded width, not the width asked for.
TEST(DibSurface, RowsArePaddedToFourPixels)
{
    CDibSurface s;
    ASSERT_EQ(s.Prepare(FALSE, 0, RECT { 0, 0, 10, 5 }), CDibSurface::kDibSection);
    EXPECT_EQ(s.GetRowLength(), 12);
    EXPECT_EQ(s.GetRowBytes(), 36);
    EXPECT_EQ(s.GetHeight(), 5);
    EXPECT_EQ(s.GetInfoHeader().width, 12);
    EXPECT_EQ(s.GetInfoHeader().height, 5); // positive: bottom-up
    EXPECT_EQ(s.GetInfoHeader().bitCount, 24);
    // The same surface is prepared again in grey; a width of 12 is already a multiple of four and
    // gets no padding.
    ASSERT_EQ(s.Prepare(TRUE, 0, RECT { 0, 0, 12, 5 }), CDibSurface::kDibSection);
    EXPECT_EQ(s.GetRowLength(), 12);
    EXPECT_EQ(s.GetInfoHeader().bitCount, 8);
}

// The rectangle is 10 by 5 pixels away from the origin, so the loops run over 12 * 5 = 60 bytes in
// grey and 180 in colour, padding columns included.
TEST(DibSurface, ClearsToTheBackgroundIncludingPadding)
{
    CDibSurface grey;
    // A grey surface turns the background into one level that counts green twice: (200 + 2 * 100 +
    // 0) / 4 = 100.
    grey.SetBackground(Rgb(200, 100, 0));
    ASSERT_TRUE(grey.Prepare(TRUE, 0, RECT { 5, 5, 15, 10 }));
    for (int i = 0; i < grey.GetRowBytes() * grey.GetHeight(); ++i)
        ASSERT_EQ(grey.GetBits()[i], 100) << i;

    CDibSurface colour;
    colour.SetBackground(Rgb(200, 100, 0));
    ASSERT_TRUE(colour.Prepare(FALSE, 0, RECT { 5, 5, 15, 10 }));
    // One run in steps of three crosses row ends without losing its place, because a row of 36
    // bytes holds whole pixels and no odd bytes.
    for (int i = 0; i < colour.GetRowBytes() * colour.GetHeight(); i += 3) {
        ASSERT_EQ(colour.GetBits()[i], 0);
        ASSERT_EQ(colour.GetBits()[i + 1], 100);
        ASSERT_EQ(colour.GetBits()[i + 2], 200);
    }
}

// An unchanged format and rectangle must give back the same memory, cleared again, so that
// pointers taken earlier still point into the surface.
TEST(DibSurface, SameRectangleKeepsTheBitsAndClearsThem)
{
    CDibSurface s;
    s.SetBackground(0);
    ASSERT_TRUE(s.Prepare(TRUE, 0, RECT { 0, 0, 8, 8 }));
    BYTE* bits = s.GetBits();
    // A mark that differs from the background shows below whether the second Prepare really
    // cleared the bits it kept.
    bits[5] = 77;
    ASSERT_TRUE(s.Prepare(TRUE, 3, RECT { 0, 0, 8, 8 })); // another palette alone keeps it
    EXPECT_EQ(s.GetBits(), bits);
    EXPECT_EQ(bits[5], 0);

    // The width of 9 and then the change to colour each alter the layout: a row of 9 pixels pads
    // to 12, and to 36 bytes once every pixel takes three.
    ASSERT_TRUE(s.Prepare(TRUE, 0, RECT { 0, 0, 9, 8 }));
    EXPECT_EQ(s.GetRowLength(), 12);
    ASSERT_TRUE(s.Prepare(FALSE, 0, RECT { 0, 0, 9, 8 }));
    EXPECT_FALSE(s.IsGrey());
    EXPECT_EQ(s.GetRowBytes(), 36);
}

// The rectangles are in turn without width, without height, reversed in x, reversed in y, too wide
// for the difference to fit an int (INT_MAX - INT_MIN is 4294967295), and too large at 30 billion
// bytes. A refusal is a return value of 0 and leaves neither bits nor a painter.
TEST(DibSurface, EmptyNegativeAndHugeRectanglesAreRefused)
{
    const RECT bad[] = { { 0, 0, 0, 10 }, { 0, 0, 10, 0 }, { 10, 10, 5, 20 }, { 0, 20, 10, 5 },
        { INT_MIN, 0, INT_MAX, 10 }, { 0, 0, 100000, 100000 } };
    for (const RECT& r : bad) {
        // A fresh surface for each rectangle, so that no bits of an earlier one can hide a
        // refusal.
        CDibSurface s;
        EXPECT_EQ(s.Prepare(FALSE, 0, r), 0)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(s.GetBits(), nullptr);
        EXPECT_EQ(s.BeginDraw(), nullptr);
    }
}

// With three rows of four grey bytes the top row starts at offset 2 * 4 = 8, so pixel (1, 0) is
// byte 9. A column or row just outside gives null rather than the address of a neighbouring pixel.
TEST(DibSurface, PixelAddressesCountRowsFromTheTop)
{
    CDibSurface s;
    ASSERT_TRUE(s.Prepare(TRUE, 0, RECT { 0, 0, 4, 3 }));
    EXPECT_EQ(s.GetPixelAddress(0, 2), s.GetBits()); // last row stored first
    EXPECT_EQ(s.GetPixelAddress(1, 0), s.GetBits() + 2 * 4 + 1);
    EXPECT_EQ(s.GetPixelAddress(4, 0), nullptr);
    EXPECT_EQ(s.GetPixelAddress(0, 3), nullptr);
    EXPECT_EQ(s.GetPixelAddress(-1, 0), nullptr);
}

// Surface a covers x 0 to 3 and y 0 to 3, b covers x 2 to 6 and y 1 to 5. They share x 2 to 3 and
// y 1 to 3, six pixels, and matching happens by destination coordinates, not by position within
// each surface.
TEST(DibSurface, CopyOverlapCopiesTheSharedRows)
{
    CDibSurface a, b;
    a.SetBackground(0);
    b.SetBackground(0);
    ASSERT_TRUE(a.Prepare(TRUE, 0, RECT { 0, 0, 4, 4 }));
    ASSERT_TRUE(b.Prepare(TRUE, 0, RECT { 2, 1, 7, 6 }));
    // b's pixel at destination (x, y) holds 10 * y + x.
    for (int y = 1; y < 6; ++y)
        for (int x = 2; x < 7; ++x)
            *b.GetPixelAddress(x - 2, y - 1) = BYTE(10 * y + x);
    a.CopyOverlap(b);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Destination pixel (3, 2) must hold 10 * 2 + 3 = 23, while (1, 2) lies outside b and
            // keeps the background 0. The largest value written, 56, still fits a byte.
            const int expected = (x >= 2 && y >= 1) ? 10 * y + x : 0;
            EXPECT_EQ(*a.GetPixelAddress(x, y), expected) << x << "," << y;
        }
    }

    CDibSurface colour;
    ASSERT_TRUE(colour.Prepare(FALSE, 0, RECT { 0, 0, 4, 4 }));
    // No background was set for this surface, so its bits are compared with a copy taken before
    // the call and not with a fixed value.
    std::vector<BYTE> before(colour.GetBits(), colour.GetBits() + colour.GetRowBytes() * 4);
    colour.CopyOverlap(a); // grey into colour: nothing
    EXPECT_TRUE(std::equal(before.begin(), before.end(), colour.GetBits()));
    // Copying a surface onto itself only has to return; its pixels are not looked at afterwards.
    a.CopyOverlap(a);
}

// The file drops the padding of the surface and pads by the bitmap rule instead: ten colour pixels
// are 30 bytes, rounded up to 32, where the surface's own row takes 36.
TEST(DibSurface, SavesABitmapFileOfTheVisibleWidth)
{
    CDibSurface s;
    s.SetBackground(Rgb(1, 2, 3));
    ASSERT_TRUE(s.Prepare(FALSE, 0, RECT { 0, 0, 10, 5 }));
    *s.GetPixelAddress(0, 4) = 0xAA; // bottom row, first byte: the file's first pixel
    const std::string path = TempPath("qb-dib-colour.bmp");
    ASSERT_TRUE(s.SaveAsBitmapFile(path));
    const std::vector<BYTE> f = ReadFile(path);
    // The file is removed before the checks, so that a failing one leaves nothing in the temporary
    // folder.
    std::remove(path.c_str());
    ASSERT_EQ(f.size(), 214u); // 54 + 5 rows of 32 bytes
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    // The header fields at fixed offsets: file size at 2, start of the pixels at 10, header size
    // at 14, width at 18, height at 22 and bits per pixel at 28.
    EXPECT_EQ(Le32(f, 2), 214u);
    EXPECT_EQ(Le32(f, 10), 54u);
    EXPECT_EQ(Le32(f, 14), 40u);
    EXPECT_EQ(Le32(f, 18), 10u); // width of the rectangle, not the row length
    EXPECT_EQ(Le32(f, 22), 5u);
    EXPECT_EQ(f[28], 24);
    EXPECT_EQ(f[54], 0xAA);
    // The background Rgb(1, 2, 3) is stored as the bytes 3, 2, 1. The first was overwritten with
    // 0xAA, so green 2 and red 1 follow it.
    EXPECT_EQ(f[55], 2);
    EXPECT_EQ(f[56], 1);

    CDibSurface grey;
    ASSERT_TRUE(grey.Prepare(TRUE, 0, RECT { 0, 0, 10, 5 }));
    const std::string greyPath = TempPath("qb-dib-grey.bmp");
    ASSERT_TRUE(grey.SaveAsBitmapFile(greyPath));
    const std::vector<BYTE> g = ReadFile(greyPath);
    std::remove(greyPath.c_str());
    // An 8-bit bitmap carries 256 colour entries of four bytes between header and pixels, and its
    // ten-byte rows pad to 12: 54 + 1024 + 60 = 1138 bytes.
    ASSERT_EQ(g.size(), 54u + 1024u + 5u * 12u);
    EXPECT_EQ(Le32(g, 10), 54u + 1024u);
    // Qt's own bitmap reader confirms that the headers, the colour table and the rows fit
    // together.
    QImage loaded;
    ASSERT_TRUE(loaded.loadFromData(g.data(), int(g.size()), "BMP"));
    EXPECT_EQ(loaded.size(), QSize(10, 5));

    // Two ways to fail: a folder that does not exist, and a surface that was never prepared and
    // has no bits.
    EXPECT_FALSE(s.SaveAsBitmapFile("/nonexistent-dir/x.bmp"));
    CDibSurface empty;
    EXPECT_FALSE(empty.SaveAsBitmapFile(TempPath("qb-dib-empty.bmp")));
}

// The painter works in the coordinates of the rectangle handed to Prepare: destination (10, 20) is
// pixel (0, 0) of the surface, and (17, 25) is its last pixel (7, 5).
TEST(DibSurface, PaintsAndBlitsInDestinationCoordinates)
{
    for (BOOL isGrey : { FALSE, TRUE }) {
        SCOPED_TRACE(isGrey ? "grey" : "colour");
        CDibSurface s;
        s.SetBackground(0);
        const RECT rect { 10, 20, 18, 26 };
        ASSERT_TRUE(s.Prepare(isGrey, 0, rect));
        QPainter* dc = s.BeginDraw();
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(s.BeginDraw(), nullptr); // one painter at a time
        dc->fillRect(QRect(10, 20, 2, 1), QColor(255, 255, 255));
        dc->fillRect(QRect(17, 25, 1, 1), QColor(255, 255, 255));
        // The painter goes back to the surface before the bits are read.
        s.EndDraw(dc);
        const int bpp = s.GetBytesPerPixel();
        EXPECT_EQ(s.GetPixelAddress(0, 0)[0], 255);
        // The last byte of the pixel is the red one in colour and the single grey byte otherwise,
        // so one line serves both formats.
        EXPECT_EQ(s.GetPixelAddress(1, 0)[bpp - 1], 255);
        EXPECT_EQ(s.GetPixelAddress(2, 0)[0], 0);
        EXPECT_EQ(s.GetPixelAddress(0, 1)[0], 0);
        EXPECT_EQ(s.GetPixelAddress(7, 5)[0], 255);

        QImage screen(40, 40, QImage::Format_RGB32);
        screen.fill(Qt::blue);
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter p(&screen);
            s.Blit(&p);
        }
        EXPECT_EQ(screen.pixel(10, 20), qRgb(255, 255, 255));
        EXPECT_EQ(screen.pixel(11, 20), qRgb(255, 255, 255));
        EXPECT_EQ(screen.pixel(10, 21), qRgb(0, 0, 0));
        EXPECT_EQ(screen.pixel(17, 25), qRgb(255, 255, 255));
        // The three blue pixels lie just left of, right of and below the rectangle; Blit must not
        // touch them.
        EXPECT_EQ(screen.pixel(9, 20), QColor(Qt::blue).rgb());
        EXPECT_EQ(screen.pixel(18, 20), QColor(Qt::blue).rgb()); // padding pixels stay off
        EXPECT_EQ(screen.pixel(10, 26), QColor(Qt::blue).rgb());
    }
}

// A grey surface takes its colour table from the class-wide palette during Prepare. With the
// inverted palette, level 0 shows as 255 - 0 = 255.
TEST(DibSurface, GreySurfacesShowThroughTheLogicalPalette)
{
    CDibSurface::RgbQuad saved[256], inverted[256];
    CDibSurface::GetLogPalette(saved);
    for (int i = 0; i < 256; ++i)
        inverted[i] = { BYTE(255 - i), BYTE(255 - i), BYTE(255 - i), 0 };
    CDibSurface::SetLogPalette(inverted);
    CDibSurface s;
    s.SetBackground(0);
    const bool made = s.Prepare(TRUE, 0, RECT { 0, 0, 4, 4 }) != 0;
    // The palette goes back before the first assertion, so a failure cannot leave later tests with
    // inverted colours. The surface must still show the inverted table it was prepared with.
    CDibSurface::SetLogPalette(saved);
    ASSERT_TRUE(made);
    EXPECT_EQ(s.GetColorTable()[0].red, 255);
    EXPECT_EQ(s.MirroredImage().pixel(0, 0), qRgb(255, 255, 255));
}

// Every pixel of the surface reaches the painter at its place with its own colour (blue, green
// and red bytes, or the palette's entry), whatever the painter's device and offset; pixels
// outside the surface's rectangle and its padding stay as they were.
TEST(DibSurface, BlitCopiesEveryPixelWithItsColourToItsPlace)
{
    // The three channels of each palette entry follow different formulas, so a mix-up of two
    // channels gives a wrong colour and not a lucky match.
    CDibSurface::RgbQuad saved[256], palette[256];
    CDibSurface::GetLogPalette(saved);
    for (int i = 0; i < 256; ++i)
        palette[i] = { BYTE(i), BYTE(255 - i), BYTE(i / 2), 0 };
    CDibSurface::SetLogPalette(palette);
    struct SCase {
        BOOL grey;
        QImage::Format device;
        QPoint origin; // the painter's translation
    };
    const SCase cases[] = {
        { FALSE, QImage::Format_RGB32, QPoint(0, 0) },
        { FALSE, QImage::Format_ARGB32_Premultiplied, QPoint(3, -2) },
        { TRUE, QImage::Format_RGB32, QPoint(0, 0) },
        { TRUE, QImage::Format_ARGB32_Premultiplied, QPoint(-4, 5) },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.grey) + " " + std::to_string(int(c.device)));
        CDibSurface s;
        const RECT rect { 7, 9, 18, 15 }; // 11 wide: rows carry one padding pixel
        ASSERT_TRUE(s.Prepare(c.grey, 0, rect));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x) {
                // Column 11 is the padding pixel. It can be addressed like the others and gets a
                // value of its own, so that it would be noticed on the screen if Blit copied it.
                BYTE* p = s.GetPixelAddress(x, y);
                // Neighbouring bytes of a pixel differ by 60 and large sums wrap: x 11, y 5, byte
                // 2 gives 375, stored as 119.
                for (int i = 0; i < s.GetBytesPerPixel(); ++i)
                    p[i] = BYTE(x * 20 + y * 7 + i * 60);
            }
        QImage screen(40, 40, c.device);
        screen.fill(QColor(1, 2, 3));
        {
            QPainter p(&screen);
            p.translate(c.origin);
            s.Blit(&p);
        }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // Goes back from a screen pixel to the surface pixel. With the translation (3,
                // -2), the rectangle's corner (7, 9) lands at (10, 7), and there sx and sy are
                // both 0.
                const int sx = x - c.origin.x() - rect.left, sy = y - c.origin.y() - rect.top;
                QRgb expected = qRgb(1, 2, 3);
                // The limit is the rectangle's width of 11, not the row length of 12, so the
                // padding column counts as outside and must keep the fill colour.
                if (sx >= 0 && sy >= 0 && sx < rect.right - rect.left && sy < 6) {
                    const BYTE* p = s.GetPixelAddress(sx, sy);
                    expected = c.grey
                        ? qRgb(palette[p[0]].red, palette[p[0]].green, palette[p[0]].blue)
                        : qRgb(p[2], p[1], p[0]);
                }
                ASSERT_EQ(screen.pixel(x, y), expected) << x << "," << y;
            }
    }
    CDibSurface::SetLogPalette(saved);
}

// A surface kept for the next drawing (same format and rectangle) shows the palette of that
// drawing, not the one it was made with.
TEST(DibSurface, AKeptGreySurfaceTakesThePaletteOfTheNextDrawing)
{
    CDibSurface::RgbQuad saved[256], inverted[256];
    CDibSurface::GetLogPalette(saved);
    for (int i = 0; i < 256; ++i)
        inverted[i] = { BYTE(255 - i), BYTE(255 - i), BYTE(255 - i), 0 };
    CDibSurface s;
    s.SetBackground(0);
    const RECT rect { 0, 0, 4, 4 };
    ASSERT_TRUE(s.Prepare(TRUE, 0, rect));
    // Before the palette changes, the table must match the palette that was current during the
    // first Prepare.
    EXPECT_EQ(s.GetColorTable()[0].red, saved[0].red);
    BYTE* const bits = s.GetBits();
    CDibSurface::SetLogPalette(inverted);
    const bool kept = s.Prepare(TRUE, 0, rect, FALSE) != 0;
    CDibSurface::SetLogPalette(saved);
    ASSERT_TRUE(kept);
    EXPECT_EQ(s.GetBits(), bits); // not made again
    // The bits stay where they were, so the new colour of index 0 can come only from a refreshed
    // table.
    EXPECT_EQ(s.GetColorTable()[0].red, 255);
    EXPECT_EQ(s.MirroredImage().pixel(0, 0), qRgb(255, 255, 255));
}

// A surface drawn again in another shape takes no fresh memory when its own is large enough:
// the bits are laid out for the new shape (every pixel lands where it is shown, the clear
// covers the whole shape, nothing of the former drawing shows) and memory is taken only for a
// larger shape than the surface's room.
TEST(DibSurface, ANewShapeThatFitsUsesTheSurfacesMemoryAgain)
{
    struct SCase {
        const char* name;
        BOOL grey;
        RECT rect;
        bool fresh; // takes new memory
    };
    // 700 x 520 colour pixels fill about 1 MB: the size of a tile view's surface.
    const SCase cases[] = {
        { "first drawing", FALSE, { 0, 0, 700, 520 }, true },
        { "the same shape", FALSE, { 0, 0, 700, 520 }, false },
        { "a few rows more (a bar went)", FALSE, { 0, 0, 700, 525 }, false },
        { "elsewhere, narrower", FALSE, { 40, 30, 613, 430 }, false },
        { "grey in the same memory", TRUE, { 0, 0, 701, 520 }, false },
        { "colour again, a few columns more", FALSE, { 0, 0, 706, 520 }, false },
        { "much larger", FALSE, { 0, 0, 900, 700 }, true },
        { "small", TRUE, { 3, 4, 10, 9 }, false },
    };
    CDibSurface s;
    s.SetBackground(Rgb(9, 8, 7));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is shared by all surfaces, so the difference across one Prepare is what
        // matters.
        const long long before = CDibSurface::GetBitsAllocations();
        ASSERT_EQ(s.Prepare(c.grey, 0, c.rect), CDibSurface::kDibSection);
        // The first shape needs 2100 * 520 = 1092000 bytes, yet 708 * 3 * 520 = 1104480 bytes must
        // later fit without new memory, so the first block has to include some spare room. The
        // shape of 900 by 700 needs 1890000 bytes and goes beyond it.
        EXPECT_EQ(CDibSurface::GetBitsAllocations() - before, c.fresh ? 1 : 0);
        const int width = c.rect.right - c.rect.left, height = c.rect.bottom - c.rect.top;
        // Adding 3 and clearing the two low bits rounds up to a multiple of four: 573 becomes 576,
        // 701 becomes 704.
        EXPECT_EQ(s.GetRowLength(), (width + 3) & ~3);
        EXPECT_EQ(s.GetHeight(), height);
        EXPECT_EQ(s.IsGrey(), c.grey);
        // Cleared over the whole shape, padding included.
        const BYTE background[3] = { 7, 8, 9 };
        // The grey level of the background: (9 + 16 + 7) / 4 = 8.
        const BYTE grey = BYTE((9 + 2 * 8 + 7) / 4);
        for (int i = 0; i < s.GetRowBytes() * s.GetHeight(); ++i)
            ASSERT_EQ(s.GetBits()[i], c.grey ? grey : background[i % 3]) << i;
        // A drawing over the whole shape shows each pixel at its place.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The pattern depends on x, y and the byte, so a row placed by the stride of the
                // former shape shows up as wrong pixels.
                BYTE* p = s.GetPixelAddress(x, y);
                for (int i = 0; i < s.GetBytesPerPixel(); ++i)
                    p[i] = BYTE(x * 3 + y * 5 + i * 70);
            }
        // The screen reaches two pixels past the right and bottom edges, which lets the comparison
        // see anything painted beyond the shape.
        QImage screen(c.rect.right + 2, c.rect.bottom + 2, QImage::Format_RGB32);
        screen.fill(QColor(1, 2, 3));
        {
            QPainter p(&screen);
            s.Blit(&p);
        }
        const CDibSurface::RgbQuad* table = s.GetColorTable();
        for (int y = 0; y < screen.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            for (int x = 0; x < screen.width(); ++x) {
                const int sx = x - c.rect.left, sy = y - c.rect.top;
                QRgb expected = qRgb(1, 2, 3);
                if (sx >= 0 && sy >= 0 && sx < width && sy < height) {
                    const BYTE* p = s.GetPixelAddress(sx, sy);
                    expected = c.grey ? qRgb(table[p[0]].red, table[p[0]].green, table[p[0]].blue)
                                      : qRgb(p[2], p[1], p[0]);
                }
                // The top byte of an RGB32 pixel carries no colour; it is set to 0xFF to match the
                // values made by qRgb.
                ASSERT_EQ(row[x] | 0xFF000000u, expected) << x << "," << y;
            }
        }
    }
    // A refused shape leaves no bits; the next good one takes memory again.
    EXPECT_EQ(s.Prepare(FALSE, 0, RECT { 0, 0, 0, 10 }), 0);
    EXPECT_EQ(s.GetBits(), nullptr);
    const long long before = CDibSurface::GetBitsAllocations();
    // This shape was served from kept memory earlier; after the refusal it counts as one new
    // allocation.
    ASSERT_EQ(s.Prepare(FALSE, 0, RECT { 0, 0, 700, 520 }), CDibSurface::kDibSection);
    EXPECT_EQ(CDibSurface::GetBitsAllocations() - before, 1);
}

// Memory made ready ahead for a view's surfaces serves the next large surfaces that it holds
// without being more than four times their size, each block once; other shapes take memory of
// their own. Whatever memory a surface takes, it is cleared over its whole shape.
TEST(DibSurface, MemoryMadeReadyAheadServesTheNextSurfacesItFits)
{
    const RECT view { 0, 0, 2000, 1000 }; // 6 MB in colour
    // Asks for two blocks of 2000 * 3 * 1000 = 6000000 bytes, the size of the view in colour.
    CDibSurface::PrepareMemory(CDibSurface::BitsSize(FALSE, view), 2);
    // Without this wait the counts below would depend on how far the preparation had come.
    CDibSurface::WaitForPreparedMemory();
    struct SCase {
        const char* name;
        BOOL grey;
        RECT rect;
        bool prepared; // takes memory made ready ahead
    };
    const SCase cases[] = {
        { "small (heap memory)", FALSE, { 0, 0, 500, 300 }, false },
        { "larger than the view", FALSE, { 0, 0, 2200, 1000 }, false },
        { "less than a quarter of the view", FALSE, { 0, 0, 700, 700 }, false },
        { "half the view (a page of two cells)", FALSE, { 1000, 0, 2000, 1000 }, true },
        { "the view in grey", TRUE, { 10, 20, 2010, 1020 }, true },
        { "none left", FALSE, view, false },
    };
    // The surfaces stay alive until the end, so no case can run on memory given up by an earlier
    // one.
    std::vector<std::unique_ptr<CDibSurface>> surfaces;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const long long allocations = CDibSurface::GetBitsAllocations();
        const long long prepared = CDibSurface::GetPreparedTaken();
        surfaces.push_back(std::make_unique<CDibSurface>());
        CDibSurface& s = *surfaces.back();
        s.SetBackground(Rgb(9, 8, 7));
        ASSERT_EQ(s.Prepare(c.grey, 0, c.rect), CDibSurface::kDibSection);
        EXPECT_EQ(CDibSurface::GetBitsAllocations() - allocations, 1);
        // The case of 700 by 700 needs 1470000 bytes, and four times that, 5880000, is less than a
        // block of 6000000, so it gets none. Half the view (3000000 bytes) and the grey view
        // (2000000) pass and use up both blocks, which leaves the last case without one.
        EXPECT_EQ(CDibSurface::GetPreparedTaken() - prepared, c.prepared ? 1 : 0);
        EXPECT_GE(s.GetCapacity(), CDibSurface::BitsSize(c.grey, c.rect));
        const BYTE background[3] = { 7, 8, 9 };
        const BYTE grey = BYTE((9 + 2 * 8 + 7) / 4);
        for (int i = 0; i < s.GetRowBytes() * s.GetHeight(); ++i)
            ASSERT_EQ(s.GetBits()[i], c.grey ? grey : background[i % 3]) << i;
    }
}

// BitsSize gives the bytes of the padded rows, for example 8 * 3 rows * 3 bytes = 72 for a
// rectangle 5 wide and 3 high, and 0 for a shape that is not allowed.
TEST(DibSurface, BitsSizeCountsPaddedRowsAndRefusesBadShapes)
{
    struct SCase {
        BOOL grey;
        RECT rect;
        size_t bytes;
    };
    const SCase cases[] = {
        { FALSE, { 0, 0, 4, 2 }, 4 * 2 * 3 },
        { TRUE, { 0, 0, 4, 2 }, 4 * 2 },
        { FALSE, { 5, 7, 10, 10 }, 8 * 3 * 3 }, // 5 wide: padded to 8
        { TRUE, { -3, -3, 0, 1 }, 4 * 4 },
        { FALSE, { 0, 0, 0, 10 }, 0 },
        { FALSE, { 10, 0, 0, 10 }, 0 },
        { TRUE, { 0, 0, 100000, 100000 }, 0 }, // beyond what a surface may take
        { FALSE, { INT_MIN, 0, INT_MAX, 1 }, 0 },
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(CDibSurface::BitsSize(c.grey, c.rect), c.bytes)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
        CDibSurface s;
        // Prepare must refuse exactly the shapes for which the size is 0, so callers can rely on
        // either answer.
        EXPECT_EQ(s.Prepare(c.grey, 0, c.rect) != 0, c.bytes != 0);
    }
}
