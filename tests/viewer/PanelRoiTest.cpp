// The window/level region: its histogram search over a pixel object, and the mouse tracking of
// its rectangle.
#include "viewer/PanelRoi.h"

#include "data/ColorImage.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"

#include "PanelTestStudy.h"
#include "TileTestImages.h"
#include "support/NarrowestRange.h"
#include "viewer/ImagePanel.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

using tiletest::ImagePtr;

// A pixel object of width x height pixels holding the given bytes.
template <class T> ImagePtr<T> MakeImage(int width, int height, const void* bytes, size_t size)
{
    ImagePtr<T> image(new T);
    // A null result means the size was refused. Callers that go on to use the image rely on sizes
    // that are accepted.
    if (!image->SetGeometry(width, height))
        return nullptr;
    // The block holds a header as well as the pixels, so its size is the sum of both.
    auto* block = new CCacheBlock(std::uint64_t(image->GetBufferSize()) + kCacheHeaderSize);
    image->SetPixelBuffer(block);
    // Gives up the reference held since the block was made. The image must have its own by now, as
    // the pixels are written after this.
    block->Release();
    image->SetSampleStride(1);
    // The data stays locked while it is written. The bytes are copied in one piece, so they must
    // have the row layout of the image's buffer and must not exceed it.
    CScopedDataLock hold(image.get());
    std::memcpy(image->GetData(), bytes, size);
    return image;
}

ImagePtr<CMonoImage16> MakeWords(int width, int height, const std::vector<std::uint16_t>& words)
{
    return MakeImage<CMonoImage16>(width, height, words.data(), words.size() * 2);
}

TEST(CPanelRoiStatistics, CompressedCountsStartAt33ForOneSample)
{
    EXPECT_EQ(CPanelRoi::CompressCount(0), 0u);
    // A count n becomes ln((n + 30) / 30) / ln(1.001), rounded to the nearest whole number. For n
    // = 1 that is 32.8, so 33; for n = 0 the logarithm is 0.
    EXPECT_EQ(CPanelRoi::CompressCount(1), 33u);
    // ln(1000 / 30) / ln(1.001) = 3508.3
    EXPECT_EQ(CPanelRoi::CompressCount(970), 3508u);
}

TEST(CPanelRoiStatistics, UniformRegionGivesOneValueWide)
{
    const std::vector<std::uint16_t> words(16 * 16, 1500);
    auto image = MakeWords(16, 16, words);
    CRegionRange range;
    ASSERT_TRUE(CPanelRoi::FindWindowRange(image.get(), RECT { 2, 2, 10, 10 }, FALSE, 80, &range));
    EXPECT_EQ(range.start, 1500);
    // The end is one past the highest value counted, so a region of a single value is one wide and
    // not empty.
    EXPECT_EQ(range.end, 1501);
}

TEST(CPanelRoiStatistics, OnlyTheRectangleIsCounted)
{
    // Left half 100, right half 3000: a region on the left sees only 100.
    std::vector<std::uint16_t> words(20 * 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            words[size_t(y) * 20 + x] = x < 10 ? 100 : 3000;
    auto image = MakeWords(20, 10, words);
    CRegionRange range;
    // The right side of the rectangle is exclusive: columns 0 to 9 are counted, and column 10, the
    // first with 3000, is not.
    ASSERT_TRUE(CPanelRoi::FindWindowRange(image.get(), RECT { 0, 0, 10, 10 }, FALSE, 100, &range));
    EXPECT_EQ(range.start, 100);
    EXPECT_EQ(range.end, 101);
    // Across the boundary with the whole share: both values, the window spans them.
    ASSERT_TRUE(CPanelRoi::FindWindowRange(image.get(), RECT { 5, 0, 15, 10 }, FALSE, 100, &range));
    EXPECT_EQ(range.start, 100);
    EXPECT_EQ(range.end, 3001);
}

TEST(CPanelRoiStatistics, MixedPixelsMatchABruteForceSearch)
{
    // A fixed seed, so that a failing round can be run again with the same values.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const int width = 12, height = 9;
        std::vector<std::uint16_t> words(size_t(width) * height);
        // Clusters of values with outliers, so that the narrowest range is not the whole one.
        std::normal_distribution<double> main(1000 + 50 * round, 4 + round);
        std::uniform_int_distribution<int> outlier(0, 4000);
        for (auto& w : words)
            w = std::uint16_t(random() % 10 == 0 ? outlier(random) : std::lround(main(random)));
        auto image = MakeWords(width, height, words);
        // Ten columns by six rows, 60 samples. It leaves out pixels on all four sides, so a search
        // that ignored any one side would count wrong samples.
        const RECT rect { 1, 2, 11, 8 };
        std::vector<int> inside;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                inside.push_back(words[size_t(y) * width + x]);
        // The share wanted varies from 55 to 100 percent: round 0 asks for 55, and round 13 for 55
        // + 91 % 46 = 100, where outliers must be included too.
        const int percent = 55 + (round * 7) % 46;
        CRegionRange range;
        ASSERT_TRUE(CPanelRoi::FindWindowRange(image.get(), rect, FALSE, percent, &range));
        const auto expected = rangetest::NarrowestRange(inside, percent);
        EXPECT_EQ(range.start, expected.first) << "round " << round;
        EXPECT_EQ(range.end, expected.second) << "round " << round;
    }
}

TEST(CPanelRoiStatistics, SignedSamplesCountBelowZero)
{
    // -100 and -90 as signed words; read unsigned they would be above 65000.
    std::vector<std::uint16_t> words(8 * 8, std::uint16_t(std::int16_t(-100)));
    // Only the top row holds -90. The first search includes it and ends at -90 + 1 = -89; the
    // second starts at row 1, sees only -100 and ends at -99.
    for (int i = 0; i < 8; ++i)
        words[size_t(i)] = std::uint16_t(std::int16_t(-90));
    auto image = MakeWords(8, 8, words);
    CRegionRange range;
    ASSERT_TRUE(CPanelRoi::FindWindowRange(image.get(), RECT { 0, 0, 8, 8 }, TRUE, 100, &range));
    EXPECT_EQ(range.start, -100);
    EXPECT_EQ(range.end, -89);
    ASSERT_TRUE(CPanelRoi::FindWindowRange(image.get(), RECT { 0, 1, 8, 8 }, TRUE, 100, &range));
    EXPECT_EQ(range.start, -100);
    EXPECT_EQ(range.end, -99);
}

TEST(CPanelRoiStatistics, ByteAndColourPixelsUse256Bins)
{
    const std::vector<std::uint8_t> grey(4 * 4, 200);
    auto mono = MakeImage<CMonoImage8>(4, 4, grey.data(), grey.size());
    CRegionRange range;
    ASSERT_TRUE(CPanelRoi::FindWindowRange(mono.get(), RECT { 0, 0, 4, 4 }, FALSE, 90, &range));
    EXPECT_EQ(range.start, 200);
    EXPECT_EQ(range.end, 201);
    // Each of a colour pixel's three bytes counts: 10, 20 and 30 in every pixel.
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 4 * 4; ++i)
        rgb.insert(rgb.end(), { 10, 20, 30 });
    auto colour = MakeImage<CColorImage>(4, 4, rgb.data(), rgb.size());
    ASSERT_TRUE(CPanelRoi::FindWindowRange(colour.get(), RECT { 0, 0, 4, 4 }, FALSE, 100, &range));
    EXPECT_EQ(range.start, 10);
    EXPECT_EQ(range.end, 31);
    // Each of the three values holds a third of the samples, which is already more than 30
    // percent, so one value is enough. Which of them is chosen is left open.
    ASSERT_TRUE(CPanelRoi::FindWindowRange(colour.get(), RECT { 0, 0, 4, 4 }, FALSE, 30, &range));
    EXPECT_EQ(range.end - range.start, 1);
}

TEST(CPanelRoiStatistics, EmptyRectangleOrNoPixelsComputeNothing)
{
    auto image = MakeWords(4, 4, std::vector<std::uint16_t>(16, 5));
    // Values no search here would give, so that a refused call can be seen to leave the range
    // alone.
    CRegionRange range { 77, 78 };
    EXPECT_FALSE(CPanelRoi::FindWindowRange(image.get(), RECT { 2, 2, 2, 4 }, FALSE, 90, &range));
    EXPECT_FALSE(CPanelRoi::FindWindowRange(nullptr, RECT { 0, 0, 4, 4 }, FALSE, 90, &range));
    EXPECT_EQ(range.start, 77);
}

// ---- Tracking ----

class CTrackedRegion : public CWLRoi
{
public:
    explicit CTrackedRegion(RECT r) { m_viewRect = r; }
    int m_applied = 0;
    int m_rectsSet = 0;

protected:
    void SetRect(const RECT& rect) override
    {
        m_viewRect = rect;
        ++m_rectsSet;
    }
    void ApplyToPanel() override { ++m_applied; }
};

TEST(CWLRoiTracking, HitTestFindsEdgesCornersAndInside)
{
    const CTrackedRegion region(RECT { 100, 100, 200, 160 });
    struct Case {
        int x, y, code;
    };
    // An edge is hit up to 5 pixels away: 95 still belongs to the left edge at 100, and 204 to the
    // right one, measured from column 199. A corner is the two edge codes combined, so a drag
    // there moves both edges.
    const Case cases[] = {
        { 150, 130, CWLRoi::kMove },
        { 100, 130, CWLRoi::kLeft },
        { 95, 130, CWLRoi::kLeft },
        { 94, 130, 0 }, // outside the margin
        { 199, 130, CWLRoi::kRight }, // the last column is the right edge
        { 204, 130, CWLRoi::kRight },
        { 205, 130, 0 },
        { 150, 104, CWLRoi::kTop },
        { 150, 159, CWLRoi::kBottom },
        { 101, 101, CWLRoi::kTop | CWLRoi::kLeft },
        { 198, 158, CWLRoi::kBottom | CWLRoi::kRight },
        { 100, 159, CWLRoi::kBottom | CWLRoi::kLeft },
        { 199, 100, CWLRoi::kTop | CWLRoi::kRight },
        { 150, 90, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(region.HitTest(c.x, c.y), c.code) << c.x << "," << c.y;
}

TEST(CWLRoiTracking, ThinRectangleGivesNoEdgeOnItsThinAxis)
{
    // 8 pixels wide: both side edges are within the margin of any point inside.
    const CTrackedRegion region(RECT { 100, 100, 108, 160 });
    // 104 is 4 pixels from the left edge and 3 from the last column, 107. Neither side wins, so
    // the point counts as inside; otherwise so narrow a region could not be moved.
    EXPECT_EQ(region.HitTest(104, 130), CWLRoi::kMove);
    EXPECT_EQ(region.HitTest(104, 100), CWLRoi::kTop);
}

TEST(CWLRoiTracking, EdgesStayTwelvePixelsApart)
{
    CTrackedRegion region(RECT { 100, 100, 200, 160 });
    ASSERT_TRUE(region.OnStartTrack(150, 101));
    EXPECT_EQ(region.GetTracking(), CWLRoi::kTop);
    // Far below the bottom edge: the dragged edge stops 12 pixels short of it, and the opposite
    // edge is not pushed along.
    ASSERT_TRUE(region.OnTrack(150, 300));
    EXPECT_EQ(region.m_viewRect.top, 160 - 12);
    EXPECT_EQ(region.m_viewRect.bottom, 160);
    ASSERT_TRUE(region.OnEndTrack());

    // The region is now only 12 pixels high, from 148 to 160, so this point is also within the
    // margin of the top edge. The mouse keeps its y, so the right edge alone changes.
    ASSERT_TRUE(region.OnStartTrack(199, 150));
    ASSERT_TRUE(region.OnTrack(0, 150));
    EXPECT_EQ(region.m_viewRect.right, 100 + 12);
    ASSERT_TRUE(region.OnEndTrack());
    // One application for each finished drag, however far the mouse went.
    EXPECT_EQ(region.m_applied, 2);
}

TEST(CWLRoiTracking, EdgeFollowsTheMouseFromWhereItWasGrabbed)
{
    CTrackedRegion region(RECT { 100, 100, 200, 160 });
    // Grabbed 3 pixels inside the left edge: the edge keeps that offset.
    ASSERT_TRUE(region.OnStartTrack(103, 130));
    // The mouse goes 20 to the left, so the edge goes from 100 to 80 rather than jumping to 83.
    // The 40 pixels downwards change nothing, since no horizontal edge is held.
    ASSERT_TRUE(region.OnTrack(83, 170));
    EXPECT_EQ(region.m_viewRect.left, 80);
    EXPECT_EQ(region.m_viewRect.top, 100);
    EXPECT_EQ(region.m_viewRect.right, 200);
}

TEST(CWLRoiTracking, MoveShiftsTheWholeRectangle)
{
    CTrackedRegion region(RECT { 100, 100, 200, 160 });
    ASSERT_TRUE(region.OnStartTrack(150, 130));
    EXPECT_EQ(region.GetTracking(), CWLRoi::kMove);
    // The mouse moves by -10 and +20, and all four sides shift by the same amounts, so the size
    // stays 100 by 60.
    ASSERT_TRUE(region.OnTrack(140, 150));
    EXPECT_EQ(region.m_viewRect.left, 90);
    EXPECT_EQ(region.m_viewRect.top, 120);
    EXPECT_EQ(region.m_viewRect.right, 190);
    EXPECT_EQ(region.m_viewRect.bottom, 180);
    EXPECT_EQ(region.m_applied, 0); // values go to the panel at the release only
    ASSERT_TRUE(region.OnEndTrack());
    EXPECT_EQ(region.m_applied, 1);
    EXPECT_EQ(region.GetTracking(), 0);
}

TEST(CWLRoiTracking, PressOutsideDoesNotTrack)
{
    CTrackedRegion region(RECT { 100, 100, 200, 160 });
    // A press that hits nothing leaves no part held, so the move and the release after it are
    // refused as well and neither counter changes.
    EXPECT_FALSE(region.OnStartTrack(10, 10));
    EXPECT_FALSE(region.OnTrack(20, 20));
    EXPECT_FALSE(region.OnEndTrack());
    EXPECT_EQ(region.m_rectsSet, 0);
    EXPECT_EQ(region.m_applied, 0);
}

TEST(CWLRoiTracking, CursorFollowsTheGrabbedPart)
{
    CTrackedRegion region(RECT { 100, 100, 200, 160 });
    struct Case {
        int x, y;
        BOOL found;
        Qt::CursorShape shape;
        BOOL now;
    };
    // Opposite corners share a diagonal cursor. The last column, now, is TRUE only for the inside;
    // edges and corners report FALSE.
    const Case cases[] = {
        { 150, 130, TRUE, Qt::SizeAllCursor, TRUE },
        { 100, 100, TRUE, Qt::SizeFDiagCursor, FALSE },
        { 199, 159, TRUE, Qt::SizeFDiagCursor, FALSE },
        { 100, 159, TRUE, Qt::SizeBDiagCursor, FALSE },
        { 199, 100, TRUE, Qt::SizeBDiagCursor, FALSE },
        { 150, 100, TRUE, Qt::SizeVerCursor, FALSE },
        { 100, 130, TRUE, Qt::SizeHorCursor, FALSE },
        { 10, 10, FALSE, Qt::ArrowCursor, FALSE },
    };
    for (const Case& c : cases) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        BOOL now = FALSE;
        EXPECT_EQ(region.GetTrackCursor(c.x, c.y, &shape, &now), c.found) << c.x << "," << c.y;
        // Outside the region the outputs are not looked at; only the return value counts there.
        if (c.found) {
            EXPECT_EQ(shape, c.shape) << c.x << "," << c.y;
            EXPECT_EQ(now, c.now) << c.x << "," << c.y;
        }
    }
    // While a corner is tracked its cursor holds wherever the mouse goes.
    ASSERT_TRUE(region.OnStartTrack(100, 100));
    Qt::CursorShape shape = Qt::ArrowCursor;
    BOOL now = FALSE;
    EXPECT_TRUE(region.GetTrackCursor(0, 0, &shape, &now));
    EXPECT_EQ(shape, Qt::SizeFDiagCursor);
}

} // namespace

// A 12-bit image whose frame is kept in 8 bits (the top bits of each value): the region's window
// is in stored values, each sample a step of 16 of them.
TEST(CPanelRoiWindow, AFrameKeptInEightBitsGivesItsWindowInStoredValues)
{
    paneltest::CPanelTestStudy open("study", { 1 }, 1);
    CDcvImage* image = open.Images(0).front();
    const std::vector<BYTE> bytes(16, 100);
    auto pixels = MakeImage<CMonoImage8>(4, 4, bytes.data(), bytes.size());
    ASSERT_TRUE(pixels);
    // Both progress marks at the full size declare the pixels completely loaded.
    pixels->m_progress1 = pixels->m_progress2 = pixels->GetBufferSize(); // whole
    image->SetPixelImage(pixels.get());
    // 12 stored bits kept in 8 leave a shift of 4, so a sample of 100 stands for 100 * 16 = 1600.
    ASSERT_EQ(pixels->GetShift(), 4);
    QWidget frame;
    frame.resize(400, 200);
    std::unique_ptr<CImagePanel> panel(
        CImagePanel::CreateWithViewStates(nullptr, &frame, { image }, 0, 0));
    ASSERT_TRUE(panel);
    panel->MoveToRect(RECT { 0, 0, 200, 200 });
    CTileView* view = panel->GetCurrentTileView();
    ASSERT_NE(view, nullptr);
    // The region must search the pixels made above; with any other source the values below would
    // prove nothing.
    ASSERT_EQ(view->GetTile()->GetSource(), pixels.get());
    ASSERT_TRUE(CPanelRoi::Create(view, 10, 10, 60, 60));
    CPanelRoi* region = CPanelRoi::Of(view);
    ASSERT_NE(region, nullptr);
    // The sample 100 stands for the stored value 1600, not 100.
    EXPECT_EQ(region->GetWindowCentre(), 1600);
    EXPECT_EQ(region->GetWindowWidth(), 1);
    // Taken down from the user to the used: the region, then the panel showing the image, and last
    // the image's link to the pixels, while the pixel object is still alive.
    region->Destroy(TRUE);
    panel.reset();
    image->SetPixelImage(nullptr);
}
