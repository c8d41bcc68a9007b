// What the tile benchmarks draw on: one 512 x 512 16-bit ramp in a panel of its own, shown 1:1
// in a 512 x 512 tile view with its window table, and an image the view renders into.
#pragma once

#include "data/MonoImage16.h"
#include "data/WindowLut.h"
#include "tests/viewer/PanelTestStudy.h"
#include "tests/viewer/TileTestImages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <QImage>
#include <QPainter>

struct ShownTile {
    static constexpr int kFrame = 512;

    paneltest::CPanelTestStudy study { "1", { 1 } };
    tiletest::ImagePtr<CMonoImage16> source = tiletest::MakeRamp16(kFrame, kFrame);
    CImagePanel panel { 3 };
    CTileView view;
    CWindowLut table { 0, 1, 1500, 1800, FALSE, 16, 0, 8, 8 };
    QImage backing { kFrame, kFrame, QImage::Format_RGB32 };
    CImageTile* tile = new CImageTile;

    ShownTile()
    {
        tile->SetImage(study.Images(0).front(), &panel);
        tile->m_imageWidth = tile->m_imageHeight = kFrame;
        tile->m_roi = RECT { 0, 0, kFrame, kFrame };
        tile->SetSource(source.get());
        table.Build();
        tile->m_pWindowLut = &table;
        panel.AddTile(tile);
        view.SetPanel(&panel);
        view.resize(kFrame, kFrame);
        view.m_laidOut = TRUE;
        view.SetTile(tile, FALSE);
        int changed = 0;
        tile->SetZoom(1, 1.0, 1.0, &changed, FALSE, TRUE);
    }
    ~ShownTile()
    {
        tile->m_pWindowLut = nullptr;
        panel.RemoveTile(tile);
        delete tile;
    }
    void Render()
    {
        QPainter dc(&backing);
        view.render(&dc);
    }
};
