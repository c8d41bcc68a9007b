/*
 * Checks when a new request may be left to one that is already running. A fake request records who
 * asked it to merge and gives a preset answer, so each test can compare the result of
 * JoinRunningRequest with what the running request saw. Reference counts are compared before and
 * after each call made with a list.
 */
#include "server/JoinRunningRequest.h"

#include "HttpTestSupport.h"
#include "server/PumpList.h"

#include <gtest/gtest.h>

namespace
{

class JoiningRequest : public RecordingRequest
{
public:
    JoiningRequest(const char* address, bool background, BOOL acceptsMerge)
        : m_acceptsMerge(acceptsMerge)
    {
        SetAddress(address);
        m_background = background ? 1 : 0;
        AddRef(); // the test's own reference
    }
    BOOL Merge(CHttpRequest* other) override
    {
        // Recorded before answering, so a refused merge still shows up as an attempt.
        merged = other;
        return m_acceptsMerge;
    }

    CHttpRequest* merged = nullptr;

private:
    BOOL m_acceptsMerge;
};

} // namespace

TEST(JoinRunningRequestTest, OnlyARunningRequestOfTheSameAddressTakesARequestOver)
{
    struct Case {
        const char* what;
        const char* runningAddress; // null: nothing runs
        bool background;
        BOOL accepts;
        bool joined;
        bool merged; // the running request was asked to take over
    };
    // The last two flags differ on purpose: a prefetch joins without a merge, while a refused
    // merge was asked for but does not join.
    const Case cases[] = {
        { "nothing runs", nullptr, false, TRUE, false, false },
        { "another address runs", "http://h/f?f=2", false, TRUE, false, false },
        { "a prefetch leaves the address", "http://h/f?f=1", true, TRUE, true, false },
        { "a foreground request is taken over", "http://h/f?f=1", false, TRUE, true, true },
        { "a refused merge goes on alone", "http://h/f?f=1", false, FALSE, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPumpList pumps;
        JoiningRequest running(
            c.runningAddress ? c.runningAddress : "http://h/x", false, c.accepts);
        if (c.runningAddress)
            pumps.Add(&running);
        JoiningRequest request("http://h/f?f=1", c.background, FALSE);
        // Read after Add, so a reference the list may take is already counted.
        const LONG held = running.RefCount();
        EXPECT_EQ(JoinRunningRequest(&pumps, &request), c.joined);
        EXPECT_EQ(running.merged == &request, c.merged);
        EXPECT_EQ(running.RefCount(), held); // the finder's reference is given back
        // Locals are destroyed in reverse order, running before pumps, so it must leave the list
        // first.
        pumps.Remove(&running);
    }
}

TEST(JoinRunningRequestTest, TheRequestItselfOrNoListIsNoOtherRequest)
{
    CPumpList pumps;
    // Accepts merges, so wrongly joining itself would not be hidden by a refusal.
    JoiningRequest request("http://h/f?f=1", false, TRUE);
    pumps.Add(&request);
    const LONG held = request.RefCount();
    EXPECT_FALSE(JoinRunningRequest(&pumps, &request));
    EXPECT_EQ(request.merged, nullptr);
    EXPECT_EQ(request.RefCount(), held);
    EXPECT_FALSE(JoinRunningRequest(nullptr, &request));
    pumps.Remove(&request);
}
