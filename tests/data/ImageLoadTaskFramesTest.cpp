// The load task's frames: best windows computed, frames filed into their images, and frames
// delivered to the master frame.
#include "data/FramePixels.h"

#include "LoaderTestImages.h"
#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadTask.h"
#include "platform/PrivateMessages.h"
#include "server/ImageNotices.h"
#include "support/StubServerHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace
{

// A task that files every frame into a fresh image, so that frames get pixel buffers, and
// keeps the pixel objects it hands over.
class CFilingTask : public CImageLoadTask
{
public:
    CFilingTask()
        : CImageLoadTask(nullptr, 0, 0)
    {
    }
    ~CFilingTask() override
    {
        for (CDicomImage* p : handedOver)
            p->Release();
    }
    std::vector<CDicomImage*> handedOver;
    double Intercept() const { return m_rescaleIntercept; }
    double Slope() const { return m_rescaleSlope; }

protected:
    CDcvImage* FileLoadedImage(CImageRecord*) override
    {
        CDcvImage* image = new CDcvImage();
        images.emplace_back(image, false);
        return image;
    }
    void HandOverPair(CProducedPair pair, CImageRecord*) override
    {
        handedOver.push_back(pair.pixels);
        pair.image->Release();
    }

private:
    std::vector<CDcvImageRef> images;
};

struct FrameRun {
    std::unique_ptr<CFilingTask> task;
    CDicomImageLoader* loader = nullptr;
    CImageRecord record;
};

// Runs one 16-bit grey frame of samples through the task as the loader would.
std::unique_ptr<FrameRun> RunWords(
    const std::vector<uint16_t>& samples, uint16_t columns, uint16_t rows, CImageRecord record)
{
    auto run = std::make_unique<FrameRun>();
    run->task = std::make_unique<CFilingTask>();
    auto loader = std::make_unique<CDicomImageLoader>(nullptr, 0, run->task.get());
    run->loader = loader.get();
    run->task->SetLoader(std::move(loader));
    CImageRecord& r = run->loader->GetRecord();
    r = record;
    r.columns = columns;
    r.rows = rows;
    run->task->CreatePixelObjects(&r);
    run->task->PutPixelWords(samples.data(), DWORD(samples.size()));
    run->task->FinishPixels();
    return run;
}

std::vector<uint16_t> BufferWords(CDicomImage* pixels)
{
    CScopedDataLock lock(pixels);
    const WORD* data = reinterpret_cast<const WORD*>(pixels->GetData());
    return std::vector<uint16_t>(data, data + pixels->GetBufferSize() / 2);
}

std::vector<uint16_t> WithLeadingSkip(std::vector<uint16_t> samples, uint16_t filler)
{
    samples.insert(samples.begin(), 16, filler);
    return samples;
}

// Gives the task a loader and returns the loader's record, which the task reads its frames
// by.
CImageRecord& GiveLoader(CImageLoadTask& task)
{
    auto loader = std::make_unique<CDicomImageLoader>(nullptr, 0, &task);
    CImageRecord& record = loader->GetRecord();
    task.SetLoader(std::move(loader));
    return record;
}

CImageRecord GreyRecord(int32_t format, uint16_t bitsStored)
{
    CImageRecord r;
    r.formatCode = format;
    r.bitsStored = bitsStored;
    r.highBit = uint16_t(bitsStored - 1);
    return r;
}

// Stands in for the master frame: keeps the messages the task sends it (the host it is
// installed in names it the master frame).
class CMasterFrameLog
{
public:
    CMasterFrameLog()
        : m_receiver([this](CPrivateMessage& m) {
            messages.push_back(m.message);
            CPixelNotice* notice = m.Payload<CPixelNotice>();
            if (auto* bundle = m.Payload<CNoticeBundle>()) {
                notice = bundle->pixels.get();
                carried.push_back(Carried(*bundle));
            }
            if (notice) {
                boundPixels.push_back(notice->pixels);
                windowsOnArrival.push_back(notice->image ? notice->image->GetWindowCount() : -1);
                displays.push_back(notice->display ? notice->display->windowCenterCount : -1);
            }
            return LRESULT(1);
        })
    {
        CPrivateMessages::SetGuiThread();
        host.masterFrameTarget = m_receiver.Target();
    }
    CStubServerHost host;
    std::vector<UINT> messages;
    std::vector<CDicomImage*> boundPixels;
    std::vector<int> windowsOnArrival; // the image's window count as the notice arrives
    std::vector<int> displays; // window pairs of the record carried, -1 for none
    std::vector<std::string> carried; // what each bundle held, in the order it is handled

private:
    static std::string Carried(const CNoticeBundle& b)
    {
        std::string text = b.pixels ? "pixels" : "";
        if (b.progress)
            text += " progress " + std::to_string(b.progressStep) + " of "
                + std::to_string(b.progress->m_fullSize);
        if (b.openStep)
            text += " open " + std::to_string(b.openStep);
        if (b.arrived)
            text += " arrived";
        return text;
    }
    CMessageReceiver m_receiver;
};

// Files every frame into a fresh image and lets the task hand the pairs over itself.
class CDeliveringTask : public CImageLoadTask
{
public:
    CDeliveringTask()
        : CImageLoadTask(nullptr, 0, 0)
    {
    }

protected:
    CDcvImage* FileLoadedImage(CImageRecord*) override
    {
        CDcvImage* image = new CDcvImage();
        m_images.emplace_back(image, false);
        return image;
    }

private:
    std::vector<CDcvImageRef> m_images;
};

} // namespace

TEST(CImageLoadTaskWindows, TenWindowsNarrowingWithCoverage)
{
    // Most samples between 100 and 140, a few outliers at 0 and 250.
    std::vector<uint32_t> h(256, 0);
    for (int v = 100; v <= 140; ++v)
        h[v] = 1000;
    h[0] = 5;
    h[250] = 5;
    CBestWindows w = CImageLoadTask::ComputeWindows(h.data(), 0, 250, 256);
    // 100 per cent: the whole range.
    EXPECT_EQ(w[0].width, 252);
    EXPECT_EQ(w[0].centre, 126);
    for (int k = 1; k < 10; ++k) {
        EXPECT_LE(w[k].width, w[k - 1].width) << k;
        // Narrower windows settle on the main cluster.
        EXPECT_GE(w[k].centre - w[k].width / 2, 95) << k;
        EXPECT_LE(w[k].centre + w[k].width / 2, 146) << k;
    }
    EXPECT_LT(w[9].width, 42);
}
TEST(CImageLoadTaskWindows, NegativeValuesAreReadFromTheTop)
{
    // Values -20 .. -11 at n + value; the full window covers them.
    std::vector<uint32_t> h(256, 0);
    for (int v = -20; v <= -11; ++v)
        h[256 + v] = 50;
    CBestWindows w = CImageLoadTask::ComputeWindows(h.data(), -20, -11, 256);
    EXPECT_EQ(w[0].width, 11);
    EXPECT_EQ(w[0].centre, (-20 + -10 + 1) / 2);
    EXPECT_LT(w[9].width, w[0].width);
}
// Told where the counts are, the search finds the windows it finds looking at every entry.
TEST(CImageLoadTaskWindows, KnownCountsGiveTheWindowsOfTheWholeTable)
{
    std::vector<WORD> samples;
    for (int v = -1024; v < 1200; v += 3)
        for (int k = 0; k < 1 + (v + 1024) % 7; ++k)
            samples.push_back(WORD(uint16_t(v)));
    std::vector<uint32_t> whole(65536, 0);
    CSampleStatistics counted;
    CountSamples16(whole.data(), samples.data(), samples.size(), &counted);
    std::vector<uint32_t> known = whole;
    const CBestWindows a
        = CImageLoadTask::ComputeWindows(whole.data(), counted.signedMin, counted.signedMax, 65536);
    const CBestWindows b = CImageLoadTask::ComputeWindows(
        known.data(), counted.signedMin, counted.signedMax, 65536, &counted);
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].width, b[k].width) << k;
        EXPECT_EQ(a[k].centre, b[k].centre) << k;
    }
    EXPECT_EQ(whole, known);
}
TEST(CImageLoadTaskWindows, SingleValueAndEmptyHistogramsEnd)
{
    std::vector<uint32_t> h(256, 0);
    h[100] = 7;
    CBestWindows w = CImageLoadTask::ComputeWindows(h.data(), 100, 100, 256);
    for (const CBestWindow& window : w) {
        EXPECT_EQ(window.width, 2);
        EXPECT_EQ(window.centre, 101);
    }
    std::vector<uint32_t> empty(256, 0);
    w = CImageLoadTask::ComputeWindows(empty.data(), 0, 0, 256);
    EXPECT_EQ(w[0].width, 1);
    EXPECT_EQ(w[0].centre, 0);
}
TEST(CImageLoadTaskFrame, CtSamplesShiftToZeroAndKeepModalityValues)
{
    CImageRecord r = GreyRecord(kFormatGrey12, 12);
    r.rescaleIntercept = -1024;
    auto samples = WithLeadingSkip({ 24, 3000, 1000, 24 }, 1000);
    auto run = RunWords(samples, 5, 4, r);
    const CImageRecord& out = run->loader->GetRecord();
    ASSERT_EQ(out.minValues, std::vector<int32_t> { 24 });
    ASSERT_EQ(out.maxValues, std::vector<int32_t> { 3000 });
    EXPECT_DOUBLE_EQ(run->task->Intercept(), -1000.0);
    ASSERT_EQ(run->task->handedOver.size(), 1u);
    auto words = BufferWords(run->task->handedOver[0]);
    ASSERT_EQ(words.size(), 20u);
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(words[i] - 1024 + 24, samples[i] - 1024) << i; // modality value unchanged
    // Ten best windows, the first covering everything.
    EXPECT_EQ(std::count(out.bestWindow.begin(), out.bestWindow.end(), '\\'), 9);
    EXPECT_EQ(std::count(out.bestLevel.begin(), out.bestLevel.end(), '\\'), 9);
    EXPECT_EQ(out.bestWindow.substr(0, out.bestWindow.find('\\')), "2978");
    EXPECT_EQ(out.actualBitsUsed.size(), 0u); // no file to write (F215,DADA) into
}
TEST(CImageLoadTaskFrame, DeclaredUnsignedTwoComplementBecomesSigned)
{
    auto samples = WithLeadingSkip({ WORD(int16_t(-1000)), 0, 2000, 5 }, 0);
    auto run = RunWords(samples, 4, 5, GreyRecord(kFormatGrey16, 16));
    const CImageRecord& out = run->loader->GetRecord();
    EXPECT_EQ(out.pixelRepresentation, 1);
    EXPECT_EQ(out.minValues, std::vector<int32_t> { -1000 });
    EXPECT_EQ(out.maxValues, std::vector<int32_t> { 2000 });
    auto words = BufferWords(run->task->handedOver[0]);
    EXPECT_EQ(words[16], 0);
    EXPECT_EQ(words[18], 3000);
}
TEST(CImageLoadTaskFrame, SignedWithoutNegativesBecomesUnsigned)
{
    CImageRecord r = GreyRecord(kFormatGrey16, 16);
    r.pixelRepresentation = 1;
    auto run = RunWords(WithLeadingSkip({ 5, 300 }, 5), 3, 6, r);
    EXPECT_EQ(run->loader->GetRecord().pixelRepresentation, 0);
}
TEST(CImageLoadTaskFrame, StoredBitsRaisedOnlyWhenTheRangeNeedsMore)
{
    struct Case {
        uint16_t bitsStored;
        uint16_t expectedBits;
        uint16_t expectedHighBit;
    };
    const Case cases[] = { { 8, 12, 11 }, { 16, 16, 15 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitsStored);
        auto run = RunWords(
            WithLeadingSkip({ 0, 4095 }, 0), 3, 6, GreyRecord(kFormatGrey16, c.bitsStored));
        EXPECT_EQ(run->loader->GetRecord().bitsStored, c.expectedBits);
        EXPECT_EQ(run->loader->GetRecord().highBit, c.expectedHighBit);
    }
}
TEST(CImageLoadTaskFrame, FirstSamplesKeepTheirValuesAndStayOutOfTheBestWindows)
{
    // The task's first 16 samples hold the frame's extremes (a marker above and one below
    // the rest): the range that shifts the samples and is stored covers them, so each keeps
    // its value, while the best windows are measured without them.
    struct Case {
        const char* name;
        int32_t format;
        int32_t invert;
        bool inPieces; // not the whole frame in one call
        std::vector<int32_t> minMax; // stored as the frame's smallest and largest value
        std::vector<uint16_t> expectedFirst; // the two markers, then an ordinary sample
    };
    const Case cases[] = {
        { "16-bit frame at once", kFormatGrey16, 0, false, { 3, 4000 }, { 3997, 0, 147 } },
        { "16-bit frame in pieces", kFormatGrey16, 0, true, { 3, 4000 }, { 3997, 0, 147 } },
        { "inverted 16-bit frame", kFormatGrey12, 1, false, { 4000, 3 }, { 0, 3997, 3850 } },
        { "8-bit frame", kFormatGrey8, 0, false, { 3, 255 }, { 252, 0, 147 } },
        { "8-bit frame in pieces", kFormatGrey8, 0, true, { 3, 255 }, { 252, 0, 147 } },
        { "inverted 8-bit frame", kFormatGrey8, 1, false, { 255, 3 }, { 0, 252, 105 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bytes = c.format == kFormatGrey8;
        auto task = std::make_unique<CFilingTask>();
        CImageRecord& r = GiveLoader(*task);
        r = GreyRecord(c.format, bytes ? 8 : 16);
        r.invert = c.invert;
        r.columns = 5;
        r.rows = 4;
        std::vector<uint16_t> samples(20, 150);
        samples[0] = bytes ? 255 : 4000;
        samples[1] = 3;
        samples[19] = 200;
        samples[18] = 100;
        task->CreatePixelObjects(&r);
        if (bytes) {
            std::vector<BYTE> b(samples.begin(), samples.end());
            if (c.inPieces) {
                task->PutPixelBytes(b.data(), 7);
                task->PutPixelBytes(b.data() + 7, 13);
            } else {
                task->PutPixelBytes(b.data(), DWORD(b.size()));
            }
        } else if (c.inPieces) {
            task->PutPixelWords(samples.data(), 7);
            task->PutPixelWords(samples.data() + 7, 13);
        } else {
            task->PutPixelWords(samples.data(), 20);
        }
        task->FinishPixels();
        EXPECT_EQ(r.minValues, std::vector<int32_t> { c.minMax[0] });
        EXPECT_EQ(r.maxValues, std::vector<int32_t> { c.minMax[1] });
        // The widest best window spans 100 .. 200 only.
        EXPECT_EQ(r.bestWindow.substr(0, r.bestWindow.find('\\')), "102");
        ASSERT_EQ(task->handedOver.size(), 1u);
        CDicomImage* pixels = task->handedOver[0];
        std::vector<uint16_t> got;
        if (bytes) {
            CScopedDataLock lock(pixels);
            got.assign(pixels->GetData(), pixels->GetData() + 3);
        } else {
            got = BufferWords(pixels);
            got.resize(3);
        }
        EXPECT_EQ(got, c.expectedFirst);
    }
}
TEST(CImageLoadTaskFrame, Monochrome1IsInverted)
{
    CImageRecord r = GreyRecord(kFormatGrey12, 12);
    r.invert = 1;
    auto run = RunWords(WithLeadingSkip({ 10, 20, 30 }, 20), 19, 1, r);
    const CImageRecord& out = run->loader->GetRecord();
    EXPECT_EQ(out.minValues, std::vector<int32_t> { 30 });
    EXPECT_EQ(out.maxValues, std::vector<int32_t> { 10 });
    EXPECT_DOUBLE_EQ(run->task->Slope(), -1.0);
    EXPECT_DOUBLE_EQ(run->task->Intercept(), 30.0);
    auto words = BufferWords(run->task->handedOver[0]);
    EXPECT_EQ(words[16], 20);
    EXPECT_EQ(words[18], 0);
}
TEST(CImageLoadTaskFrame, EveryFrameIsMeasuredOnItsOwn)
{
    auto task = std::make_unique<CFilingTask>();
    CImageRecord& r = GiveLoader(*task);
    r = GreyRecord(kFormatGrey16, 16);
    r.columns = 20;
    r.rows = 1;
    std::vector<uint16_t> first(20, 50), second(20, 70);
    second[5] = 90;
    task->CreatePixelObjects(&r);
    task->PutPixelWords(first.data(), 20);
    task->CreatePixelObjects(&r);
    task->PutPixelWords(second.data(), 20);
    task->FinishPixels();
    EXPECT_EQ(task->GetFrameCount(), 2);
    EXPECT_EQ(r.minValues, (std::vector<int32_t> { 50, 70 }));
    EXPECT_EQ(r.maxValues, (std::vector<int32_t> { 50, 90 }));
    EXPECT_EQ(std::count(r.bestWindow.begin(), r.bestWindow.end(), '\\'), 19);
    EXPECT_EQ(task->handedOver.size(), 2u);
}
TEST(CImageLoadTaskFrame, YbrFramesArriveAsRgb)
{
    RegisterTestCodecs();
    auto task = std::make_unique<CFilingTask>();
    CImageRecord& r = GiveLoader(*task);
    r.formatCode = kFormatColourInterleaved;
    r.colourKind = kColourYbrFull;
    r.samplesPerPixel = 3;
    r.columns = 2;
    r.rows = 1;
    const BYTE ybr[6] = { 128, 128, 128, 0, 128, 128 };
    task->CreatePixelObjects(&r);
    task->PutPixelBytes(ybr, 6);
    task->FinishPixels();
    ASSERT_EQ(task->handedOver.size(), 1u);
    CDicomImage* pixels = task->handedOver[0];
    CScopedDataLock lock(pixels);
    EXPECT_EQ(std::vector<BYTE>(pixels->GetData(), pixels->GetData() + 6),
        (std::vector<BYTE> { 128, 128, 128, 0, 0, 0 }));
}
TEST(CImageLoadTaskFrame, WithoutAnImageNothingIsHandedOver)
{
    CImageLoadTask task(nullptr, 0, 0);
    CImageRecord& r = GiveLoader(task);
    r = GreyRecord(kFormatGrey8, 8);
    r.columns = r.rows = 8;
    std::vector<BYTE> bytes(64, 3);
    task.CreatePixelObjects(&r);
    task.PutPixelBytes(bytes.data(), 64);
    task.FinishPixels();
    EXPECT_EQ(task.GetProducedPairCount(), 0u);
    // The frame is still measured.
    EXPECT_EQ(r.minValues, std::vector<int32_t> { 3 });
}
TEST(CImageLoadTaskFrame, CancelledTaskBeginsNoFrame)
{
    CImageLoadTask task(nullptr, 0, 0);
    task.m_cancelled = 1;
    CImageRecord r = GreyRecord(kFormatGrey8, 8);
    task.CreatePixelObjects(&r);
    EXPECT_EQ(task.GetFrameCount(), 0);
    EXPECT_EQ(task.GetFramePixels(), nullptr);
}
TEST(CImageLoadTaskDelivery, EachFrameGoesToTheMasterFrameWithItsProgress)
{
    // One message a frame, queued: the filing does not wait for the interface thread. A load
    // in the background binds its pixels without counting in the open's progress.
    const struct {
        int loadKind;
        std::string carried;
    } cases[] = {
        { 0, "pixels progress 100 of 16 open 100 arrived" },
        { 2, "pixels" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loadKind);
        CMasterFrameLog frame;
        CDeliveringTask task;
        task.SetLoadKind(c.loadKind);
        CImageRecord& r = GiveLoader(task);
        r = GreyRecord(kFormatGrey8, 8);
        r.columns = r.rows = 4;
        std::vector<BYTE> bytes(16, 9);
        for (int f = 0; f < 2; ++f) {
            task.CreatePixelObjects(&r);
            task.PutPixelBytes(bytes.data(), 16);
        }
        task.FinishPixels();
        CPrivateMessages::Pump();
        EXPECT_EQ(
            frame.messages, (std::vector<UINT> { kNoticeBundleMessage, kNoticeBundleMessage }));
        EXPECT_EQ(frame.carried, (std::vector<std::string> { c.carried, c.carried }));
        ASSERT_EQ(frame.boundPixels.size(), 2u);
        EXPECT_NE(frame.boundPixels[0], frame.boundPixels[1]);
        EXPECT_EQ(task.GetProducedPairCount(), 0u);
    }
}
// Panels may show an image while its pixels load on a worker: the worker leaves the image's
// display alone and hands the master frame the attributes to set it up from.
TEST(CImageLoadTaskDelivery, TheDisplayIsSetUpByTheMasterFrameOrWithoutOneByTheTask)
{
    auto deliver = [](CDeliveringTask& task) {
        CImageRecord& r = GiveLoader(task);
        r = GreyRecord(kFormatGrey8, 8);
        r.columns = r.rows = 4;
        r.windowCenterCount = r.windowWidthCount = 2;
        r.windowCenters = { 100, 120 };
        r.windowWidths = { 50, 60 };
        std::vector<BYTE> bytes(16, 9);
        task.CreatePixelObjects(&r);
        task.PutPixelBytes(bytes.data(), 16);
        CDcvImage* image = task.GetFrameImage();
        task.FinishPixels();
        return image;
    };
    {
        CMasterFrameLog frame;
        CDeliveringTask task;
        deliver(task);
        CPrivateMessages::Pump();
        EXPECT_EQ(frame.windowsOnArrival, std::vector<int> { 0 });
        EXPECT_EQ(frame.displays, std::vector<int> { 2 });
    }
    CDeliveringTask task;
    CDcvImage* image = deliver(task);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWindowCount(), 2);
    EXPECT_NE(image->GetPixelImage(), nullptr);
}
// 64771 x 20048 16-bit samples are more than one pixel object holds (2 GB): the frame gets
// no buffer, and its samples and its end (which shifts every sample) write nothing.
TEST(CImageLoadTaskDelivery, AFrameTooLargeForItsPixelObjectWritesNothing)
{
    CDeliveringTask task;
    CImageRecord& r = GiveLoader(task);
    r = GreyRecord(kFormatGrey16, 16);
    r.columns = 64771;
    r.rows = 20048;
    task.CreatePixelObjects(&r);
    std::vector<WORD> words(64, 300);
    task.PutPixelWords(words.data(), DWORD(words.size()));
    task.FinishPixels();
    ASSERT_NE(task.GetFramePixels(), nullptr);
    EXPECT_EQ(task.GetFramePixels()->GetPixelBuffer(), nullptr);
}
TEST(CImageLoadTaskDelivery, ObjectWithoutPixelsCountsAsOneImage)
{
    CMasterFrameLog frame;
    CDeliveringTask task;
    task.FinishPixels();
    EXPECT_EQ(frame.messages, std::vector<UINT> { kLoadProgressMessage });
}
TEST(CImageLoadTaskDelivery, StaleGenerationAndBackgroundLoadsStayQuiet)
{
    CMasterFrameLog frame;
    {
        CDeliveringTask task;
        ++frame.host.studyGeneration; // the study was closed meanwhile
        CImageRecord r = GreyRecord(kFormatGrey8, 8);
        r.columns = r.rows = 4;
        task.CreatePixelObjects(&r);
        task.FinishPixels();
        EXPECT_EQ(task.GetFrameCount(), 0);
        --frame.host.studyGeneration;
    }
    {
        CDeliveringTask task;
        task.SetLoadKind(2);
        task.FinishPixels();
    }
    EXPECT_TRUE(frame.messages.empty());
}
TEST(CImageLoadTaskFrame, SamplesAfterTheFrameEndedAreIgnored)
{
    CImageLoadTask task(nullptr, 0, 0);
    CImageRecord& r = GiveLoader(task);
    r = GreyRecord(kFormatGrey16, 16);
    r.columns = r.rows = 8;
    std::vector<WORD> words(64, 40);
    task.CreatePixelObjects(&r);
    task.PutPixelWords(words.data(), 64);
    task.FinishPixels();
    // Late samples neither touch a freed table nor change what was measured.
    std::vector<WORD> late(64, 65000);
    task.PutPixelWords(late.data(), 64);
    task.PutPixelBytes(reinterpret_cast<const BYTE*>(late.data()), 64);
    task.PutPixelByte(200);
    EXPECT_EQ(r.maxValues, std::vector<int32_t> { 40 });
}
// Pixel buffers are taken over from earlier images without clearing them when a frame arrives
// whole; a frame that gets fewer samples than it holds (or none) must still read zeros past
// them, never what the earlier image left there.
TEST(CImageLoadTaskFrame, ShortFramesReadZerosPastTheirSamplesInATakenOverBuffer)
{
    constexpr uint16_t kColumns = 37; // a size no other test gives its buffers
    constexpr uint16_t kRows = 23;
    constexpr int kSamples = kColumns * kRows;
    struct Case {
        const char* name;
        int32_t format;
        std::vector<DWORD> pieces; // counts of samples given, one call each
    };
    const Case cases[] = {
        { "16-bit frame cut short", kFormatGrey16, { 7, 40 } },
        { "16-bit frame without samples", kFormatGrey16, {} },
        { "8-bit frame cut short", kFormatGrey8, { 7, 40 } },
        { "8-bit frame without samples", kFormatGrey8, {} },
        { "16-bit frame whole", kFormatGrey16, { DWORD(kSamples) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bytes = c.format == kFormatGrey8;
        // Sample 0 first keeps the stored values unshifted, so that zeros stay zeros.
        std::vector<uint16_t> samples(kSamples);
        for (int i = 0; i < kSamples; ++i)
            samples[size_t(i)] = uint16_t(i % 200);
        std::vector<BYTE> sampleBytes(samples.begin(), samples.end());
        auto give = [&](CFilingTask& task, const std::vector<DWORD>& pieces) {
            DWORD at = 0;
            for (DWORD count : pieces) {
                if (bytes)
                    task.PutPixelBytes(sampleBytes.data() + at, count);
                else
                    task.PutPixelWords(samples.data() + at, count);
                at += count;
            }
        };
        auto run = [&](const std::vector<DWORD>& pieces, std::vector<BYTE>* buffer) {
            auto task = std::make_unique<CFilingTask>();
            CImageRecord& r = GiveLoader(*task);
            r = GreyRecord(c.format, bytes ? 8 : 16);
            r.columns = kColumns;
            r.rows = kRows;
            task->CreatePixelObjects(&r);
            give(*task, pieces);
            task->FinishPixels();
            if (task->handedOver.size() != 1u)
                return std::uintptr_t(0);
            CDicomImage* pixels = task->handedOver[0];
            CScopedDataLock lock(pixels);
            const BYTE* data = pixels->GetData();
            buffer->assign(data, data + pixels->GetBufferSize());
            return reinterpret_cast<std::uintptr_t>(data);
        };
        // An earlier image fills the buffer whole with samples that are not 0, and goes.
        for (uint16_t& s : samples)
            s = uint16_t(s + 0x155);
        for (BYTE& b : sampleBytes)
            b = BYTE(b | 0x80);
        std::vector<BYTE> earlier;
        const std::uintptr_t earlierAt = run({ DWORD(kSamples) }, &earlier);
        ASSERT_NE(earlierAt, 0u);
        ASSERT_TRUE(std::any_of(earlier.begin(), earlier.end(), [](BYTE b) { return b != 0; }));
        for (int i = 0; i < kSamples; ++i)
            samples[size_t(i)] = uint16_t(i % 200);
        sampleBytes.assign(samples.begin(), samples.end());

        std::vector<BYTE> got;
        ASSERT_EQ(run(c.pieces, &got), earlierAt) << "the earlier image's buffer is taken over";
        DWORD given = 0;
        for (DWORD count : c.pieces)
            given += count;
        const size_t width = bytes ? 1 : 2;
        ASSERT_EQ(got.size(), size_t(kSamples) * width);
        for (size_t i = 0; i < size_t(kSamples); ++i) {
            const uint32_t value = bytes ? got[i] : uint32_t(got[2 * i] | (got[2 * i + 1] << 8));
            const uint32_t expected = i < given ? samples[i] : 0;
            ASSERT_EQ(value, expected) << "sample " << i;
        }
    }
}
