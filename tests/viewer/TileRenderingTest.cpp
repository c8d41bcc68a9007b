#include "TileTestImages.h"

#include "app/QBApp.h"
#include "data/DibSurface.h"
#include "data/WindowLut.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QImage>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

// The same ramp as the pixel object, as a dataset the toolkit renders by itself.
std::unique_ptr<DicomImage> ToolkitImage(int width, int height)
{
    auto* dataset = new DcmDataset;
    std::vector<Uint16> samples(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples[size_t(y) * width + x] = Uint16((x * 7 + y * 13) % 4096);
    dataset->putAndInsertUint16(DCM_Rows, Uint16(height));
    dataset->putAndInsertUint16(DCM_Columns, Uint16(width));
    dataset->putAndInsertUint16(DCM_BitsAllocated, 16);
    dataset->putAndInsertUint16(DCM_BitsStored, 12);
    dataset->putAndInsertUint16(DCM_HighBit, 11);
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    dataset->putAndInsertUint16Array(DCM_PixelData, samples.data(), unsigned(samples.size()));
    return std::make_unique<DicomImage>(
        dataset, EXS_LittleEndianExplicit, CIF_TakeOverExternalDataset);
}

} // namespace

TEST(CTileViewRendering, OneToOneTileMatchesTheToolkitWithinOneGreyLevel)
{
    g_app.CreateLocks();
    constexpr int kSide = 128;
    struct Case {
        int width, centre;
    };
    const Case cases[] = { { 4096, 2048 }, { 400, 1000 }, { 1500, 3000 } };
    auto source = tiletest::MakeRamp16(kSide, kSide);
    ASSERT_TRUE(source);
    auto toolkit = ToolkitImage(kSide, kSide);
    ASSERT_EQ(toolkit->getStatus(), EIS_Normal);
    for (const Case& c : cases) {
        CImagePanel panel(3);
        auto* tile = new CImageTile;
        tile->SetImage(nullptr, &panel);
        tile->m_imageWidth = tile->m_imageHeight = kSide;
        tile->m_roi = RECT { 0, 0, kSide, kSide };
        tile->m_onCalibratedMonitor = TRUE; // grey surfaces
        tile->SetSource(source.get());
        CWindowLut lut(0, 1, c.width, c.centre, FALSE, 16, 0, 8, 8);
        ASSERT_NE(lut.Build(), nullptr);
        tile->m_pWindowLut = &lut;
        CTileView view;
        view.SetPanel(&panel);
        view.resize(kSide, kSide);
        view.m_laidOut = TRUE;
        view.SetTile(tile, FALSE);
        ASSERT_EQ(view.GetDisplaySize().cx, kSide);
        const QImage shot = view.grab().toImage();

        ASSERT_TRUE(toolkit->setWindow(c.centre, c.width));
        const auto* expected = static_cast<const Uint8*>(toolkit->getOutputData(8));
        ASSERT_NE(expected, nullptr);
        int worst = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                worst = std::max(worst,
                    std::abs(qGray(shot.pixel(x, y)) - int(expected[size_t(y) * kSide + x])));
        EXPECT_LE(worst, 1) << "window " << c.width << " centre " << c.centre;
        tile->m_pWindowLut = nullptr;
        view.SetTile(nullptr, FALSE);
    }
}
