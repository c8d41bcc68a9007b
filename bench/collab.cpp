// Collaboration messages on loopback: 1,000 text messages sent in batches of ten by one member
// through the fake collaboration server (a thread of its own) until the other member's channel
// has all of them, against the same unit bytes written raw on a loopback socket to a peer that
// reads them in its own thread. The counter "ratio" is the goal (at most 1.3).
//
// What the two roads do differ in, by design of the goal: the members' road frames every
// message, gathers the batch, queues and writes each unit, crosses two connections and the
// server's relay (it admits, gives ids, applies the echo mark and passes units on; it keeps no
// record of them, as a real server would not), reads every unit whole, makes an event per
// message and routes it to the channel. The raw peer only counts the bytes it reads: it neither
// frames units nor decodes or delivers messages. Both members live on this thread, as the
// session's notices run on the user-interface thread, so the receiver reads and delivers only
// once the sender's writes are done, while the raw peer reads during the writes.
// The *_send_ms counters are the time to the last write on each road and *_send_cpu_ms this
// thread's processor time for it; on a loaded machine the processor times compare the writing
// work where the wall times also hold the waits for a processor.
#include "BenchSupport.h"
#include "app/AppLocks.h"
#include "collab/CollabChannel.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "platform/PrivateMessages.h"
#include "tests/support/FakeCollabServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kMessages = 1000;
constexpr int kBatch = 10;

std::string MessageText(int i)
{
    return CCollabChannel::MakeStringToken("panelcommand") + std::to_string(i) + " 1 2 3 ";
}

class CCountingChannel : public CCollabChannel
{
public:
    explicit CCountingChannel(CCollabSession* session)
        : CCollabChannel(session)
    {
    }
    BYTE GetKind() const override { return CollabKind::kViewer; }
    void OnReceive(const BYTE*, std::size_t, int) override { ++received; }
    int received = 0;
};

struct CMember {
    CCollabManager manager;
    CCountingChannel channel { manager.GetSession() };
    // The manager's own viewer channel gives the kind to the counting one.
    CMember()
    {
        manager.GetSession()->UnregisterChannel(manager.FindAreaChannel(CollabKind::kViewer));
    }
};

void Spin()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    CPrivateMessages::Pump();
}

// The units a member writes for the messages, byte for byte.
std::vector<QByteArray> RawUnits(std::size_t& total)
{
    std::vector<QByteArray> units;
    total = 0;
    for (int i = 0; i < kMessages; i += kBatch) {
        QByteArray messages;
        for (int j = i; j < i + kBatch; ++j) {
            const std::string text = MessageText(j);
            const DWORD length = DWORD(text.size() + 1);
            messages.append(char(CollabKind::kViewer));
            messages.append(reinterpret_cast<const char*>(&length), 4);
            messages.append(text.c_str(), qsizetype(text.size() + 1));
        }
        QByteArray unit;
        const DWORD length = DWORD(messages.size() + 4);
        const DWORD sender = 1;
        unit.append(reinterpret_cast<const char*>(&length), 4);
        unit.append(reinterpret_cast<const char*>(&sender), 4);
        unit.append(messages);
        total += std::size_t(unit.size());
        units.push_back(unit);
    }
    return units;
}

// A plain peer that reads what arrives in a thread of its own and counts the bytes.
class CRawPeer
{
public:
    CRawPeer()
        : m_thread([this] { Run(); })
    {
        while (m_port == 0)
            std::this_thread::yield();
    }
    ~CRawPeer()
    {
        m_done = true;
        m_thread.join();
    }
    quint16 Port() const { return m_port; }
    std::size_t Read() const { return m_read; }

private:
    void Run()
    {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        m_port = listener.serverPort();
        if (!listener.waitForNewConnection(5000))
            return;
        QTcpSocket* socket = listener.nextPendingConnection();
        while (!m_done)
            if (socket->waitForReadyRead(20))
                m_read += std::size_t(socket->readAll().size());
    }

    std::atomic<quint16> m_port { 0 };
    std::atomic<std::size_t> m_read { 0 };
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

using Clock = std::chrono::steady_clock;

double CpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Rounds of both roads alternate, and the ratio is the median of the rounds' ratios, so that
// other work on the machine, which comes and goes, weighs on both alike.
void BM_MessagesAgainstRawLoopback(benchmark::State& state)
{
    CFakeCollabServer server(false);
    CMember a, b;
    for (CMember* m : { &a, &b }) {
        m->manager.GetSession()->Connect("127.0.0.1", server.Port());
        while (m->manager.GetController()->GetMemberId() == 0)
            Spin();
        m->manager.GetController()->SetPhase(4);
        m->manager.GetController()->SetJoinState(4);
        m->manager.GetControlChannel()->SetControl(true);
    }
    std::vector<std::string> texts;
    for (int i = 0; i < kMessages; ++i)
        texts.push_back(MessageText(i));

    std::size_t total = 0;
    const std::vector<QByteArray> units = RawUnits(total);
    CRawPeer peer;
    QTcpSocket writer;
    writer.connectToHost(QHostAddress::LocalHost, peer.Port());
    writer.waitForConnected(5000);
    writer.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    std::size_t expected = 0;

    std::vector<double> ratios;
    double oursMs = 0;
    double rawMs = 0;
    double sendMs = 0;
    double sendCpu = 0;
    double rawSendCpu = 0;
    double rawSendMs = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const double cpu0 = CpuMs();
        b.channel.received = 0;
        for (int i = 0; i < kMessages; i += kBatch) {
            a.manager.GetSession()->BeginBatch();
            for (int j = i; j < i + kBatch; ++j)
                a.channel.SendText(texts[j]);
            a.manager.GetSession()->EndBatch(nullptr, false);
        }
        const Clock::time_point sent = Clock::now();
        sendCpu += CpuMs() - cpu0;
        while (b.channel.received < kMessages)
            Spin();
        const Clock::time_point middle = Clock::now();
        expected += total;
        const double cpu1 = CpuMs();
        for (const QByteArray& unit : units) {
            writer.write(unit);
            writer.flush();
        }
        const Clock::time_point rawSent = Clock::now();
        rawSendCpu += CpuMs() - cpu1;
        while (peer.Read() < expected)
            Spin();
        const Clock::time_point end = Clock::now();
        sendMs += Ms(start, sent);
        rawSendMs += Ms(middle, rawSent);
        oursMs += Ms(start, middle);
        rawMs += Ms(middle, end);
        ratios.push_back(Ms(start, middle) / Ms(middle, end));
    }
    std::sort(ratios.begin(), ratios.end());
    const double iterations = double(state.iterations());
    state.counters["members_ms"] = oursMs / iterations;
    state.counters["raw_ms"] = rawMs / iterations;
    state.counters["members_send_ms"] = sendMs / iterations;
    state.counters["members_send_cpu_ms"] = sendCpu / iterations;
    state.counters["raw_send_cpu_ms"] = rawSendCpu / iterations;
    state.counters["raw_send_ms"] = rawSendMs / iterations;
    state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_MessagesAgainstRawLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const CBenchRuntime runtime;
    QApplication app(argc, argv);
    AppLocks().CreateLocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
