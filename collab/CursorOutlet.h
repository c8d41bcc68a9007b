// This member's mouse pointer for the others (kind 5).
// Least interface until the pointer view is built: its timer steps do nothing and the pointer
// messages of its kind are counted as they arrive.
#pragma once

#include "collab/CollabChannel.h"

class CCursorOutlet : public CCollabChannel
{
public:
    explicit CCursorOutlet(CCollabSession* session)
        : CCollabChannel(session)
    {
    }

    BYTE GetKind() const override { return CollabKind::kCursor; }
    void OnReceive(const BYTE*, std::size_t, int) override { ++m_received; }

    void PointerStep() { }
    void PointerSend() { }
    int GetReceivedCount() const { return m_received; }

private:
    int m_received = 0;
};
