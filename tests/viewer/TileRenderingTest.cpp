/*
 * Checks the grey values a tile view paints and the 8-bit table a tile builds for itself. The
 * first test paints a ramp through a real view and compares it pixel by pixel with the picture
 * DCMTK renders from the same samples. The second skips painting and reads the tile's table at
 * values below, inside and above the window, for two sample shifts.
 */
#include "../data/DcvTestRecords.h"
#include "TileTestImages.h"

#include "data/DibSurface.h"
#include "data/WindowLut.h"
#include "support/TestHosts.h"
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
    // CIF_TakeOverExternalDataset below hands this dataset to the DicomImage, which deletes it.
    auto* dataset = new DcmDataset;
    std::vector<Uint16> samples(size_t(width) * height);
    // Must stay the formula of MakeRamp16, since the pictures are compared sample for sample.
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
    // The values are copied into the dataset, so the local vector may go afterwards.
    dataset->putAndInsertUint16Array(DCM_PixelData, samples.data(), unsigned(samples.size()));
    return std::make_unique<DicomImage>(
        dataset, EXS_LittleEndianExplicit, CIF_TakeOverExternalDataset);
}

} // namespace

TEST(CTileViewRendering, OneToOneTileMatchesTheToolkitWithinOneGreyLevel)
{
    EnsureTestLocks();
    constexpr int kSide = 128;
    struct Case {
        int width, centre;
    };
    // The 128 x 128 ramp runs from 0 to 127 * 7 + 127 * 13 = 2540. The first window spans all of
    // it, the second (about 800 to 1200) clips at both ends, and the third (from about 2250)
    // leaves most of it black.
    const Case cases[] = { { 4096, 2048 }, { 400, 1000 }, { 1500, 3000 } };
    auto source = tiletest::MakeRamp16(kSide, kSide);
    ASSERT_TRUE(source);
    auto toolkit = ToolkitImage(kSide, kSide);
    ASSERT_EQ(toolkit->getStatus(), EIS_Normal);
    for (const Case& c : cases) {
        CImagePanel panel(3);
        auto* tile = new CImageTile;
        tile->SetImage(nullptr, &panel);
        // The tile has no image record here, so its size and region are set by hand.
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
        // One screen pixel per sample; with any scaling the comparison by index below would not
        // hold.
        ASSERT_EQ(view.GetDisplaySize().cx, kSide);
        const QImage shot = view.grab().toImage();

        // The toolkit takes the centre first, CWindowLut the width.
        ASSERT_TRUE(toolkit->setWindow(c.centre, c.width));
        // The buffer belongs to the toolkit image and is only good until its next rendering, so it
        // is compared within this pass.
        const auto* expected = static_cast<const Uint8*>(toolkit->getOutputData(8));
        ASSERT_NE(expected, nullptr);
        int worst = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                worst = std::max(worst,
                    std::abs(qGray(shot.pixel(x, y)) - int(expected[size_t(y) * kSide + x])));
        EXPECT_LE(worst, 1) << "window " << c.width << " centre " << c.centre;
        // The panel outlives the table, which is a local declared after it, so the tile must let
        // go of the pointer first.
        tile->m_pWindowLut = nullptr;
        view.SetTile(nullptr, FALSE);
    }
}

// The tile's own table: a 12-bit image whose samples are the stored values maps its window
// edges to black and white, whatever the sample depth.
TEST(CTileViewRendering, TileTablesFollowTheWindowOfStoredValues)
{
    EnsureTestLocks();
    CDcvStudy study;
    study.Attach(nullptr, "k");
    CImageRecord record = dcvtest::Slice("1.2.5.1", "1", 1);
    CDcvImage* image = dcvtest::File(study, record);
    ASSERT_NE(image, nullptr);
    auto source = tiletest::MakeRamp16(64, 64);
    ASSERT_TRUE(source);
    CImagePanel panel(3);
    CImageTile* tile = panel.AddImage(image);
    ASSERT_NE(tile, nullptr);
    for (const int shift : { 0, 4 }) {
        source->SetOwner(nullptr, 12, shift);
        tile->SetSource(source.get());
        int changed = 0;
        // Window 1000 .. 2000 in modality values.
        tile->SetLight(1000, 1500, 0, 0, &changed, FALSE);
        tile->UpdateWindowTable();
        ASSERT_NE(tile->m_pWindowLut, nullptr);
        EXPECT_EQ(tile->m_pWindowLut->GetShift(), shift);
        const BYTE* table = tile->m_pWindowLut->GetTable8();
        // A sample step is worth 1 << shift stored values. With slope 1 and intercept 0, value
        // 1500 is entry 1500 at shift 0 and entry 93 at shift 4.
        const double slope = image->GetStoredSlope() * (1 << shift);
        const double intercept = image->GetStoredIntercept();
        auto sampleOf = [&](double value) { return int((value - intercept) / slope); };
        // The probes lie 100 outside the window, so truncation to a coarser entry doesn't move
        // them into it.
        EXPECT_EQ(table[sampleOf(900)], 0) << shift;
        EXPECT_EQ(table[sampleOf(2100)], 255) << shift;
        const int middle = table[sampleOf(1500)];
        EXPECT_GT(middle, 100) << shift;
        EXPECT_LT(middle, 155) << shift;
    }
    tile->SetSource(nullptr);
}
