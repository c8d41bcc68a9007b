// The base of every collaboration channel: one kind byte, messages framed and sent through the
// session, received messages of its kind, notices shown after the message being handled.
#pragma once

#include "collab/CollabKinds.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <string>

class CCollabSession;

class CCollabChannel
{
public:
    // Registers with the session: routing finds channels in construction order.
    explicit CCollabChannel(CCollabSession* session);
    virtual ~CCollabChannel() = default;
    CCollabChannel(const CCollabChannel&) = delete;
    CCollabChannel& operator=(const CCollabChannel&) = delete;

    virtual BYTE GetKind() const = 0;
    // The payload is valid during the call only; sender 0 for replayed messages.
    virtual void OnReceive(const BYTE* payload, std::size_t length, int sender) = 0;

    // The member is a member id or null for all members.
    void SendText(const std::string& text, const int* member = nullptr, bool echo = false);
    void SendData(
        const BYTE* payload, std::size_t length, const int* member = nullptr, bool echo = false);
    // Sends while recording or once the shared state has started to arrive, whoever holds the
    // control.
    void SendTextIfConnected(
        const std::string& text, const int* member = nullptr, bool echo = false);
    void FrameAndSend(const BYTE* payload, std::size_t length, const int* member, bool echo);
    bool CanSend() const;

    static std::string MakeStringToken(const std::string& text);
    void ShowNotice(const std::string& text, UINT flags, bool ownedByActiveFrame);
    // printf-style, cut at 1020 characters, no flags, owned by the active frame.
    void ShowNoticeFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CCollabSession* GetSession() const { return m_session; }

private:
    CCollabSession* m_session;
};

// This member's id as the application's manager holds it; 0 without a manager.
int GetCollabMemberId();
