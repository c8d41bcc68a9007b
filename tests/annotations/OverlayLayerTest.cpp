// The kept overlay picture: copied while the pass draws the same, never once anything it draws
// has changed, and the same as the pass drawn straight.
#include "annotations/OverlayLayer.h"
#include "annotations/AnnotationList.h"
#include "annotations/DrawingRoutines.h"
#include "annotations/RulerAnnotation.h"
#include "support/StubViewerHost.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <functional>
#include <string>

namespace
{

constexpr int kSide = 200;

// Two rulers and letters over a 200 x 200 image shown 1:1.
struct Overlay {
    CAnnotationList list;
    double scale = 1.0;

    Overlay()
    {
        list.m_imageWidth = list.m_imageHeight = kSide;
        list.m_pixelSpacingX = list.m_pixelSpacingY = 0.5;
        list.SetViewMapping(0, 1.0, 1.0, 0, 0);
        for (int i = 0; i < 2; ++i) {
            auto* ruler = Ruler(list.CreateAnnotation(
                kRulerAnnotation, 20, 40 + 80 * i, 0x00FFFF, kSide, kSide, 0));
            ruler->m_endPoint = POINT { 170, 50 + 80 * i };
            ruler->m_tickMarks = i == 0;
            ruler->UpdateMeasurement();
        }
        CPatientOrientation orientation;
        const double row[3] = { 1, 0, 0 }, column[3] = { 0, 1, 0 };
        std::copy(row, row + 3, orientation.rowCosines);
        std::copy(column, column + 3, orientation.columnCosines);
        list.SetPatientOrientation(orientation);
    }
    static CRulerAnnotation* Ruler(CAnnotation* a) { return static_cast<CRulerAnnotation*>(a); }

    void Paint(QPainter* dc)
    {
        const CLabelFontPass pass;
        const RECT image { 0, 0, kSide, kSide };
        list.DrawAnnotations(dc, scale);
        list.DrawOrientationLabels(dc, image, kSide, kSide, scale);
    }
};

// An image surface as the tiles keep them: 24-bit rows bottom-up under a painter that turns y
// over; a grey ramp that a window change would redraw.
QImage Background(int shade)
{
    QImage image(kSide, kSide, QImage::Format_BGR888);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            image.setPixelColor(x, y, QColor::fromRgb((x + shade) % 256, shade, (y + shade) % 256));
    return image;
}

QImage Draw(Overlay& overlay, COverlayLayer* layer, int shade = 60, QRect part = QRect())
{
    QImage surface = Background(shade);
    QPainter dc(&surface);
    dc.setTransform(QTransform(1, 0, 0, -1, 0, kSide));
    if (!part.isNull())
        dc.setClipRect(part);
    if (layer)
        layer->Draw(&dc, QRect(0, 0, kSide, kSide), [&](QPainter* p) { overlay.Paint(p); });
    else
        overlay.Paint(&dc);
    return surface;
}

// The largest difference of one channel between two pictures of the same size.
int LargestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (qsizetype i = 0; i < a.bytesPerLine(); ++i)
            worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

} // namespace

TEST(COverlayLayer, CopiesTheKeptPictureOverNewPixelsWhileThePassStaysTheSame)
{
    Overlay overlay;
    COverlayLayer layer;
    Draw(overlay, &layer);
    Draw(overlay, &layer);
    EXPECT_EQ(layer.GetBuilds(), 1);
    // A window change: other pixels under the same overlay. The picture is copied over them and
    // differs from the pass drawn straight only by the rounding of text edges.
    const QImage copied = Draw(overlay, &layer, 140);
    EXPECT_EQ(layer.GetBuilds(), 1);
    EXPECT_EQ(layer.GetCopies(), 2);
    const QImage straight = Draw(overlay, nullptr, 140);
    EXPECT_LE(LargestDifference(copied, straight), 2);
    EXPECT_GT(LargestDifference(straight, Background(140)), 100); // the overlay is there
}

TEST(COverlayLayer, AKeptPictureHoldsOnlyThePixelsThatDrawSomething)
{
    // Rulers and letters over a view of a grid cell: a few thousand pixels of 270,000.
    Overlay overlay;
    COverlayLayer layer;
    const QSize cell(588, 458);
    QImage surface(cell, QImage::Format_RGB32);
    for (int pass = 0; pass < 2; ++pass) {
        surface.fill(Qt::black);
        QPainter dc(&surface);
        layer.Draw(&dc, QRect(QPoint(), cell), [&](QPainter* p) { overlay.Paint(p); });
    }
    ASSERT_EQ(layer.GetBuilds(), 1);
    EXPECT_GT(layer.GetPictureBytes(), 0);
    EXPECT_LT(layer.GetPictureBytes(), cell.width() * cell.height() * 4 / 10);
}

TEST(COverlayLayer, APartOfTheViewIsCopiedFromThePictureOfTheWhole)
{
    Overlay overlay;
    COverlayLayer layer;
    Draw(overlay, &layer);
    const QImage whole = Draw(overlay, &layer);
    const QRect part(10, 30, 120, 40);
    const QImage piece = Draw(overlay, &layer, 60, part);
    EXPECT_EQ(layer.GetBuilds(), 1);
    // Inside the part the two agree; outside it the piece kept its background.
    const QImage background = Background(60);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Rows are kept bottom-up: view row y is stored at row kSide - 1 - y.
            const int row = kSide - 1 - y;
            const QRgb got = piece.pixel(x, row);
            const QRgb want = part.contains(x, y) ? whole.pixel(x, row) : background.pixel(x, row);
            ASSERT_EQ(got, want) << x << "," << y;
        }
}

// Each change must show at once: the pass after it equals a pass drawn with nothing kept.
TEST(COverlayLayer, EveryChangeOfWhatIsDrawnShowsAtOnce)
{
    struct Case {
        const char* what;
        std::function<void(Overlay&)> change;
        // The state the kept picture is built from, where the change needs one.
        std::function<void(Overlay&)> before = nullptr;
    };
    const Case cases[] = {
        { "a measurement moved",
            [](Overlay& o) {
                auto* ruler = Overlay::Ruler(o.list.GetAt(1));
                ruler->m_endPoint = POINT { 120, 90 };
                ruler->UpdateMeasurement();
            } },
        { "its label text", [](Overlay& o) { o.list.GetAt(0)->m_text = "12.3 cm"; } },
        { "selected", [](Overlay& o) { o.list.GetAt(0)->m_selected = TRUE; } },
        { "its own colour", [](Overlay& o) { o.list.GetAt(1)->m_color = 0x0000FF; } },
        { "the selection colour setting",
            [](Overlay&) { InstalledViewerStub().colours[kAnnotSelCol] = 0x00FF00; },
            [](Overlay& o) { o.list.GetAt(0)->m_selected = TRUE; } },
        { "the letter colour setting",
            [](Overlay&) { InstalledViewerStub().colours[kOrientPenCol] ^= 0x00FF8040; } },
        { "its number box hidden", [](Overlay& o) { o.list.GetAt(0)->m_showIndex = FALSE; } },
        { "zoom", [](Overlay& o) { o.list.SetViewMapping(0, 1.25, 1.25, -10, -5); } },
        { "panned", [](Overlay& o) { o.list.SetViewMapping(0, 1.0, 1.0, 7, 3); } },
        { "turned", [](Overlay& o) { o.list.SetViewMapping(1, 1.0, 1.0, 0, 0); } },
        { "line scale", [](Overlay& o) { o.scale = 2.0; } },
        { "removed", [](Overlay& o) { o.list.RemoveAt(1); } },
    };
    const DWORD selection = InstalledViewerStub().colours[kAnnotSelCol];
    const DWORD letters = InstalledViewerStub().colours[kOrientPenCol];
    InstalledViewerStub().colours[kAnnotSelCol] = 0x0000FF;
    for (const Case& c : cases) {
        Overlay overlay;
        COverlayLayer layer;
        if (c.before)
            c.before(overlay);
        Draw(overlay, &layer);
        const QImage before = Draw(overlay, &layer);
        ASSERT_EQ(layer.GetBuilds(), 1) << c.what;
        c.change(overlay);
        const QImage after = Draw(overlay, &layer);
        const QImage fresh = Draw(overlay, nullptr);
        EXPECT_GT(LargestDifference(fresh, before), 2) << c.what << " changes no pixel";
        EXPECT_EQ(after, fresh) << c.what << " left the kept picture standing";
        // Steady again: a new picture of the new state, close to the pass drawn straight.
        Draw(overlay, &layer);
        EXPECT_EQ(layer.GetBuilds(), 2) << c.what;
        EXPECT_LE(LargestDifference(Draw(overlay, &layer), fresh), 2) << c.what;
        InstalledViewerStub().colours[kAnnotSelCol] = 0x0000FF;
        InstalledViewerStub().colours[kOrientPenCol] = letters;
    }
    InstalledViewerStub().colours[kAnnotSelCol] = selection;
}

TEST(COverlayLayer, TargetsItCannotCopyOntoAreDrawnStraight)
{
    Overlay overlay;
    COverlayLayer layer;
    // A scaled painter (a print preview): drawn straight every time.
    QImage surface(kSide, kSide, QImage::Format_RGB32);
    for (int i = 0; i < 3; ++i) {
        surface.fill(Qt::black);
        QPainter dc(&surface);
        dc.scale(2, 2);
        layer.Draw(&dc, QRect(0, 0, kSide, kSide), [&](QPainter* p) { overlay.Paint(p); });
    }
    EXPECT_EQ(layer.GetBuilds(), 0);
    EXPECT_EQ(layer.GetCopies(), 0);
    QImage expected(kSide, kSide, QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        QPainter dc(&expected);
        dc.scale(2, 2);
        overlay.Paint(&dc);
    }
    EXPECT_EQ(surface, expected);
}

// Layers that share: a tile painted for the first time takes the picture another tile made
// of the same overlay, and never one of an overlay it does not draw.
class COverlayLayerShared : public ::testing::Test
{
protected:
    void SetUp() override { COverlayLayer::DropSharedPictures(); }
    void TearDown() override { COverlayLayer::DropSharedPictures(); }
};

TEST_F(COverlayLayerShared, ASecondLayerDrawingTheSameCopiesThePictureAtItsFirstPass)
{
    Overlay overlay;
    COverlayLayer first(true);
    Draw(overlay, &first);
    Draw(overlay, &first);
    ASSERT_EQ(first.GetBuilds(), 1);
    COverlayLayer next(true);
    const QImage copied = Draw(overlay, &next, 140);
    EXPECT_EQ(next.GetBuilds(), 0);
    EXPECT_EQ(next.GetSharedUses(), 1);
    EXPECT_EQ(next.GetCopies(), 1);
    EXPECT_LE(LargestDifference(copied, Draw(overlay, nullptr, 140)), 2);
    // Repaints with nothing changed copy without making anything again.
    for (int i = 0; i < 3; ++i)
        Draw(overlay, &next, 60 + i);
    EXPECT_EQ(next.GetBuilds(), 0);
    EXPECT_EQ(next.GetSharedUses(), 1);
    EXPECT_EQ(first.GetBuilds() + next.GetBuilds(), 1);
    // A layer that does not share makes its own.
    COverlayLayer own;
    Draw(overlay, &own);
    Draw(overlay, &own);
    EXPECT_EQ(own.GetBuilds(), 1);
    EXPECT_EQ(own.GetSharedUses(), 0);
}

TEST_F(COverlayLayerShared, AChangeAfterACopiedPassShowsAtOnce)
{
    const DWORD letters = InstalledViewerStub().colours[kOrientPenCol];
    struct Case {
        const char* what;
        std::function<void(Overlay&)> change;
        // The state the kept picture is built from, where the change needs one.
        std::function<void(Overlay&)> before = nullptr;
    };
    const Case cases[] = {
        { "a measurement moved",
            [](Overlay& o) {
                auto* ruler = Overlay::Ruler(o.list.GetAt(1));
                ruler->m_endPoint = POINT { 120, 90 };
                ruler->UpdateMeasurement();
            } },
        { "selected", [](Overlay& o) { o.list.GetAt(0)->m_selected = TRUE; } },
        { "the letter colour setting",
            [](Overlay&) { InstalledViewerStub().colours[kOrientPenCol] ^= 0x00FF8040; } },
        { "zoom", [](Overlay& o) { o.list.SetViewMapping(0, 1.25, 1.25, -10, -5); } },
        { "removed", [](Overlay& o) { o.list.RemoveAt(1); } },
    };
    for (const Case& c : cases) {
        COverlayLayer::DropSharedPictures();
        // The neighbour's picture of the overlay before the change stays among the shared.
        Overlay neighbour;
        COverlayLayer made(true);
        Draw(neighbour, &made);
        Draw(neighbour, &made);
        Overlay overlay;
        COverlayLayer layer(true);
        const QImage before = Draw(overlay, &layer);
        ASSERT_EQ(layer.GetSharedUses(), 1) << c.what;
        c.change(overlay);
        const QImage after = Draw(overlay, &layer);
        const QImage fresh = Draw(overlay, nullptr);
        EXPECT_GT(LargestDifference(fresh, before), 2) << c.what << " changes no pixel";
        EXPECT_EQ(after, fresh) << c.what << " left the shared picture standing";
        // Steady again: its own new picture, which the neighbour does not take.
        Draw(overlay, &layer);
        EXPECT_EQ(layer.GetBuilds(), 1) << c.what;
        EXPECT_LE(LargestDifference(Draw(overlay, &layer), fresh), 2) << c.what;
        EXPECT_LE(LargestDifference(Draw(neighbour, &made), Draw(neighbour, nullptr)), 2) << c.what;
        InstalledViewerStub().colours[kOrientPenCol] = letters;
    }
}

TEST_F(COverlayLayerShared, ViewsOfDifferentShapesEachKeepTheirPictureWhileStepping)
{
    // Two cells, one a little wider and one a little taller, stepping through a stack: each
    // step is a new layer (the next image's tile) drawing the same overlay.
    Overlay overlay;
    auto drawIn = [&](COverlayLayer& layer, QSize size) {
        QImage surface(size, QImage::Format_RGB32);
        surface.fill(Qt::black);
        QPainter dc(&surface);
        layer.Draw(&dc, QRect(QPoint(), size), [&](QPainter* p) { overlay.Paint(p); });
    };
    const QSize wide(kSide + 3, kSide), tall(kSide, kSide + 3);
    int builds = 0;
    int firstPassCopies = 0;
    for (int step = 0; step < 6; ++step) {
        for (QSize size : { wide, tall }) {
            COverlayLayer layer(true);
            drawIn(layer, size);
            firstPassCopies += layer.GetCopies();
            drawIn(layer, size);
            builds += layer.GetBuilds();
        }
    }
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(firstPassCopies, 10);
}
