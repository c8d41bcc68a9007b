// Fuzz entry for what a collaboration member reads from its peers: unit bodies through the
// session's walk, recorded streams through the replay and compressed payloads through the
// decoder. Every message a channel gets must lie inside the input; the decoder's output must
// stay within its cap. A broken promise stops the process (a finding).
//
// Input: the first byte chooses the road and the member's state (bits 0-1: 0 units, 1 replay,
// 2 and 3 the decoder; bits 2-4 the join state; bit 5 holding; bit 6 before the version check).
// Units are the rest cut into pieces, each a 16-bit length and that many bytes of body.
#pragma once

#include "collab/CollabChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "collab/PayloadCompressor.h"
#include "platform/PrivateMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fuzz
{

class CCheckingChannel : public CCollabChannel
{
public:
    CCheckingChannel(CCollabSession* session, BYTE kind, std::size_t inputSize)
        : CCollabChannel(session)
        , m_kind(kind)
        , m_inputSize(inputSize)
    {
        // The manager's own channel of the kind gives way to the checking one.
        if (CCollabChannel* own = session->GetManager()->FindAreaChannel(kind))
            session->UnregisterChannel(own);
    }
    BYTE GetKind() const override { return m_kind; }
    void OnReceive(const BYTE* payload, std::size_t length, int) override
    {
        if (!payload || length == 0 || length > m_inputSize)
            std::abort();
        // Touch every byte: a payload that is not all there shows under the sanitizer.
        volatile BYTE sum = 0;
        for (std::size_t i = 0; i < length; ++i)
            sum = static_cast<BYTE>(sum + payload[i]);
        ++received;
    }
    int received = 0;

private:
    BYTE m_kind;
    std::size_t m_inputSize;
};

// The number of messages the channels received, or -1 when the decoder refused the stream.
inline int ReadCollabInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const BYTE mode = data[0];
    const BYTE* rest = data + 1;
    const std::size_t restSize = size - 1;
    if ((mode & 3) >= 2) {
        constexpr std::size_t kCap = 1 << 20;
        std::vector<BYTE> decoded;
        const bool ok = DecompressPayload(rest, restSize, decoded, kCap);
        if (decoded.size() > kCap || (!ok && !decoded.empty()))
            std::abort();
        return ok ? 0 : -1;
    }

    CCollabManager manager;
    CCollabSession* session = manager.GetSession();
    CCollabController* controller = manager.GetController();
    std::vector<std::unique_ptr<CCheckingChannel>> channels;
    for (BYTE kind : { BYTE(CollabKind::kViewer), BYTE(CollabKind::kStudy), BYTE(255), BYTE(0),
             BYTE(CollabKind::kRouting) })
        channels.push_back(std::make_unique<CCheckingChannel>(session, kind, size));
    controller->SetPhase((mode & 0x40) ? 2 : 4);
    controller->SetJoinState((mode >> 2) & 7);
    controller->SetInitialStateSource(1);
    if (mode & 0x20)
        session->HoldMessages();

    if ((mode & 3) == 1) {
        session->StartReplay(rest, restSize);
    } else {
        std::size_t at = 0;
        while (restSize - at >= 2) {
            const std::size_t length = std::size_t(rest[at]) | std::size_t(rest[at + 1]) << 8;
            at += 2;
            const std::size_t take = std::min(length, restSize - at);
            std::unique_ptr<BYTE[]> body(new BYTE[take ? take : 1]);
            std::copy(rest + at, rest + at + take, body.get());
            at += take;
            session->OnUnitReceived(std::move(body), take);
        }
        session->ReleaseHeldMessages();
        session->ReleasePreSetupMessages();
    }
    // The session's own notices (continue after a release) run before it goes.
    CPrivateMessages::Pump();
    int received = 0;
    for (const auto& channel : channels)
        received += channel->received;
    return received;
}

} // namespace fuzz
