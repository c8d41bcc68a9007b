// The application channel (kind 10): which monitors have a main frame, their opening and
// closing, and how many monitors every member of the session can show.
#pragma once

#include "collab/CollabChannel.h"

#include <string>

class CCollabAppChannel : public CCollabChannel
{
public:
    explicit CCollabAppChannel(CCollabSession* session);

    BYTE GetKind() const override { return CollabKind::kApplication; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    void SendOpen(int monitor);
    void SendClose(int monitor);
    void SendState();
    // 'y' or 'n' per monitor record: whether the monitor has a main frame.
    static std::string FormatState();

    // The smaller of the count and this machine's monitors; frames from the limit up close.
    void SetMonitorLimit(int count);
    void ResetMonitorLimit();
    int GetMonitorLimit() const { return m_monitorLimit; }
    // While the session runs, no main frame opens on a monitor at or above the limit.
    bool MayOpenMonitorFrame(int monitor) const;

    int GetAcceptedCount() const { return m_accepted; }
    int GetRefusedCount() const { return m_refused; }

private:
    int m_monitorLimit = 0;
    int m_accepted = 0;
    int m_refused = 0;
};
