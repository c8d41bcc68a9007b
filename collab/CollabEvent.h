// One inbound event of a collaboration session: a received message, a connection notice or a
// request that the session handles in order on the user-interface thread.
#pragma once

#include "platform/WinTypes.h"

#include <memory>

enum CollabEventKind {
    kEventConnected = 0,
    kEventClosed = 1,
    kEventMessage = 2,
    kEventClear = 3,
    kEventPointerStep = 4,
    kEventPointerSend = 5,
    kEventCancelInvitation = 7,
    kEventEndSession = 8,
};

struct CCollabEvent {
    int kind = kEventMessage;
    std::unique_ptr<BYTE[]> payload;
    // The payload's length, or the notice's argument.
    int length = 0;
    BYTE channelKind = 0;
    int sender = 0;

    bool IsMessage() const { return kind == kEventMessage; }
};
