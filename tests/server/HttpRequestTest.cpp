/*
 * Exercises the base request through RecordingRequest, whose destruction counter shows when the
 * last reference goes. The reference tests share one pattern: a new request carries its creator's
 * reference, Finish gives that one back, and a further holder pairs its own AddRef with a Release.
 * The error text and percentage tests need no request at all. The fixture at the end adds a
 * private cache folder, so that a request can create a real block and let go of it.
 */
#include "server/HttpRequest.h"

#include "CacheTestSupport.h"
#include "HttpTestSupport.h"
#include "platform/DialogService.h"
#include "platform/InternetErrors.h"
#include "platform/PrivateMessages.h"
#include "support/StubServerHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace
{

TEST(CHttpRequest, FinishDropsTheCreatorsReferenceOnce)
{
    // Creator and holder make 2 references; the first Finish leaves 1, the second is counted but
    // takes nothing away.
    std::atomic<int> destroyed { 0 };
    auto* request = new RecordingRequest(&destroyed);
    request->AddRef(); // a holder
    request->Finish();
    request->Finish();
    EXPECT_EQ(request->RefCount(), 1);
    EXPECT_EQ(request->m_finishCount.load(), 2u);
    EXPECT_EQ(destroyed.load(), 0);
    request->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

// A request belongs to the study generation it was made in: results of a study closed since
// are recognised as stale.
TEST(CHttpRequest, RequestKeepsTheStudyGenerationItWasMadeIn)
{
    // The stub host must exist before the first request, since a request takes the host's
    // generation when it is made.
    CStubServerHost host;
    host.studyGeneration = 0xFFFF;
    auto* before = new RecordingRequest;
    ++host.studyGeneration; // a study closed: the counter wraps to 0
    auto* after = new RecordingRequest;
    EXPECT_EQ(before->m_studyGeneration, 0xFFFF);
    EXPECT_EQ(after->m_studyGeneration, 0);
    before->Release();
    after->Release();
}

TEST(CHttpRequest, CancelSetsTheFlagAndFinishes)
{
    std::atomic<int> destroyed { 0 };
    auto* request = new RecordingRequest(&destroyed);
    // Cancel gives back the creator's reference just as Finish does, so without this AddRef the
    // request would be gone before the checks below.
    request->AddRef();
    request->Cancel();
    EXPECT_TRUE(request->IsCancelled());
    EXPECT_EQ(request->RefCount(), 1);
    request->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

// Cancel on the GUI thread meets the job's own Finish; a second release would free the
// request under the job that still holds it.
TEST(CHttpRequest, FinishFromTwoThreadsReleasesOnce)
{
    constexpr int kRounds = 500;
    // The outcome depends on how the two threads happen to interleave, so one round would prove
    // little.
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> destroyed { 0 };
        auto* request = new RecordingRequest(&destroyed);
        request->AddRef(); // the job's reference
        // Both threads spin on this flag, so that their calls fall as close together as possible.
        std::atomic<bool> go { false };
        auto finisher = [&](bool cancel) {
            while (!go.load())
                std::this_thread::yield();
            if (cancel)
                request->Cancel();
            else
                request->Finish();
        };
        std::thread a(finisher, true);
        std::thread b(finisher, false);
        go = true;
        a.join();
        b.join();
        // Checked first: the lines below read the request, which must still exist. Both calls are
        // counted, 2, yet only one reference of the two is gone.
        ASSERT_EQ(destroyed.load(), 0) << "round " << round;
        ASSERT_EQ(request->RefCount(), 1) << "round " << round;
        ASSERT_EQ(request->m_finishCount.load(), 2u) << "round " << round;
        request->Release();
        ASSERT_EQ(destroyed.load(), 1) << "round " << round;
    }
}

TEST(CHttpRequest, HoldSetsAndClears)
{
    RecordingRequest* request = new RecordingRequest;
    // Hold returns the new state, not the one before: the first TRUE gives TRUE although nothing
    // was held.
    EXPECT_FALSE(request->Hold(FALSE));
    EXPECT_TRUE(request->Hold(TRUE));
    EXPECT_EQ(request->m_hold, 1);
    EXPECT_FALSE(request->Hold(FALSE));
    EXPECT_EQ(request->m_hold, 0);
    request->Release();
}

TEST(CHttpRequest, LockInfoKeepsCopiesAndNoneStaysNone)
{
    RecordingRequest* request = new RecordingRequest;
    std::string owner = "Doe";
    request->SetLockInfo(owner.c_str(), "id1", 5);
    // The source changes after the call, so a request that had kept only the pointer would not
    // still read "Doe".
    owner = "changed";
    EXPECT_STREQ(request->m_lockOwner, "Doe");
    EXPECT_STREQ(request->m_answerLockId, "id1");
    EXPECT_EQ(request->m_lockAge, 5u);
    // A null owner replaces the earlier "Doe" instead of leaving it in place.
    request->SetLockInfo(nullptr, "id2", 0);
    EXPECT_EQ(request->m_lockOwner, nullptr);
    EXPECT_STREQ(request->m_answerLockId, "id2");
    request->Release();
}

TEST(CHttpRequest, InternetErrorTexts)
{
    struct Case {
        DWORD error;
        DWORD detail;
        std::string caption;
        std::string body;
    };
    // The caption shows the detail without its flag bit, so 60008 with the flag prints as 60008.
    // The body gets a text of its own only when the flag is set and the error is known; 99999 has
    // the flag but falls back to the general line.
    const Case cases[] = {
        { 0, 71404, "Internet error [71404]", "Internet error\nError code : 0" },
        { ERROR_INTERNET_CANNOT_CONNECT, 60008 | kHttpDetailSystemError, "Internet error [60008]",
            "A connection with the server could not be established" },
        { 99999, 80004 | kHttpDetailSystemError, "Internet error [80004]",
            "Internet error\nError code : 99999" },
        // Without the high bit the number is not looked up.
        { ERROR_INTERNET_CANNOT_CONNECT, 5, "Internet error [5]",
            "Internet error\nError code : 12029" },
    };
    for (const auto& c : cases) {
        std::string caption, body;
        CHttpRequest::BuildInternetErrorText(c.error, c.detail, caption, body);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(body, c.body);
    }
    CPrivateMessages::SetGuiThread();
    CScriptedDialogs dialogs;
    CHttpRequest::FormatInternetError(0, 71404);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Internet error [71404]");
    // The flags hold more than the icon, so only the icon bits are compared.
    EXPECT_EQ(dialogs.Boxes()[0].flags & MB_ICONMASK, MB_ICONERROR);
}

TEST(ProgressPercent, NeverDividesByZero)
{
    EXPECT_EQ(ProgressPercent(0, 0), 0u);
    EXPECT_EQ(ProgressPercent(50, 0), 100u);
    EXPECT_EQ(ProgressPercent(50, 200), 25u);
    // 0xffffffff * 100 does not fit in 32 bits: a wrapped product divided by the total would give
    // 0, not 100.
    EXPECT_EQ(ProgressPercent(0xffffffffu, 0xffffffffu), 100u);
}

// Starts a cache manager for each test, because CreateBlock needs a cache file path to work on.
class CHttpRequestBlockTest : public cachetest::CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        Start();
    }

    // A request whose block holds a complete object, then is let go of.
    std::string CompleteAndRelease(bool discardAtRelease, bool discard)
    {
        auto* request = new RecordingRequest;
        std::string path;
        // A new name each time makes the lookup miss, which still fills in the path for the file
        // to be created.
        m_manager->OpenCachedFile("object-" + std::to_string(m_serial++), &path, "dcm");
        request->m_cacheFileName = path;
        if (discard)
            request->MarkDiscardable();
        if (discardAtRelease)
            request->SetDiscardOnRelease();
        EXPECT_TRUE(request->CreateBlock(11));
        EXPECT_EQ(request->m_size, 11u);
        {
            // The scope ends the block reference and the header before the request, which owns the
            // block, is released.
            CCacheBlockRef ref(request->m_block);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            header->Init();
            header->SetName("x");
            header->SetTotalSize(10);
            std::memcpy(ref.GetData(), "0123456789", 10);
            header->SetBytesPresent(10);
        }
        // This is the last reference, so the request is destroyed here and its discard flags take
        // effect before the caller looks for the file.
        request->Release();
        return path;
    }

    int m_serial = 0;
};

TEST_F(CHttpRequestBlockTest, DiscardFlagsDecideWhetherTheFileStays)
{
    EXPECT_TRUE(std::filesystem::exists(CompleteAndRelease(false, false)));
    EXPECT_FALSE(std::filesystem::exists(CompleteAndRelease(true, false)));
    EXPECT_FALSE(std::filesystem::exists(CompleteAndRelease(false, true)));
}

} // namespace
