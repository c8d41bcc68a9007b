// One page of the image pages' preview, each time printed as a ratio:
//  - 4 x 4 tiles of 512 x 512 CT pictures drawn through the band at the preview's scale, against
//    the same 16 pictures drawn straight into an image of the preview's size (goal: at most 1.5);
//  - the page turn (white page, then the page drawn) against one 60 Hz frame (goal: at most 1.0).
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "print/ImagePrintDoc.h"
#include "print/PrintPanel.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr int kSide = 512;
constexpr int kGrid = 4;
constexpr double kFrameUs = 1e6 / 60.0;
constexpr int kPreviewHeight = 600; // the preview area's height on screen

// One 512 x 512 16-bit grey CT-like picture as the print card's panel shows it.
struct PrintedTile {
    tiletest::ImagePtr<CMonoImage16> source = tiletest::MakeRamp16(kSide, kSide);
    CImagePanel* panel = new CImagePanel(3);
    CWindowLut table { 0, 1, 1500, 1800, FALSE, 16, 0, 8, 8 };
    CImageTile* tile = new CImageTile;

    PrintedTile()
    {
        tile->SetImage(nullptr, panel);
        tile->m_imageWidth = tile->m_imageHeight = kSide;
        tile->m_roi = tile->m_clip = RECT { 0, 0, kSide, kSide };
        tile->m_onCalibratedMonitor = TRUE;
        tile->SetSource(source.get());
        table.Build();
        tile->m_pWindowLut = &table;
        tile->m_zoomMode = 0;
        tile->m_displayWidth = tile->m_displayHeight = kSide;
        tile->m_viewWidth = tile->m_viewHeight = kSide;
    }
    ~PrintedTile()
    {
        tile->m_pWindowLut = nullptr;
        tile->SetSource(nullptr);
        delete panel;
    }
};

// An A4 page at 300 dpi, composed as the image pages are, prepared for the preview's scale.
struct PreviewedPage {
    std::vector<std::unique_ptr<PrintedTile>> tiles;
    CPrintPanel card;
    QImage printer { 2480, 3508, QImage::Format_RGB32 };
    CPrintDC printerDC { &printer, nullptr };
    std::unique_ptr<CImagePrintDoc> job;
    QImage preview;
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<CPrintDC> previewDC;
    double scale = 0;

    PreviewedPage()
    {
        printer.setDotsPerMeterX(11811);
        printer.setDotsPerMeterY(11811);
        for (int i = 0; i < kGrid * kGrid; ++i) {
            tiles.push_back(std::make_unique<PrintedTile>());
            card.m_imagePanels.push_back(tiles.back()->panel);
        }
        card.SetColumns(kGrid);
        card.SetRows(kGrid);
        job = std::make_unique<CImagePrintDoc>(&card);
        job->SetLayout(kGrid, kGrid, 1, kGrid * kGrid);
        job->ReadDeviceMetrics(&printerDC);
        if (!job->Compose(&printerDC))
            std::fprintf(stderr, "the page could not be composed\n");
        scale = double(kPreviewHeight) / job->GetPageHeight();
        preview = QImage(int(job->GetPageWidth() * scale), kPreviewHeight, QImage::Format_RGB32);
        painter = std::make_unique<QPainter>(&preview);
        previewDC = std::make_unique<CPrintDC>(&preview, painter.get());
        if (!job->PrepareOutput(previewDC.get(), scale))
            std::fprintf(stderr, "the preview could not be prepared\n");
    }
    ~PreviewedPage()
    {
        job->EndOutput();
        job.reset();
        card.m_imagePanels.clear();
    }
};

void BM_PreviewPage(benchmark::State& state)
{
    PreviewedPage page;
    for (auto _ : state) {
        page.painter->fillRect(page.preview.rect(), Qt::white);
        page.job->DrawPage(1, page.previewDC.get());
    }
}

void BM_StraightTiles(benchmark::State& state)
{
    PreviewedPage page;
    // The cells of the scaled grid, drawn into straight.
    std::vector<RECT> cells;
    for (const auto& item : page.job->GetScaledPages().GetPage(1)->GetItems())
        if (auto* grid = dynamic_cast<CPrintImageGrid*>(item.get()))
            for (const auto& row : grid->GetRows())
                for (const auto& cell : row)
                    cells.push_back(RECT { cell->m_originX, cell->m_originY,
                        cell->m_originX + cell->m_cx, cell->m_originY + cell->m_cy });
    if (cells.size() != std::size_t(kGrid * kGrid))
        state.SkipWithError("the scaled page holds no 16 cells");
    QImage straight(page.preview.size(), QImage::Format_RGB32);
    QPainter painter(&straight);
    for (auto _ : state) {
        painter.fillRect(straight.rect(), Qt::white);
        for (std::size_t i = 0; i < cells.size(); ++i)
            page.tiles[i]->tile->PrintTo(&painter, cells[i], 1.0, 0);
    }
}

BENCHMARK(BM_PreviewPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StraightTiles)->Unit(benchmark::kMicrosecond);

class CPreviewRatioReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        const double page = Time("BM_PreviewPage"), straight = Time("BM_StraightTiles");
        if (page > 0 && straight > 0)
            std::printf("\nPreview page through the band / straight tiles (goal: at most 1.50): "
                        "%.2f  (%.0f us / %.0f us)\n",
                page / straight, page, straight);
        if (page > 0)
            std::printf("Page turn / one 60 Hz frame (goal: at most 1.00): %.2f  (%.0f us)\n",
                page / kFrameUs, page);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CPreviewRatioReporter>(argc, argv);
}
