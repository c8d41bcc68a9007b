// The interface pictures: every id the program loads has its drawn picture, the buttons of one
// bar can be told apart, every picture shows on light and dark grounds, and the cursors point
// where they did.
#include "resources/InterfaceImages.h"
#include "frames/DialogBar.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace InterfaceImages;

struct Entry {
    int id;
    int listIndex;
    QSize size; // at the native size the program loads it
};

std::string NameOf(const Entry& p)
{
    return std::to_string(p.id) + (p.listIndex ? "." + std::to_string(p.listIndex) : "");
}

std::vector<Entry> EveryPicture()
{
    std::vector<Entry> all;
    for (int id : CursorIds())
        all.push_back({ id, 0, QSize(kCursorSize, kCursorSize) });
    for (int id : ButtonIds())
        all.push_back({ id, 0, QSize(ButtonWidth(id), kButtonHeight) });
    for (int id : IconIds())
        all.push_back({ id, 0, QSize(32, 32) });
    for (int i = 1; i <= kImageListCount; ++i)
        all.push_back({ kImageListId, i, QSize(kImageListSize, kImageListSize) });
    return all;
}

// The picture laid on a plain ground, as a bar or a view shows it.
QImage OnGround(const QImage& picture, QRgb ground)
{
    QImage image(picture.size(), QImage::Format_RGB32);
    image.fill(ground);
    QPainter p(&image);
    p.drawImage(0, 0, picture);
    return image;
}

int Luma(QRgb c)
{
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// Pixels that stand out from the ground by a clear step of brightness.
int StandingOut(const QImage& image, QRgb ground)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(Luma(image.pixel(x, y)) - Luma(ground)) >= 96)
                ++count;
    return count;
}

// Pixels in which two images of one size differ visibly.
int DifferingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                    + std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q))
                >= 96)
                ++count;
        }
    return count;
}

TEST(InterfaceImagesTest, EveryIdTheProgramLoadsHasItsOwnPictureFile)
{
    std::set<QString> expected;
    for (const Entry& p : EveryPicture()) {
        const QString path = PicturePath(p.id, p.listIndex);
        ASSERT_FALSE(path.isEmpty()) << NameOf(p);
        EXPECT_TRUE(QFile::exists(path)) << "no picture for " << NameOf(p);
        EXPECT_TRUE(expected.insert(path).second) << NameOf(p) << " listed twice";
    }
    // No picture is left over under a mistyped id, where nothing would ever show it.
    QDirIterator it(QStringLiteral(":/images"));
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        EXPECT_TRUE(expected.count(path)) << path.toStdString() << " belongs to no id";
    }
    EXPECT_EQ(files, static_cast<int>(expected.size()));

    // The loaders give the sizes their callers check, and nothing for a foreign id.
    for (int id : CursorIds())
        EXPECT_EQ(Cursor(id).size(), QSize(kCursorSize, kCursorSize)) << id;
    for (int id : ButtonIds())
        EXPECT_EQ(Button(id).size(), QSize(ButtonWidth(id), kButtonHeight)) << id;
    for (int id : IconIds())
        EXPECT_EQ(Icon(id).size(), QSize(32, 32)) << id;
    EXPECT_EQ(
        ImageList(kImageListId).size(), QSize(kImageListSize * kImageListCount, kImageListSize));
    struct Foreign {
        int id;
        int listIndex;
    };
    for (const Foreign f : { Foreign { 999, 0 }, Foreign { 410, 1 }, Foreign { kImageListId, 0 },
             Foreign { kImageListId, kImageListCount + 1 } }) {
        EXPECT_TRUE(PicturePath(f.id, f.listIndex).isEmpty()) << f.id << "." << f.listIndex;
        EXPECT_TRUE(Picture(f.id, QSize(16, 16), 1.0, f.listIndex).isNull()) << f.id;
    }
    EXPECT_TRUE(Button(300).isNull()); // a cursor is no button
    EXPECT_TRUE(Cursor(410).isNull());
    EXPECT_TRUE(Icon(410).isNull());
}

TEST(InterfaceImagesTest, EveryPictureShowsOnLightAndDarkGroundsAtEachSize)
{
    const QRgb light = qRgb(0xF0, 0xF0, 0xF0), dark = qRgb(0x20, 0x20, 0x20);
    for (const Entry& p : EveryPicture()) {
        // Cursors are only ever shown at their own size.
        const bool cursor = p.size.height() == kCursorSize && p.listIndex == 0
            && std::count(CursorIds().begin(), CursorIds().end(), p.id);
        const std::vector<int> heights = cursor ? std::vector<int> { kCursorSize }
                                                : std::vector<int> { 16, 24, p.size.height() };
        for (int height : heights) {
            const QSize size(p.size.width() * height / p.size.height(), height);
            const QImage picture = Picture(p.id, size, 1.0, p.listIndex);
            ASSERT_FALSE(picture.isNull()) << NameOf(p);
            // A picture of a few strokes still covers a fair share of its square.
            const int enough = height * height / 24;
            EXPECT_GE(StandingOut(OnGround(picture, light), light), enough)
                << NameOf(p) << " at " << height << " fades into a light ground";
            EXPECT_GE(StandingOut(OnGround(picture, dark), dark), enough)
                << NameOf(p) << " at " << height << " fades into a dark ground";
        }
    }
}

TEST(InterfaceImagesTest, PicturesFollowTheScreensPixelRatio)
{
    const QImage sharp = Picture(438, QSize(24, 24), 2.0);
    EXPECT_EQ(sharp.size(), QSize(48, 48));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    // Drawn at the finer grid, not blown up from the coarse one.
    const QImage blown = Picture(438, QSize(24, 24)).scaled(48, 48);
    EXPECT_GT(DifferingPixels(sharp, blown), 20);
}

TEST(InterfaceImagesTest, NoTwoButtonsOfOneBarLookAlike)
{
    struct Bar {
        const char* name;
        std::vector<int> positions;
    };
    auto run = [](int first, int count) {
        std::vector<int> positions;
        for (int i = 0; i < count; ++i)
            positions.push_back(first + i);
        return positions;
    };
    std::vector<int> toolbox = run(BarImage::kToolbox, 16);
    toolbox.push_back(BarImage::kReportPanel);
    std::vector<int> report = run(BarImage::kAudio, 4);
    report.push_back(BarImage::kFullReport);
    const Bar bars[] = {
        { "Toolbox", toolbox },
        { "Standard", run(BarImage::kStandard, 6) },
        { "Orientation", run(BarImage::kOrientation, 4) },
        { "Annotation", run(BarImage::kAnnotation, 11) },
        { "Tile Layouts", run(BarImage::kTileLayouts, 10) },
        { "Grid Layouts (landscape)", run(BarImage::kGridLandscape, 11) },
        { "Grid Layouts (portrait)", run(BarImage::kGridPortrait, 11) },
        { "Link and Cine",
            { BarImage::kLink, BarImage::kLink + 1, BarImage::kCyclic, BarImage::kReverse } },
        { "Report", report },
    };
    const std::vector<int>& ids = ButtonIds();
    for (const Bar& bar : bars) {
        for (std::size_t i = 0; i < bar.positions.size(); ++i) {
            const int a = ids.at(static_cast<std::size_t>(bar.positions[i]));
            for (std::size_t j = i + 1; j < bar.positions.size(); ++j) {
                const int b = ids.at(static_cast<std::size_t>(bar.positions[j]));
                for (int height : { 16, kButtonHeight }) {
                    const QImage pa = Picture(a, QSize(ButtonWidth(a) * height / 18, height));
                    const QImage pb = Picture(b, QSize(ButtonWidth(b) * height / 18, height));
                    if (pa.size() != pb.size())
                        continue; // a wide picture is told apart by its shape
                    // At least a line across: what tells two layouts apart.
                    EXPECT_GE(DifferingPixels(pa, pb), height)
                        << bar.name << ": " << a << " and " << b << " look alike at " << height;
                }
            }
        }
    }
}

TEST(InterfaceImagesTest, CursorsCanBeToldApartAndPointWhereTheyDid)
{
    const std::set<int> pointers = { 320, 351, 352, 354, 355 };
    const std::vector<int>& ids = CursorIds();
    for (int id : ids) {
        const QPoint hot = CursorHotSpot(id);
        EXPECT_EQ(hot, pointers.count(id) ? QPoint(1, 1) : QPoint(16, 16)) << id;
        // The point itself is drawn, so that the user sees where a click lands.
        const QImage cursor = Cursor(id);
        EXPECT_GE(qAlpha(cursor.pixel(hot)), 160) << id << " leaves its hot spot empty";
    }
    EXPECT_EQ(CursorHotSpot(410), QPoint());
    for (std::size_t i = 0; i < ids.size(); ++i)
        for (std::size_t j = i + 1; j < ids.size(); ++j)
            // Half a stroke across at least, as between zooming in (+) and out (-).
            EXPECT_GE(DifferingPixels(Cursor(ids[i]), Cursor(ids[j])), kCursorSize / 2)
                << ids[i] << " and " << ids[j] << " look alike";
}

TEST(InterfaceImagesTest, OnlyTheGroundOfAButtonTakesTheKeyGrey)
{
    const QRgb key = 0xFF000000 | kTransparentGrey;
    for (int id : ButtonIds()) {
        const QImage button = Button(id);
        const QImage picture = Picture(id, button.size());
        for (int y = 0; y < button.height(); ++y)
            for (int x = 0; x < button.width(); ++x)
                EXPECT_EQ(button.pixel(x, y) == key, qAlpha(picture.pixel(x, y)) == 0)
                    << id << " at " << x << ", " << y;
    }
}

} // namespace
