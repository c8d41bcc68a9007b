// An object of many frames read from the view of its cache file: the frames keep their samples,
// and the pages of the view that were read go as the frames are made, so that the object is
// not held twice (as its file's pages and as its frames) while it is read.
#include "LoaderTestImages.h"
#include "base/CompressionInfo.h"
#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/DicomImageLoader.h"
#include "data/FilingTurns.h"
#include "data/ImageLoadTask.h"
#include "platform/MappedFile.h"
#include "platform/PrivateMessages.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/ImageNotices.h"
#include "server/JobScheduler.h"
#include "server/ScheduledJob.h"
#include "support/CaseNames.h"
#include "support/FileAndDropTask.h"
#include "support/ResidentBytes.h"
#include "support/StubServerHost.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Keeps the samples handed over, by frame, and watches how much of the object's view is
// resident as they arrive.
class CWatchingTask : public CFrameKeepingTask
{
public:
    const BYTE* view = nullptr; // the object's view, watched while the frames are read
    uint64_t mostResident = 0; // the most of it resident as a frame arrived

    void PutPixelBytes(const BYTE* bytes, DWORD count) override
    {
        Watch();
        CImageLoadTask::PutPixelBytes(bytes, count);
    }
    void PutPixelWords(const WORD* words, DWORD count) override
    {
        Watch();
        CImageLoadTask::PutPixelWords(words, count);
    }

private:
    void Watch()
    {
        if (view)
            mostResident = std::max(mostResident, ResidentBytesAt(view));
    }
};

struct ReadCase {
    const char* name;
    int bits; // 8: bytes; else words with these bits stored
    int frames;
    uint16_t side;
};

const ReadCase kCases[] = {
    { "8-bit frames", 8, 160, 256 },
    { "12-bit frames", 12, 80, 256 },
};

class CImageLoadTaskReadTest : public ::testing::TestWithParam<ReadCase>
{
protected:
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::filesystem::path m_folder = MakeTestFolder("qb-frames-read");
};

TEST_P(CImageLoadTaskReadTest, FramesKeepTheirSamplesWhileTheReadPagesGo)
{
    const ReadCase& c = GetParam();
    const size_t frameSamples = size_t(c.side) * c.side;
    CTestImage image;
    image.rows = image.columns = c.side;
    image.bitsAllocated = c.bits > 8 ? 16 : 8;
    image.bitsStored = uint16_t(c.bits);
    image.highBit = uint16_t(c.bits - 1);
    image.frames = c.frames;
    const std::vector<uint16_t> samples = MakeGradient(frameSamples * size_t(c.frames), c.bits, 5);
    if (c.bits > 8)
        image.pixels = WordsToBytes(samples);
    else
        image.pixels.assign(samples.begin(), samples.end());
    const std::vector<uint8_t> bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    ASSERT_FALSE(bytes.empty());

    // The object as the cache keeps it: a header that says it is all there, then its bytes.
    BYTE headerBytes[kCacheHeaderSize] = {};
    CCacheFileHeader header(headerBytes);
    header.Init();
    header.SetTotalSize(DWORD(bytes.size()));
    header.SetBytesPresent(DWORD(bytes.size()));
    const std::string path = (m_folder / "object.dcm").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(headerBytes), kCacheHeaderSize);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const QbFileHandle file = MappedFile::Open(path, MappedFile::kReadWrite);
    ASSERT_NE(file, kInvalidFileHandle);
    auto* block = new CCacheBlock(path, file, 0, true);

    CFilingTurns turns;
    const uint64_t turn = turns.Take();
    CWatchingTask task;
    {
        // Mapped before the read, so that the read works in this view.
        CCacheBlockRef ref(block);
        task.view = ref.GetData();
        task.ReadData(block, turns, turn);
    }
    // Never the whole object at once: a few megabytes of it at most.
    EXPECT_LT(task.mostResident, bytes.size() / 2) << "of an object of " << bytes.size();
    {
        // The view stays mapped (no memory budget gives it up): what it holds now is what
        // the read left of it.
        CCacheBlockRef ref(block);
        ASSERT_NE(ref.GetData(), nullptr);
        EXPECT_LT(ResidentBytesAt(ref.GetData()), bytes.size() / 4)
            << "of an object of " << bytes.size() << " bytes";
        // Pages given up come back from the file when read again.
        EXPECT_TRUE(std::memcmp(ref.GetData(), bytes.data(), bytes.size()) == 0);
    }
    block->Release();

    turns.Complete(turn, [&] { task.FileReadFrames(); });
    const std::vector<std::vector<BYTE>> frames = task.Frames();
    ASSERT_EQ(frames.size(), size_t(c.frames));
    const size_t sampleBytes = c.bits > 8 ? 2 : 1;
    int wrong = 0;
    for (int f = 0; f < c.frames; ++f) {
        const std::vector<BYTE>& got = frames[size_t(f)];
        ASSERT_GE(got.size(), frameSamples * sampleBytes);
        const uint8_t* want = image.pixels.data() + size_t(f) * frameSamples * sampleBytes;
        if (std::memcmp(got.data(), want, frameSamples * sampleBytes) != 0)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// A task whose download has just completed into the block, as the download hands it over.
// A cache file of the whole object, written as the download writes one (header and data in one
// write), and a block over it; null when the file could not be written.
CCacheBlock* WriteCompleteObject(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::vector<BYTE> file(kCacheHeaderSize + bytes.size());
    CCacheFileHeader header(file.data());
    header.Init();
    header.SetTotalSize(DWORD(bytes.size()));
    header.SetBytesPresent(DWORD(bytes.size()));
    std::memcpy(file.data() + kCacheHeaderSize, bytes.data(), bytes.size());
    const QbFileHandle handle = MappedFile::CreateNew(path);
    if (handle == kInvalidFileHandle)
        return nullptr;
    if (MappedFile::WriteAt(handle, file.data(), file.size(), 0) != int64_t(file.size())) {
        MappedFile::Close(handle);
        return nullptr;
    }
    return new CCacheBlock(path, handle, 0, true);
}

class CCompletedTask : public CImageLoadTask
{
public:
    explicit CCompletedTask(CCacheBlock* block)
        : CImageLoadTask(nullptr, 0, 0)
    {
        m_block = block;
    }
    // Whether the samples came from a copy of the file read whole, or from a view of it.
    bool readFromCopy = false;
    void PutPixelWords(const WORD* words, DWORD count) override
    {
        readFromCopy = m_block && m_block->IsReadCopy();
        CImageLoadTask::PutPixelWords(words, count);
    }
};

// Keeps the processing scheduler's one slot until let go, so that the jobs queued behind it wait.
class CGateJob : public CScheduledJob
{
public:
    CGateJob()
        : CScheduledJob(1000)
    {
    }
    DWORD Run() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        running = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        return 0;
    }
    void WaitUntilRunning()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return running; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool open = false;
};

// An object whose download completed, or that was found in the cache, waits for its read on
// the processing workers, which may be long while a study arrives: until it is read, the block
// holds none of it (a look at its header through a view would enter the object's first folio,
// all of a slice written at once, or read a found object whole into memory, for every object
// waiting), and its read then gives its frame. Either way the read takes the object with one
// file read: a new view of a file just written would fault its pages in one by one.
class CImageLoadTaskCompletion : public ::testing::TestWithParam<bool>
{
};

TEST_P(CImageLoadTaskCompletion, AnObjectWaitingForItsReadHoldsNoneOfItsPages)
{
    const std::filesystem::path folder = MakeTestFolder("qb-completed-read");
    CStubServerHost host;
    host.procScheduler = std::make_unique<CJobScheduler>("ProcScheduler", 1, 1, 0);
    auto* gate = new CGateJob;
    host.procScheduler->AddJob(gate);
    gate->WaitUntilRunning();

    CTestImage image;
    image.rows = image.columns = 512;
    image.bitsAllocated = 16;
    image.bitsStored = 12;
    image.highBit = 11;
    const std::vector<uint16_t> samples = MakeGradient(size_t(512) * 512, 12, 3);
    image.pixels = WordsToBytes(samples);
    const std::vector<uint8_t> bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    ASSERT_FALSE(bytes.empty());
    CCacheBlock* block = WriteCompleteObject((folder / "slice.dcm").string(), bytes);
    ASSERT_NE(block, nullptr);

    // As the download leaves it, or as a lookup that found it in the cache gives it.
    block->SetPopulateViews(GetParam());

    auto* task = new CCompletedTask(block);
    task->AddRef(); // the test's own
    task->OnComplete();
    EXPECT_FALSE(block->IsReadCopy());
    if (block->IsMapped()) {
        EXPECT_LT(ResidentBytesAt(block->GetData()), uint64_t(64) << 10)
            << "of an object of " << kCacheHeaderSize + bytes.size() << " bytes";
    }

    gate->Open();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host.procScheduler->GetJobCount() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(host.procScheduler->GetJobCount(), 0);
    ASSERT_NE(task->GetLoader(), nullptr);
    EXPECT_EQ(task->GetFrameCount(), 1);
    EXPECT_EQ(task->GetLoader()->GetFailureText(), "");
    EXPECT_TRUE(task->readFromCopy);
    task->Release();
    host.procScheduler.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The loads of a study file in turns, one after another: a load that waited in its turn for the
// interface thread would hold the filing of every later one, so the end of its item goes out
// queued behind its other notices, and a worker's read ends while the interface thread is busy.
TEST(CImageLoadTaskFilingTurn, TheLoadEndsItsTurnWithoutWaitingForTheInterfaceThread)
{
    const std::filesystem::path folder = MakeTestFolder("qb-turn-end");
    CStubServerHost host;
    host.procScheduler = std::make_unique<CJobScheduler>("ProcScheduler", 1, 1, 0);
    // The master frame, on this thread, which handles nothing until the read has ended.
    std::vector<UINT> messages;
    int itemsFinished = 0;
    CMessageReceiver master([&](CPrivateMessage& m) {
        messages.push_back(m.message);
        if (m.message == kImageArrivedMessage && !m.Payload<CCompressionInfo>())
            ++itemsFinished;
        if (auto* bundle = m.Payload<CNoticeBundle>())
            itemsFinished += bundle->itemFinished ? 1 : 0;
        return LRESULT(1);
    });
    CPrivateMessages::SetGuiThread();
    host.masterFrameTarget = master.Target();

    CTestImage image;
    image.rows = image.columns = 16;
    const std::vector<uint16_t> samples = MakeGradient(size_t(16) * 16, 8, 3);
    image.pixels.assign(samples.begin(), samples.end());
    const std::vector<uint8_t> bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    ASSERT_FALSE(bytes.empty());
    CCacheBlock* block = WriteCompleteObject((folder / "slice.dcm").string(), bytes);
    ASSERT_NE(block, nullptr);

    auto* task = new CCompletedTask(block);
    task->AddRef(); // the test's own
    task->OnComplete();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (host.procScheduler->GetJobCount() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(host.procScheduler->GetJobCount(), 0) << "the read waits for the interface thread";
    EXPECT_TRUE(messages.empty());

    // Whatever waits is handled now; a worker still waiting is let go.
    while (host.procScheduler->GetJobCount() > 0 || CPrivateMessages::Pending() > 0) {
        CPrivateMessages::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(itemsFinished, 1);
    // The item ends last, behind every other notice of the load.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), kNoticeBundleMessage);
    EXPECT_EQ(task->GetFrameCount(), 1);
    task->Release();
    host.procScheduler.reset();
    host.masterFrameTarget = 0;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

INSTANTIATE_TEST_SUITE_P(Objects, CImageLoadTaskCompletion, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) {
        return std::string(info.param ? "FoundInTheCache" : "JustDownloaded");
    });

INSTANTIATE_TEST_SUITE_P(Objects, CImageLoadTaskReadTest, ::testing::ValuesIn(kCases),
    CaseName<ReadCase>);

} // namespace
