#include "platform/PrivateMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>

namespace
{

// Completion of one blocking Send from a worker.
struct SendState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;

    void Finish(LRESULT value)
    {
        std::lock_guard<std::mutex> guard(mutex);
        finished = true;
        result = value;
        done.notify_all();
    }
};

struct Entry {
    CPrivateMessage message;
    std::shared_ptr<SendState> send;
};

// Drains the queue when the Qt event loop (the main one or any nested one) runs.
class QueueDrainer : public QObject
{
public:
    static QEvent::Type EventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    bool event(QEvent* e) override;
};

struct Queue {
    std::mutex mutex;
    std::deque<Entry> entries;
    bool open = true;

    std::mutex receiversMutex;
    std::map<MsgTarget, std::shared_ptr<CMessageReceiver::Handler>> receivers;
    std::atomic<MsgTarget> nextTarget { 1 };

    std::atomic<std::thread::id> guiThread {};
    QPointer<QueueDrainer> drainer;
    std::atomic<bool> drainScheduled { false };

    std::shared_ptr<CMessageReceiver::Handler> Find(MsgTarget target)
    {
        std::lock_guard<std::mutex> guard(receiversMutex);
        auto it = receivers.find(target);
        return it == receivers.end() ? nullptr : it->second;
    }
};

Queue& TheQueue()
{
    // Never destroyed: workers may still post while static destructors run at exit; the queue's
    // payloads are freed by Shutdown.
    static Queue* queue = new Queue;
    return *queue;
}

void ScheduleDrain()
{
    Queue& q = TheQueue();
    if (!q.drainer || !QCoreApplication::instance())
        return;
    if (q.drainScheduled.exchange(true))
        return;
    QCoreApplication::postEvent(q.drainer.data(), new QEvent(QueueDrainer::EventType()));
}

// What one turn of the event loop spends on queued messages at most (the message that crosses
// it is finished): bursts of notices from the workers then leave room for the window events.
constexpr auto kDrainTurn = std::chrono::milliseconds(8);

bool QueueDrainer::event(QEvent*)
{
    // Only drain events come here. The event is not looked at: it was made on a worker and
    // handed over inside Qt, where the thread sanitizer cannot see the hand-over.
    TheQueue().drainScheduled = false;
    CPrivateMessages::PumpTurn();
    return true;
}

LRESULT Dispatch(CPrivateMessage& message)
{
    std::shared_ptr<CMessageReceiver::Handler> handler = TheQueue().Find(message.target);
    if (!handler || !*handler)
        return 0;
    try {
        return (*handler)(message);
    } catch (const std::exception& e) {
        qWarning("private message 0x%X: handler failed: %s", message.message, e.what());
    } catch (...) {
        qWarning("private message 0x%X: handler failed", message.message);
    }
    return 0;
}

// Holds of posted messages on this thread (only the GUI thread's count is looked at).
thread_local int t_postedHolds = 0;

// Runs the queued messages whose id lies from first to last (0 and 0: all; sent ones always),
// in order, until none is left or, with an end, the end has passed, or `most` of them ran.
// With sentOnly, posted messages stay queued.
int RunQueued(UINT first, UINT last, const std::chrono::steady_clock::time_point* end,
    bool sentOnly = false, std::size_t most = SIZE_MAX)
{
    // The queue is the GUI thread's: a worker that pumps has no messages of its own.
    if (!CPrivateMessages::IsGuiThread())
        return 0;
    Queue& q = TheQueue();
    const bool all = first == 0 && last == 0;
    int handled = 0;
    while (std::size_t(handled) < most) {
        Entry entry;
        {
            std::lock_guard<std::mutex> guard(q.mutex);
            auto it = q.entries.begin();
            for (; it != q.entries.end(); ++it) {
                const UINT id = it->message.message;
                if (it->send || (!sentOnly && (all || (id >= first && id <= last))))
                    break;
            }
            if (it == q.entries.end())
                return handled;
            entry = std::move(*it);
            q.entries.erase(it);
        }
        LRESULT result = Dispatch(entry.message);
        entry.message.FreePayload();
        if (entry.send)
            entry.send->Finish(result);
        ++handled;
        if (end && std::chrono::steady_clock::now() >= *end)
            return handled;
    }
    return handled;
}

} // namespace

CPrivateMessage::CPrivateMessage(CPrivateMessage&& other) noexcept
    : target(other.target)
    , message(other.message)
    , wParam(other.wParam)
    , lParam(other.lParam)
    , m_payload(other.m_payload)
    , m_payloadType(other.m_payloadType)
    , m_deleter(other.m_deleter)
{
    other.m_payload = nullptr;
    other.m_payloadType = nullptr;
    other.m_deleter = nullptr;
}

CPrivateMessage& CPrivateMessage::operator=(CPrivateMessage&& other) noexcept
{
    if (this != &other) {
        FreePayload();
        target = other.target;
        message = other.message;
        wParam = other.wParam;
        lParam = other.lParam;
        m_payload = other.m_payload;
        m_payloadType = other.m_payloadType;
        m_deleter = other.m_deleter;
        other.m_payload = nullptr;
        other.m_payloadType = nullptr;
        other.m_deleter = nullptr;
    }
    return *this;
}

void CPrivateMessage::FreePayload()
{
    if (m_payload && m_deleter)
        m_deleter(m_payload);
    m_payload = nullptr;
    m_payloadType = nullptr;
    m_deleter = nullptr;
}

CMessageReceiver::CMessageReceiver(Handler handler)
{
    Queue& q = TheQueue();
    m_target = q.nextTarget.fetch_add(1);
    std::lock_guard<std::mutex> guard(q.receiversMutex);
    q.receivers[m_target] = std::make_shared<Handler>(std::move(handler));
}

CMessageReceiver::~CMessageReceiver()
{
    Unregister();
}

void CMessageReceiver::SetHandler(Handler handler)
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> guard(q.receiversMutex);
    auto it = q.receivers.find(m_target);
    if (it != q.receivers.end())
        it->second = std::make_shared<Handler>(std::move(handler));
}

void CMessageReceiver::Unregister()
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> guard(q.receiversMutex);
    q.receivers.erase(m_target);
}

bool CMessageReceiver::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return CPrivateMessages::Post(m_target, message, wParam, lParam);
}

LRESULT CMessageReceiver::Send(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return CPrivateMessages::Send(m_target, message, wParam, lParam);
}

void CPrivateMessages::SetGuiThread()
{
    Queue& q = TheQueue();
    q.guiThread = std::this_thread::get_id();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread() && !q.drainer) {
        // A child of the application: it goes with it, and posts stop once it is gone.
        q.drainer = new QueueDrainer;
        q.drainer->setParent(app);
    }
    bool pending;
    {
        std::lock_guard<std::mutex> guard(q.mutex);
        pending = !q.entries.empty();
    }
    if (pending)
        ScheduleDrain();
}

std::thread::id CPrivateMessages::GuiThread()
{
    return TheQueue().guiThread.load();
}

bool CPrivateMessages::IsGuiThread()
{
    return TheQueue().guiThread.load() == std::this_thread::get_id();
}

bool CPrivateMessages::Post(CPrivateMessage message)
{
    Queue& q = TheQueue();
    if (!q.Find(message.target))
        return false; // the payload goes with `message`
    {
        std::lock_guard<std::mutex> guard(q.mutex);
        if (!q.open)
            return false;
        q.entries.push_back(Entry { std::move(message), nullptr });
    }
    ScheduleDrain();
    return true;
}

bool CPrivateMessages::Post(MsgTarget target, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Post(CPrivateMessage(target, message, wParam, lParam));
}

LRESULT CPrivateMessages::Send(CPrivateMessage message)
{
    Queue& q = TheQueue();
    if (IsGuiThread()) {
        {
            std::lock_guard<std::mutex> guard(q.mutex);
            if (!q.open)
                return 0;
        }
        return Dispatch(message);
    }
    if (!q.Find(message.target))
        return 0;
    auto state = std::make_shared<SendState>();
    {
        std::lock_guard<std::mutex> guard(q.mutex);
        if (!q.open)
            return 0;
        q.entries.push_back(Entry { std::move(message), state });
    }
    ScheduleDrain();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->done.wait(lock, [&] { return state->finished; });
    return state->result;
}

LRESULT CPrivateMessages::Send(MsgTarget target, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Send(CPrivateMessage(target, message, wParam, lParam));
}

CPostedMessagesHold::CPostedMessagesHold()
{
    ++t_postedHolds;
}

CPostedMessagesHold::~CPostedMessagesHold()
{
    // A turn of the loop under the hold left the posted messages queued and asked for no
    // other turn: the loop runs them now.
    if (--t_postedHolds == 0 && CPrivateMessages::IsGuiThread() && CPrivateMessages::Pending() > 0)
        ScheduleDrain();
}

int CPrivateMessages::Pump(UINT first, UINT last)
{
    // The event loop's own turn (PumpTurn) is no wait and runs them all.
    return RunQueued(first, last, nullptr, t_postedHolds > 0);
}

int CPrivateMessages::PumpTurn()
{
    // A loop turning inside a hold (a modal dialog opened by a sent handler while the GUI
    // thread waits for a lock) runs the sent messages only, all of them; the posted ones wait
    // until the hold is gone, which asks for the turn that runs them.
    if (t_postedHolds > 0)
        return RunQueued(0, 0, nullptr, true);
    // Only what was queued when the turn began: a message that a handler posts (the next step
    // of a long piece of work) runs in a turn of its own, after the window events.
    const auto end = std::chrono::steady_clock::now() + kDrainTurn;
    const int handled = RunQueued(0, 0, &end, false, Pending());
    if (Pending() > 0)
        ScheduleDrain();
    return handled;
}

std::size_t CPrivateMessages::Pending()
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> guard(q.mutex);
    return q.entries.size();
}

void CPrivateMessages::Shutdown()
{
    Queue& q = TheQueue();
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> guard(q.mutex);
        q.open = false;
        dropped.swap(q.entries);
    }
    // Payloads are freed and senders released outside the queue's lock: a payload's destructor
    // may post in turn.
    for (Entry& entry : dropped) {
        entry.message.FreePayload();
        if (entry.send)
            entry.send->Finish(0);
    }
}

void CPrivateMessages::Open()
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> guard(q.mutex);
    q.open = true;
}

bool CPrivateMessages::IsOpen()
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> guard(q.mutex);
    return q.open;
}

namespace
{
std::atomic<int> s_quitsPosted { 0 };
}

void CPrivateMessages::PostQuit(int exitCode)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued on the application object, so a pump that runs only private messages leaves it for
    // the main loop, which then ends.
    ++s_quitsPosted;
    QMetaObject::invokeMethod(
        app,
        [exitCode] {
            --s_quitsPosted;
            QCoreApplication::exit(exitCode);
        },
        Qt::QueuedConnection);
}

bool CPrivateMessages::IsQuitPosted()
{
    return s_quitsPosted.load() > 0;
}
