// The window/level region over the sample CT as the stand-in server serves it: its values
// against the pixels DCMTK decodes from the served files, the whole panel taking them, the
// tracking of its edges and a region outside the crop.
#include "support/NarrowestRange.h"
#include "support/ServedStudyScreen.h"

#include "app/AppFrames.h"
#include "app/AppModes.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "data/DcvImage.h"
#include "data/WindowLut.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileView.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Added to a stored sample to give the value the region is measured in: a stored 1024 becomes 0.
constexpr int kIntercept = -1024; // of the sample study

// Sends the event to the top-level QWindow, so that Qt itself picks the receiving widget as it
// does for a real mouse. `at` is in view coordinates; `held` is the button state after the event,
// so it is the left button for a press or move and none for a release.
void SendMouse(CTileView* view, QEvent::Type type, Qt::MouseButtons held, QPoint at)
{
    QWidget* top = view->window();
    // There is no window handle before the native window exists. A failed assertion leaves only
    // this helper, not the test that called it.
    ASSERT_NE(top->windowHandle(), nullptr);
    const QPoint p = view->mapTo(top, at);
    QMouseEvent event(type, p, top->mapToGlobal(p),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(top->windowHandle(), &event);
}

// Presses at `from`, moves through each point of the path and releases at the last one. With an
// empty path the release falls on `from`, which makes a plain click.
void LeftDrag(CTileView* view, QPoint from, const std::vector<QPoint>& path)
{
    SendMouse(view, QEvent::MouseButtonPress, Qt::LeftButton, from);
    for (const QPoint& p : path)
        SendMouse(view, QEvent::MouseMove, Qt::LeftButton, p);
    SendMouse(view, QEvent::MouseButtonRelease, Qt::NoButton, path.empty() ? from : path.back());
    Settle();
}

// The stored samples of the served file that holds the image, as DCMTK reads them.
struct DecodedSlice {
    int columns = 0;
    int rows = 0;
    std::vector<int> samples;
    // Samples lie row by row. Nothing checks the range, so x and y must stay inside columns and
    // rows.
    int At(int x, int y) const { return samples[size_t(y) * columns + x]; }
};

// Searches the study folder for the file with this SOP Instance UID, since file names say nothing
// certain about the image inside. With no match or no readable pixel data the slice comes back
// with zero sizes, which the assertions in SetUp catch.
DecodedSlice Decode(const std::string& sopInstanceUid)
{
    DecodedSlice slice;
    for (const auto& entry :
        std::filesystem::directory_iterator(BuiltStudyFolder("sample_study"))) {
        DcmFileFormat file;
        if (entry.path().extension() != ".dcm" || file.loadFile(entry.path().c_str()).bad())
            continue;
        DcmDataset* ds = file.getDataset();
        OFString uid;
        if (ds->findAndGetOFString(DCM_SOPInstanceUID, uid).bad() || uid != sopInstanceUid.c_str())
            continue;
        Uint16 columns = 0, rows = 0;
        const Uint16* words = nullptr;
        unsigned long count = 0;
        ds->findAndGetUint16(DCM_Columns, columns);
        ds->findAndGetUint16(DCM_Rows, rows);
        // The sizes are copied into the slice only after this succeeds, so a failure leaves them
        // at zero.
        if (ds->findAndGetUint16Array(DCM_PixelData, words, &count).bad())
            break;
        slice.columns = columns;
        slice.rows = rows;
        // The words belong to the dataset of `file`, which is destroyed at the end of this pass,
        // so they must be copied. As int they can also go below zero once the intercept is added.
        slice.samples.assign(words, words + count);
        break;
    }
    return slice;
}

class CWindowLevelRegionTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the called function returns only from that function; the wrapper
        // stops SetUp as well.
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        AppModes().SetCursorMode(0);
        m_panel = ShownImageView();
        ASSERT_NE(m_panel, nullptr);
        m_view = m_panel->GetCurrentTileView();
        // Every tile at 1:1, so that view and image pixels correspond one to one.
        m_panel->MoveImgZoomFactor(1, 1.0, 1.0, TRUE, FALSE, FALSE);
        Settle();
        m_tile = m_view->GetTile();
        ASSERT_NE(m_tile, nullptr);
        m_slice = Decode(m_tile->GetImage()->GetSopInstanceUid());
        ASSERT_EQ(m_slice.columns, m_tile->GetImageSize().cx);
        ASSERT_GT(m_slice.rows, 0);
    }

    // Runs even when SetUp stopped early, so it relies on none of the members. The cursor mode is
    // application-wide and would otherwise carry over into the next test.
    void TearDown() override
    {
        CloseAllWLRois();
        AppModes().SetCursorMode(0);
        CServedStudyScreenTest::TearDown();
    }

    // The view rectangle of an image rectangle at 1:1.
    RECT ViewOf(const RECT& image) const { return m_tile->ImageRectToView(image); }

    // Looks at each tile of the panel, so a window given to the current tile alone fails.
    void ExpectPanelWindow(int width, int centre) const
    {
        for (CImageTile* tile : m_panel->GetTiles()) {
            EXPECT_EQ(tile->m_windowWidth, width);
            EXPECT_EQ(tile->m_windowCentre, centre);
        }
    }

    CImagePanel* m_panel = nullptr;
    CTileView* m_view = nullptr;
    CImageTile* m_tile = nullptr;
    DecodedSlice m_slice;
};

} // namespace

// A single value gets the same window as the range 0 to 1 would by the formula of the band test:
// width 1 - 0 + 1 = 2 and centre (1 + 0 + 1) / 2 = 1.
TEST_F(CWindowLevelRegionTest, OnePixelOfWaterGivesWidthTwoAndCentreOneToTheWholePanel)
{
    // The water pixel of 0 HU nearest the image centre, found in the decoded samples.
    int best = -1, bestX = 0, bestY = 0;
    for (int y = 100; y < 156; ++y)
        for (int x = 100; x < 156; ++x)
            if (m_slice.At(x, y) == -kIntercept) {
                // The squared distance orders pixels as the distance itself would, so no root is
                // needed. Among equally near pixels the first in row order stays.
                const int d = (x - 128) * (x - 128) + (y - 128) * (y - 128);
                if (best < 0 || d < best) {
                    best = d;
                    bestX = x;
                    bestY = y;
                }
            }
    ASSERT_GE(best, 0);
    // Right and bottom are exclusive, so adding one to each spans exactly one pixel.
    const RECT v = ViewOf(RECT { bestX, bestY, bestX + 1, bestY + 1 });
    ASSERT_TRUE(CPanelRoi::Create(m_view, v.left, v.top, v.right, v.bottom));
    Settle();
    CPanelRoi* region = CPanelRoi::Of(m_view);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetImageRect().left, bestX);
    EXPECT_EQ(region->GetImageRect().top, bestY);
    ASSERT_NE(region->GetLut(), nullptr);
    EXPECT_EQ(region->GetWindowWidth(), 2);
    EXPECT_EQ(region->GetWindowCentre(), 1);
    ExpectPanelWindow(2, 1);
}

TEST_F(CWindowLevelRegionTest, ABandOverMixedPixelsGivesTheNarrowestRangeOfItsHistogram)
{
    // Across the edge of the fat insert into the water around it.
    const RECT image { 140, 100, 200, 150 };
    std::vector<int> inside;
    for (int y = image.top; y < image.bottom; ++y)
        for (int x = image.left; x < image.right; ++x)
            inside.push_back(m_slice.At(x, y) + kIntercept);
    // The expected range comes from the decoded samples and the same CT percentage setting,
    // independently of the region's own histogram.
    const auto range = rangetest::NarrowestRange(inside, AppStudyDoc().GetAutoWindowPercent("CT"));
    const int lo = range.first, hi = range.second;
    // A range of one value is widened, as the water pixel test shows, and the formulas below would
    // not hold for it.
    ASSERT_GT(hi - lo, 1) << "the band must hold more than one value";

    const RECT v = ViewOf(image);
    AppModes().SetCursorMode(6);
    // The drag ends on the exclusive right and bottom edges, so the region covers the same 60 by
    // 50 pixels as the loops above.
    LeftDrag(m_view, QPoint(v.left, v.top),
        { QPoint(v.left + 10, v.top + 10), QPoint(v.right, v.bottom) });
    CPanelRoi* region = CPanelRoi::Of(m_view);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetImageRect().left, image.left);
    EXPECT_EQ(region->GetImageRect().bottom, image.bottom);
    EXPECT_EQ(region->GetWindowWidth(), hi - lo + 1);
    // Integer division rounds towards zero: for -100 to 50 the width is 151 and the centre -49 / 2
    // = -24.
    EXPECT_EQ(region->GetWindowCentre(), (hi + lo + 1) / 2);
    ExpectPanelWindow(hi - lo + 1, (hi + lo + 1) / 2);
    // Finishing the drag has put the cursor mode back from 6 to 0.
    EXPECT_EQ(AppFrames().m_cursorMode, 0);
}

TEST_F(CWindowLevelRegionTest, ADraggedEdgeStaysTwelvePixelsFromTheOtherAndTheReleaseAppliesIt)
{
    const RECT v = ViewOf(RECT { 90, 90, 170, 170 });
    ASSERT_TRUE(CPanelRoi::Create(m_view, v.left, v.top, v.right, v.bottom));
    // Another window meanwhile: the release after the drag gives the region's back.
    m_panel->UseLightWindowLevel(4000, 500, TRUE, FALSE, FALSE);
    const int mid = (v.left + v.right) / 2;
    // Grabs the top edge one pixel inside, halfway along and so clear of the corners. The last
    // move goes 60 pixels past the bottom edge, where the top must stop 12 short of it instead of
    // crossing over.
    LeftDrag(
        m_view, QPoint(mid, v.top + 1), { QPoint(mid, v.top + 40), QPoint(mid, v.bottom + 60) });
    CPanelRoi* region = CPanelRoi::Of(m_view);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetViewRect().bottom, v.bottom);
    EXPECT_EQ(region->GetViewRect().top, v.bottom - 12);
    EXPECT_EQ(region->GetTracking(), 0);
    ExpectPanelWindow(region->GetWindowWidth(), region->GetWindowCentre());
    // The region's own pixels: the 12 rows above its bottom.
    EXPECT_EQ(region->GetImageRect().top, 170 - 12);

    // A press elsewhere in the view closes it.
    LeftDrag(m_view, QPoint(v.left - 40, v.top - 40), {});
    EXPECT_EQ(CPanelRoi::Of(m_view), nullptr);
}

TEST_F(CWindowLevelRegionTest, ARegionOutsideTheCropComputesNothingAndDrawsWithTheTileTable)
{
    const int index = m_panel->IndexOfTile(m_tile);
    m_panel->SetRoi(index, 40, 40, 120, 120, TRUE);
    Settle();
    ASSERT_TRUE(m_tile->m_clipActive);
    // Read after the crop is set, so the later check compares with the window the tiles had just
    // before the region was made.
    const int width = m_tile->m_windowWidth, centre = m_tile->m_windowCentre;
    const RECT v = ViewOf(RECT { 150, 150, 200, 200 });
    ASSERT_TRUE(CPanelRoi::Create(m_view, v.left, v.top, v.right, v.bottom));
    CPanelRoi* region = CPanelRoi::Of(m_view);
    ASSERT_NE(region, nullptr);
    // The region itself still exists; only its table is absent.
    EXPECT_EQ(region->GetLut(), nullptr);
    ExpectPanelWindow(width, centre);
    // Half inside the crop it measures the inside half only.
    const RECT half = ViewOf(RECT { 100, 60, 140, 100 });
    ASSERT_TRUE(CPanelRoi::Create(m_view, half.left, half.top, half.right, half.bottom));
    EXPECT_NE(CPanelRoi::Of(m_view)->GetLut(), nullptr);
    std::vector<int> inside;
    // The columns stop at 120, the right edge of the crop, although the region runs on to 140.
    // That leaves 20 by 40 samples.
    for (int y = 60; y < 100; ++y)
        for (int x = 100; x < 120; ++x)
            inside.push_back(m_slice.At(x, y) + kIntercept);
    const auto range = rangetest::NarrowestRange(inside, AppStudyDoc().GetAutoWindowPercent("CT"));
    EXPECT_EQ(CPanelRoi::Of(m_view)->GetWindowWidth(), range.second - range.first + 1);
}

TEST_F(CWindowLevelRegionTest, TheImageInsideTheRegionIsDrawnWithItsOwnWindowAndAWhiteFrame)
{
    const RECT v = ViewOf(RECT { 100, 100, 160, 160 });
    ASSERT_TRUE(CPanelRoi::Create(m_view, v.left, v.top, v.right, v.bottom));
    // The panel takes a very wide window: water is mid grey outside the region, while the
    // region's narrow window spreads it from black to white.
    m_panel->UseLightWindowLevel(4000, 0, TRUE, FALSE, FALSE);
    Settle();
    const QImage shot = m_view->grab().toImage();
    // The patch beside the region reaches to v.right + 25, so the picture must be wide enough to
    // hold it.
    ASSERT_GE(shot.width(), v.right + 40);
    EXPECT_EQ(shot.pixelColor(v.left, (v.top + v.bottom) / 2), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(v.right - 1, (v.top + v.bottom) / 2), QColor(Qt::white));
    // Gives the difference between the lightest and darkest grey in a 20 by 20 patch. Starting
    // from 255 and 0 lets the first pixel set both limits.
    auto spread = [&](int x0, int y0) {
        int lo = 255, hi = 0;
        for (int y = y0; y < y0 + 20; ++y)
            for (int x = x0; x < x0 + 20; ++x) {
                const int g = qGray(shot.pixel(x, y));
                lo = std::min(lo, g);
                hi = std::max(hi, g);
            }
        return hi - lo;
    };
    // Water inside the region against water just beside it.
    EXPECT_GT(spread(v.left + 20, v.top + 20), 100);
    // With a width of 4000 spread over 255 greys, a difference of 20 greys takes roughly 300
    // values, far more than the water here is expected to vary.
    EXPECT_LT(spread(v.right + 5, v.top + 20), 20);
}
