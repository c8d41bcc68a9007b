// The stop service that the setup program talks to before it installs a new version: the topic
// "setupstop" of the program's execute service. A client connects to the topic and disconnects;
// the disconnect asks the program to quit.
#pragma once

#include "platform/WinTypes.h"

#include <deque>
#include <functional>
#include <string>

class CLocalService;

class CDdeStopService
{
public:
    static constexpr const char* kTopic = "setupstop";

    CDdeStopService() = default;
    virtual ~CDdeStopService() = default;
    CDdeStopService(const CDdeStopService&) = delete;
    CDdeStopService& operator=(const CDdeStopService&) = delete;

    // Offers the topic on the service; the result is the registered flag (FALSE without one).
    virtual BOOL Register(CLocalService* service);
    // A conversation on the topic ended: the stop request (forced end, then the exit).
    void OnDisconnect();
    BOOL IsRegistered() const { return m_registered; }
    BOOL IsStopRequested() const { return m_stopRequested; }

private:
    BOOL m_registered = FALSE;
    BOOL m_stopRequested = FALSE;
};

// The conversations the program holds open as a client and ends at shutdown, from the head of
// the list. The program opens none (the execute service ends its own connections), so the
// application's list stays empty until something opens one.
class CDdeConversationList
{
public:
    using Disconnect = std::function<void()>;

    CDdeConversationList() = default;
    // Ends every conversation still listed, the oldest first.
    virtual ~CDdeConversationList();
    CDdeConversationList(const CDdeConversationList&) = delete;
    CDdeConversationList& operator=(const CDdeConversationList&) = delete;

    void Add(Disconnect disconnect);
    std::size_t GetCount() const { return m_conversations.size(); }
    // What a conversation hands over; the list takes nothing.
    virtual int OnText(const std::string&) { return 0; }
    virtual int OnTexts(const std::string&, const std::string&) { return 0; }

private:
    std::deque<Disconnect> m_conversations;
};
