// The frames of an object read on a processing worker: filed as the loader begins them once
// the load's filing turn has come, else when it comes; either way their images get the object's
// file only after the loader has left it, and their pixels after that.
#include "LoaderTestImages.h"
#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/FilingTurns.h"
#include "data/ImageLoadTask.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Files every frame into an image of its own and notes when it did.
class CWatchedReadTask : public CImageLoadTask
{
public:
    CWatchedReadTask()
        : CImageLoadTask(nullptr, 0, 0)
    {
    }
    ~CWatchedReadTask() override
    {
        for (CDcvImage* image : filed)
            image->Release();
    }

    std::vector<CDcvImage*> filed;
    int filedDuringWalk = 0;
    bool walkEnded = false;
    bool fileHeldDuringWalk = false;
    int handedOver = 0;
    bool handedOverWithoutFile = false;

    void FinishPixels() override
    {
        // The loader has finished changing the object's data set when it gets here.
        walkEnded = true;
        for (CDcvImage* image : filed)
            if (image->GetFileRef())
                fileHeldDuringWalk = true;
        CImageLoadTask::FinishPixels();
    }

protected:
    CDcvImage* FileLoadedImage(CImageRecord*) override
    {
        auto* image = new CDcvImage();
        filed.push_back(image);
        if (!walkEnded)
            ++filedDuringWalk;
        return image;
    }
    void HandOverPair(CProducedPair pair, CImageRecord*) override
    {
        ++handedOver;
        if (!pair.image->GetFileRef())
            handedOverWithoutFile = true;
        pair.pixels->Release();
        pair.image->Release();
    }
};

// A block holding the object's bytes behind a header that says they are all there.
CCacheBlock* BlockOf(const std::vector<uint8_t>& bytes)
{
    auto* block = new CCacheBlock(kCacheHeaderSize + bytes.size());
    CCacheBlockRef ref(block);
    std::memcpy(ref.GetData(), bytes.data(), bytes.size());
    std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
    header->Init();
    header->SetTotalSize(DWORD(bytes.size()));
    header->SetBytesPresent(DWORD(bytes.size()));
    return block;
}

} // namespace

TEST(CImageLoadTaskFiling, FramesAreFiledAsTheyAreReadOnceTheLoadsTurnHasCome)
{
    constexpr int kFrames = 6;
    CTestImage image;
    image.rows = 40;
    image.columns = 60;
    image.frames = kFrames;
    const auto values = MakeGradient(size_t(40 * 60 * kFrames), 8, 3);
    image.pixels.assign(values.begin(), values.end());
    const std::vector<uint8_t> bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    ASSERT_FALSE(bytes.empty());

    struct Case {
        const char* name;
        bool earlierTurnOpen; // a load before this one has not filed yet
        int filedDuringWalk;
    };
    const Case cases[] = {
        { "turn due", false, kFrames },
        { "earlier load still filing", true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFilingTurns turns;
        const uint64_t earlier = turns.Take();
        if (!c.earlierTurnOpen)
            turns.Complete(earlier, [] {});
        const uint64_t turn = turns.Take();
        ASSERT_EQ(turns.IsDue(turn), !c.earlierTurnOpen);

        CWatchedReadTask task;
        CCacheBlock* block = BlockOf(bytes);
        task.ReadData(block, turns, turn);
        block->Release();
        EXPECT_TRUE(task.walkEnded);
        EXPECT_EQ(task.filedDuringWalk, c.filedDuringWalk);
        EXPECT_FALSE(task.fileHeldDuringWalk);
        // The pixels wait for the filing in turn, whenever the frames were filed.
        EXPECT_EQ(task.handedOver, 0);

        if (c.earlierTurnOpen)
            turns.Complete(earlier, [] {});
        bool filedInTurn = false;
        turns.Complete(turn, [&] {
            task.FileReadFrames();
            filedInTurn = true;
        });
        ASSERT_TRUE(filedInTurn);
        ASSERT_EQ(task.filed.size(), size_t(kFrames));
        EXPECT_EQ(task.handedOver, kFrames);
        EXPECT_FALSE(task.handedOverWithoutFile);
        // One file, shared by the images of every frame.
        for (CDcvImage* frame : task.filed) {
            ASSERT_TRUE(frame->GetFileRef());
            EXPECT_EQ(frame->GetFileRef(), task.filed.front()->GetFileRef());
        }
    }
}

// Whether a turn may file now: only when every earlier turn was filed and no filing runs.
TEST(CFilingTurns, ATurnIsDueOnlyOnceTheTurnsBeforeItWereFiled)
{
    CFilingTurns turns;
    const uint64_t first = turns.Take();
    const uint64_t second = turns.Take();
    const uint64_t third = turns.Take();
    EXPECT_TRUE(turns.IsDue(first));
    EXPECT_FALSE(turns.IsDue(second));
    // The second completes before the first: it waits, and is not due either.
    bool secondDone = false;
    turns.Complete(second, [&] { secondDone = true; });
    EXPECT_FALSE(secondDone);
    EXPECT_FALSE(turns.IsDue(third));
    bool dueWhileFilingFirst = true;
    turns.Complete(first, [&] { dueWhileFilingFirst = turns.IsDue(second); });
    EXPECT_FALSE(dueWhileFilingFirst);
    EXPECT_TRUE(secondDone);
    EXPECT_TRUE(turns.IsDue(third));
    EXPECT_FALSE(turns.IsDue(first));
}
