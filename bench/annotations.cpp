// Annotations over a 512 x 512 tile, each time printed as a ratio:
//  - the tile redraw alone, and the overlay of 10 rulers with tick marks and labels, the
//    orientation letters and the cube (goal: the overlay adds at most half a redraw), also while
//    one of the rulers moves;
//  - one drag step of each kind with the repaint of the rectangle it reports (goal: within one
//    60 Hz frame);
//  - the area of a 500-vertex free-hand region spanning 1000 x 1000 pixels and the mean of a
//    200-pixel ellipse on a 512 x 512 CT (goal: within one frame).
#include "LoadAverage.h"
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "annotations/AnnotationList.h"
#include "annotations/DrawingRoutines.h"
#include "annotations/FreehandAnnotation.h"
#include "annotations/OverlayLayer.h"
#include "annotations/RulerAnnotation.h"
#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{

constexpr int kFrame = 512;
constexpr double kFrameTimeUs = 1e6 / 60.0;

// One 512 x 512 16-bit tile shown 1:1 in a 512 x 512 view, with its window table.
struct ShownTile {
    tiletest::ImagePtr<CMonoImage16> source = tiletest::MakeRamp16(kFrame, kFrame);
    std::unique_ptr<CImagePanel> panel { new CImagePanel(3) };
    std::unique_ptr<CTileView> view = std::make_unique<CTileView>();
    CWindowLut table { 0, 1, 1500, 1800, FALSE, 16, 0, 8, 8 };
    QImage backing { kFrame, kFrame, QImage::Format_RGB32 };
    CImageTile* tile = new CImageTile;

    ShownTile()
    {
        tile->SetImage(nullptr, panel.get());
        tile->m_imageWidth = tile->m_imageHeight = kFrame;
        tile->m_roi = RECT { 0, 0, kFrame, kFrame };
        tile->SetSource(source.get());
        table.Build();
        tile->m_pWindowLut = &table;
        view->SetPanel(panel.get());
        view->resize(kFrame, kFrame);
        view->m_laidOut = TRUE;
        view->SetTile(tile, FALSE);
        while (tile->m_jobsInFlight.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ShownTile() { tile->m_pWindowLut = nullptr; }

    void Render(const QRegion& region = QRegion())
    {
        QPainter dc(&backing);
        view->render(&dc, QPoint(), region);
    }
};

// Ten rulers with tick marks across the image, letters and cube of an axial image.
void AddRulers(CAnnotationList& list)
{
    list.m_imageWidth = list.m_imageHeight = kFrame;
    list.m_pixelSpacingX = list.m_pixelSpacingY = 0.7;
    for (int i = 0; i < 10; ++i) {
        auto* ruler = static_cast<CRulerAnnotation*>(
            list.CreateAnnotation(kRulerAnnotation, 40, 40 + 40 * i, 0x00FFFF, kFrame, kFrame, 0));
        ruler->m_endPoint = POINT { 470 - 20 * i, 60 + 38 * i };
        ruler->m_tickMarks = TRUE;
        ruler->UpdateMeasurement();
    }
    CPatientOrientation orientation;
    const double row[3] = { 1, 0, 0 }, column[3] = { 0, 1, 0 };
    std::copy(row, row + 3, orientation.rowCosines);
    std::copy(column, column + 3, orientation.columnCosines);
    list.SetPatientOrientation(orientation);
}

void BM_TileRedraw(benchmark::State& state)
{
    ShownTile shown;
    for (auto _ : state) {
        shown.Render();
        benchmark::DoNotOptimize(shown.backing.constBits());
    }
}

// The overlay pass as a tile runs it over its surface (24-bit rows kept bottom-up, a painter
// that turns y over), through the tile's kept overlay picture. moving: one ruler moves every
// time, so nothing kept can be used (what a drag costs).
void RunOverlayPass(benchmark::State& state, bool moving)
{
    CAnnotationList list;
    AddRulers(list);
    COverlayLayer layer;
    QImage surface(kFrame, kFrame, QImage::Format_BGR888);
    surface.fill(Qt::darkGray);
    const RECT image { 0, 0, kFrame, kFrame };
    auto* first = static_cast<CRulerAnnotation*>(list.GetAt(0));
    int step = 0;
    for (auto _ : state) {
        if (moving) {
            step = (step + 1) % 20;
            first->m_endPoint.x = 470 + step;
            first->UpdateMeasurement();
        }
        QPainter dc(&surface);
        dc.setTransform(QTransform(1, 0, 0, -1, 0, kFrame));
        const CLabelFontPass fontPass; // as the tile's overlay pass
        layer.Draw(&dc, QRect(0, 0, kFrame, kFrame), [&](QPainter* p) {
            list.DrawAnnotations(p, 1.0);
            list.DrawOrientationLabels(p, image, kFrame, kFrame, 1.0);
            list.DrawFigure(p, image, kFrame, kFrame, 1.0);
        });
        benchmark::DoNotOptimize(surface.constBits());
    }
    state.counters["pictures"] = layer.GetBuilds();
}

void BM_TenRulersLettersAndCube(benchmark::State& state)
{
    RunOverlayPass(state, false);
}

void BM_TenRulersOneMoving(benchmark::State& state)
{
    RunOverlayPass(state, true);
}

// One mouse move of a drag of the kind: Drag, then the tile repaints the rectangle it reports
// with the annotations over it.
void DragStep(benchmark::State& state, int type, int mode)
{
    ShownTile shown;
    CAnnotationList& list = shown.tile->GetAnnotationList();
    list.m_imageWidth = list.m_imageHeight = kFrame;
    CAnnotation* a = list.CreateAnnotation(type, 200, 200, 0x00FFFF, kFrame, kFrame, 0);
    // A drawn shape of some size first.
    a->HitTest(200, 200, nullptr, TRUE, TRUE);
    RECT rect {};
    for (int i = 1; i <= 40; ++i)
        a->Drag(200 + 3 * i, 200 + int(60 * std::sin(i / 6.0)), nullptr, a->m_mode, rect);
    if (type != kTextAnnotation)
        a->EndDrag(shown.tile);
    a->BeginDrag(mode);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 20;
        a->Drag(a->m_dragMouse.x + (step < 10 ? 1 : -1), a->m_dragMouse.y, nullptr, mode, rect);
        shown.Render(QRegion(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
        QPainter dc(&shown.backing);
        dc.setClipRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        list.DrawAnnotations(&dc, 1.0);
        benchmark::DoNotOptimize(shown.backing.constBits());
    }
}

void BM_DragRuler(benchmark::State& state)
{
    DragStep(state, kRulerAnnotation, kGrabEnd);
}
void BM_DragAngle(benchmark::State& state)
{
    DragStep(state, kAngleAnnotation, kGrabArm2End);
}
void BM_DragTwoLineAngle(benchmark::State& state)
{
    DragStep(state, kCobbAngleAnnotation, kGrabCobbEndB1);
}
void BM_DragOval(benchmark::State& state)
{
    DragStep(state, kOvalAnnotation, kGrabFrameBottomRight);
}
void BM_DragMeanRegion(benchmark::State& state)
{
    DragStep(state, kHounsfieldAnnotation, kGrabWhole);
}
void BM_DragFreehand(benchmark::State& state)
{
    DragStep(state, kFreehandAnnotation, kGrabWhole);
}
void BM_DragPointer(benchmark::State& state)
{
    DragStep(state, kPointerAnnotation, kGrabPointerTail);
}
void BM_DragText(benchmark::State& state)
{
    DragStep(state, kTextAnnotation, kGrabWhole);
}

void BM_FreehandArea500Vertices(benchmark::State& state)
{
    // A star of 500 vertices whose bounds are 1000 x 1000 pixels.
    CFreehandAnnotation region;
    region.m_points.clear();
    for (int i = 0; i < 500; ++i) {
        const double angle = 2 * M_PI * i / 500;
        const double radius = i % 2 ? 499.5 : 350;
        region.m_points.push_back(
            POINT { 500 + int(radius * std::cos(angle)), 500 + int(radius * std::sin(angle)) });
    }
    region.m_pointCount = 500;
    region.m_bounds = RECT { 0, 0, 1000, 1000 };
    for (auto _ : state) {
        region.UpdateMeasurement();
        benchmark::DoNotOptimize(region.m_value);
    }
}

void BM_EllipseMeanOf200Pixels(benchmark::State& state)
{
    auto ct = tiletest::MakeRamp16(kFrame, kFrame);
    for (auto _ : state)
        benchmark::DoNotOptimize(ct->GetEllipseMean(256, 256, 8, 8));
}

BENCHMARK(BM_TileRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TenRulersLettersAndCube)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TenRulersOneMoving)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragRuler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragAngle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragTwoLineAngle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragOval)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragMeanRegion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragFreehand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragPointer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreehandArea500Vertices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EllipseMeanOf200Pixels)->Unit(benchmark::kMicrosecond);

class CAnnotationRatioReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        PrintLoadAverage();
        const double redraw = Time("BM_TileRedraw");
        const double overlay = Time("BM_TenRulersLettersAndCube");
        if (redraw > 0 && overlay > 0)
            std::printf("\nOverlay / tile redraw (goal: at most 0.50): %.2f  (%.0f us / %.0f us)\n",
                overlay / redraw, overlay, redraw);
        if (const double moving = Time("BM_TenRulersOneMoving"); redraw > 0 && moving > 0)
            std::printf("The same while a ruler moves (a drag; no goal): %.2f  (%.0f us)\n",
                moving / redraw, moving);
        std::printf("\n60 Hz frame time / time (goal: each at least 1.0):\n");
        for (const char* name : { "BM_DragRuler", "BM_DragAngle", "BM_DragTwoLineAngle",
                 "BM_DragOval", "BM_DragMeanRegion", "BM_DragFreehand", "BM_DragPointer",
                 "BM_DragText", "BM_FreehandArea500Vertices", "BM_EllipseMeanOf200Pixels" }) {
            const double us = Time(name);
            if (us > 0)
                std::printf("  %-28s %8.2f  (%.1f us)\n", name, kFrameTimeUs / us, us);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CAnnotationRatioReporter>(argc, argv);
}
