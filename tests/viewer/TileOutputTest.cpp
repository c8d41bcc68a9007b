// A tile's picture as a JPEG file, on the clipboard and on a printer's painter: the visible
// part of the view, top row first, in red, green, blue order.
#include "support/TestFolder.h"

#include "data/ColorImage.h"
#include "data/DibSurface.h"
#include "data/WindowLut.h"
#include "platform/DialogService.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace
{

// Image objects are reference counted, so the smart pointer drops the test's reference instead of
// deleting an object that a tile may still refer to.
struct ReleaseImage {
    void operator()(CDicomImage* image) const { image->Release(); }
};

constexpr int kWidth = 64, kHeight = 48;

// Top half green; bottom half red on the left, blue on the right.
std::unique_ptr<CColorImage, ReleaseImage> MakeQuarters()
{
    std::unique_ptr<CColorImage, ReleaseImage> image(new CColorImage);
    EXPECT_TRUE(image->SetGeometry(kWidth, kHeight));
    // The block is larger than the pixels by kCacheHeaderSize, so that a header fits beside the 64
    // x 48 x 3 = 9216 bytes of samples.
    auto* block = new CCacheBlock(std::uint64_t(image->GetBufferSize()) + kCacheHeaderSize);
    image->SetPixelBuffer(block);
    // This drops only the creating reference; the image goes on using the block, as PutBytes below
    // writes through it.
    block->Release();
    image->SetSampleStride(1);
    std::vector<BYTE> rgb;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Rows 0 to 23 are the top half and columns 0 to 31 the left half, so pixel (32, 24)
            // is the first blue one. The three quarters differ in colour, which lets a flipped row
            // order or swapped red and blue show up in the tests.
            const bool top = y < kHeight / 2, left = x < kWidth / 2;
            rgb.push_back(!top && left ? 255 : 0);
            rgb.push_back(top ? 255 : 0);
            rgb.push_back(!top && !left ? 255 : 0);
        }
    image->PutBytes(rgb.data(), int(rgb.size()));
    return image;
}

struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<BYTE> pixels;
    // Rows are packed without padding: in a file 24 wide with 3 components, pixel (12, 30) starts
    // at byte (30 * 24 + 12) * 3 = 2196. A one-component picture is returned as grey. The position
    // must lie inside the picture.
    QRgb At(int x, int y) const
    {
        const BYTE* p = &pixels[(std::size_t(y) * width + x) * components];
        return components == 3 ? qRgb(p[0], p[1], p[2]) : qRgb(p[0], p[0], p[0]);
    }
};

// The manager has to stay the first member: the library knows only its address, and LeaveDecoding
// casts that back to the whole struct to reach the jump buffer.
struct DecodeError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// An error_exit handler must not return to the library, and the default one ends the program.
// Jumping back to Decode turns a broken file into a plain false.
[[noreturn]] void LeaveDecoding(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<DecodeError*>(info->err)->back, 1);
}

bool Decode(const std::string& path, Decoded& out)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info;
    DecodeError error;
    info.err = jpeg_std_error(&error.manager);
    // Set after jpeg_std_error, which fills in the whole manager and would put the default handler
    // back.
    error.manager.error_exit = LeaveDecoding;
    // The first pass returns 0 and goes on; a library error comes back here with 1. The jump
    // target has to be set before the first library call that can fail.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    out.width = int(info.output_width);
    out.height = int(info.output_height);
    out.components = info.output_components;
    // The output sizes are valid only once jpeg_start_decompress has run, so the buffer cannot be
    // sized earlier.
    out.pixels.resize(std::size_t(out.width) * out.height * out.components);
    while (info.output_scanline < info.output_height) {
        // output_scanline counts the rows already delivered and grows with each read, so the
        // file's top row lands at the start of the buffer.
        JSAMPROW row = &out.pixels[std::size_t(info.output_scanline) * out.width * out.components];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string Describe(QRgb c)
{
    return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + ","
        + std::to_string(qBlue(c));
}

const QRgb kGreen = qRgb(0, 255, 0), kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255);

class CTileOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = MakeTestFolder("tileout");
        m_source = MakeQuarters();
        ASSERT_NE(m_lut.Build(), nullptr);
        m_tile = new CImageTile; // the panel deletes it
        m_tile->SetImage(nullptr, &m_panel);
        m_tile->SetSource(m_source.get());
        m_tile->m_pWindowLut = &m_lut;
        m_tile->m_imageWidth = kWidth;
        m_tile->m_imageHeight = kHeight;
        m_tile->m_roi = m_tile->m_clip = RECT { 0, 0, kWidth, kHeight };
        m_tile->m_zoomMode = 1;
        Place(10, 5, 100, 80);
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so the table and the source go before the panel,
        // which deletes the tile. The tile must let go of both here, while they still exist.
        m_tile->m_pWindowLut = nullptr;
        m_tile->SetSource(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // The image at one view pixel per image pixel, at (x, y) of a view of the size.
    void Place(int x, int y, int viewWidth, int viewHeight)
    {
        m_tile->m_displayWidth = kWidth;
        m_tile->m_displayHeight = kHeight;
        m_tile->m_offsetX = x;
        m_tile->m_offsetY = y;
        m_tile->m_viewWidth = viewWidth;
        m_tile->m_viewHeight = viewHeight;
        m_tile->SaveZoomState();
    }
    std::string Path(const char* name) const { return (m_folder / name).string(); }

    std::filesystem::path m_folder;
    CImagePanel m_panel { 3 };
    std::unique_ptr<CColorImage, ReleaseImage> m_source;
    CWindowLut m_lut { 0, 1, 256, 128, FALSE, 8, 0, 8, 8 };
    CImageTile* m_tile = nullptr;
    // Collects the message boxes the tile raises, so that tests can count them and read their
    // text.
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CTileOutputTest, JpegHoldsTheVisiblePictureTopRowFirstInRgb)
{
    struct Case {
        const char* name;
        int x, y;
        int width, height; // of the file
        POINT green, red, blue; // where each lands in the file; x < 0: not in it
    };
    // In the second case the image covers view columns -40 to 23 and rows -10 to 37, which leaves
    // 24 x 38 visible. File pixel (12, 30) is then image pixel (52, 40), in the blue quarter,
    // while red ends at image column 31 and is cut off entirely.
    const Case cases[] = {
        { "inside the view", 10, 5, kWidth, kHeight, { 8, 4 }, { 8, 40 }, { 56, 40 } },
        { "cut by the left and top edges", -40, -10, 24, 38, { 4, 4 }, { -1, 0 }, { 12, 30 } },
    };
    for (const Case& c : cases) {
        Place(c.x, c.y, 100, 80);
        const std::string path = Path("picture.jpg");
        ASSERT_EQ(m_tile->ExportJpeg(path), 1) << c.name;
        Decoded picture;
        ASSERT_TRUE(Decode(path, picture)) << c.name;
        EXPECT_EQ(picture.components, 3) << c.name;
        ASSERT_EQ(picture.width, c.width) << c.name;
        ASSERT_EQ(picture.height, c.height) << c.name;
        const std::pair<POINT, QRgb> spots[]
            = { { c.green, kGreen }, { c.red, kRed }, { c.blue, kBlue } };
        for (const auto& [at, colour] : spots) {
            if (at.x >= 0) {
                // JPEG is lossy and smears colours near an edge, hence the tolerance of 12 and
                // spots well inside each quarter.
                EXPECT_TRUE(Near(picture.At(at.x, at.y), colour, 12))
                    << c.name << " at " << at.x << "," << at.y << ": "
                    << Describe(picture.At(at.x, at.y));
            }
        }
    }
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(CTileOutputTest, ATileScrolledOffItsViewExportsTheWholeView)
{
    // The image starts beyond the right and bottom edges of the 100 x 80 view, so no part of it is
    // visible.
    Place(500, 300, 100, 80);
    const std::string path = Path("empty.jpg");
    ASSERT_EQ(m_tile->ExportJpeg(path), 1);
    Decoded picture;
    ASSERT_TRUE(Decode(path, picture));
    EXPECT_EQ(picture.width, 100);
    EXPECT_EQ(picture.height, 80);
    const DWORD back = CDibSurface::GetPanelBackground();
    // The background value holds red in its lowest byte, then green, then blue.
    const QRgb background
        = qRgb(int(back & 0xFF), int((back >> 8) & 0xFF), int((back >> 16) & 0xFF));
    for (const POINT at : { POINT { 0, 0 }, POINT { 99, 79 }, POINT { 50, 40 } })
        EXPECT_TRUE(Near(picture.At(at.x, at.y), background, 6))
            << Describe(picture.At(at.x, at.y));
}

TEST_F(CTileOutputTest, AFailedExportKeepsTheEarlierFileAndSaysSo)
{
    const std::string path = Path("kept.jpg");
    {
        std::ofstream old(path);
        old << "earlier picture";
    }
    // Wider than the format allows: the JPEG library gives up part way.
    Place(-100000, 0, 70000, 2);
    // The image lies wholly to the left, so the export takes the whole view, and 70000 columns
    // exceed what libjpeg accepts.
    EXPECT_EQ(m_tile->ExportJpeg(path), 0);
    // Nowhere to write beside the target.
    std::filesystem::create_directories(path + ".part");
    // The view is valid again, so only the directory occupying the ".part" name can make this
    // export fail.
    Place(10, 5, 100, 80);
    EXPECT_EQ(m_tile->ExportJpeg(path), 0);
    std::filesystem::remove(path + ".part");
    // A new file that fails part way is not left behind.
    Place(-100000, 0, 70000, 2);
    EXPECT_EQ(m_tile->ExportJpeg(Path("new.jpg")), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("new.jpg")));

    std::ifstream kept(path);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "earlier picture");
    // Only kept.jpg may remain: a leftover ".part" file or new.jpg would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder),
                  std::filesystem::directory_iterator()),
        1);
    // One box for each of the three failed exports above.
    ASSERT_EQ(m_dialogs.Boxes().size(), 3u);
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        EXPECT_EQ(box.text, "Not succeeded to copy image.");

    // Without pixels there is nothing to write.
    m_tile->SetSource(nullptr);
    EXPECT_EQ(m_tile->ExportJpeg(Path("none.jpg")), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("none.jpg")));
    EXPECT_EQ(m_dialogs.Boxes().size(), 4u);
}

TEST_F(CTileOutputTest, TheClipboardTakesTheVisibleRectangle)
{
    Place(-40, -10, 100, 80);
    ASSERT_EQ(m_tile->CopyToClipboard(), 1);
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.width(), 24);
    ASSERT_EQ(copied.height(), 38);
    // The same cut and spots as in the JPEG test, but without lossy compression, so a tolerance of
    // 2 is enough.
    EXPECT_TRUE(Near(copied.pixel(4, 4), kGreen, 2)) << Describe(copied.pixel(4, 4));
    EXPECT_TRUE(Near(copied.pixel(12, 30), kBlue, 2)) << Describe(copied.pixel(12, 30));
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(CTileOutputTest, PrintingScalesTheViewIntoTheDestination)
{
    QImage page(300, 250, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        // The 100 x 80 view doubled into (20, 20) - (220, 180).
        ASSERT_TRUE(m_tile->PrintTo(&painter, RECT { 20, 20, 220, 180 }, 1.0, 0));
    }
    // The image lies at (10, 5) of the view: (40, 30) of the page, 128 x 96 big.
    EXPECT_TRUE(Near(page.pixel(45, 35), kGreen, 2)) << Describe(page.pixel(45, 35));
    // Page (45, 120) goes back to view (12.5, 50) and image (2.5, 45), in the red quarter.
    EXPECT_TRUE(Near(page.pixel(45, 120), kRed, 2)) << Describe(page.pixel(45, 120));
    EXPECT_TRUE(Near(page.pixel(160, 120), kBlue, 2)) << Describe(page.pixel(160, 120));
    EXPECT_EQ(page.pixel(10, 10), qRgb(255, 255, 255)); // outside the destination
    // The image ends at page column 40 + 128 = 168, so column 172 is just past it but still inside
    // the destination.
    EXPECT_EQ(page.pixel(172, 130), page.pixel(25, 25)); // beside the image: the background

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(Path("page.pdf")));
    {
        // The painter's scope ends before the size is read, because the PDF is completed only when
        // painting ends.
        QPainter painter(&printer);
        EXPECT_TRUE(m_tile->PrintTo(&painter, RECT { 0, 0, 1000, 800 }, 1.0, printer.resolution()));
    }
    EXPECT_GT(std::filesystem::file_size(Path("page.pdf")), 0u);
    EXPECT_FALSE(m_tile->PrintTo(nullptr, RECT { 0, 0, 10, 10 }, 1.0, 0));
}
