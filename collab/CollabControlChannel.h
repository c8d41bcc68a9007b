// The floor-control channel (kind 6): who holds the control of a session.
// Least interface until floor control is built: the holds-control flag, the requests for the
// control counted, and the messages of its kind counted as they arrive.
#pragma once

#include "collab/CollabChannel.h"

class CCollabControlChannel : public CCollabChannel
{
public:
    explicit CCollabControlChannel(CCollabSession* session)
        : CCollabChannel(session)
    {
    }

    BYTE GetKind() const override { return CollabKind::kControl; }
    void OnReceive(const BYTE*, std::size_t, int) override { ++m_received; }

    bool HasControl() const { return m_hasControl; }
    void SetControl(bool holds) { m_hasControl = holds; }
    void RequestControl() { ++m_requests; }
    int GetRequestCount() const { return m_requests; }
    int GetReceivedCount() const { return m_received; }

private:
    bool m_hasControl = false;
    int m_requests = 0;
    int m_received = 0;
};
