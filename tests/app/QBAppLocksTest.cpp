#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "platform/Mutex.h"
#include "platform/PrivateMessages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{

constexpr UINT kMsg = WM_APP + 0x20;

struct Tracked {
    static inline std::atomic<int> alive { 0 };
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};

// Counts the Qt events it receives (stands in for input and paint events).
class EventCounter : public QObject
{
public:
    int count = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++count;
            return true;
        }
        return QObject::event(e);
    }
};

bool TryLockFromOtherThread(CMutex* mutex)
{
    return std::async(std::launch::async, [mutex] {
        if (!mutex->Lock(0))
            return false;
        mutex->Unlock();
        return true;
    }).get();
}

void WaitUntil(const std::function<bool()>& pred)
{
    for (int i = 0; i < 5000 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Should a lock wait deadlock, shuts the message queue after 20 s (which releases a worker's
// Send), so that the test fails instead of hanging.
class CWaitWatchdog
{
public:
    CWaitWatchdog()
        : m_thread([future = m_waited.get_future()]() mutable {
            if (future.wait_for(std::chrono::seconds(20)) == std::future_status::timeout)
                CPrivateMessages::Shutdown();
        })
    {
    }
    ~CWaitWatchdog() { Done(); }
    void Done()
    {
        if (!m_thread.joinable())
            return;
        m_waited.set_value();
        m_thread.join();
    }

private:
    std::promise<void> m_waited;
    std::thread m_thread;
};

class CQBAppLocksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        CPrivateMessages::Pump(0, 0);
    }
    void TearDown() override
    {
        CPrivateMessages::Open();
        CPrivateMessages::Pump(0, 0);
    }
};

TEST_F(CQBAppLocksTest, CreatesTheThirteenNamedLocks)
{
    const std::pair<CMutex*, const char*> locks[] = {
        { AppLocks().m_pDocUpdateMutex.get(), "DOCUPDATE" },
        { AppLocks().m_pPumpMessageDataMutex.get(), "PUMPMESSAGEDATA" },
        { AppLocks().m_pImageListMutex.get(), "IMAGELIST" },
        { AppLocks().m_pReportDrawerListMutex.get(), "REPORTDRAWERLIST" },
        { AppLocks().m_pStudyDrawerListMutex.get(), "STUDYDRAWERLIST" },
        { AppLocks().m_pLightCharListMutex.get(), "LIGHTCHARLIST" },
        { AppLocks().m_pCachedStudyListMutex.get(), "CACHEDSTUDYLIST" },
        { AppLocks().m_pPacketSizeMutex.get(), "PACKETSIZE" },
        { AppLocks().m_pBackDibMutex.get(), "BackDIB" },
        { AppLocks().m_pHttpPumpMutex.get(), "HttpPump" },
        { AppLocks().m_pDcvImageMutex.get(), "DcvImage" },
        { AppLocks().m_pImagePanelMutex.get(), "ImagePanel" },
        { AppLocks().m_pDspihtMutex.get(), "DSPIHT" },
    };
    for (const auto& [mutex, name] : locks) {
        ASSERT_NE(mutex, nullptr) << name;
        EXPECT_EQ(mutex->Name(), name);
    }
    EXPECT_TRUE(AppLocks().IsGuiThread());
}

// The interface thread holds the schedulers while it lays out a panel and a filing worker
// while it gives its images priorities: no hold or release of either is lost.
TEST_F(CQBAppLocksTest, SchedulerHoldsFromTheInterfaceAndAWorkerBalance)
{
    const int depth = AppJobs().m_schedulerHoldDepth;
    const int periods = AppJobs().m_schedulerHoldPeriods;
    constexpr int kTurns = 500;
    auto holdAndRelease = [] {
        for (int i = 0; i < kTurns; ++i) {
            AppJobs().HoldSchedulers(0);
            AppJobs().HoldSchedulers(1);
        }
    };
    std::thread worker(holdAndRelease);
    holdAndRelease();
    worker.join();
    EXPECT_EQ(AppJobs().m_schedulerHoldDepth, depth);
    if (depth == 0) {
        EXPECT_GT(AppJobs().m_schedulerHoldPeriods, periods);
        EXPECT_LE(AppJobs().m_schedulerHoldPeriods, periods + 2 * kTurns);
    }
}

// A worker that holds "IMAGELIST" and waits in Send for the GUI thread, while the GUI thread
// waits for "IMAGELIST": the GUI thread's wait serves the Send, so both finish.
TEST_F(CQBAppLocksTest, GuiWaitServesSendOfWorkerHoldingTheLock)
{
    std::atomic<bool> handlerRan { false };
    std::atomic<bool> workerHasLock { false };
    CMessageReceiver frame([&](CPrivateMessage&) -> LRESULT {
        handlerRan = true;
        return 17;
    });
    LRESULT sendResult = 0;
    std::thread worker([&] {
        CSingleLock lock(AppLocks().m_pImageListMutex);
        AppLocks().WaitForLock(&lock);
        workerHasLock = true;
        sendResult = frame.Send(kMsg);
        lock.Unlock();
    });
    WaitUntil([&] { return workerHasLock.load(); });

    CWaitWatchdog watchdog;
    CSingleLock lock(AppLocks().m_pImageListMutex);
    EXPECT_TRUE(AppLocks().WaitForLock(&lock));
    watchdog.Done();
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_TRUE(handlerRan);
    lock.Unlock();
    worker.join();
    EXPECT_EQ(sendResult, 17);
}

// A worker that holds "DcvImage" posts to a window and sends to it. The GUI thread's wait for
// the lock runs the sent message (the worker lets go only after it) but not the posted one: a
// posted handler (a new layout) could free what the waiting operation works on. The posted one,
// payload and all, runs at the event loop's next turn.
TEST_F(CQBAppLocksTest, GuiWaitRunsTheSentMessageAndLeavesThePostedOneToTheLoop)
{
    constexpr UINT kPosted = WM_APP + 0x21;
    struct Case {
        const char* name;
        bool postBeforeSend; // else posted after the send returned, the lock still held
    };
    const Case cases[] = {
        { "posted before the send", true },
        { "posted after the send, lock still held", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracked::alive = 0;
        std::atomic<bool> waiting { false };
        std::atomic<bool> postedRan { false };
        bool postedRanInWait = false;
        bool postedPayloadSeen = false;
        bool sentRanInWait = false;
        CMessageReceiver window([&](CPrivateMessage& m) -> LRESULT {
            if (m.message == kPosted) {
                postedRanInWait = waiting.load();
                postedPayloadSeen = m.Payload<Tracked>() != nullptr;
                postedRan = true;
                return 0;
            }
            sentRanInWait = waiting.load();
            return 5;
        });
        std::atomic<bool> workerHasLock { false };
        std::atomic<bool> go { false };
        LRESULT sendResult = 0;
        std::thread worker([&] {
            CSingleLock lock(AppLocks().m_pDcvImageMutex, true);
            workerHasLock = true;
            WaitUntil([&] { return go.load(); });
            auto post = [&] {
                CPrivateMessages::PostOwned(
                    window.Target(), kPosted, 0, std::make_unique<Tracked>());
            };
            if (c.postBeforeSend)
                post();
            sendResult = window.Send(kMsg);
            if (!c.postBeforeSend) {
                post();
                // Long enough for a wait that serves posted messages to run it.
                for (int i = 0; i < 200 && !postedRan; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            lock.Unlock();
        });
        WaitUntil([&] { return workerHasLock.load(); });

        CWaitWatchdog watchdog;
        waiting = true;
        go = true;
        CSingleLock lock(AppLocks().m_pDcvImageMutex);
        EXPECT_TRUE(AppLocks().WaitForLock(&lock));
        waiting = false;
        watchdog.Done();
        worker.join();
        lock.Unlock();

        EXPECT_EQ(sendResult, 5);
        EXPECT_TRUE(sentRanInWait);
        EXPECT_FALSE(postedRan) << "a posted message ran inside the lock wait";
        EXPECT_EQ(Tracked::alive, 1) << "the posted message's payload waits with it";
        EXPECT_EQ(CPrivateMessages::Pending(), 1u);

        // The next turn of the event loop runs it.
        for (int i = 0; i < 500 && !postedRan; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(postedRan);
        EXPECT_FALSE(postedRanInWait);
        EXPECT_TRUE(postedPayloadSeen);
        EXPECT_EQ(Tracked::alive, 0);
        EXPECT_EQ(CPrivateMessages::Pending(), 0u);
    }
}

TEST_F(CQBAppLocksTest, FreeLockIsTakenAtOnceWithoutDispatching)
{
    int handled = 0;
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT { return ++handled; });
    receiver.Post(kMsg);
    CSingleLock lock(AppLocks().m_pDcvImageMutex);
    EXPECT_TRUE(AppLocks().WaitForLock(&lock));
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(CPrivateMessages::Pending(), 1u);
}

TEST_F(CQBAppLocksTest, GuiWaitRunsPrivateMessagesButNotOtherEvents)
{
    EventCounter input;
    int handled = 0;
    std::atomic<bool> release { false };
    // The private message's handler lets the worker go, so the wait can only end after it ran.
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT {
        release = true;
        return ++handled;
    });
    std::atomic<bool> held { false };
    std::atomic<bool> go { false };
    std::thread worker([&] {
        CSingleLock lock(AppLocks().m_pHttpPumpMutex, true);
        held = true;
        WaitUntil([&] { return go.load(); });
        receiver.Send(kMsg);
        WaitUntil([&] { return release.load(); });
    });
    WaitUntil([&] { return held.load(); });
    QCoreApplication::postEvent(&input, new QEvent(QEvent::User));
    go = true;

    CSingleLock lock(AppLocks().m_pHttpPumpMutex);
    AppLocks().WaitForLock(&lock);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(input.count, 0) << "events other than private messages must wait";
    lock.Unlock();
    worker.join();
    QCoreApplication::sendPostedEvents(&input);
    EXPECT_EQ(input.count, 1);
}

TEST_F(CQBAppLocksTest, WorkerWaitBlocksAndDispatchesNothing)
{
    int handled = 0;
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT { return ++handled; });
    CSingleLock mine(AppLocks().m_pPacketSizeMutex);
    AppLocks().WaitForLock(&mine);
    receiver.Post(kMsg);
    std::atomic<bool> got { false };
    std::thread worker([&] {
        CSingleLock lock(AppLocks().m_pPacketSizeMutex);
        got = AppLocks().WaitForLock(&lock) == TRUE;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    mine.Unlock();
    worker.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(CPrivateMessages::Pending(), 1u);
}

TEST_F(CQBAppLocksTest, ReentryAndDoubleRelease)
{
    CMutex* mutex = AppLocks().m_pBackDibMutex.get();
    {
        CSingleLock outer(mutex);
        CSingleLock inner(mutex);
        AppLocks().WaitForLock(&outer);
        AppLocks().WaitForLock(&inner); // the same thread: at once
        EXPECT_TRUE(inner.IsLocked());
        inner.Unlock();
        inner.Unlock(); // a holder that no longer holds does nothing
        EXPECT_FALSE(TryLockFromOtherThread(mutex)) << "the outer take must still hold";
        outer.Unlock();
        EXPECT_TRUE(TryLockFromOtherThread(mutex));
    } // destructors release nothing more
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST_F(CQBAppLocksTest, HolderWithoutMutexFails)
{
    CSingleLock none(nullptr);
    EXPECT_FALSE(AppLocks().WaitForLock(&none));
    EXPECT_FALSE(AppLocks().WaitForLock(nullptr));
}

TEST_F(CQBAppLocksTest, PumpAllRunsEveryKindOfMessage)
{
    EventCounter input;
    int handled = 0;
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT { return ++handled; });
    receiver.Post(kMsg);
    QCoreApplication::postEvent(&input, new QEvent(QEvent::User));
    AppLocks().PumpMessages(0x8000, 0xFFFF);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(input.count, 0);
    AppLocks().PumpMessages(0, 0);
    EXPECT_EQ(input.count, 1);
}

// A quit asked for while the GUI thread waits does not end the wait; the main loop ends on it.
TEST_F(CQBAppLocksTest, QuitDuringWaitEndsTheMainLoopAfterwards)
{
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT {
        CPrivateMessages::PostQuit(3);
        release = true;
        return 0;
    });
    std::atomic<bool> go { false };
    std::thread worker([&] {
        CSingleLock lock(AppLocks().m_pImagePanelMutex, true);
        held = true;
        WaitUntil([&] { return go.load(); });
        receiver.Send(kMsg);
        WaitUntil([&] { return release.load(); });
    });
    WaitUntil([&] { return held.load(); });
    go = true;
    CSingleLock lock(AppLocks().m_pImagePanelMutex);
    EXPECT_TRUE(AppLocks().WaitForLock(&lock));
    lock.Unlock();
    worker.join();
    // Fails instead of hanging; a local timer, so it cannot end a later test's loop.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 3);
}

TEST_F(CQBAppLocksTest, ExitDropsQueuedMessagesAndFreesTheirPayloads)
{
    Tracked::alive = 0;
    int handled = 0;
    CMessageReceiver receiver([&](CPrivateMessage&) -> LRESULT { return ++handled; });
    CPrivateMessages::PostOwned(receiver.Target(), kMsg, 0, std::make_unique<Tracked>());
    CPrivateMessages::PostOwned(receiver.Target(), kMsg, 1, std::make_unique<Tracked>());
    EXPECT_EQ(Tracked::alive, 2);
    AppLife().ExitInstance();
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(AppLocks().m_pImageListMutex.get(), nullptr);
    EXPECT_EQ(AppLocks().m_pDspihtMutex.get(), nullptr);
    // A worker that posts after the exit loses its message, not its memory.
    std::thread late([&] {
        CPrivateMessages::PostOwned(receiver.Target(), kMsg, 0, std::make_unique<Tracked>());
    });
    late.join();
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_TRUE(AppLife().InitInstance());
    EXPECT_NE(AppLocks().m_pImageListMutex.get(), nullptr);
    AppLife().ExitInstance();
}

} // namespace
