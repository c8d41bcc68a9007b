// The image's values and windows: modality values, best windows and their lists, the window
// sources and states, the bar's range, calibration.
#include "tests/data/DcvTestRecords.h"

#include "DcvImageTestShared.h"
#include "app/AppModality.h"
#include "app/AppStudyDoc.h"
#include "data/MonoImage8.h"
#include "server/CacheBlock.h"
#include "support/IdleRequest.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

using namespace dcv_image_test;

namespace
{

// Each pair is (width, centre), while the record holds widths and centres in two parallel arrays.
// Both counts get the same value, so no width is left without its centre. Array entries past the
// new count are not cleared.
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
    // The lists are emptied first, so calling this again on a used record replaces its windows
    // instead of adding to them.
    r.bestWindow.clear();
    r.bestLevel.clear();
    for (int frame = 0; frame < frames; ++frame)
        for (int i = 0; i < count; ++i) {
            // The separator goes in front of every value but the first, so neither text ends in a
            // backslash, which would read as one more value of 0. Both texts grow together, so
            // testing one is enough.
            if (!r.bestWindow.empty()) {
                r.bestWindow += '\\';
                r.bestLevel += '\\';
            }
            // Frame index 1 with i = 3 gives width 230 and centre 2003. With at most ten entries
            // per frame, the widths of two frames never coincide (frame 1 ends at 190, frame 2
            // begins at 200), so a value read from the wrong frame shows up in a test.
            r.bestWindow += std::to_string(100 * (frame + 1) + 10 * i);
            r.bestLevel += std::to_string(1000 * (frame + 1) + i);
        }
}

TEST_F(CDcvImageTest, ValueConversions)
{
    struct Case {
        double value, slope, intercept;
        int modality;
    };
    // Fractions are dropped toward zero, and before the final sum as well: -3 * 0.5 - 1.5 is
    // exactly -3, yet -2 is expected because a term loses its fraction first. A slope of 0 counts
    // as 1, so 7 with intercept 3.9 gives 10 and not 3.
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

    // Here the intercept comes before the slope, the other way round than in ToModalityValueRaw.
    EXPECT_EQ(ToStoredValue(-924, -1024, 1, 0), 100);
    // The intercept loses its fraction before it is subtracted: (250 - 0) / 2.5 = 100. With 0.7
    // kept, the quotient 99.72 would be cut to 99, and the value 100 from the second case above
    // would not come back.
    EXPECT_EQ(ToStoredValue(250, 0.7, 2.5, 0), 100);
    // The last argument is a shift that multiplies the slope by a power of two: 2 * 2^2 = 8, and
    // 12.5 is cut to 12.
    EXPECT_EQ(ToStoredValue(100, 0, 2, 2), 12); // 100 / 8
    EXPECT_EQ(ToStoredValue(100, 0, 0.5, 1), 100); // factor 1: unchanged
    EXPECT_EQ(ToStoredValue(-7, 0, 2, 0), -3); // toward zero
    EXPECT_EQ(ToStoredWidth(400, 2, 0), 200);
    EXPECT_EQ(ToStoredWidth(400, 2, -1), 400);
    // A slope of 0 leaves the width as it is, and the shift of 3 is then ignored too; dividing by
    // 8 would give 50.
    EXPECT_EQ(ToStoredWidth(401, 0, 3), 401);
    // Half of one stored step measured after division by the slope: 0.5 / 2 = 0.25. A slope of 0
    // gives the plain 0.5, whatever the shift.
    EXPECT_DOUBLE_EQ(HalfStoredStep(2, 0), 0.25);
    EXPECT_DOUBLE_EQ(HalfStoredStep(1, 0), 0.5);
    EXPECT_DOUBLE_EQ(HalfStoredStep(0, 5), 0.5);
    EXPECT_EQ(ToModalityWidth(200, 2), 400);
    // 201 * 0.5 = 100.5, cut to 100.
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
    // The window spans the modality values with both ends counted: 7190 - (-1000) + 1 = 8191, with
    // its centre at (-1000 + 7190) / 2 = 3095.
    image->GetActualRangeWindow(&width, &centre);
    EXPECT_EQ(width, 8191);
    EXPECT_EQ(centre, 3095);
    EXPECT_EQ(image->GetInputBits(), 12);

    // Packed by the server: stored 0 stands for the frame's minimum.
    r.minValues = { 100 };
    r.maxValues = { 600 };
    CDcvImageRef packed = MakeImage(r);
    // The packing offset is folded into the intercept: the frame's minimum 100 becomes 100 * 2 -
    // 1000 = -800, so stored 0 converts with the same formula as before.
    EXPECT_DOUBLE_EQ(packed->GetStoredIntercept(), 100 * 2 - 1000);
    EXPECT_EQ(packed->ToModalityValue(0), -800);
    EXPECT_EQ(packed->ToModalityValue(500), 200);
    // The upper end is the packed maximum, not the 12 bits of the file: 600 * 2 - 1000 = 200,
    // which is stored value 500.
    EXPECT_EQ(packed->GetValueMax(), 200);
    // The range 100 to 600 has 501 values, which need 9 bits (512), fewer than the 12 bits of the
    // record.
    EXPECT_EQ(packed->GetInputBits(), 9);

    // A maximum below the minimum packs downwards.
    r.minValues = { 600 };
    r.maxValues = { 100 };
    CDcvImageRef downwards = MakeImage(r);
    // With a step of -1, stored values count down from 600, so stored 10 stands for 590 and gives
    // the modality value 180.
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
    // The actual bits narrow the range only when they are fewer than the stored bits: 10 of 16
    // gives 0 to 1023, but 14 against 12 is ignored. Zero stored bits are treated as one bit,
    // which leaves a range of two values rather than an empty one.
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
    // MONOCHROME1 means that the lowest value is shown white. When the record has best window
    // lists, the image is expected not to be inverted in spite of that.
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
    const int ct = CAppModality::ModalityIndex("CT");
    struct Case {
        int percent;
        int entries;
        int expectedEntry;
    };
    // The expected entries lie 5 percent apart, counted down from 100: (100 - 75) / 5 = 5 and (100
    // - 55) / 5 = 9. When the list is shorter, the last entry is taken, so 55 percent with three
    // entries gives entry 2.
    const Case cases[]
        = { { 95, 10, 1 }, { 55, 10, 9 }, { 100, 10, 0 }, { 55, 3, 2 }, { 75, 10, 5 } };
    for (const Case& c : cases) {
        AppModality().m_modalityTables.wlFilter[ct] = c.percent;
        CImageRecord r = Plain();
        // The short list is written for one frame only, so the record holds three entries in all
        // and entry 9 has to fall back to the last one.
        SetBestLists(r, c.entries, c.entries == 10 ? 2 : 1);
        CDcvImageRef image = MakeImage(r);
        int width = 0;
        int centre = 0;
        image->GetBestWindow(&width, &centre);
        EXPECT_EQ(width, 100 + 10 * c.expectedEntry) << c.percent;
        EXPECT_EQ(centre, 1000 + c.expectedEntry) << c.percent;
    }
    // A modality row of -1 takes the default row.
    AppModality().m_modalityTables.wlFilter[ct] = -1;
    // Row 0 is the default row. Its 100 percent selects entry 0, so width 100 shows that the -1 of
    // the CT row was not used as a percentage.
    AppModality().m_modalityTables.wlFilter[0] = 100;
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
    // Frame 2 starts after the ten entries of frame 1, so its entry 0 is the eleventh width of the
    // text. The count is asserted first because the checks below read by index.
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
    // The lists are read from the two texts, so this has to follow SetBestLists.
    r.bestLists = ReadBestWindowLists(r);
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        CDcvImageRef image = MakeImage(r, frame);
        ASSERT_EQ(image->GetBestWindowCount(), 10);
        EXPECT_EQ(image->GetBestWindowWidth(0), 100 * frame);
        EXPECT_EQ(image->GetBestWindowWidth(9), 100 * frame + 90);
        EXPECT_EQ(image->GetBestWindowCentre(9), 1000 * frame + 9);
    }
    // The texts hold 30 entries for three frames. A fourth frame finds nothing left and gets an
    // empty list, not the last frame's values.
    EXPECT_EQ(MakeImage(r, 4)->GetBestWindowCount(), 0);
    // Only the text changes here; r.bestLists still holds the old numbers. If they were used
    // without comparing the texts, the centre of entry 2 would be 1002 instead of 3.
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
    // An empty text gives no numbers at all, but an empty value between or after separators keeps
    // its place as 0, so that later values stay at their index and widths still pair with their
    // centres.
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
    // Of these pairs, the widths 0 and 70000 and the centre -65536 lie outside the limits, while
    // 65535 and -65535 are just inside. The last pair checks that fractions are cut and not
    // rounded: 350.9 becomes 350 and 40.7 becomes 40.
    SetWindows(
        r, { { 0, 40 }, { 70000, 40 }, { 65535, -65535 }, { 400, -65536 }, { 350.9, 40.7 } });
    // The count says two explanations but only the first is filled in, so windows from index 1 on
    // have an empty text.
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
    // A replaced window keeps its place and its explanation; only its values come from the best
    // windows. The list therefore stays five long and index 4 is still the file's fifth window.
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
    // State 1 stands for a single window that matches the actual range, here (256, 128) for 8
    // bits.
    EXPECT_EQ(fromRange->GetWindowState(), 1);

    // 12 samples of 10 and 4 of 200 (log-weighted by the histogram: about 337 and 125): with
    // 55 percent the narrowest run is the entry 10 alone.
    AppModality().m_modalityTables.wlFilter[CAppModality::ModalityIndex("CT")] = 55;
    CMonoImage8* pixels = new CMonoImage8;
    ASSERT_TRUE(pixels->SetGeometry(4, 4));
    // The block is larger than the pixel buffer by the cache header, so the header does not take
    // room from the samples.
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(pixels->GetBufferSize()) + kCacheHeaderSize);
    pixels->SetPixelBuffer(block);
    block->Release();
    std::vector<BYTE> samples(16, 10);
    for (int i = 12; i < 16; ++i)
        samples[i] = 200;
    pixels->PutBytes(samples.data(), 16);
    fromRange->SetPixelImage(pixels);
    // The image holds its own reference from SetPixelImage, so the one from new is given up here;
    // keeping it would leak the pixels.
    pixels->Release();
    EXPECT_FALSE(fromRange->HasFullImage()); // nothing has arrived yet
    // Having pixels is not enough: the image counts as full only once progress reports 16 of 16,
    // and the histogram needs the full image.
    fromRange->UpdateProgress(0, -1, 16, 16, "Empty", 0);
    ASSERT_TRUE(fromRange->HasFullImage());
    fromRange->ApplyBestWindow();
    // The entry 10 has about 337 of 462, or 73 percent of the weight, which is more than the 55
    // asked for. A run of a single entry yields width 2 and centre 11, not a window of width 1.
    EXPECT_EQ(fromRange->GetWindowPair(0).width, 2);
    EXPECT_EQ(fromRange->GetWindowPair(0).centre, 11);

    // All of them: the run from 10 to 200.
    AppModality().m_modalityTables.wlFilter[CAppModality::ModalityIndex("CT")] = 100;
    fromRange->ApplyBestWindow();
    // 200 - 10 + 1 = 191, centred at (10 + 200) / 2 = 105.
    EXPECT_EQ(fromRange->GetWindowPair(0).width, 191);
    EXPECT_EQ(fromRange->GetWindowPair(0).centre, 105);
}

// A 12-bit image whose frame is kept in 8 bits (the top bits of each value): its histogram's
// entries stand for steps of 16 stored values, and the window found is in stored values.
TEST_F(CDcvImageTest, TheHistogramWindowOfAFrameKeptInEightBitsIsInStoredValues)
{
    CImageRecord record = Plain(12);
    CDcvImageRef image(new CDcvImage, false);
    image->SetNumbers(nullptr, 1, nullptr, 1, 0, 1);
    image->LoadFromRecord(nullptr, "id", 1, 0, &record, FALSE);
    AppModality().m_modalityTables.wlFilter[CAppModality::ModalityIndex("CT")] = 100;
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
    image->SetPixelImage(pixels);
    pixels->Release();
    image->UpdateProgress(0, -1, 16, 16, "Empty", 0);
    ASSERT_TRUE(image->HasFullImage());
    // 12 bits kept in 8 leave a shift of 4, so one sample step is 16 stored values. The pointer is
    // still valid after the Release above because the image holds a reference to the pixels.
    ASSERT_EQ(pixels->GetShift(), 4);
    image->ApplyBestWindow();
    // The samples 10 and 200 are the stored values 160 and 3200.
    EXPECT_EQ(image->GetWindowPair(0).width, 3041);
    // (160 + 3200) / 2 = 1680, and the width above is 3200 - 160 + 1 = 3041. Without the shift the
    // result would be 191 and 105, as for the 8-bit image with the same samples.
    EXPECT_EQ(image->GetWindowPair(0).centre, 1680);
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
    // Width 0 marks the step, and the centre is the value of stored sample 1. Packed downwards
    // from 1 to 0, that sample has the value 0, so the centre is 0. The window (3, 1) covers both
    // values and is replaced by the step; (1, 1) does not and stays. Two bits have four values and
    // keep the ordinary range window (4, 2).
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
        // State 1 is one window equal to the actual range, give or take 1 in width and centre; a
        // second window turns it into 0. State 2 is a centre outside 0 to 255. State 3 is a width
        // above twice the range: 513 qualifies, 512 does not.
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
    // Each expected range contains both ends and is a power of two wide. The step happens when the
    // span no longer fits: 0 to 256 stays at 256, but 0 to 257 takes 512, laid around 128 (-128 to
    // 384) rather than starting at 0.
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
    // The CT row spans 4096, so a quarter adds 1024 at each end: -1024 becomes -2048 and 3072
    // becomes 4096. The largest width stays at 8192 although the bar itself has grown to 6144.
    const Case cases[] = {
        { "CT", FALSE, -1024, 3072, 8192 }, // fixed range of the CT row
        { "CT", TRUE, -2048, 4096, 8192 }, // widened by a quarter of the width
        { "MR", FALSE, 0, 4096, 8192 }, // automatic: the nice range of 0 ... 4095
    };
    for (const Case& c : cases) {
        // The flag is shared by the whole application and is set before the image is built, so the
        // bar range is worked out with it.
        AppStudyDoc().m_negLevel = c.negLevel;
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
    // Odd numbers are chosen on purpose: 401 / 2 and (101 + 100) / 2 both lose a half, so
    // converting there and back would give 400 and 100. Getting 401 and 101 back shows that the
    // image restores its windows and does not recompute them.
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
    // The range is converted like any value: the minimum -100 becomes (-100 + 100) / 2 = 0.
    EXPECT_EQ(image->GetValueMin(), (valueMin + 100) / 2);
    EXPECT_EQ(plain->m_windowWidth, 200);
    EXPECT_EQ(plain->m_windowCentre, 100);
    EXPECT_EQ(initial->m_windowWidth, 800); // a numbered "Initial" preset keeps its window
    EXPECT_EQ(named->m_windowWidth, 200);

    // Setting the mode again must not convert twice, which would halve the width to 100.
    image->SetStoredValueMode(TRUE); // no change
    EXPECT_EQ(image->GetWindowPair(0).width, 200);

    image->SetStoredValueMode(FALSE);
    EXPECT_EQ(image->GetWindowPair(0).width, 401);
    EXPECT_EQ(image->GetWindowPair(0).centre, 101);
    EXPECT_DOUBLE_EQ(image->GetRescaleSlope(), 2);
    EXPECT_EQ(image->GetValueMin(), valueMin);
    EXPECT_EQ(image->GetValueMax(), valueMax);
    // The tile's own window is converted back: 200 * 2 = 400 and 100 * 2 - 100 = 100. It was
    // chosen even, so nothing is lost on the way.
    EXPECT_EQ(plain->m_windowWidth, 400);
    EXPECT_EQ(plain->m_windowCentre, 100);
}

TEST_F(CDcvImageTest, CemaxAdjustmentSwitchesOnAtSetUp)
{
    // Two things are needed for the mode at set-up: this application setting and the icon mark in
    // the record. With the setting still on, clearing the mark is enough to keep the image in
    // modality values.
    AppStudyDoc().m_cemaxKludge = TRUE;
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
    // A single factor fills both axes, and two axis factors give their diagonal as the single one:
    // sqrt(0.3^2 + 0.4^2) = 0.5. Source 2 takes the spacing from the calibration, per axis or from
    // the single factor if that is asked for. Source 0 gives no spacing, though the factors are
    // stored all the same.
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
    // The whole call is ignored, including the single factor 0.9: the 0.5 derived from the first
    // call counts as already set. Only the last argument TRUE replaces the factors.
    image->SetCalibration(0.7, 0.7, 0.9, FALSE, 2, FALSE);
    EXPECT_DOUBLE_EQ(image->GetCalibrationX(), 0.3);
    EXPECT_DOUBLE_EQ(image->GetCalibrationSingle(), 0.5);
    image->SetCalibration(0.7, 0.7, 0.9, FALSE, 2, TRUE);
    EXPECT_DOUBLE_EQ(image->GetCalibrationX(), 0.7);
    EXPECT_DOUBLE_EQ(image->GetCalibrationSingle(), 0.9);
}

} // namespace
