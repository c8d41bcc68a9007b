/*
 * Exercises a process-wide message queue whose handlers run on one GUI thread, while other threads
 * post messages or send them and wait for the reply. A test makes a receiver with a handler,
 * queues messages to it, and then runs them either with Pump or by turning the Qt event loop. The
 * queue is static state shared by the tests, so the fixture names the GUI thread, opens the queue
 * and drains it before a test begins. Payload ownership is followed through a count of live
 * objects. Tests with a blocked sender must pump, turn the loop or shut the queue down before they
 * join the worker.
 */
#include "platform/PrivateMessages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// WM_APP is 0x8000, so the two messages are 0x8001 and 0x8002, inside the 0x8000 to 0xFFFF range
// that some tests pump.
constexpr UINT kMsgA = WM_APP + 1;
constexpr UINT kMsgB = WM_APP + 2;
constexpr UINT kMsgLow = 0x0400; // below the private range

// A payload that counts how many of it are alive.
struct Tracked {
    // Atomic because payloads are created on worker threads and freed on the GUI thread.
    static inline std::atomic<int> alive { 0 };
    int value;
    explicit Tracked(int v)
        : value(v)
    {
        ++alive;
    }
    ~Tracked() { --alive; }
};

// What a handler was given, copied out so that it can be checked after the message itself is gone.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool onGuiThread;
};

class CPrivateMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPrivateMessages::SetGuiThread();
        CPrivateMessages::Open();
        // Drains before the count is reset: freeing a leftover payload afterwards would take the
        // count below zero.
        CPrivateMessages::Pump(0, 0);
        Tracked::alive = 0;
    }
    void TearDown() override
    {
        // The test's local receivers are already destroyed here, so messages still queued for them
        // are dropped and do not reach the next test.
        CPrivateMessages::Pump(0, 0);
        // Leaves the queue open even if a test stopped between Shutdown and its own Open.
        CPrivateMessages::Open();
    }

    // The handler keeps a reference to the vector, so the vector must outlive the receiver;
    // callers declare it first for that reason. The vector has no lock and relies on handlers
    // running on the GUI thread.
    CMessageReceiver MakeRecorder(std::vector<Seen>& seen, LRESULT result = 0)
    {
        return CMessageReceiver([&seen, result](CPrivateMessage& m) {
            seen.push_back({ m.message, m.wParam, m.lParam, CPrivateMessages::IsGuiThread() });
            return result;
        });
    }

    // Runs the GUI thread's event loop until the condition holds (bounded, so a fault fails
    // the test instead of hanging it).
    template <class Pred> bool ProcessEventsUntil(Pred pred)
    {
        QElapsedTimer timer;
        timer.start();
        while (!pred() && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asks once more, so a condition met during the last turn before the 5 second limit still
        // counts.
        return pred();
    }
};

TEST_F(CPrivateMessagesTest, PostedMessagesRunInOrderWhenPumped)
{
    std::vector<Seen> seen;
    CMessageReceiver receiver = MakeRecorder(seen);
    EXPECT_TRUE(receiver.Post(kMsgA, 1, 10));
    EXPECT_TRUE(receiver.Post(kMsgB, 2, -20));
    EXPECT_TRUE(seen.empty()) << "Post must not run the handler";
    EXPECT_EQ(CPrivateMessages::Pump(0, 0), 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, kMsgA);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[0].lParam, 10);
    EXPECT_EQ(seen[1].message, kMsgB);
    EXPECT_EQ(seen[1].lParam, -20);
    EXPECT_EQ(CPrivateMessages::Pending(), 0u);
}

TEST_F(CPrivateMessagesTest, PumpRangeLeavesOtherMessagesQueued)
{
    std::vector<Seen> seen;
    CMessageReceiver receiver = MakeRecorder(seen);
    receiver.Post(kMsgLow);
    receiver.Post(kMsgA);
    // The low message was posted first, yet the range passes over it and runs the later one; Pump
    // returns the number it ran.
    EXPECT_EQ(CPrivateMessages::Pump(0x8000, 0xFFFF), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, kMsgA);
    EXPECT_EQ(CPrivateMessages::Pending(), 1u);
    CPrivateMessages::Pump(0, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].message, kMsgLow);
}

TEST_F(CPrivateMessagesTest, PumpOnAWorkerRunsNothing)
{
    std::vector<Seen> seen;
    CMessageReceiver receiver = MakeRecorder(seen);
    receiver.Post(kMsgA);
    // Starts at -1 so that the 0 checked below must have come from Pump.
    int handled = -1;
    std::thread worker([&] { handled = CPrivateMessages::Pump(0, 0); });
    worker.join();
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(CPrivateMessages::Pending(), 1u);
}

TEST_F(CPrivateMessagesTest, QtEventLoopDrainsMessagesPostedFromWorker)
{
    std::vector<Seen> seen;
    CMessageReceiver receiver = MakeRecorder(seen);
    std::thread worker([&] { receiver.Post(kMsgA, 7); });
    worker.join();
    // The message is already queued and nothing calls Pump here, so the event loop alone has to
    // pick it up.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].wParam, 7u);
    EXPECT_TRUE(seen[0].onGuiThread);
}

TEST_F(CPrivateMessagesTest, SendOnGuiThreadRunsAtOnce)
{
    std::vector<Seen> seen;
    CMessageReceiver receiver = MakeRecorder(seen, 42);
    // On the GUI thread Send calls the handler directly and returns its result, leaving nothing in
    // the queue.
    EXPECT_EQ(receiver.Send(kMsgA, 3, 4), 42);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(CPrivateMessages::Pending(), 0u);
}

TEST_F(CPrivateMessagesTest, SendFromWorkerBlocksUntilGuiThreadHandlesIt)
{
    std::vector<Seen> seen;
    CMessageReceiver receiver = MakeRecorder(seen, 99);
    std::atomic<bool> returned { false };
    // Needs no atomic: the test reads it after join, which orders the worker's write before the
    // read.
    LRESULT result = 0;
    std::thread worker([&] {
        result = receiver.Send(kMsgA, 5);
        returned = true;
    });
    // The worker's message must be queued and the worker still blocked.
    while (CPrivateMessages::Pending() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives a Send that wrongly returned early the time to set the flag before it is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);
    EXPECT_TRUE(seen.empty());
    CPrivateMessages::Pump(0x8000, 0x8000); // a range that excludes the message: sends run anyway
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(result, 99);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].onGuiThread);
}

// A wait under a hold releases a blocked sender but leaves posted messages, whatever their
// range, to the event loop, which runs them once the hold is gone.
TEST_F(CPrivateMessagesTest, UnderAHoldAPumpRunsOnlySentMessagesAndTheLoopThePostedOnes)
{
    std::vector<Seen> seen;
    CMessageReceiver receiver = MakeRecorder(seen, 7);
    receiver.Post(kMsgA, 1);
    LRESULT result = 0;
    std::thread worker([&] { result = receiver.Send(kMsgB, 2); });
    // Waits for both entries, the post made above and the worker's send, so that the hold is
    // tested with the two queued together.
    while (CPrivateMessages::Pending() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        const CPostedMessagesHold hold;
        // The posted message is first in the queue, but the hold keeps it back and the send behind
        // it runs, hence 1. That frees the worker, so the join on the next line can finish inside
        // the hold.
        EXPECT_EQ(CPrivateMessages::Pump(0, 0), 1);
        worker.join();
        EXPECT_EQ(result, 7);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, kMsgB);
        // This range includes kMsgA, so the 0 comes from the hold and not from the filter.
        EXPECT_EQ(CPrivateMessages::Pump(0x8000, 0xFFFF), 0);
    }
    // Ending the hold does not itself run the message; it stays queued until the loop turns.
    EXPECT_EQ(CPrivateMessages::Pending(), 1u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1].message, kMsgA);
}

// A loop turning inside a hold, as a modal dialog opened by a sent handler runs one, releases
// blocked senders and leaves posted messages queued; they run once the hold is gone.
TEST_F(CPrivateMessagesTest, UnderAHoldTheEventLoopRunsOnlySentMessages)
{
    std::vector<Seen> seen;
    CMessageReceiver receiver = MakeRecorder(seen, 7);
    {
        const CPostedMessagesHold hold;
        receiver.Post(kMsgA, 1);
        // Atomic because the loop's condition reads it while the worker is running. Zero means no
        // reply yet, which works because the handler answers 7.
        std::atomic<LRESULT> result { 0 };
        std::thread worker([&] { result = receiver.Send(kMsgB, 2); });
        // The outcome is stored and asserted after the join: an assertion that returned here would
        // destroy a joinable thread and end the program.
        const bool sent = ProcessEventsUntil([&] { return result != 0; });
        if (!sent)
            CPrivateMessages::Pump(0, 0); // releases the worker
        worker.join();
        ASSERT_TRUE(sent);
        EXPECT_EQ(result, 7);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, kMsgB);
        // Keeps the loop turning for 30 ms more, to show that the posted message stays queued and
        // is not merely late.
        QElapsedTimer turning;
        turning.start();
        while (turning.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(CPrivateMessages::Pending(), 1u);
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1].message, kMsgA);
}

TEST_F(CPrivateMessagesTest, PayloadIsFreedAfterTheHandlerUnlessTaken)
{
    std::unique_ptr<Tracked> kept;
    int valueSeen = 0;
    CMessageReceiver receiver([&](CPrivateMessage& m) -> LRESULT {
        // The payload's address also travels in lParam, and Payload hands it out when the type
        // asked for matches.
        EXPECT_EQ(reinterpret_cast<Tracked*>(m.lParam), m.Payload<Tracked>());
        EXPECT_EQ(m.Payload<int>(), nullptr) << "a payload of another type must not be handed out";
        valueSeen = m.Payload<Tracked>()->value;
        if (m.message == kMsgB)
            kept = m.TakePayload<Tracked>();
        return 0;
    });
    CPrivateMessages::PostOwned(receiver.Target(), kMsgA, 0, std::make_unique<Tracked>(1));
    CPrivateMessages::PostOwned(receiver.Target(), kMsgB, 0, std::make_unique<Tracked>(2));
    // Both payloads now belong to the queue. Pumping frees the first after its handler, while the
    // second moves into kept, so the count goes from 2 to 1.
    EXPECT_EQ(Tracked::alive, 2);
    CPrivateMessages::Pump(0, 0);
    EXPECT_EQ(valueSeen, 2);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value, 2);
    EXPECT_EQ(Tracked::alive, 1);
    kept.reset();
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(CPrivateMessagesTest, MessagesToGoneReceiversAreDroppedAndTheirPayloadsFreed)
{
    int handled = 0;
    auto receiver = std::make_unique<CMessageReceiver>([&](CPrivateMessage&) -> LRESULT {
        ++handled;
        return 1;
    });
    // The target is a separate value, so it can still be used after the receiver is destroyed.
    const MsgTarget target = receiver->Target();
    EXPECT_TRUE(CPrivateMessages::PostOwned(target, kMsgA, 0, std::make_unique<Tracked>(1)));
    receiver.reset();
    // Queued before the receiver went: dropped when reached.
    CPrivateMessages::Pump(0, 0);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(Tracked::alive, 0);
    // Posted after: refused at once.
    EXPECT_FALSE(CPrivateMessages::PostOwned(target, kMsgA, 0, std::make_unique<Tracked>(2)));
    EXPECT_EQ(Tracked::alive, 0);
    // The handler would have answered 1, so 0 shows that the send was refused.
    EXPECT_EQ(CPrivateMessages::Send(target, kMsgA), 0);
    EXPECT_FALSE(CPrivateMessages::Post(0, kMsgA));
}

TEST_F(CPrivateMessagesTest, ShutdownFreesQueuedPayloadsAndReleasesBlockedSenders)
{
    int handled = 0;
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT {
        ++handled;
        return 5;
    });
    for (int i = 0; i < 3; ++i)
        CPrivateMessages::PostOwned(receiver.Target(), kMsgA, 0, std::make_unique<Tracked>(i));
    // Three results can be told apart: -1 if Send never returned, 5 from the handler, 0 from a
    // shutdown.
    LRESULT sendResult = -1;
    std::thread worker([&] {
        sendResult = CPrivateMessages::SendOwned(
            receiver.Target(), kMsgB, 0, std::make_unique<Tracked>(9));
    });
    // Three posts and one send make 4, so the worker is known to be waiting when the queue shuts
    // down.
    while (CPrivateMessages::Pending() < 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Tracked::alive, 4);

    // Must come before the join, since nothing pumps here and the worker would wait for ever.
    CPrivateMessages::Shutdown();
    worker.join();
    EXPECT_EQ(sendResult, 0);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(CPrivateMessages::Pending(), 0u);

    // Closed: new messages are refused and their payloads freed.
    EXPECT_FALSE(
        CPrivateMessages::PostOwned(receiver.Target(), kMsgA, 0, std::make_unique<Tracked>(1)));
    EXPECT_EQ(
        CPrivateMessages::SendOwned(receiver.Target(), kMsgA, 0, std::make_unique<Tracked>(1)), 0);
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(handled, 0);

    // The receiver made before the shutdown works again without being registered anew.
    CPrivateMessages::Open();
    EXPECT_TRUE(receiver.Post(kMsgA));
    CPrivateMessages::Pump(0, 0);
    EXPECT_EQ(handled, 1);
}

TEST_F(CPrivateMessagesTest, FailingHandlerStillReleasesTheSender)
{
    CMessageReceiver receiver(
        [](CPrivateMessage&) -> LRESULT { throw std::runtime_error("boom"); });
    LRESULT result = -1;
    std::thread worker([&] { result = receiver.Send(kMsgA); });
    while (CPrivateMessages::Pending() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CPrivateMessages::Pump(0, 0);
    worker.join();
    // The exception stays inside Pump, and the sender gets 0 in place of the initial -1.
    EXPECT_EQ(result, 0);
}

TEST_F(CPrivateMessagesTest, ReceiverMayBeDestroyedByItsOwnHandler)
{
    auto* receiver = new CMessageReceiver;
    int calls = 0;
    receiver->SetHandler([&](CPrivateMessage&) -> LRESULT {
        ++calls;
        // The handler goes on using its captures after this delete, so the callable being run has
        // to outlive the receiver that held it.
        delete receiver;
        receiver = nullptr;
        return 0;
    });
    const MsgTarget target = receiver->Target();
    CPrivateMessages::Post(target, kMsgA);
    // By the time this second message is reached its receiver is gone, so it is dropped and calls
    // stays at 1.
    CPrivateMessages::Post(target, kMsgA);
    CPrivateMessages::Pump(0, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(receiver, nullptr);
}

TEST_F(CPrivateMessagesTest, ManyWorkersPostAndSendConcurrently)
{
    std::atomic<int> handled { 0 };
    CMessageReceiver receiver([&](CPrivateMessage& m) -> LRESULT {
        ++handled;
        return static_cast<LRESULT>(m.wParam) + 1;
    });
    constexpr int kWorkers = 4;
    constexpr int kEach = 200;
    std::atomic<int> wrongResults { 0 };
    std::atomic<int> finished { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                CPrivateMessages::PostOwned(
                    receiver.Target(), kMsgA, 0, std::make_unique<Tracked>(i));
                // The number differs for each send, from 0 to 799, so a reply given to the wrong
                // sender shows up. Worker 1 at i = 5 sends 205 and expects 206.
                if (receiver.Send(kMsgB, static_cast<WPARAM>(w * kEach + i)) != w * kEach + i + 1)
                    ++wrongResults;
            }
            ++finished;
        });
    }
    // The loop has to run before the joins, because the workers' sends are answered on this
    // thread.
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished == kWorkers; }));
    for (auto& t : workers)
        t.join();
    // Runs posts that may still be queued once the last send has returned. The total is then 2 * 4
    // * 200 = 1600.
    CPrivateMessages::Pump(0, 0);
    EXPECT_EQ(handled, 2 * kWorkers * kEach);
    EXPECT_EQ(wrongResults, 0);
    EXPECT_EQ(Tracked::alive, 0);
}

} // namespace

// A turn of the event loop runs queued messages for a few milliseconds at most; the rest wait,
// in their order, for the next turns. A pump runs them all.
TEST_F(CPrivateMessagesTest, AnEventLoopTurnRunsMessagesForABoundedTimeTheRestInOrderLater)
{
    std::vector<WPARAM> seen;
    CMessageReceiver receiver([&seen](CPrivateMessage& m) {
        seen.push_back(m.wParam);
        // Longer than a turn may spend on messages.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return LRESULT(0);
    });
    for (WPARAM i = 1; i <= 4; ++i)
        ASSERT_TRUE(receiver.Post(kMsgA, i));
    // Message 1 alone uses up the turn's time with its 20 ms sleep, so 2, 3 and 4 stay queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<WPARAM> { 1 });
    EXPECT_EQ(CPrivateMessages::Pending(), 3u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector<WPARAM> { 1, 2, 3, 4 }));

    for (WPARAM i = 5; i <= 7; ++i)
        ASSERT_TRUE(receiver.Post(kMsgA, i));
    // Three handlers take at least 60 ms together, yet one call runs them all: the time limit
    // applies to loop turns and not to Pump.
    EXPECT_EQ(CPrivateMessages::Pump(), 3);
    EXPECT_EQ(seen, (std::vector<WPARAM> { 1, 2, 3, 4, 5, 6, 7 }));
}

TEST_F(CPrivateMessagesTest, AMessagePostedByAHandlerRunsInTheNextTurnOfTheLoop)
{
    std::vector<WPARAM> seen;
    // The handler refers to the receiver being initialised here, which is fine because it first
    // runs after construction is complete.
    CMessageReceiver receiver([&](CPrivateMessage& m) {
        seen.push_back(m.wParam);
        // Message 1 posts 2 and 2 posts 3, where the chain stops.
        if (m.wParam < 3)
            receiver.Post(kMsgA, m.wParam + 1);
        return LRESULT(0);
    });
    ASSERT_TRUE(receiver.Post(kMsgA, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<WPARAM> { 1 });
    EXPECT_EQ(CPrivateMessages::Pending(), 1u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<WPARAM> { 1, 2, 3 }));
    // A pump (a wait of the interface thread) runs them all at once.
    ASSERT_TRUE(receiver.Post(kMsgA, 1));
    // One message was posted, but Pump also runs and counts the two that handlers add while it
    // works.
    EXPECT_EQ(CPrivateMessages::Pump(), 3);
}
