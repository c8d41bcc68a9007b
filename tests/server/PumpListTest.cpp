// The cache manager's list of live requests.
#include "server/PumpList.h"
#include "server/HttpRequest.h"
#include "support/IdleRequest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Notes itself in a log shared by the test's requests when it is cancelled. It carries two
// references, the creator's, which cancelling gives up, and the test's own, so a cancelled request
// can still be examined until the test releases it.
class ListedRequest : public CIdleRequest
{
public:
    ListedRequest(const char* address, bool prefetch, std::vector<ListedRequest*>* cancelled)
        : m_cancelledLog(cancelled)
    {
        m_address = static_cast<char*>(std::malloc(std::strlen(address) + 1));
        std::strcpy(m_address, address);
        m_background = prefetch ? 1 : 0;
        AddRef(); // the test's own reference
    }
    void Cancel() override
    {
        // Logged before the base class acts, so the log shows the order in which Cancel reached
        // the requests.
        m_cancelledLog->push_back(this);
        CHttpRequest::Cancel();
    }

private:
    std::vector<ListedRequest*>* m_cancelledLog;
};

} // namespace

TEST(CPumpListTest, AddsOnceFindsByExactAddressAndRemoves)
{
    std::vector<ListedRequest*> cancelled;
    CPumpList list;
    ListedRequest a("http://server/a", false, &cancelled);
    ListedRequest b("http://server/b", false, &cancelled);
    EXPECT_TRUE(list.Add(&a));
    // A second Add of a listed request succeeds but lists nothing new: the three calls leave a
    // count of 2.
    EXPECT_TRUE(list.Add(&a));
    EXPECT_TRUE(list.Add(&b));
    EXPECT_EQ(list.GetCount(), 2u);
    // Taken while b is listed, so whatever the list itself holds is in this figure and only the
    // finder's reference shows as extra.
    const LONG listed = b.RefCount();
    CHttpRequest* found = list.FindByCacheName("http://server/b");
    EXPECT_EQ(found, &b);
    // The finder holds its own reference until it lets go.
    EXPECT_EQ(b.RefCount(), listed + 1);
    if (found)
        found->Release();
    EXPECT_EQ(b.RefCount(), listed);
    // Neither a difference in case nor the mere beginning of a listed address is a match.
    EXPECT_EQ(list.FindByCacheName("http://server/B"), nullptr);
    EXPECT_EQ(list.FindByCacheName("http://server/"), nullptr);
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_FALSE(list.Remove(&a));
    EXPECT_EQ(list.FindByCacheName("http://server/a"), nullptr);
    // b is destroyed before the list, which was declared first, so it has to leave the list here.
    list.Remove(&b);
}

// Two live requests of one address: the one listed first is found, and once it left, the
// other; among many addresses each finds its own.
TEST(CPumpListTest, TheFirstListedOfAnAddressIsFound)
{
    std::vector<ListedRequest*> cancelled;
    CPumpList list;
    ListedRequest first("http://server/same", false, &cancelled);
    ListedRequest second("http://server/same", false, &cancelled);
    std::vector<ListedRequest*> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back(
            new ListedRequest(("http://server/" + std::to_string(i)).c_str(), false, &cancelled));
        list.Add(many.back());
    }
    list.Add(&first);
    list.Add(&second);
    // Gives the finder's reference back at once; the pointer can still be compared because the
    // test's own reference stands.
    auto find = [&](const char* address) {
        CHttpRequest* found = list.FindByCacheName(address);
        if (found)
            found->Release();
        return found;
    };
    EXPECT_EQ(find("http://server/same"), &first);
    EXPECT_TRUE(list.Remove(&first));
    EXPECT_EQ(find("http://server/same"), &second);
    EXPECT_TRUE(list.Remove(&second));
    EXPECT_EQ(find("http://server/same"), nullptr);
    for (int i : { 0, 77, 199 })
        EXPECT_EQ(find(("http://server/" + std::to_string(i)).c_str()), many[size_t(i)]);
    EXPECT_EQ(find("http://server/200"), nullptr);
    // Mode 1 is enough to empty the list, as the 200 were all made as foreground requests.
    list.StopAll(1);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(find("http://server/5"), nullptr);
    for (ListedRequest* request : many)
        request->Release(); // cancelling gave the creator's reference up already
}

TEST(CPumpListTest, StopByModeCancelsTheSelectedRequests)
{
    struct Case {
        int mode;
        std::vector<int> cancelled; // indexes: 0, 1 foreground, 2 prefetch
        bool refusesNew;
    };
    // Mode 1 takes the foreground requests, 2 the prefetch one and 3 both; of these only 3 leaves
    // the list closed to new requests.
    const Case cases[] = { { 1, { 0, 1 }, false }, { 2, { 2 }, false }, { 3, { 0, 1, 2 }, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<ListedRequest*> cancelled;
        CPumpList list;
        std::vector<ListedRequest*> requests
            = { new ListedRequest("http://server/f1", false, &cancelled),
                  new ListedRequest("http://server/f2", false, &cancelled),
                  new ListedRequest("http://server/p", true, &cancelled) };
        for (ListedRequest* r : requests)
            list.Add(r);
        list.StopAll(c.mode);
        // Built in listing order, so the comparison also checks that requests are cancelled in the
        // order they were added.
        std::vector<ListedRequest*> expected;
        for (int i : c.cancelled)
            expected.push_back(requests[i]);
        EXPECT_EQ(cancelled, expected);
        for (int i : c.cancelled)
            EXPECT_TRUE(requests[i]->IsCancelled());
        // Cancelled requests leave the list: 1 remains after mode 1, 2 after mode 2 and none after
        // mode 3.
        EXPECT_EQ(list.GetCount(), 3 - c.cancelled.size());
        ListedRequest late("http://server/late", false, &cancelled);
        EXPECT_EQ(list.Add(&late), c.refusesNew ? FALSE : TRUE);
        EXPECT_EQ(list.IsStopped(), c.refusesNew ? TRUE : FALSE);
        // Reopens the list after mode 3. After modes 1 and 2 late is already listed, and the next
        // Add simply succeeds again.
        list.ClearStop();
        EXPECT_TRUE(list.Add(&late));
        list.Remove(&late);
        for (ListedRequest* r : requests) {
            list.Remove(r);
            if (!r->IsCancelled())
                r->Release(); // the creator's reference; cancelling gave it up already
            r->Release();
        }
    }
}
