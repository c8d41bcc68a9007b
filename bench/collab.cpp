// Collaboration messages on loopback: 1,000 text messages sent in batches of ten by one member
// through the fake collaboration server until the other member's channel has all of them,
// against the same unit bytes written and read raw over a loopback socket. Printed as a ratio
// (goal: at most 1.3).
#include "TimeKeepingReporter.h"
#include "app/QBApp.h"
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

#include <cstdio>
#include <memory>
#include <string>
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
};

void Spin()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    CPrivateMessages::Pump();
}

void BM_MessagesThroughServer(benchmark::State& state)
{
    CFakeCollabServer server;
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
    for (auto _ : state) {
        b.channel.received = 0;
        for (int i = 0; i < kMessages; i += kBatch) {
            a.manager.GetSession()->BeginBatch();
            for (int j = i; j < i + kBatch; ++j)
                a.channel.SendText(texts[j]);
            a.manager.GetSession()->EndBatch(nullptr, false);
        }
        while (b.channel.received < kMessages)
            Spin();
    }
}
BENCHMARK(BM_MessagesThroughServer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same units, byte for byte, written on one loopback socket and read on the other.
void BM_RawLoopback(benchmark::State& state)
{
    std::vector<QByteArray> units;
    std::size_t total = 0;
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
    QTcpServer listener;
    listener.listen(QHostAddress::LocalHost, 0);
    QTcpSocket writer;
    writer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    writer.waitForConnected(5000);
    writer.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    listener.waitForNewConnection(5000);
    QTcpSocket* reader = listener.nextPendingConnection();
    std::size_t read = 0;
    QObject::connect(
        reader, &QTcpSocket::readyRead, [&] { read += std::size_t(reader->readAll().size()); });
    for (auto _ : state) {
        read = 0;
        for (const QByteArray& unit : units) {
            writer.write(unit);
            writer.waitForBytesWritten(1000);
        }
        while (read < total)
            Spin();
    }
}
BENCHMARK(BM_RawLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_app.CreateLocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CTimeKeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_MessagesThroughServer");
    const double raw = reporter.Time("BM_RawLoopback");
    if (ours > 0 && raw > 0)
        std::printf("collaboration / raw loopback: %.2f (goal: at most 1.3)\n", ours / raw);
    benchmark::Shutdown();
    return 0;
}
