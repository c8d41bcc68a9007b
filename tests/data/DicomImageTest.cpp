/*
 * Exercises the pixel objects for 8-bit grey, 16-bit grey and colour images, and the memory blocks
 * that hold their samples. An image gets its geometry, then a block, then samples through a write
 * cursor; readers lock it to map the block and unlock it to let the mapping go. Images and blocks
 * are both reference counted, and many checks follow those counts through swaps and releases. The
 * remaining tests cover histograms, clamping, row copies and means, with attention to input
 * outside the frame, and two tests use the lock from two threads.
 */
#include "data/DicomImage.h"
#include "data/ColorImage.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "server/CacheBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// Gives back one reference instead of calling delete, since an image deletes itself when its count
// reaches zero.
struct ReleaseImage {
    void operator()(CDicomImage* image) const { image->Release(); }
};
template <class T> using ImagePtr = std::unique_ptr<T, ReleaseImage>;

// A pixel object over a fresh zero-filled memory block, as the load task makes one.
template <class T> ImagePtr<T> MakeImage(int width, int height)
{
    ImagePtr<T> image(new T);
    EXPECT_TRUE(image->SetGeometry(width, height));
    // The geometry has to be set first, because the block is sized from it; the header size is
    // added on top of the pixel bytes.
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(image->GetBufferSize()) + kCacheHeaderSize);
    image->SetPixelBuffer(block);
    // The image holds a reference of its own, so dropping the creator's leaves the image as the
    // block's only owner.
    block->Release();
    image->SetSampleStride(1);
    return image;
}

// Fills the frame from its first byte on with consecutive samples, so colour input is given pixel
// by pixel as three channel bytes.
template <class T> ImagePtr<T> MakeImage8(int width, int height, const std::vector<BYTE>& bytes)
{
    auto image = MakeImage<T>(width, height);
    image->PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    return image;
}

ImagePtr<CMonoImage16> MakeImage16(int width, int height, const std::vector<WORD>& words)
{
    auto image = MakeImage<CMonoImage16>(width, height);
    image->PutWords(words.data(), static_cast<int>(words.size()));
    return image;
}

std::vector<BYTE> Bytes(CDicomImage& image)
{
    // The data pointer is valid only under the lock; the returned vector is a copy finished before
    // the lock is released.
    CScopedDataLock lock(&image);
    return std::vector<BYTE>(image.GetData(), image.GetData() + image.GetBufferSize());
}

} // namespace

TEST(CDicomImageTest, BaseClassAnswersEmpty)
{
    ImagePtr<CDicomImage> image(CDicomImage::CreateObject());
    EXPECT_STREQ(image->GetRuntimeClassName(), "CDicomImage");
    EXPECT_EQ(image->GetRefCount(), 1);
    int smallest = 0, largest = 0;
    image->GetValueRange(smallest, largest);
    // A smallest value above the largest marks a range in which no sample was seen: both ends keep
    // the extremes a search starts from.
    EXPECT_EQ(smallest, 0x7FFFFFFF);
    EXPECT_EQ(largest, INT_MIN);
    EXPECT_EQ(image->GetRectMean(0, 0, 10, 10), 0);
    EXPECT_EQ(image->GetEllipseMean(1, 1, 1, 1), 0);
    EXPECT_EQ(image->GetValue(0, 0), 0);
    EXPECT_FALSE(image->SetGeometry(4, 4));
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_EQ(image->GetSampleKind(), 0);
    EXPECT_EQ(image->GetBytesPerPixel(), 3);
    BYTE row[4];
    EXPECT_EQ(image->CopyRow(0, 0, 1, row), nullptr);
    RECT rect { 0, 0, 1, 1 };
    EXPECT_FALSE(image->Draw(0, 0, 1, 1, rect, nullptr, nullptr, 1, row));
}

TEST(CDicomImageTest, FormatClassesDescribeThemselves)
{
    struct Case {
        std::unique_ptr<CDicomImage, ReleaseImage> image;
        int kind, bytes, bits, size;
    };
    Case cases[] = {
        { std::unique_ptr<CDicomImage, ReleaseImage>(new CMonoImage8), 1, 1, 8, 12 },
        { std::unique_ptr<CDicomImage, ReleaseImage>(new CMonoImage16), 2, 2, 16, 24 },
        { std::unique_ptr<CDicomImage, ReleaseImage>(new CColorImage), 0, 3, 8, 36 },
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.image->GetSampleKind(), c.kind);
        EXPECT_EQ(c.image->GetBytesPerPixel(), c.bytes);
        EXPECT_EQ(c.image->GetSignificantBits(), c.bits);
        // 4 x 3 is 12 pixels, so the sizes are 12, 24 and 36 bytes for one, two and three bytes
        // per pixel.
        EXPECT_EQ(c.image->SetGeometryBytes(4, 3), c.size);
        EXPECT_EQ(c.image->GetBufferSize(), c.size);
        // The format classes answer with the base class's name, so this name does not tell them
        // apart; the sample kind does.
        EXPECT_STREQ(c.image->GetRuntimeClassName(), "CDicomImage");
        // A size that does not fit the buffer size field is refused, leaving the old geometry.
        EXPECT_FALSE(c.image->SetGeometry(70000, 70000));
        // 70000 x 70000 is 4,900,000,000 pixels, more than 32 bits can count. The width of 4 from
        // the earlier call proves that the refusal changed nothing.
        EXPECT_EQ(c.image->GetWidth(), 4);
        EXPECT_FALSE(c.image->SetGeometry(-1, 3));
    }
}

TEST(CDicomImageTest, SetBitsUsedOnlyLowers)
{
    struct Case {
        int request, expected;
    };
    // Requests are held between 4 and 16 bits: 2 and -5 become 4, 20 leaves the 16 in place, and
    // 12 is taken as it is.
    const Case cases[] = { { 2, 4 }, { 20, 16 }, { 12, 12 }, { -5, 4 }, { 16, 16 } };
    for (const Case& c : cases) {
        // A new image for each case starts again at 16 bits, so one request cannot influence the
        // next.
        CMonoImage16 image;
        image.SetBitsUsed(c.request);
        EXPECT_EQ(image.GetSignificantBits(), c.expected) << c.request;
    }
}

TEST(CDicomImageTest, PlanarColourWithStrideThreeInterleaves)
{
    auto image = MakeImage<CColorImage>(2, 2);
    image->SetSampleStride(3);
    const BYTE red[4] = { 1, 2, 3, 4 }, green[4] = { 11, 12, 13, 14 }, blue[4] = { 21, 22, 23, 24 };
    // With a stride of 3 the red samples go to offsets 0, 3, 6 and 9. The next step would be 12,
    // past the 12-byte frame, so the cursor moves on to offset 1, where green begins, and later to
    // 2 for blue.
    image->PutBytes(red, 4);
    image->PutBytes(green, 4);
    image->PutBytes(blue, 4);
    EXPECT_EQ(Bytes(*image), (std::vector<BYTE> { 1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24 }));
}

TEST(CDicomImageTest, WordsAreStoredLowByteFirst)
{
    auto image = MakeImage16(2, 1, { 0x1234, 0xFFFF });
    EXPECT_EQ(Bytes(*image), (std::vector<BYTE> { 0x34, 0x12, 0xFF, 0xFF }));

    auto low = MakeImage<CMonoImage8>(3, 1);
    const WORD words[3] = { 0x1234, 0x00FF, 0xAB01 };
    // Each word loses its high byte, so 0x1234 is stored as 0x34 in the 8-bit frame.
    low->PutLowBytes(words, 3);
    EXPECT_EQ(Bytes(*low), (std::vector<BYTE> { 0x34, 0xFF, 0x01 }));
}

TEST(CDicomImageTest, NestedLocksMapOnceAndCursorSurvivesUnlock)
{
    auto image = MakeImage<CMonoImage8>(4, 1);
    EXPECT_EQ(image->GetData(), nullptr);
    EXPECT_EQ(image->Lock(), 1);
    BYTE* data = image->GetData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(image->Lock(), 2);
    // The inner lock only raises the count; it must not map again, or the pointer held by the
    // outer user would change.
    EXPECT_EQ(image->GetData(), data);
    image->PutByte(7);
    image->Unlock();
    EXPECT_EQ(image->GetData(), data); // still held once
    image->PutByte(8);
    image->Unlock();
    EXPECT_EQ(image->GetData(), nullptr);
    EXPECT_EQ(image->GetLockCount(), 0);
    // Two bytes were written at stride 1; the cursor is an offset and not a pointer, so it stays
    // meaningful when the block is unmapped.
    EXPECT_EQ(image->GetWriteOffset(), 2u);
    image->PutByte(9); // resumes where the last write stopped
    EXPECT_EQ(Bytes(*image), (std::vector<BYTE> { 7, 8, 9, 0 }));
    // An unbalanced unlock does not drive the count below zero.
    image->Unlock();
    EXPECT_EQ(image->GetLockCount(), 0);
    EXPECT_EQ(image->Lock(), 1);
    image->Unlock();
}

TEST(CDicomImageTest, SetSampleStrideRewindsCursor)
{
    auto image = MakeImage<CMonoImage8>(3, 1);
    const BYTE first[2] = { 1, 2 };
    image->PutBytes(first, 2);
    // Setting the stride rewinds the cursor even if the stride stays the same. The 5 therefore
    // replaces the 1, and the 2 written earlier remains.
    image->SetSampleStride(1);
    image->PutByte(5);
    EXPECT_EQ(Bytes(*image), (std::vector<BYTE> { 5, 2, 0 }));
}

TEST(CDicomImageTest, WritesPastTheEndStayInsideTheBuffer)
{
    // More samples than the frame holds wrap around instead of running off the block.
    struct Case {
        int width, height, stride, count;
        bool words;
    };
    // The frames hold 3, 6, 6 and 2 bytes, each less than the samples sent to it. In the last case
    // even a single stride of 5 is longer than the frame.
    const Case cases[] = { { 1, 1, 3, 50, false }, { 2, 1, 1, 9, false }, { 3, 1, 1, 10, true },
        { 1, 1, 5, 7, true } };
    for (const Case& c : cases) {
        std::unique_ptr<CDicomImage, ReleaseImage> image;
        // Ownership moves into a pointer of the base type, so both formats share the code below;
        // release() hands it over without dropping the reference.
        if (c.words)
            image.reset(MakeImage<CMonoImage16>(c.width, c.height).release());
        else
            image.reset(MakeImage<CColorImage>(c.width, c.height).release());
        image->SetSampleStride(c.stride);
        std::vector<WORD> samples(c.count, 0x0101);
        std::vector<BYTE> bytes(c.count, 1);
        if (c.words)
            image->PutWords(samples.data(), c.count);
        else
            image->PutBytes(bytes.data(), c.count);
        // The rule being kept: after a write the cursor again points at a byte inside the frame.
        EXPECT_LT(image->GetWriteOffset(), static_cast<DWORD>(image->GetBufferSize()));
    }
}

TEST(CDicomImageTest, WritersWithoutBufferDoNothing)
{
    CMonoImage8 image;
    image.SetGeometry(2, 2);
    image.PutByte(3);
    EXPECT_EQ(image.GetWriteOffset(), 0u);
    EXPECT_EQ(image.GetPixelAddress(0, 0), nullptr);
    int first = 0, last = 0, total = 0;
    // The second argument is the number of value bits, which sets the table length: 8 bits give
    // 256 entries.
    image.SetOwner(nullptr, 8, 0);
    DWORD* table = image.BuildHistogram(first, last, total);
    ASSERT_NE(table, nullptr); // all entries empty: nothing was counted
    EXPECT_EQ(total, 0);
    // The table belongs to the caller, who frees it with std::free and not with delete.
    std::free(table);
}

TEST(CDicomImageTest, BlockSmallerThanGeometryIsNotUsed)
{
    ImagePtr<CMonoImage8> image(new CMonoImage8);
    image->SetGeometry(100, 100);
    // The geometry needs 10,000 bytes and this block offers 10, so locking must yield no data
    // instead of a pointer that readers would run past.
    auto* block = new CCacheBlock(kCacheHeaderSize + 10);
    image->SetPixelBuffer(block);
    block->Release();
    const BYTE bytes[20] = {};
    image->PutBytes(bytes, 20);
    EXPECT_EQ(image->GetValue(50, 50), 0);
    CScopedDataLock lock(image.get());
    EXPECT_EQ(image->GetData(), nullptr);
}

TEST(CDicomImageTest, PixelBufferIsTaggedAndCounted)
{
    auto image = MakeImage<CMonoImage8>(2, 2);
    CCacheBlock* first = image->GetPixelBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTag(), 1u);
    EXPECT_EQ(first->GetRefCount(), 1);
    // Keeps the first block alive beyond the swap, so that its count can still be read afterwards.
    first->AddRef();
    auto* second = new CCacheBlock(kCacheHeaderSize + 4);
    image->SetPixelBuffer(second);
    // One reference is the creator's and one the image's; the two releases below give up the
    // test's own.
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_EQ(first->GetRefCount(), 1); // the object let go of it
    second->Release();
    first->Release();
}

TEST(CDicomImageTest, HistogramOfOnePixel)
{
    auto image = MakeImage8<CMonoImage8>(1, 1, { 5 });
    image->SetOwner(nullptr, 8, 0);
    int first = -1, last = -1, total = -1;
    DWORD* table = image->BuildHistogram(first, last, total);
    ASSERT_NE(table, nullptr);
    // Entries are scaled logarithmically and are not plain counts. For one sample, (ln 31 - ln 30)
    // / ln 1.001 + 0.5 is about 33.3, cut to 33.
    EXPECT_EQ(table[5], 33u);
    EXPECT_EQ(table[4], 0u);
    EXPECT_EQ(total, 33);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(last, 5);
    std::free(table);
}

TEST(CDicomImageTest, HistogramKeepsOutOfRangeSamplesInsideTheTable)
{
    // 12 value bits, but one sample beyond them: it lands in the last entry.
    auto image = MakeImage16(3, 1, { 5000, 100, 100 });
    image->SetOwner(nullptr, 12, 0);
    int first = 0, last = 0, total = 0;
    DWORD* table = image->BuildHistogram(first, last, total);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[100], 65u); // two samples: (ln 32 - ln 30) / ln 1.001 + 0.5
    EXPECT_EQ(table[4095], 33u);
    EXPECT_EQ(first, 100);
    EXPECT_EQ(last, 4095);
    // The total adds up the scaled entries, 65 + 33, and is not the number of pixels.
    EXPECT_EQ(total, 98);
    std::free(table);
}

TEST(CDicomImageTest, HistogramOfColourUsesGreyValue)
{
    auto image = MakeImage8<CColorImage>(1, 1, { 10, 20, 31 });
    image->SetOwner(nullptr, 8, 0);
    int first = 0, last = 0, total = 0;
    DWORD* table = image->BuildHistogram(first, last, total);
    ASSERT_NE(table, nullptr);
    // The three channels are averaged: 10 + 20 + 31 is 61, and a third of that in whole numbers is
    // 20.
    EXPECT_EQ(first, 20);
    EXPECT_EQ(last, 20);
    std::free(table);
}

TEST(CDicomImageTest, HistogramRefusesUnusableValueBits)
{
    for (int bits : { 0, -3, 17, 32 }) {
        auto image = MakeImage8<CMonoImage8>(1, 1, { 5 });
        image->SetOwner(nullptr, bits, 0);
        // The total starts at 7 so that its reset to 0 is visible even though no table is
        // returned.
        int first = 0, last = 0, total = 7;
        EXPECT_EQ(image->BuildHistogram(first, last, total), nullptr) << bits;
        EXPECT_EQ(total, 0);
    }
}

TEST(CDicomImageTest, HistogramOfEmptyImageSpansTheTable)
{
    auto image = MakeImage<CMonoImage8>(0, 0);
    image->SetOwner(nullptr, 4, 0);
    int first = -1, last = -1, total = -1;
    DWORD* table = image->BuildHistogram(first, last, total);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(first, 0);
    // With nothing counted, first and last cover the whole table: 4 value bits give 16 entries, 0
    // to 15.
    EXPECT_EQ(last, 15);
    EXPECT_EQ(total, 0);
    std::free(table);
}

TEST(CDicomImageTest, ClampLeadingSamplesTouchesOnlySixteen)
{
    auto image = MakeImage16(10, 10, std::vector<WORD>(100, 5000));
    image->SetOwner(nullptr, 12, 0);
    image->ClampLeadingSamples();
    CScopedDataLock lock(image.get());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(image->GetValue(i % 10, i / 10), 4095) << i;
    // Index 16 in a 10-wide image is column 6 of row 1, the first sample after the 16 that are
    // clamped to 4095.
    EXPECT_EQ(image->GetValue(6, 1), 5000); // sample 17
}

TEST(CDicomImageTest, ClampLeadingSamplesOfBytes)
{
    auto grey = MakeImage8<CMonoImage8>(2, 1, { 200, 3 });
    grey->SetOwner(nullptr, 4, 0);
    grey->ClampLeadingSamples();
    // Four value bits allow at most 15, so 200 is lowered and 3 stays. The frame has only two
    // samples, fewer than the 16 the clamp may touch.
    EXPECT_EQ(Bytes(*grey), (std::vector<BYTE> { 15, 3 }));

    auto colour = MakeImage8<CColorImage>(1, 1, { 200, 3, 16 });
    colour->SetOwner(nullptr, 4, 0);
    colour->ClampLeadingSamples();
    EXPECT_EQ(Bytes(*colour), (std::vector<BYTE> { 15, 3, 15 }));

    // No value bits known yet: nothing to clamp to.
    auto unowned = MakeImage8<CMonoImage8>(1, 1, { 200 });
    unowned->ClampLeadingSamples();
    EXPECT_EQ(Bytes(*unowned), (std::vector<BYTE> { 200 }));
}

TEST(CDicomImageTest, CopyRowClipsAndPads)
{
    auto image = MakeImage8<CMonoImage8>(3, 2, { 10, 20, 30, 40, 50, 60 });
    // The lock must outlast each use of the returned row, which may point straight into the mapped
    // pixels.
    CScopedDataLock lock(image.get());
    struct Case {
        int x, y, count;
        std::vector<BYTE> expected;
        bool inPlace;
    };
    const Case cases[] = {
        { -2, 0, 5, { 0, 0, 10, 20, 30 }, false },
        { 1, 0, 5, { 20, 30, 0, 0, 0 }, false },
        { 0, 0, 3, { 10, 20, 30 }, true },
        { 1, 1, 2, { 50, 60 }, true },
        { 0, -1, 3, { 0, 0, 0 }, false },
        { 0, 2, 3, { 0, 0, 0 }, false },
        { -1, 1, 5, { 0, 40, 50, 60, 0 }, false },
        { 5, 0, 2, { 0, 0 }, false },
        { -5, 0, 2, { 0, 0 }, false },
    };
    for (const Case& c : cases) {
        // The 0xEE filling makes it visible that positions outside the image are set to zero and
        // not left alone.
        std::vector<BYTE> buffer(c.count, 0xEE);
        BYTE* row = image->CopyRow(c.x, c.y, c.count, buffer.data());
        ASSERT_NE(row, nullptr);
        // A run lying wholly inside the image is returned as a pointer into the pixels with no
        // copying; otherwise the caller's buffer is filled and returned.
        EXPECT_EQ(row != buffer.data(), c.inPlace) << c.x << "," << c.y;
        EXPECT_EQ(std::vector<BYTE>(row, row + c.count), c.expected) << c.x << "," << c.y;
    }
    // No buffer is needed when the run fits inside the row, so null is allowed here.
    EXPECT_EQ(image->CopyRow(0, 0, 3, nullptr), image->GetPixelAddress(0, 0));
}

TEST(CDicomImageTest, CopyRowOfColourCopiesWholePixels)
{
    auto image = MakeImage8<CColorImage>(2, 1, { 1, 2, 3, 4, 5, 6 });
    CScopedDataLock lock(image.get());
    std::vector<BYTE> buffer(9, 0xEE);
    // Position and count are in pixels, not bytes: one pixel left of the image gives three zero
    // bytes, and three pixels fill nine.
    BYTE* row = image->CopyRow(-1, 0, 3, buffer.data());
    EXPECT_EQ(std::vector<BYTE>(row, row + 9), (std::vector<BYTE> { 0, 0, 0, 1, 2, 3, 4, 5, 6 }));
}

TEST(CDicomImageTest, PixelAddressOutsideIsNull)
{
    auto image = MakeImage<CMonoImage16>(3, 2);
    CScopedDataLock lock(image.get());
    // Row 1, column 2 is pixel 1 * 3 + 2 = 5, which at two bytes per pixel starts at byte 10.
    EXPECT_EQ(image->GetPixelAddress(2, 1), image->GetData() + 10);
    const int outside[][2]
        = { { -1, 0 }, { 3, 0 }, { 0, -1 }, { 0, 2 }, { INT_MAX, INT_MAX }, { INT_MIN, 0 } };
    for (const auto& p : outside)
        EXPECT_EQ(image->GetPixelAddress(p[0], p[1]), nullptr) << p[0] << "," << p[1];
}

TEST(CDicomImageTest, ValuesAtPoints)
{
    auto mono16 = MakeImage16(2, 1, { 0xFFFF, 7 });
    auto colour = MakeImage8<CColorImage>(2, 1, { 10, 20, 31, 255, 255, 255 });
    auto mono8 = MakeImage8<CMonoImage8>(2, 1, { 0, 200 });
    CScopedDataLock l1(mono16.get()), l2(colour.get()), l3(mono8.get());
    // Samples are read as unsigned, so 0xFFFF is 65535 and not -1.
    EXPECT_EQ(mono16->GetValue(0, 0), 65535);
    EXPECT_EQ(colour->GetValue(0, 0), 20);
    EXPECT_EQ(colour->GetValue(1, 0), 255);
    EXPECT_EQ(mono8->GetValue(1, 0), 200);
    // A point outside gives 0, the same answer as a black pixel, so callers cannot tell the two
    // apart by value.
    EXPECT_EQ(mono8->GetValue(2, 0), 0);
    EXPECT_EQ(mono16->GetValue(-1, 0), 0);
}

// GetValue leaves locking to its caller, unlike the range and mean methods, which the following
// tests call on unlocked images.
TEST(CDicomImageTest, ValueAtPointNeedsTheLock)
{
    auto image = MakeImage8<CMonoImage8>(1, 1, { 9 });
    EXPECT_EQ(image->GetValue(0, 0), 0); // unlocked: nothing mapped, nothing read
}

TEST(CDicomImageTest, ValueRanges)
{
    int smallest = 0, largest = 0;
    // For colour the range runs over the single channel bytes, not over grey values. The temporary
    // image lives until the end of the statement, so it outlasts the call.
    MakeImage8<CColorImage>(1, 1, { 10, 200, 50 })->GetValueRange(smallest, largest);
    EXPECT_EQ(smallest, 10);
    EXPECT_EQ(largest, 200);
    MakeImage16(3, 1, { 0xFFFF, 3, 0x8000 })->GetValueRange(smallest, largest);
    EXPECT_EQ(smallest, 3);
    EXPECT_EQ(largest, 65535);
    MakeImage8<CMonoImage8>(2, 2, { 9, 4, 250, 17 })->GetValueRange(smallest, largest);
    EXPECT_EQ(smallest, 4);
    EXPECT_EQ(largest, 250);
    MakeImage<CMonoImage8>(0, 5)->GetValueRange(smallest, largest);
    EXPECT_EQ(smallest, 0x7FFFFFFF);
    EXPECT_EQ(largest, INT_MIN);
}

TEST(CDicomImageTest, RectangleMeans)
{
    std::vector<BYTE> bytes(16);
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<BYTE>(i * 10);
    auto image = MakeImage8<CMonoImage8>(4, 4, bytes);
    // The arguments are two inclusive corners, clipped to the image. This one covers all 16 values
    // from 0 to 150, whose mean is 75.
    EXPECT_DOUBLE_EQ(image->GetRectMean(-5, -5, 1000, 1000), 75.0);
    // The left edge lies right of the right edge, so the rectangle is empty and the mean is 0
    // instead of a division by zero.
    EXPECT_DOUBLE_EQ(image->GetRectMean(3, 0, 2, 3), 0.0);
    EXPECT_DOUBLE_EQ(image->GetRectMean(1, 1, 2, 1), 55.0);
    EXPECT_DOUBLE_EQ(image->GetRectMean(3, 3, 3, 3), 150.0);
    EXPECT_DOUBLE_EQ(image->GetRectMean(10, 10, 20, 20), 0.0);

    auto words = MakeImage16(2, 1, { 0xFFFF, 0xFFFF });
    EXPECT_DOUBLE_EQ(words->GetRectMean(0, 0, 1, 0), 65535.0);

    // Colour: the grey value of the channel totals, truncated before dividing by the count.
    auto colour = MakeImage8<CColorImage>(2, 1, { 10, 20, 31, 0, 0, 1 });
    // The channel totals are 10, 20 and 32, together 62. A third of that is cut to 20, and
    // dividing by two pixels gives 10.
    EXPECT_DOUBLE_EQ(colour->GetRectMean(0, 0, 1, 0), 10.0);
}

TEST(CDicomImageTest, EllipseMeanCountsRowsByHalfWidth)
{
    // Values that make every pixel's contribution distinct.
    std::vector<BYTE> bytes(25);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            bytes[y * 5 + x] = static_cast<BYTE>(1 << x) + static_cast<BYTE>(y * 40);
    auto image = MakeImage8<CMonoImage8>(5, 5, bytes);
    // Rows 0..4 hold columns 2..2, 0..4, 0..4, 0..4, 2..2.
    const int ranges[5][2] = { { 2, 2 }, { 0, 4 }, { 0, 4 }, { 0, 4 }, { 2, 2 } };
    double sum = 0;
    int count = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = ranges[y][0]; x <= ranges[y][1]; ++x, ++count)
            sum += bytes[y * 5 + x];
    EXPECT_EQ(count, 17);
    EXPECT_DOUBLE_EQ(image->GetEllipseMean(2, 2, 2, 2), sum / count);
}

TEST(CDicomImageTest, EllipseMeanEdges)
{
    auto image = MakeImage8<CMonoImage8>(3, 3, { 1, 2, 3, 4, 5, 6, 7, 8, 9 });
    // Zero radii still select the centre pixel, whereas negative radii select nothing.
    EXPECT_DOUBLE_EQ(image->GetEllipseMean(1, 1, 0, 0), 5.0);
    EXPECT_DOUBLE_EQ(image->GetEllipseMean(1, 1, 1, 0), 5.0); // a flat ellipse: its centre row
    EXPECT_DOUBLE_EQ(image->GetEllipseMean(1, 1, 100, 100), 5.0);
    EXPECT_DOUBLE_EQ(image->GetEllipseMean(50, 50, 2, 2), 0.0);
    EXPECT_DOUBLE_EQ(image->GetEllipseMean(1, 1, -1, -1), 0.0);
    // Centre plus radius is beyond the int range here, so the bounds need wider arithmetic or an
    // earlier check to arrive at an empty area.
    EXPECT_DOUBLE_EQ(image->GetEllipseMean(INT_MAX, INT_MAX, INT_MAX, INT_MAX), 0.0);
}

TEST(CDicomImageTest, LargeWhiteColourMeanDoesNotOverflow)
{
    const int w = 3000, h = 3000;
    auto image = MakeImage<CColorImage>(w, h);
    std::vector<BYTE> white(static_cast<std::size_t>(w) * h * 3, 255);
    image->PutBytes(white.data(), static_cast<int>(white.size()));
    // One channel adds up to 9,000,000 * 255 = 2,295,000,000, above the signed 32-bit limit, and
    // the three together exceed the unsigned one as well. The corner (w, h) lies just outside and
    // is clipped.
    EXPECT_DOUBLE_EQ(image->GetRectMean(0, 0, w, h), 255.0);
    EXPECT_DOUBLE_EQ(image->GetEllipseMean(w / 2, h / 2, w, h), 255.0);
}

TEST(CDicomImageTest, LockIsSafeFromTwoThreads)
{
    auto image = MakeImage16(64, 64, std::vector<WORD>(64 * 64, 1234));
    // Both threads lock and unlock the same image over and over, so the count keeps moving between
    // 0, 1 and 2. Whoever holds the lock must find the pixels mapped, even as the other lets go.
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            CScopedDataLock lock(image.get());
            if (image->GetValue(i % 64, (i / 64) % 64) != 1234)
                ADD_FAILURE() << "buffer not mapped while locked";
        }
    };
    std::thread worker(work);
    work();
    worker.join();
    EXPECT_EQ(image->GetLockCount(), 0);
    EXPECT_EQ(image->GetData(), nullptr);
}

namespace
{

// A block of the image's size whose every byte is `value`.
CCacheBlock* FilledBlock(const CDicomImage& image, BYTE value)
{
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(image.GetBufferSize()) + kCacheHeaderSize);
    block->Lock();
    std::memset(block->GetData(), value, static_cast<std::size_t>(image.GetBufferSize()));
    block->Unlock();
    return block;
}

} // namespace

// A download may hand the object a new block while a drawing holds the object: the drawing
// keeps reading the block it mapped, which goes with its unlock; the next lock reads the new.
TEST(CDicomImageTest, ABufferSwappedWhileLockedGoesWithTheLastUnlock)
{
    auto image = MakeImage8<CMonoImage8>(4, 4, std::vector<BYTE>(16, 7));
    CCacheBlock* first = image->GetPixelBuffer();
    // The test's own reference keeps the block readable after the image drops it; the counts below
    // include it.
    first->AddRef();
    CCacheBlock* second = FilledBlock(*image, 9);
    {
        CScopedDataLock drawing(image.get());
        CScopedDataLock nested(image.get());
        image->SetPixelBuffer(second);
        EXPECT_EQ(image->GetPixelBuffer(), second);
        // The two references are the test's and the one kept for the mapping. GetPixelBuffer
        // already names the new block while GetValue still reads 7 from the old one.
        EXPECT_EQ(first->GetRefCount(), 2) << "the mapped block was let go under the drawing";
        EXPECT_EQ(image->GetValue(3, 3), 7);
    }
    // Leaving the scope undid both locks, and the last unlock dropped the reference held for the
    // mapping.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
    auto valueAt = [&](int x, int y) {
        // Each reading takes a fresh lock, so it maps whichever block is current at that moment.
        CScopedDataLock reading(image.get());
        return image->GetValue(x, y);
    };
    EXPECT_EQ(valueAt(3, 3), 9);
    // Unlocked, a swap lets the old block go at once.
    image->SetPixelBuffer(first);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(valueAt(0, 0), 7);
    second->Release();
    first->Release();
}

TEST(CDicomImageTest, DrawingsSeeOneWholeBlockWhileAnotherThreadSwapsThem)
{
    auto image = MakeImage8<CMonoImage8>(64, 64, std::vector<BYTE>(64 * 64, 1));
    std::atomic<bool> done { false };
    std::thread drawer([&] {
        while (!done.load()) {
            CScopedDataLock lock(image.get());
            const BYTE* data = image->GetData();
            if (!data) {
                ADD_FAILURE() << "buffer not mapped while locked";
                return;
            }
            // Every block carries one repeated value, so any byte that differs from the first
            // would mean that the mapping changed during the pass.
            for (int i = 1; i < image->GetBufferSize(); ++i)
                if (data[i] != data[0]) {
                    ADD_FAILURE() << "two blocks in one drawing";
                    return;
                }
        }
    });
    for (int i = 0; i < 300; ++i) {
        CCacheBlock* block = FilledBlock(*image, BYTE(i));
        image->SetPixelBuffer(block);
        // The image keeps its own reference, so an older block goes once it has been swapped out
        // and no drawing maps it any more.
        block->Release();
    }
    // Must come before the join, because the drawer loops until it sees the flag.
    done = true;
    drawer.join();
    EXPECT_EQ(image->GetLockCount(), 0);
    // Only the image's reference to the last block is left; a higher count would mean that some
    // swap or unlock had kept one.
    EXPECT_EQ(image->GetPixelBuffer()->GetRefCount(), 1);
}

TEST(CDicomImageTest, ReferenceCountDeletesOnLastRelease)
{
    // A raw pointer is used because the test makes every release itself; a new image starts with a
    // count of 1, and the pointer must not be used after the last call.
    auto* image = new CMonoImage8;
    EXPECT_EQ(image->AddRef(), 2);
    EXPECT_EQ(image->Release(), 1);
    EXPECT_EQ(image->Release(), 0); // deleted; ASan reports a leak otherwise
}
