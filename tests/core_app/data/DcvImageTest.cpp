#include "tests/data/DcvTestRecords.h"

#include "app/QBApp.h"
#include "data/DicomDoc.h"
#include "data/DicomFile.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "platform/Folders.h"
#include "report/Report.h"
#include "server/CacheBlock.h"
#include "server/HttpRequest.h"
#include "support/IdleRequest.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using dcvtest::File;
using dcvtest::Slice;

namespace
{

using RequestPtr = IdleRequestPtr;

// A lone image set up from a record, as a load task without a group would.
CDcvImageRef MakeImage(const CImageRecord& record, int frame = 1)
{
    CDcvImageRef image(new CDcvImage, false);
    image->SetNumbers(nullptr, 1, nullptr, 1, 0, frame);
    image->LoadFromRecord(nullptr, "id", 0, 0, &record, FALSE);
    return image;
}

CImageRecord Plain(int bitsStored = 12, int pixelRepresentation = 0)
{
    CImageRecord r = Slice("1.2.3.1", "1", 1);
    r.bitsStored = static_cast<uint16_t>(bitsStored);
    r.pixelRepresentation = static_cast<uint16_t>(pixelRepresentation);
    return r;
}

void SetWindows(CImageRecord& r, const std::vector<std::pair<double, double>>& pairs)
{
    r.windowWidthCount = r.windowCenterCount = static_cast<int>(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        r.windowWidths[i] = pairs[i].first;
        r.windowCenters[i] = pairs[i].second;
    }
}

// Ten best windows per frame: widths 100, 110, ... and centres 1000, 1001, ... of frame 1,
// then widths 200, 210, ... of frame 2.
void SetBestLists(CImageRecord& r, int count = 10, int frames = 2)
{
    r.bestWindow.clear();
    r.bestLevel.clear();
    for (int frame = 0; frame < frames; ++frame)
        for (int i = 0; i < count; ++i) {
            if (!r.bestWindow.empty()) {
                r.bestWindow += '\\';
                r.bestLevel += '\\';
            }
            r.bestWindow += std::to_string(100 * (frame + 1) + 10 * i);
            r.bestLevel += std::to_string(1000 * (frame + 1) + i);
        }
}

class CDcvImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        g_app.m_cemaxKludge = FALSE; // the images start in modality values
    }
    void TearDown() override
    {
        g_app.m_modalityTables = CModalitySettings();
        g_app.m_negLevel = FALSE;
        g_app.m_cemaxKludge = FALSE;
        g_app.m_closingStudies = 0;
        g_app.m_pCurrentImage = nullptr;
    }
};

TEST_F(CDcvImageTest, LocalizerTexts)
{
    struct Case {
        const char* text;
        bool localizer;
    };
    const Case cases[] = {
        { "LOCALIZER", true },
        { "3 PLANE LOC", true },
        { "SCOUT", true },
        { "SCOUT VIEW", true },
        { "scoutimage", true },
        { "ORIGINAL\\PRIMARY\\LOCALIZER", true },
        { "LOC", true },
        { "BLOCK", false },
        { "LOCATION", false },
        { "SCOUTS", false },
        { "", false },
        { "AXIAL", false },
        { "LOCATION SCOUT", true }, // "LOC" does not count, "SCOUT" does
        { "BLOCK SCOUTING", false },
        { "LOCX", false },
        { "ALOCALIZER", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalizerText(c.text), c.localizer) << c.text;
    EXPECT_FALSE(IsLocalizerText(nullptr));
}

TEST_F(CDcvImageTest, LoadFromRecordFillsIdentityAndGeometry)
{
    struct Case {
        const char* description;
        bool lines;
    };
    for (const Case& c : { Case { "SCOUT VIEW", true }, Case { "LOCATION", false } }) {
        CImageRecord r = Plain();
        r.seriesDescription = c.description;
        r.frameOfReferenceUid.clear();
        CDcvImageRef image = MakeImage(r, 3);
        EXPECT_EQ(image->ShowsLocalizerLines() != FALSE, c.lines) << c.description;
        EXPECT_EQ(image->GetFrameOfReference(), r.studyInstanceUid);
        EXPECT_EQ(image->GetImageID(), "id_3");
        EXPECT_EQ(image->GetSpacingSource(), 1);
        EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), 0.5);
        EXPECT_FALSE(image->ShowsHashMarks());
        EXPECT_STREQ(image->GetRowOrientationText(), "L");
    }
}

TEST_F(CDcvImageTest, ViewStateIsMadeAtTheFirstCaptureAndKeptAfter)
{
    CDcvImageRef image = MakeImage(Plain());
    // Set up, windowed and reset, the image holds no state until a tile leaves one.
    image->ApplyBestWindow();
    image->ResetViewState();
    EXPECT_EQ(image->GetViewState(), nullptr);

    CImagePanel view(kPanelImageView);
    CImageTile* tile = image->CreateTile(&view);
    int changed = 0;
    tile->RotateRight(&changed, FALSE);
    image->CaptureViewState(tile);
    CImageViewState* state = image->GetViewState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->m_fromDisplay);
    EXPECT_EQ(state->GetImage(), image.Get());
    EXPECT_EQ(state->m_orientation, tile->m_orientation);
    EXPECT_NE(state->m_orientation, 0);

    // The next capture and a reset use the same state; a reset returns it to the defaults.
    tile->RotateRight(&changed, FALSE);
    image->CaptureViewState(tile);
    EXPECT_EQ(image->GetViewState(), state);
    EXPECT_EQ(state->m_orientation, tile->m_orientation);
    image->ResetViewState();
    EXPECT_EQ(image->GetViewState(), state);
    EXPECT_FALSE(state->m_fromDisplay);
    delete tile;
}

TEST_F(CDcvImageTest, UltrasoundRegionsCalibrateOnlyWhenTheyAgree)
{
    auto region = [](double dx, double dy) {
        CUltrasoundRegion u;
        u.flags = 0xFFF;
        u.minX0 = 10;
        u.minY0 = 20;
        u.referencePixelX0 = 5;
        u.referencePixelY0 = 6;
        u.physicalUnitsX = u.physicalUnitsY = 3;
        u.referencePhysicalValueX = 1.0;
        u.referencePhysicalValueY = 2.0;
        u.physicalDeltaX = dx;
        u.physicalDeltaY = dy;
        return u;
    };
    struct Case {
        const char* name;
        std::vector<CUltrasoundRegion> regions;
        bool calibrated;
    };
    CUltrasoundRegion mm = region(0.01, 0.02);
    mm.physicalUnitsX = 4; // not centimetres: does not count
    CUltrasoundRegion partial = region(0.05, 0.05);
    partial.flags = 0x7FF;
    const std::vector<Case> cases = {
        { "equal deltas", { region(0.01, 0.02), region(0.01, 0.02), CUltrasoundRegion() }, true },
        { "different deltas", { region(0.01, 0.02), region(0.03, 0.02) }, false },
        { "only non-counting regions", { mm, partial }, false },
        { "a non-counting region does not spoil", { region(0.01, 0.02), mm, partial }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageRecord r = Plain();
        r.imageOrientation = { 0, 1, 0, 0, 0, -1 };
        r.imagePosition = { 7, 8, 9 };
        r.ultrasoundRegions.assign(c.regions.begin(), c.regions.end());
        CDcvImageRef image = MakeImage(r);
        if (c.calibrated) {
            EXPECT_DOUBLE_EQ(image->GetFilePixelSpacingX(), 0.1);
            EXPECT_DOUBLE_EQ(image->GetFilePixelSpacingY(), 0.2);
            EXPECT_DOUBLE_EQ(image->GetPosition()[0], 10.0 - 0.1 * 15);
            EXPECT_DOUBLE_EQ(image->GetPosition()[1], 20.0 - 0.2 * 26);
            EXPECT_DOUBLE_EQ(image->GetPosition()[2], 0.0);
            const double axial[6] = { 1, 0, 0, 0, 1, 0 };
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(image->GetOrientation()[i], axial[i]);
        } else {
            EXPECT_DOUBLE_EQ(image->GetFilePixelSpacingX(), 0.5);
            EXPECT_DOUBLE_EQ(image->GetPosition()[0], 7.0);
            EXPECT_EQ(image->GetOrientation()[1], 1.0);
        }
    }
}

TEST_F(CDcvImageTest, ValueConversions)
{
    struct Case {
        double value, slope, intercept;
        int modality;
    };
    const Case modality[] = {
        { 100, 1, -1024, -924 },
        { 100, 2.5, 0.7, 250 },
        { -3, 0.5, -1.5, -2 },
        { 7, 0, 3.9, 10 },
        { -7.9, 1, 0, -7 },
        { 3, -1, 0, -3 },
    };
    for (const Case& c : modality)
        EXPECT_EQ(ToModalityValueRaw(c.value, c.slope, c.intercept), c.modality)
            << c.value << " " << c.slope << " " << c.intercept;

    EXPECT_EQ(ToStoredValue(-924, -1024, 1, 0), 100);
    EXPECT_EQ(ToStoredValue(250, 0.7, 2.5, 0), 100);
    EXPECT_EQ(ToStoredValue(100, 0, 2, 2), 12); // 100 / 8
    EXPECT_EQ(ToStoredValue(100, 0, 0.5, 1), 100); // factor 1: unchanged
    EXPECT_EQ(ToStoredValue(-7, 0, 2, 0), -3); // toward zero
    EXPECT_EQ(ToStoredWidth(400, 2, 0), 200);
    EXPECT_EQ(ToStoredWidth(400, 2, -1), 400);
    EXPECT_EQ(ToStoredWidth(401, 0, 3), 401);
    EXPECT_DOUBLE_EQ(HalfStoredStep(2, 0), 0.25);
    EXPECT_DOUBLE_EQ(HalfStoredStep(1, 0), 0.5);
    EXPECT_DOUBLE_EQ(HalfStoredStep(0, 5), 0.5);
    EXPECT_EQ(ToModalityWidth(200, 2), 400);
    EXPECT_EQ(ToModalityWidth(201, 0.5), 100);
    EXPECT_EQ(ToModalityWidth(201, 1), 201);
}

TEST_F(CDcvImageTest, ModalityValuesFollowRescaleAndPackedRange)
{
    CImageRecord r = Plain(12);
    r.rescaleSlope = 2;
    r.rescaleIntercept = -1000;
    CDcvImageRef image = MakeImage(r);
    for (int stored : { 0, 1, 7, 2047, 4095 })
        EXPECT_EQ(image->ToModalityValue(stored), 2 * stored - 1000) << stored;
    EXPECT_EQ(image->GetValueMin(), -1000);
    EXPECT_EQ(image->GetValueMax(), 7190);
    int width = 0;
    int centre = 0;
    image->GetActualRangeWindow(&width, &centre);
    EXPECT_EQ(width, 8191);
    EXPECT_EQ(centre, 3095);
    EXPECT_EQ(image->GetInputBits(), 12);

    // Packed by the server: stored 0 stands for the frame's minimum.
    r.minValues = { 100 };
    r.maxValues = { 600 };
    CDcvImageRef packed = MakeImage(r);
    EXPECT_DOUBLE_EQ(packed->GetStoredIntercept(), 100 * 2 - 1000);
    EXPECT_EQ(packed->ToModalityValue(0), -800);
    EXPECT_EQ(packed->ToModalityValue(500), 200);
    EXPECT_EQ(packed->GetValueMax(), 200);
    EXPECT_EQ(packed->GetInputBits(), 9);

    // A maximum below the minimum packs downwards.
    r.minValues = { 600 };
    r.maxValues = { 100 };
    CDcvImageRef downwards = MakeImage(r);
    EXPECT_EQ(downwards->GetPackingStep(), -1);
    EXPECT_EQ(downwards->ToModalityValue(10), (600 - 10) * 2 - 1000);
}

TEST_F(CDcvImageTest, PackedRangeWithoutServerValues)
{
    struct Case {
        int bitsStored;
        int signedSamples;
        std::vector<uint16_t> actualBits;
        LONG min, max;
    };
    const Case cases[] = {
        { 12, 0, {}, 0, 4095 },
        { 12, 1, {}, -2048, 2047 },
        { 16, 0, { 10 }, 0, 1023 },
        { 12, 0, { 14 }, 0, 4095 },
        { 0, 0, {}, 0, 1 },
        { 8, 1, {}, -128, 127 },
    };
    for (const Case& c : cases) {
        CImageRecord r = Plain(c.bitsStored, c.signedSamples);
        r.actualBitsUsed = c.actualBits;
        CDcvImageRef image = MakeImage(r);
        EXPECT_EQ(image->GetPackedMin(), c.min) << c.bitsStored;
        EXPECT_EQ(image->GetPackedMax(), c.max) << c.bitsStored;
    }
}

TEST_F(CDcvImageTest, MonochromeOneIsInvertedOnlyWithoutServerLists)
{
    struct Case {
        const char* photometric;
        bool lists;
        bool inverted;
    };
    const Case cases[] = { { "MONOCHROME1", false, true }, { "MONOCHROME1", true, false },
        { "MONOCHROME2", false, false } };
    for (const Case& c : cases) {
        CImageRecord r = Plain();
        r.photometricInterpretation = c.photometric;
        if (c.lists)
            SetBestLists(r);
        CDcvImageRef image = MakeImage(r);
        EXPECT_EQ(image->IsInverted() != FALSE, c.inverted) << c.photometric << c.lists;
    }
}

TEST_F(CDcvImageTest, BestWindowEntryFollowsTheAutomaticPercentage)
{
    const int ct = CQBApp::ModalityIndex("CT");
    struct Case {
        int percent;
        int entries;
        int expectedEntry;
    };
    const Case cases[]
        = { { 95, 10, 1 }, { 55, 10, 9 }, { 100, 10, 0 }, { 55, 3, 2 }, { 75, 10, 5 } };
    for (const Case& c : cases) {
        g_app.m_modalityTables.wlFilter[ct] = c.percent;
        CImageRecord r = Plain();
        SetBestLists(r, c.entries, c.entries == 10 ? 2 : 1);
        CDcvImageRef image = MakeImage(r);
        int width = 0;
        int centre = 0;
        image->GetBestWindow(&width, &centre);
        EXPECT_EQ(width, 100 + 10 * c.expectedEntry) << c.percent;
        EXPECT_EQ(centre, 1000 + c.expectedEntry) << c.percent;
    }
    // A modality row of -1 takes the default row.
    g_app.m_modalityTables.wlFilter[ct] = -1;
    g_app.m_modalityTables.wlFilter[0] = 100;
    CImageRecord r = Plain();
    SetBestLists(r);
    int width = 0;
    int centre = 0;
    MakeImage(r)->GetBestWindow(&width, &centre);
    EXPECT_EQ(width, 100);
}

TEST_F(CDcvImageTest, BestListsOfLaterFramesAreSkippedTo)
{
    CImageRecord r = Plain();
    SetBestLists(r);
    CDcvImageRef image = MakeImage(r, 2);
    ASSERT_EQ(image->GetBestWindowCount(), 10);
    EXPECT_EQ(image->GetBestWindowWidth(0), 200);
    EXPECT_EQ(image->GetBestWindowCentre(9), 2009);

    r.bestLevel = "1\\2\\3"; // fewer centres: reading stops with them
    CDcvImageRef shortLists = MakeImage(r, 1);
    EXPECT_EQ(shortLists->GetBestWindowCount(), 3);
}

// The record that sets up an object's many frames carries its lists read once; each frame
// takes its own values from them, and lists whose texts changed since are read again.
TEST_F(CDcvImageTest, BestListsReadOnceServeEveryFrame)
{
    CImageRecord r = Plain();
    SetBestLists(r, 10, 3);
    r.bestLists = ReadBestWindowLists(r);
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        CDcvImageRef image = MakeImage(r, frame);
        ASSERT_EQ(image->GetBestWindowCount(), 10);
        EXPECT_EQ(image->GetBestWindowWidth(0), 100 * frame);
        EXPECT_EQ(image->GetBestWindowWidth(9), 100 * frame + 90);
        EXPECT_EQ(image->GetBestWindowCentre(9), 1000 * frame + 9);
    }
    EXPECT_EQ(MakeImage(r, 4)->GetBestWindowCount(), 0);
    r.bestLevel = "1\\2\\3";
    CDcvImageRef shortLists = MakeImage(r, 1);
    EXPECT_EQ(shortLists->GetBestWindowCount(), 3);
    EXPECT_EQ(shortLists->GetBestWindowCentre(2), 3);
}

TEST(CImageRecordLists, ListNumbersAreReadLikeTheirText)
{
    struct Case {
        const char* text;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        { "", {} },
        { "7", { 7 } },
        { "100\\-20\\3", { 100, -20, 3 } },
        { "1\\\\2\\", { 1, 0, 2, 0 } }, // empty values count 0
        { " 12\\x", { 12, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadListNumbers(c.text), c.numbers) << c.text;
}

TEST_F(CDcvImageTest, FileWindowsOutsideTheLimitsAreReplaced)
{
    CImageRecord r = Plain();
    SetBestLists(r);
    SetWindows(
        r, { { 0, 40 }, { 70000, 40 }, { 65535, -65535 }, { 400, -65536 }, { 350.9, 40.7 } });
    r.explanationCount = 2;
    r.windowExplanations[0] = "BONE";
    CDcvImageRef image = MakeImage(r);
    ASSERT_EQ(image->GetWindowCount(), 5);
    const int best = 110; // entry 1 for the default 95 percent
    EXPECT_EQ(image->GetWindowPair(0).width, best);
    EXPECT_EQ(image->GetWindowPair(1).width, best);
    EXPECT_EQ(image->GetWindowPair(2).width, 65535);
    EXPECT_EQ(image->GetWindowPair(2).centre, -65535);
    EXPECT_EQ(image->GetWindowPair(3).width, best);
    EXPECT_EQ(image->GetWindowPair(4).width, 350);
    EXPECT_EQ(image->GetWindowPair(4).centre, 40);
    EXPECT_EQ(image->GetWindowPair(0).explanation, "BONE");
    EXPECT_EQ(image->GetWindowPair(2).explanation, "");
    EXPECT_EQ(image->GetWindowPair(4).index, 4);
}

// Windows come from the file first, then from the server's best windows, then from the
// histogram of the full image, and without pixels the actual range stays.
TEST_F(CDcvImageTest, WindowSourcesInOrder)
{
    CImageRecord fileAndLists = Plain();
    SetWindows(fileAndLists, { { 300, 50 } });
    SetBestLists(fileAndLists);
    CDcvImageRef fromFile = MakeImage(fileAndLists);
    EXPECT_EQ(fromFile->GetWindowPair(0).width, 300);

    CImageRecord listsOnly = Plain();
    SetBestLists(listsOnly);
    CDcvImageRef fromLists = MakeImage(listsOnly);
    EXPECT_EQ(fromLists->GetWindowCount(), 1);
    EXPECT_EQ(fromLists->GetWindowPair(0).width, 110);
    EXPECT_EQ(fromLists->GetWindowPair(0).centre, 1001);

    CImageRecord nothing = Plain(8);
    CDcvImageRef fromRange = MakeImage(nothing);
    EXPECT_EQ(fromRange->GetWindowPair(0).width, 256);
    EXPECT_EQ(fromRange->GetWindowPair(0).centre, 128);
    EXPECT_EQ(fromRange->GetWindowState(), 1);

    // 12 samples of 10 and 4 of 200 (log-weighted by the histogram: about 337 and 125): with
    // 55 percent the narrowest run is the entry 10 alone.
    g_app.m_modalityTables.wlFilter[CQBApp::ModalityIndex("CT")] = 55;
    CMonoImage8* pixels = new CMonoImage8;
    ASSERT_TRUE(pixels->SetGeometry(4, 4));
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(pixels->GetBufferSize()) + kCacheHeaderSize);
    pixels->SetPixelBuffer(block);
    block->Release();
    std::vector<BYTE> samples(16, 10);
    for (int i = 12; i < 16; ++i)
        samples[i] = 200;
    pixels->PutBytes(samples.data(), 16);
    fromRange->SetPixelImage(pixels);
    pixels->Release();
    EXPECT_FALSE(fromRange->HasFullImage()); // nothing has arrived yet
    fromRange->UpdateProgress(0, -1, 16, 16, "Empty", 0);
    ASSERT_TRUE(fromRange->HasFullImage());
    fromRange->ApplyBestWindow();
    EXPECT_EQ(fromRange->GetWindowPair(0).width, 2);
    EXPECT_EQ(fromRange->GetWindowPair(0).centre, 11);

    // All of them: the run from 10 to 200.
    g_app.m_modalityTables.wlFilter[CQBApp::ModalityIndex("CT")] = 100;
    fromRange->ApplyBestWindow();
    EXPECT_EQ(fromRange->GetWindowPair(0).width, 191);
    EXPECT_EQ(fromRange->GetWindowPair(0).centre, 105);
}

// An image of two values opens at the step on its upper sample (black and white); wider images
// and windows that do not cover both values keep theirs.
TEST_F(CDcvImageTest, TwoValuedImagesOpenAtTheStepOnTheirUpperSample)
{
    struct Case {
        const char* name;
        int bitsStored;
        std::vector<LONG> min, max; // packed range of the frame, none for the bits' range
        std::vector<std::pair<int, int>> lists; // best windows, none for the value range
        int width, centre;
    };
    const Case cases[] = {
        { "1 bit, value range", 1, {}, {}, {}, 0, 1 },
        { "1 bit, the load task's window", 1, { 0 }, { 1 }, { { 3, 1 } }, 0, 1 },
        { "1 bit packed downwards", 1, { 1 }, { 0 }, { { 3, 1 } }, 0, 0 },
        { "1 bit, a window above both", 1, {}, {}, { { 1, 1 } }, 1, 1 },
        { "2 bits", 2, {}, {}, {}, 4, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageRecord r = Plain(c.bitsStored);
        r.minValues = c.min;
        r.maxValues = c.max;
        if (!c.lists.empty()) {
            std::string widths, levels;
            for (const auto& [w, l] : c.lists) {
                widths += (widths.empty() ? "" : "\\") + std::to_string(w);
                levels += (levels.empty() ? "" : "\\") + std::to_string(l);
            }
            r.bestWindow = widths;
            r.bestLevel = levels;
        }
        CDcvImageRef image = MakeImage(r);
        EXPECT_EQ(image->GetWindowPair(0).width, c.width);
        EXPECT_EQ(image->GetWindowPair(0).centre, c.centre);
    }
}

TEST_F(CDcvImageTest, WindowStates)
{
    struct Case {
        std::vector<std::pair<double, double>> pairs;
        int state;
    };
    // An 8-bit image: value range 0 ... 255, actual range window (256, 128).
    const Case cases[] = {
        { { { 256, 128 } }, 1 },
        { { { 257, 127 } }, 1 },
        { { { 256, 128 }, { 10, 10 } }, 0 },
        { { { 100, 300 } }, 2 },
        { { { 100, -1 } }, 2 },
        { { { 513, 128 } }, 3 },
        { { { 512, 128 } }, 0 },
    };
    for (const Case& c : cases) {
        CImageRecord r = Plain(8);
        SetWindows(r, c.pairs);
        CDcvImageRef image = MakeImage(r);
        EXPECT_EQ(image->GetWindowState(), c.state) << c.pairs[0].first << "/" << c.pairs[0].second;
    }
}

TEST_F(CDcvImageTest, NiceRanges)
{
    struct Case {
        int lo, hi, lower, upper;
    };
    const Case cases[] = {
        { 0, 200, 0, 256 },
        { 0, 256, 0, 256 },
        { 0, 1000, 0, 1024 },
        { 0, 4095, 0, 4096 },
        { -1024, 3071, -1024, 3072 },
        { -1000, 100, -1024, 1024 },
        { -10, 200, -256, 256 },
        { 0, 257, -128, 384 },
    };
    for (const Case& c : cases) {
        int lower = 0;
        int upper = 0;
        ComputeNiceRange(c.lo, c.hi, &lower, &upper);
        EXPECT_EQ(lower, c.lower) << c.lo << " " << c.hi;
        EXPECT_EQ(upper, c.upper) << c.lo << " " << c.hi;
    }
}

TEST_F(CDcvImageTest, WindowLevelBarRangeFromTheModalityValues)
{
    struct Case {
        const char* modality;
        BOOL negLevel;
        int lower, upper, maxWidth;
    };
    const Case cases[] = {
        { "CT", FALSE, -1024, 3072, 8192 }, // fixed range of the CT row
        { "CT", TRUE, -2048, 4096, 8192 }, // widened by a quarter of the width
        { "MR", FALSE, 0, 4096, 8192 }, // automatic: the nice range of 0 ... 4095
    };
    for (const Case& c : cases) {
        g_app.m_negLevel = c.negLevel;
        CImageRecord r = Plain(12);
        r.modality = c.modality;
        CDcvImageRef image = MakeImage(r);
        EXPECT_EQ(image->GetBarLower(), c.lower) << c.modality << c.negLevel;
        EXPECT_EQ(image->GetBarUpper(), c.upper) << c.modality << c.negLevel;
        EXPECT_EQ(image->GetBarMaxWidth(), c.maxWidth) << c.modality << c.negLevel;
    }
}

TEST_F(CDcvImageTest, StoredValueModeRoundTripRestoresTheWindows)
{
    CImageRecord r = Plain(12);
    r.rescaleSlope = 2;
    r.rescaleIntercept = -100;
    r.cemaxIcon = 1;
    SetWindows(r, { { 401, 101 } });
    CDcvImageRef image = MakeImage(r);
    ASSERT_TRUE(image->HasCemaxIcon());
    CImagePanel panel(3);
    CImageTile* plain = panel.AddImage(image.Get());
    plain->m_windowWidth = 400;
    plain->m_windowCentre = 100;
    CImageTile* initial = panel.AddImage(image.Get());
    initial->m_lightSettingName = "Initial 1"; // a stored window of the image, by number
    initial->m_windowWidth = 800;
    initial->m_windowCentre = 40;
    CImageTile* named = panel.AddImage(image.Get());
    named->m_lightSettingName = "Initial CT"; // no window number: follows the image
    named->m_windowWidth = 400;
    named->m_windowCentre = 100;
    const int valueMin = image->GetValueMin();
    const int valueMax = image->GetValueMax();

    image->SetStoredValueMode(TRUE);
    EXPECT_EQ(image->GetWindowPair(0).width, 200);
    EXPECT_EQ(image->GetWindowPair(0).centre, 100);
    EXPECT_DOUBLE_EQ(image->GetRescaleSlope(), 1);
    EXPECT_DOUBLE_EQ(image->GetRescaleIntercept(), 0);
    EXPECT_EQ(image->GetValueMin(), (valueMin + 100) / 2);
    EXPECT_EQ(plain->m_windowWidth, 200);
    EXPECT_EQ(plain->m_windowCentre, 100);
    EXPECT_EQ(initial->m_windowWidth, 800); // a numbered "Initial" preset keeps its window
    EXPECT_EQ(named->m_windowWidth, 200);

    image->SetStoredValueMode(TRUE); // no change
    EXPECT_EQ(image->GetWindowPair(0).width, 200);

    image->SetStoredValueMode(FALSE);
    EXPECT_EQ(image->GetWindowPair(0).width, 401);
    EXPECT_EQ(image->GetWindowPair(0).centre, 101);
    EXPECT_DOUBLE_EQ(image->GetRescaleSlope(), 2);
    EXPECT_EQ(image->GetValueMin(), valueMin);
    EXPECT_EQ(image->GetValueMax(), valueMax);
    EXPECT_EQ(plain->m_windowWidth, 400);
    EXPECT_EQ(plain->m_windowCentre, 100);
}

TEST_F(CDcvImageTest, CemaxAdjustmentSwitchesOnAtSetUp)
{
    g_app.m_cemaxKludge = TRUE;
    CImageRecord r = Plain(12);
    r.rescaleSlope = 2;
    r.cemaxIcon = 1;
    EXPECT_TRUE(MakeImage(r)->IsStoredValueMode());
    r.cemaxIcon = 0;
    EXPECT_FALSE(MakeImage(r)->IsStoredValueMode());
}

TEST_F(CDcvImageTest, CalibrationAndPixelSpacing)
{
    struct Case {
        const char* name;
        double x, y, single;
        BOOL useSingle;
        int source;
        double calibX, calibY, calibSingle;
        double spacingX, spacingY;
    };
    const Case cases[] = {
        { "single only", 0, 0, 0.2, FALSE, 2, 0.2, 0.2, 0.2, 0.2, 0.2 },
        { "axes only", 0.3, 0.4, 0, FALSE, 2, 0.3, 0.4, 0.5, 0.3, 0.4 },
        { "axes, single used", 0.3, 0.4, 0, TRUE, 2, 0.3, 0.4, 0.5, 0.5, 0.5 },
        { "file spacing", 0.3, 0.4, 0, FALSE, 1, 0.3, 0.4, 0.5, 0.5, 0.5 },
        { "no spacing", 0.3, 0.4, 0, FALSE, 0, 0.3, 0.4, 0.5, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDcvImageRef image = MakeImage(Plain());
        image->SetCalibration(c.x, c.y, c.single, c.useSingle, c.source, FALSE);
        EXPECT_DOUBLE_EQ(image->GetCalibrationX(), c.calibX);
        EXPECT_DOUBLE_EQ(image->GetCalibrationY(), c.calibY);
        EXPECT_DOUBLE_EQ(image->GetCalibrationSingle(), c.calibSingle);
        EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), c.spacingX);
        EXPECT_DOUBLE_EQ(image->GetPixelSpacingY(), c.spacingY);
        EXPECT_EQ(image->HasPixelSpacing() != FALSE, c.spacingX > 0);
    }
    // Without force, factors already set stay.
    CDcvImageRef image = MakeImage(Plain());
    image->SetCalibration(0.3, 0.4, 0, FALSE, 2, FALSE);
    image->SetCalibration(0.7, 0.7, 0.9, FALSE, 2, FALSE);
    EXPECT_DOUBLE_EQ(image->GetCalibrationX(), 0.3);
    EXPECT_DOUBLE_EQ(image->GetCalibrationSingle(), 0.5);
    image->SetCalibration(0.7, 0.7, 0.9, FALSE, 2, TRUE);
    EXPECT_DOUBLE_EQ(image->GetCalibrationX(), 0.7);
    EXPECT_DOUBLE_EQ(image->GetCalibrationSingle(), 0.9);
}

TEST_F(CDcvImageTest, LoadPercent)
{
    struct Case {
        int kind;
        DWORD transferred, full;
        double percent;
    };
    const Case cases[] = {
        { 1, 10, 0, 0 },
        { 0, 50, 100, 0 },
        { 0, 100, 100, 100 },
        { 1, 50, 100, 50 },
        { 2, 25, 200, 12.5 },
    };
    for (const Case& c : cases) {
        CDcvImageRef image = MakeImage(Plain());
        image->UpdateProgress(c.kind, 1.0, c.transferred, c.full, "JPEG", 1);
        EXPECT_DOUBLE_EQ(image->GetLoadPercent(), c.percent) << c.kind << " " << c.transferred;
    }
    // A compressed frame whose pixels are all there is loaded, however few bytes its transfer
    // took; one whose pixels are still coming counts its bytes.
    for (const int decoded : { 2560, 1200 }) {
        CDcvImageRef image = MakeImage(Plain());
        CDicomImage* full = new CDicomImage;
        full->m_progress2 = 2560;
        full->m_progress1 = decoded;
        image->SetPixelImage(full);
        full->Release();
        image->UpdateProgress(2, 7.6, 339, 2560, "Wavelet", 0);
        EXPECT_DOUBLE_EQ(image->GetLoadPercent(), decoded == 2560 ? 100 : 339 * 100.0 / 2560)
            << decoded;
    }
    CDcvImageRef image = MakeImage(Plain());
    image->SetLoadPercent(140);
    EXPECT_EQ(image->GetStoredLoadPercent(), 100);
    image->AddLoadPercent(-130);
    EXPECT_EQ(image->GetStoredLoadPercent(), 0);
    image->AddLoadPercent(30);
    EXPECT_EQ(image->GetStoredLoadPercent(), 30);
}

TEST_F(CDcvImageTest, DisplayPixelsPerPanelKind)
{
    auto pixels = [](int received, int expected) {
        CDicomImage* p = new CDicomImage;
        p->m_progress1 = received;
        p->m_progress2 = expected;
        return p;
    };
    struct Case {
        int kind;
        bool fullPresent; // the full image counts as present (transfer mark 0)
        int thumbReceived, fullReceived;
        const char* expected; // "thumb", "full" or "none"
    };
    const Case cases[] = {
        { kPanelImageView, true, 10, 10, "full" },
        { kPanelThumbnail, true, 10, 10, "thumb" }, // thumbnails first, even with a full image
        { kPanelMiniature, true, 5, 10, "full" }, // thumbnail incomplete
        { kPanelInsertedImages, true, 0, 0, "none" },
        { kPanelImageView, false, 10, 10, "thumb" },
        { kPanelImageView, false, 0, 10, "full" },
        { kPanelReport, false, 0, 4, "none" },
    };
    for (const Case& c : cases) {
        CDcvImageRef image = MakeImage(Plain());
        CDicomImage* thumb = pixels(c.thumbReceived, 10);
        CDicomImage* full = pixels(c.fullReceived, 10);
        image->SetThumbnailImage(thumb);
        image->SetPixelImage(full);
        thumb->Release();
        full->Release();
        image->UpdateProgress(0, -1, 0, 0, "Empty", c.fullPresent ? 0 : 1);
        CDicomImage* shown = image->GetDisplayPixels(c.kind);
        const char* got = shown == thumb ? "thumb" : shown == full ? "full" : "none";
        EXPECT_STREQ(got, c.expected) << c.kind << " " << c.thumbReceived;
    }
}

// A decode worker records how much of a frame it took while the interface thread asks which
// pixels to show: the frame counts as whole only once every byte is taken.
TEST_F(CDcvImageTest, DisplayPixelsWhileAWorkerRecordsTheFramesProgress)
{
    CDcvImageRef image = MakeImage(Plain());
    CDicomImage* full = new CDicomImage;
    full->m_progress2 = 1000;
    image->SetPixelImage(full);
    image->UpdateProgress(0, -1, 0, 0, "Empty", 1); // the full image not yet present
    std::thread decoder([full] {
        for (int taken = 1; taken <= 1000; ++taken)
            full->m_progress1 = taken;
    });
    bool early = false;
    for (int turn = 0; turn < 1000; ++turn)
        if (image->GetDisplayPixels(kPanelImageView) == full)
            early = early || full->m_progress1 < 1000;
    decoder.join();
    EXPECT_FALSE(early);
    EXPECT_EQ(image->GetDisplayPixels(kPanelImageView), full);
    full->Release();
}

TEST_F(CDcvImageTest, BoundPixelsLearnTheirOwnerAndShift)
{
    CImageRecord r = Plain(12);
    CDcvImageRef image(new CDcvImage, false);
    image->LoadFromRecord(nullptr, "x", 1, 1, &r, FALSE);
    EXPECT_EQ(image->GetShift(), 4);
    CDicomImage* full = new CDicomImage;
    CDicomImage* thumb = new CDicomImage;
    image->SetPixelImage(full);
    image->SetThumbnailImage(thumb);
    EXPECT_EQ(full->GetOwner(), image.Get());
    EXPECT_EQ(full->GetValueBits(), 12);
    EXPECT_EQ(full->GetShift(), 4);
    EXPECT_EQ(thumb->GetShift(), 4);
    EXPECT_EQ(full->GetRefCount(), 2);
    image->SetPixelImage(nullptr);
    EXPECT_EQ(full->GetRefCount(), 1);
    full->Release();
    thumb->Release();
}

// Download priorities of images shown in an image view: near images before far ones, the
// current image of the active view first.
TEST_F(CDcvImageTest, DownloadPriorities)
{
    struct Case {
        const char* name;
        int image; // index in the group of six
        int current; // the panel's current index; -1: the image is in no panel
        bool active; // the panel's view is the active one
        bool opened;
        bool currentImage;
        bool visible;
        BOOL urgent;
        int thumb, full, level, fullLevel, tilePriority;
    };
    const Case cases[] = {
        { "three away", 3, 0, false, false, false, false, FALSE, 110, 190, 345, 472, 8 },
        { "three away, first of group", 0, 3, false, false, false, false, FALSE, 110, 195, 345, 472,
            8 },
        { "next to current", 1, 0, false, false, false, false, FALSE, 150, 270, 385, 512, 8 },
        { "far", 5, 0, false, false, false, false, FALSE, 90, 150, 325, 452, 8 },
        { "current of active view", 2, 2, true, false, false, false, FALSE, 280, 280, 400, 405,
            390 },
        { "current, view inactive", 2, 2, false, true, false, false, FALSE, 10, 10, 95, 392, 5 },
        { "opened current image", 3, 0, false, true, true, false, FALSE, 130, 210, 345, 472, 8 },
        { "opened", 3, 0, false, true, false, true, FALSE, 122, 202, 345, 472, 8 },
        { "urgent, in no panel", 4, -1, false, false, false, false, TRUE, 155, 155, 332, 398, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDcvStudy study;
        study.Attach(nullptr, "k");
        for (int i = 1; i <= 6; ++i)
            File(study, Slice("1.2.3.1", "1", i));
        CDcvGroup* group = study.GetGroup(0);
        CImagePanel panel(kPanelImageView);
        if (c.current >= 0) {
            for (CDcvImage* image : group->GetImages())
                panel.AddImage(image)->SetViewActive(c.active);
            panel.SetCinePhase(c.current, 0, 0, 0);
        }
        CDcvImage* image = group->GetImage(c.image);
        RequestPtr thumbRequest(new CIdleRequest);
        RequestPtr fullRequest(new CIdleRequest);
        image->SetRequest(thumbRequest.get(), FALSE);
        image->SetRequest(fullRequest.get(), TRUE);
        if (c.currentImage)
            g_app.m_pCurrentImage = image;
        if (c.visible) {
            CImageTile* tile = image->FindTile(&panel);
            ASSERT_NE(tile, nullptr);
            tile->SetOwnerView(&panel);
            image->SetTileFlags(&panel, 1);
        }
        image->SetOpened(c.opened ? TRUE : FALSE);
        image->UpdatePriority(c.urgent);
        EXPECT_EQ(image->GetLastThumbnailPriority(), c.thumb);
        EXPECT_EQ(image->GetLastFullPriority(), c.full);
        EXPECT_EQ(static_cast<int>(thumbRequest->GetPriority()), c.thumb);
        EXPECT_EQ(static_cast<int>(fullRequest->GetPriority()), c.full);
        EXPECT_EQ(image->GetLastThumbnailLevel(), c.level);
        EXPECT_EQ(image->GetFullLevelGiven(), c.fullLevel);
        if (c.tilePriority >= 0) {
            EXPECT_EQ(image->FindTile(&panel)->GetDownloadPriority(), c.tilePriority);
        }
        image->SetOpened(FALSE);
        g_app.m_pCurrentImage = nullptr;
        image->ForgetRequest(thumbRequest.get());
        image->ForgetRequest(fullRequest.get());
    }
}

TEST_F(CDcvImageTest, PrioritiesStayWhileAStudyCloses)
{
    CDcvStudy study;
    study.Attach(nullptr, "k");
    CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
    RequestPtr request(new CIdleRequest);
    image->SetRequest(request.get(), TRUE);
    EXPECT_EQ(request->GetPriority(), 5u); // first image of its group
    g_app.m_closingStudies = 1;
    image->UpdatePriority(TRUE);
    EXPECT_EQ(request->GetPriority(), 5u);
    g_app.m_closingStudies = 0;
    image->UpdatePriority(TRUE);
    EXPECT_EQ(request->GetPriority(), 155u + 5u);

    // A request that ends is forgotten; another one is left.
    RequestPtr other(new CIdleRequest);
    image->ForgetRequest(other.get());
    EXPECT_EQ(image->GetFullRequest(), request.get());
    image->ForgetRequest(request.get());
    EXPECT_EQ(image->GetFullRequest(), nullptr);
}

// A request keeps the priority of its kind (a frame's, as its start sets it); the image's is
// added to it.
TEST_F(CDcvImageTest, TheImagesPriorityIsAddedToTheRequestsOwn)
{
    CDcvStudy study;
    study.Attach(nullptr, "k");
    CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
    RequestPtr request(new CIdleRequest);
    request->m_basePriority = 250; // a frame's, as its start sets it
    image->SetRequest(request.get(), TRUE);
    EXPECT_EQ(request->GetPriority(), 250u + 5u); // first image of its group
    image->UpdatePriority(TRUE);
    EXPECT_EQ(request->GetPriority(), 250u + 155u + 5u);
    image->ForgetRequest(request.get());
}

// Filing an image in front of a series hands the front image's priority on; the images
// behind keep theirs, whatever tiles they have: filing moves none of them in any panel.
TEST_F(CDcvImageTest, FilingReprioritisesOnlyTheImageItTookTheFrontFrom)
{
    CDcvStudy study;
    study.Attach(nullptr, "k");
    for (int i = 5; i <= 40; ++i)
        File(study, Slice("1.2.3.1", "1", i));
    CDcvGroup* group = study.GetGroup(0);
    CDcvImage* first = group->GetImage(0);
    ASSERT_EQ(first->GetInstanceNumber(), 5);
    RequestPtr request(new CIdleRequest);
    first->SetRequest(request.get(), TRUE);
    EXPECT_EQ(request->GetPriority(), 5u);
    CDcvImage* shown = group->GetImage(20);
    CImagePanel panel(kPanelThumbnail);
    CImageTile* tile = panel.AddImage(shown);
    ASSERT_NE(tile, nullptr);
    tile->SetDownloadPriority(77);

    File(study, Slice("1.2.3.1", "1", 3));
    ASSERT_EQ(group->GetImage(0)->GetInstanceNumber(), 3);
    EXPECT_EQ(request->GetPriority(), 0u);
    EXPECT_EQ(tile->GetDownloadPriority(), 77);
    first->ForgetRequest(request.get());
}

TEST_F(CDcvImageTest, OpenedImagesAreCounted)
{
    CDcvImageRef image = MakeImage(Plain());
    const int before = g_app.m_openedImageCount;
    image->SetOpened(TRUE);
    image->SetOpened(TRUE);
    EXPECT_EQ(g_app.m_openedImageCount, before + 1);
    image->SetOpened(FALSE);
    EXPECT_EQ(g_app.m_openedImageCount, before);
}

TEST_F(CDcvImageTest, TilesComeAndGo)
{
    CDcvImageRef image = MakeImage(Plain());
    CImagePanel view(kPanelImageView);
    CImagePanel thumbs(kPanelThumbnail);
    EXPECT_EQ(image->CreateTile(nullptr), nullptr);
    CImageTile* big = image->CreateTile(&view);
    CImageTile* small = image->CreateTile(&thumbs);
    EXPECT_EQ(image->FindTile(&thumbs), small);
    EXPECT_EQ(image->FindTileOfKind(kPanelImageView), big);
    EXPECT_TRUE(image->IsShownInImageView());
    image->NotifyTiles(256);
    EXPECT_EQ(small->m_lastChangeFlags, 256u);
    image->InvalidateImageTiles();
    EXPECT_EQ(big->m_repaints, 1);
    EXPECT_EQ(small->m_repaints, 0);
    delete big;
    EXPECT_FALSE(image->IsShownInImageView());
    EXPECT_EQ(image->GetTiles().size(), 1u);
}

TEST_F(CDcvImageTest, GeometryRecordIs32LittleEndianBytes)
{
    CDcvImageRef image = MakeImage(Plain());
    image->SetCalibration(0.25, 0.5, 0, TRUE, 7, TRUE);
    BYTE buffer[40] = {};
    BYTE* position = buffer;
    image->WriteGeometry(&position);
    EXPECT_EQ(position - buffer, 32);
    double x = 0;
    std::memcpy(&x, buffer, 8);
    EXPECT_DOUBLE_EQ(x, 0.25);
    double single = 0;
    std::memcpy(&single, buffer + 16, 8);
    EXPECT_DOUBLE_EQ(single, std::sqrt(0.25 * 0.25 + 0.5 * 0.5));
    EXPECT_EQ(buffer[24], 1);
    EXPECT_EQ(buffer[28], 7);
    EXPECT_EQ(buffer[29], 0);
}

TEST_F(CDcvImageTest, AttributesFromTheFile)
{
    CDcvImageRef image = MakeImage(Plain());
    std::string text = "x";
    LONG number = 0;
    WORD word = 0;
    EXPECT_FALSE(image->GetAttributeText(0x00100010, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(image->HasPatientGeometry());

    std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(nullptr, "test");
    ASSERT_TRUE(file);
    file->PutString(0x0010, 0x0010, "Doe^Jane", EVR_PN, TRUE);
    file->PutString(0x0020, 0x0013, "42", EVR_IS, TRUE);
    const Uint16 rows = 512;
    file->PutUint16(0x0028, 0x0010, &rows, 1);
    file->PutString(0x0020, 0x0032, "1\\2\\3", EVR_DS, TRUE);
    file->PutString(0x0020, 0x0037, "1\\0\\0\\0\\1\\0", EVR_DS, TRUE);
    image->SetDicomFile(file.release());

    EXPECT_TRUE(image->GetAttributeText(0x00100010, text));
    EXPECT_NE(text.find("Doe"), std::string::npos);
    EXPECT_NE(text, "Doe^Jane"); // the display form
    EXPECT_TRUE(image->GetAttributeSint32(0x00200013, number));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(image->GetAttributeUint16(0x00280010, word));
    EXPECT_EQ(word, 512);
    EXPECT_FALSE(image->GetAttributeSint32(0x00200011, number));
    EXPECT_FALSE(image->GetAttributeText(0x00081030, text));
    EXPECT_EQ(image->GetAttributeTextOr(0x00081030, "none"), "none");
    EXPECT_TRUE(image->HasPatientGeometry());

    std::unique_ptr<CDicomFile> positionOnly = CDicomFile::CreateNew(nullptr, "test");
    positionOnly->PutString(0x0020, 0x0032, "1\\2\\3", EVR_DS, TRUE);
    image->SetDicomFile(positionOnly.release());
    EXPECT_FALSE(image->HasPatientGeometry());
}

TEST_F(CDcvImageTest, ReportFigures)
{
    CDcvStudy study;
    study.Attach(nullptr, "k");
    CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
    CImagePanel panel(kPanelImageView);
    CImageTile* tile = panel.AddImage(image);
    EXPECT_FALSE(image->AddViewStateToReport(nullptr, 0, 0, 0, 0, 0));
    EXPECT_TRUE(image->AddViewStateToReport(tile, 0, 0, 0, 0, 0));
    EXPECT_EQ(image->GetReportReferences(), 1);
    EXPECT_EQ(study.GetReport()->GetTotalFigureCount(), 1);
    // The count left 0: the views show the mark, and the tile's display is now a figure.
    EXPECT_EQ(tile->m_figureMark, 1);
    EXPECT_EQ(tile->m_repaints, 2);

    study.GetReport()->SetInterpretationState("APPROVED", 0); // no interpretation takes figures
    EXPECT_FALSE(image->AddViewStateToReport(tile, 0, 0, 0, 0, 0));
    EXPECT_EQ(image->GetReportReferences(), 1);

    image->ReleaseReportReference();
    EXPECT_EQ(image->GetReportReferences(), 0);
    EXPECT_EQ(tile->m_figureMark, 0);
    EXPECT_EQ(tile->m_repaints, 4);
}

TEST_F(CDcvImageTest, LinkedOverlaysRepaintImagesOfTheSameSpace)
{
    CDicomDoc document;
    CDcvStudy study;
    study.Attach(&document, "k");
    document.AddStudy(&study);
    g_app.m_pStudyDoc = &document;
    struct Slot {
        const char* frameOfReference;
        bool lines;
    };
    const Slot images[] = { { "1.9", true }, { "1.9", true }, { "1.8", true }, { "1.9", false } };
    CImagePanel panel(kPanelImageView);
    std::vector<CImageTile*> tiles;
    int instance = 0;
    for (const Slot& slot : images) {
        CImageRecord r = Slice("1.2.3.1", "1", ++instance);
        r.frameOfReferenceUid = slot.frameOfReference;
        CDcvImage* image = File(study, r);
        image->SetShowLocalizerLines(slot.lines ? TRUE : FALSE);
        tiles.push_back(panel.AddImage(image));
    }
    auto repaints = [&] {
        std::vector<int> counts;
        for (CImageTile* tile : tiles) {
            counts.push_back(tile->m_repaints);
            tile->m_repaints = 0;
        }
        return counts;
    };
    struct Case {
        int mode;
        std::vector<int> expected;
    };
    for (const Case& c :
        { Case { 0, { 1, 1, 0, 0 } }, Case { 1, { 1, 1, 0, 1 } }, Case { 2, { 0, 0, 0, 0 } } }) {
        g_app.m_allLocalizerLines = c.mode;
        repaints();
        RedrawLinkedOverlays(tiles[0]->GetImage());
        EXPECT_EQ(repaints(), c.expected) << c.mode;
    }
    g_app.m_allLocalizerLines = 0;
    g_app.m_pStudyDoc = nullptr;
    document.RemoveStudy(&study);
}

TEST_F(CDcvImageTest, PointAndRegionValuesInModalityUnits)
{
    CImageRecord r = Plain(8);
    r.rescaleSlope = 2;
    r.rescaleIntercept = -10;
    CDcvImageRef image = MakeImage(r);
    EXPECT_EQ(image->GetPointValue(0, 0), 0);

    CMonoImage8* pixels = new CMonoImage8;
    ASSERT_TRUE(pixels->SetGeometry(2, 2));
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(pixels->GetBufferSize()) + kCacheHeaderSize);
    pixels->SetPixelBuffer(block);
    block->Release();
    const BYTE samples[4] = { 5, 7, 9, 11 };
    pixels->PutBytes(samples, 4);
    image->SetPixelImage(pixels);
    pixels->Release();
    EXPECT_EQ(image->GetPointValue(1, 0), 2 * 7 - 10);
    EXPECT_EQ(image->GetPointValue(0, 1), 2 * 9 - 10);
    RECT all;
    all.left = 0;
    all.top = 0;
    all.right = 1;
    all.bottom = 1;
    EXPECT_EQ(image->GetRegionValue(all), 2 * 8 - 10);
}

TEST_F(CDcvImageTest, DescriptorTextsOfTheStudy)
{
    CDcvStudy study;
    CImageRecord r;
    r.patientName = "Doe^Jane";
    r.studyDate = "20240131";
    r.modality = "MR";
    r.patientId = "  ";
    r.orderNumber = "ORD-7";
    r.patientSex = "F";
    r.patientBirthDate = "19700102";
    study.SetStudyTexts(&r);
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kPatientId), "");
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kOrderNumber), "ORD-7");
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kSex), "F");
    EXPECT_NE(study.GetHeaderText(CDcvStudy::kBirthDate), "19700102");
    EXPECT_EQ(study.GetFirstRawStudyDate(), "20240131");
    EXPECT_EQ(study.GetModalities(), "MR");
    EXPECT_EQ(study.GetPatientNameList().size(), 1u);
}

TEST_F(CDcvImageTest, DicomCopyCarriesTheFullPixels)
{
    CDcvImageRef image = MakeImage(Plain(12));
    DWORD size = 0;
    EXPECT_EQ(image->WriteDicomFileBytes(&size), nullptr); // no file
    std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(nullptr, "test");
    file->PutString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7", EVR_UI, TRUE);
    file->PutString(0x0008, 0x0018, "1.2.3.4", EVR_UI, TRUE);
    const Uint8 old[2] = { 1, 2 };
    file->GetFileFormat()->getDataset()->putAndInsertUint8Array(DCM_PixelData, old, 2);
    image->SetDicomFile(file.release());

    CMonoImage16* pixels = new CMonoImage16;
    ASSERT_TRUE(pixels->SetGeometry(2, 2));
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(pixels->GetBufferSize()) + kCacheHeaderSize);
    pixels->SetPixelBuffer(block);
    block->Release();
    const WORD samples[4] = { 1, 300, 4095, 7 };
    pixels->PutWords(samples, 4);
    image->SetPixelImage(pixels);
    pixels->Release();

    BYTE* bytes = image->WriteDicomFileBytes(&size);
    ASSERT_NE(bytes, nullptr);
    CDicomFile copy(bytes, size);
    ASSERT_TRUE(copy.Read().good());
    DcmElement* pixelData = copy.FindElement(DCM_PixelData);
    ASSERT_NE(pixelData, nullptr);
    Uint16* words = nullptr;
    ASSERT_TRUE(pixelData->getUint16Array(words).good());
    EXPECT_EQ(pixelData->getLength(), 8u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(words[i], samples[i]);
    std::free(bytes);
    // The element was only lent to the file for the copy.
    EXPECT_EQ(image->GetDicomFile()->FindElement(DCM_PixelData), nullptr);
}

// Files of the private temporary folder whose names begin with "dcm".
std::vector<std::string> TemporaryCopies()
{
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(Folders::TempFolder()))
        if (entry.path().filename().string().rfind("dcm", 0) == 0)
            copies.push_back(entry.path().string());
    return copies;
}

TEST_F(CDcvImageTest, UploadFormFieldsInOrder)
{
    CDcvStudy study;
    study.Attach(nullptr, "1.2.840.99");
    CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
    std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(nullptr, "test");
    ASSERT_TRUE(file);
    file->PutString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7", EVR_UI, TRUE);
    file->PutString(0x0008, 0x0018, "1.2.3.1.1", EVR_UI, TRUE);
    image->SetDicomFile(file.release());
    const size_t before = TemporaryCopies().size();

    DWORD size = 0;
    BYTE* form = image->WriteUploadForm("XyZ", &size);
    ASSERT_NE(form, nullptr);
    std::string body(reinterpret_cast<char*>(form), size);
    std::free(form);
    size_t studyField = body.find("name=\"cStudy\"");
    size_t modalityField = body.find("name=\"cModality\"");
    size_t sopField = body.find("name=\"cSOP\"");
    size_t filePart = body.find("name=\"cFile\"; filename=\"SC.1.2.3.1.1.dcm\"");
    ASSERT_NE(studyField, std::string::npos);
    EXPECT_LT(studyField, modalityField);
    EXPECT_LT(modalityField, sopField);
    ASSERT_NE(filePart, std::string::npos);
    EXPECT_LT(sopField, filePart);
    EXPECT_EQ(body.compare(0, 7, "\r\n--XyZ"), 0);
    EXPECT_EQ(body.rfind("\r\n--XyZ--\r\n"), body.size() - 11);
    EXPECT_NE(body.find("\r\n\r\n1.2.840.99\r\n--XyZ"), std::string::npos);
    EXPECT_NE(body.find("\r\n\r\nSC\r\n--XyZ"), std::string::npos);
    EXPECT_NE(body.find("Content-Type: application/dcm\r\n\r\n"), std::string::npos);
    EXPECT_NE(body.find("DICM"), std::string::npos);
    // The file is made in memory: nothing with patient data is left in the temporary folder.
    EXPECT_EQ(TemporaryCopies().size(), before);
}

// The pixels an image holds when its form is made, and how the toolkit itself puts them into
// a file (its own copy into the element).
struct FormPixels {
    const char* name;
    int bytesPerSample; // 0: no pixel object, the file keeps its own Pixel Data
    int width;
    int height;
};

CDicomImage* MakePixels(const FormPixels& p)
{
    CDicomImage* pixels = nullptr;
    if (p.bytesPerSample == 2)
        pixels = new CMonoImage16;
    else
        pixels = new CMonoImage8;
    if (!pixels->SetGeometry(p.width, p.height)) {
        pixels->Release();
        return nullptr;
    }
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(pixels->GetBufferSize()) + kCacheHeaderSize);
    pixels->SetPixelBuffer(block);
    block->Release();
    // Values that differ in both bytes of a word show a byte order mistake.
    const int count = p.width * p.height;
    if (p.bytesPerSample == 2) {
        std::vector<WORD> words(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            words[static_cast<size_t>(i)] = static_cast<WORD>(0x1122 + 0x0305 * i);
        pixels->PutWords(words.data(), count);
    } else {
        std::vector<BYTE> bytes(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<BYTE>(0x11 + 37 * i);
        pixels->PutBytes(bytes.data(), count);
    }
    return pixels;
}

TEST_F(CDcvImageTest, UploadFormCarriesTheFileAsTheToolkitWritesIt)
{
    const FormPixels cases[] = {
        { "file's own pixels", 0, 0, 0 },
        { "16-bit samples", 2, 5, 3 },
        { "8-bit samples, even count", 1, 4, 2 },
        { "8-bit samples, odd count", 1, 3, 3 },
        { "16-bit samples over several megabytes", 2, 1024, 1536 },
    };
    const std::string folder
        = Folders::JoinPath(Folders::TempFolder(), "form-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const FormPixels& c : cases) {
        CDcvStudy study;
        study.Attach(nullptr, "1.2.840.99");
        CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
        std::unique_ptr<CDicomFile> made = CDicomFile::CreateNew(nullptr, "test");
        ASSERT_TRUE(made);
        made->PutString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7", EVR_UI, TRUE);
        made->PutString(0x0008, 0x0018, "1.2.3.1.1", EVR_UI, TRUE);
        made->PutString(0x0010, 0x0010, "Doe^Jane", EVR_PN, TRUE);
        const Uint8 own[4] = { 9, 8, 7, 6 };
        made->GetFileFormat()->getDataset()->putAndInsertUint8Array(DCM_PixelData, own, 4);
        image->SetDicomFile(made.release());
        CDicomImage* pixels = nullptr;
        if (c.bytesPerSample) {
            pixels = MakePixels(c);
            ASSERT_NE(pixels, nullptr) << c.name;
            image->SetPixelImage(pixels);
            pixels->Release();
        }
        const size_t before = TemporaryCopies().size();

        DWORD size = 0;
        BYTE* form = image->WriteUploadForm("XyZ", &size);
        ASSERT_NE(form, nullptr) << c.name;
        const std::string body(reinterpret_cast<char*>(form), size);
        std::free(form);
        EXPECT_EQ(TemporaryCopies().size(), before) << c.name;

        // The same file as the toolkit writes it to disk.
        DcmDataset* dataset = image->GetDicomFile()->GetFileFormat()->getDataset();
        if (pixels) {
            CScopedDataLock lock(pixels);
            const BYTE* data = pixels->GetData();
            const unsigned long bytes = static_cast<unsigned long>(pixels->GetBufferSize());
            if (c.bytesPerSample == 2)
                ASSERT_TRUE(dataset
                                ->putAndInsertUint16Array(DCM_PixelData,
                                    reinterpret_cast<const Uint16*>(data), bytes / 2, OFTrue)
                                .good());
            else
                ASSERT_TRUE(
                    dataset->putAndInsertUint8Array(DCM_PixelData, data, bytes, OFTrue).good());
        }
        // The copy describes its samples: the reference gets the same description.
        const std::string head0 = "Content-Type: application/dcm\r\n\r\n";
        const size_t from = body.find(head0);
        ASSERT_NE(from, std::string::npos) << c.name;
        const size_t closingLength = std::string("\r\n--XyZ--\r\n").size();
        ASSERT_GE(body.size(), from + head0.size() + closingLength) << c.name;
        std::vector<BYTE> sentFile(
            body.begin() + long(from + head0.size()), body.end() - long(closingLength));
        CDicomFile sentCopy(sentFile.data(), sentFile.size());
        ASSERT_TRUE(sentCopy.Read().good()) << c.name;
        DcmDataset* described = sentCopy.GetFileFormat()->getDataset();
        const DcmTagKey descriptions[]
            = { DCM_BitsAllocated, DCM_BitsStored, DCM_HighBit, DCM_PixelRepresentation };
        if (pixels) {
            Uint16 allocated = 0, stored = 0, high = 0, representation = 9;
            ASSERT_TRUE(described->findAndGetUint16(DCM_BitsAllocated, allocated).good());
            ASSERT_TRUE(described->findAndGetUint16(DCM_BitsStored, stored).good());
            ASSERT_TRUE(described->findAndGetUint16(DCM_HighBit, high).good());
            ASSERT_TRUE(described->findAndGetUint16(DCM_PixelRepresentation, representation).good());
            EXPECT_EQ(allocated, 8 * c.bytesPerSample) << c.name;
            EXPECT_GE(stored, 1) << c.name;
            EXPECT_LE(stored, allocated) << c.name;
            EXPECT_EQ(high, stored - 1) << c.name;
            EXPECT_EQ(representation, 0) << c.name;
            dataset->putAndInsertUint16(DCM_BitsAllocated, allocated);
            dataset->putAndInsertUint16(DCM_BitsStored, stored);
            dataset->putAndInsertUint16(DCM_HighBit, high);
            dataset->putAndInsertUint16(DCM_PixelRepresentation, representation);
        } else {
            for (const DcmTagKey& tag : descriptions)
                EXPECT_FALSE(described->tagExists(tag)) << c.name;
        }
        const std::string path = Folders::JoinPath(folder, "reference.dcm");
        ASSERT_TRUE(image->GetDicomFile()->WriteFile(path.c_str()).good()) << c.name;
        for (const DcmTagKey& tag : descriptions)
            dataset->findAndDeleteElement(tag);
        std::ifstream in(path, std::ios::binary);
        const std::string reference((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(reference.size(), 132u) << c.name;

        const std::string head = "Content-Type: application/dcm\r\n\r\n";
        const size_t start = body.find(head);
        ASSERT_NE(start, std::string::npos) << c.name;
        const std::string closing = "\r\n--XyZ--\r\n";
        ASSERT_GE(body.size(), start + head.size() + closing.size()) << c.name;
        EXPECT_EQ(body.compare(body.size() - closing.size(), closing.size(), closing), 0) << c.name;
        const std::string sent
            = body.substr(start + head.size(), body.size() - closing.size() - start - head.size());
        EXPECT_EQ(sent.size(), reference.size()) << c.name;
        EXPECT_TRUE(sent == reference) << c.name;
        if (pixels) {
            // The pixels were only lent to the file for the form.
            dataset->findAndDeleteElement(DCM_PixelData);
            DWORD again = 0;
            BYTE* second = image->WriteUploadForm("XyZ", &again);
            ASSERT_NE(second, nullptr) << c.name;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(second), again), body) << c.name;
            std::free(second);
            EXPECT_EQ(image->GetDicomFile()->FindElement(DCM_PixelData), nullptr) << c.name;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST_F(CDcvImageTest, UploadFormWithoutFileHasNoFilePart)
{
    CDcvImageRef image = MakeImage(Plain());
    DWORD size = 0;
    BYTE* form = image->WriteUploadForm("b", &size);
    ASSERT_NE(form, nullptr);
    std::string body(reinterpret_cast<char*>(form), size);
    std::free(form);
    EXPECT_EQ(body.find("cFile"), std::string::npos);
    EXPECT_NE(body.find("name=\"cSOP\""), std::string::npos);
    EXPECT_EQ(body.rfind("\r\n--b--\r\n"), body.size() - 9);
}

} // namespace
