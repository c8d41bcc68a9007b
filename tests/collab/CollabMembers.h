// Members of a collaboration for the tests: a manager with a test channel per kind asked for,
// connected to the fake server on loopback, and small makers of wire bytes.
#pragma once

#include "collab/CollabChannel.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabKinds.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "platform/PrivateMessages.h"
#include "support/FakeCollabServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace collabtest
{

// Runs the event loop (and so the private messages) until the condition holds.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        CPrivateMessages::Pump();
    }
    return true;
}

// Lets the loop run a while: for things that must not happen.
inline void Settle(int ms = 150)
{
    WaitFor([] { return false; }, ms);
}

struct CReceived {
    std::string text; // the payload without its NUL
    int sender = -1;
    std::size_t length = 0;
};

class CTestChannel : public CCollabChannel
{
public:
    // The manager's own channel of the kind gives way: the test reads the kind.
    CTestChannel(CCollabSession* session, BYTE kind)
        : CCollabChannel(session)
        , m_kind(kind)
    {
        if (CCollabChannel* own = session->GetManager()->FindAreaChannel(kind))
            session->UnregisterChannel(own);
    }

    BYTE GetKind() const override { return m_kind; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override
    {
        std::string text(reinterpret_cast<const char*>(payload), length);
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
        received.push_back({ text, sender, length });
        if (onReceive)
            onReceive(received.back());
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const CReceived& r : received)
            texts.push_back(r.text);
        return texts;
    }

    std::vector<CReceived> received;
    std::function<void(const CReceived&)> onReceive;

private:
    BYTE m_kind;
};

// One member: its manager and a viewer-kind channel to send and receive through.
struct CTestMember {
    CCollabManager manager;
    CTestChannel viewer { manager.GetSession(), CollabKind::kViewer };

    CCollabSession* Session() { return manager.GetSession(); }
    CCollabController* Controller() { return manager.GetController(); }
    int Id() { return Controller()->GetMemberId(); }

    // Connected, taken in by the server (its id known), joined and holding the control, so
    // that its shared-area messages go out.
    bool ConnectAndJoin(const CFakeCollabServer& server)
    {
        if (!Session()->Connect("127.0.0.1", server.Port()))
            return false;
        if (!WaitFor([this] { return Session()->GetLinkState() == 2 && Id() != 0; }))
            return false;
        Controller()->SetPhase(4);
        Controller()->SetJoinState(4);
        manager.GetControlChannel()->SetControl(true);
        return true;
    }
};

inline std::vector<BYTE> Message(BYTE kind, const std::string& text)
{
    std::vector<BYTE> payload(text.begin(), text.end());
    payload.push_back(0);
    return CFakeCollabServer::MakeMessage(kind, payload);
}

inline std::vector<BYTE> Routing(int member)
{
    std::vector<BYTE> payload { 0, 0, 0, 0, 0 };
    WriteWireDword(payload.data() + 1, static_cast<DWORD>(member));
    return CFakeCollabServer::MakeMessage(CollabKind::kRouting, payload);
}

inline std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A received unit body as the socket hands it on: posted to the session and handled in turn.
inline void PostUnit(CCollabSession* session, int sender, const std::vector<BYTE>& messages)
{
    auto unit = std::make_unique<CCollabUnitBody>();
    unit->size = messages.size() + 4;
    unit->bytes.reset(new BYTE[unit->size]);
    WriteWireDword(unit->bytes.get(), static_cast<DWORD>(sender));
    std::copy(messages.begin(), messages.end(), unit->bytes.get() + 4);
    const std::size_t size = unit->size;
    CPrivateMessages::PostOwned(session->Target(), WM_APP_COLLAB_UNIT, size, std::move(unit));
}

} // namespace collabtest
