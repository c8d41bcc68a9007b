// The program's own queue of private messages for the GUI thread.
//
// A message is (receiver, id WM_APP+n, wParam, lParam) with an optional owned payload.
// Workers never touch widgets: they Post (queued) or Send (blocks until the GUI thread has
// handled it) to a receiver. The Qt event loop drains the queue, and so does every GUI-thread
// wait through CPrivateMessages::Pump, which runs no user input.
//
// Payloads: a message posted with an owned payload frees it after the handler returns, unless
// the handler took it (TakePayload). A message whose receiver is gone, or that is still queued
// at shutdown, is dropped and its payload freed all the same.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <typeinfo>

// Identifies a receiver; 0 is no receiver.
using MsgTarget = std::uint64_t;

class CPrivateMessage
{
public:
    CPrivateMessage() = default;
    CPrivateMessage(MsgTarget target, UINT message, WPARAM wParam, LPARAM lParam)
        : target(target)
        , message(message)
        , wParam(wParam)
        , lParam(lParam)
    {
    }
    CPrivateMessage(CPrivateMessage&&) noexcept;
    CPrivateMessage& operator=(CPrivateMessage&&) noexcept;
    CPrivateMessage(const CPrivateMessage&) = delete;
    CPrivateMessage& operator=(const CPrivateMessage&) = delete;
    ~CPrivateMessage() { FreePayload(); }

    MsgTarget target = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;

    // Attaches an owned payload; lParam then carries its address as well.
    template <class T> void SetPayload(std::unique_ptr<T> payload)
    {
        FreePayload();
        T* raw = payload.release();
        m_payload = raw;
        m_payloadType = &typeid(T);
        m_deleter = [](void* p) { delete static_cast<T*>(p); };
        lParam = reinterpret_cast<LPARAM>(raw);
    }
    bool HasPayload() const { return m_payload != nullptr; }
    // The payload when it is of type T, else null.
    template <class T> T* Payload() const
    {
        return (m_payload && *m_payloadType == typeid(T)) ? static_cast<T*>(m_payload) : nullptr;
    }
    // Takes the payload over (the queue will not free it); null when absent or of another type.
    template <class T> std::unique_ptr<T> TakePayload()
    {
        T* p = Payload<T>();
        if (p) {
            m_payload = nullptr;
            m_deleter = nullptr;
            m_payloadType = nullptr;
        }
        return std::unique_ptr<T>(p);
    }
    void FreePayload();

private:
    void* m_payload = nullptr;
    const std::type_info* m_payloadType = nullptr;
    void (*m_deleter)(void*) = nullptr;
};

// A registered handler of private messages. Windows and other receivers own one; destroying it
// (or Unregister) makes later messages to its target drop.
class CMessageReceiver
{
public:
    using Handler = std::function<LRESULT(CPrivateMessage&)>;

    explicit CMessageReceiver(Handler handler = {});
    ~CMessageReceiver();
    CMessageReceiver(const CMessageReceiver&) = delete;
    CMessageReceiver& operator=(const CMessageReceiver&) = delete;

    MsgTarget Target() const { return m_target; }
    void SetHandler(Handler handler);
    void Unregister();

    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

private:
    MsgTarget m_target = 0;
};

// GUI thread: while a hold lives, Pump and the event loop's turns (a modal dialog's loop too)
// run only the messages blocked workers sent (a worker that holds a lock the GUI thread waits
// for may be waiting in one); posted messages wait for the loop's first turn after the hold. A
// wait for a lock holds them: a posted one (a new layout) could free the object whose
// operation is waiting.
class CPostedMessagesHold
{
public:
    CPostedMessagesHold();
    ~CPostedMessagesHold();
    CPostedMessagesHold(const CPostedMessagesHold&) = delete;
    CPostedMessagesHold& operator=(const CPostedMessagesHold&) = delete;
};

class CPrivateMessages
{
public:
    // Records the calling thread as the GUI thread (done once when the QApplication exists).
    static void SetGuiThread();
    static std::thread::id GuiThread();
    static bool IsGuiThread();

    // Queues a message; false (payload freed) when the receiver is gone or the queue is shut.
    static bool Post(CPrivateMessage message);
    static bool Post(MsgTarget target, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    template <class T>
    static bool PostOwned(MsgTarget target, UINT message, WPARAM wParam, std::unique_ptr<T> payload)
    {
        CPrivateMessage m(target, message, wParam, 0);
        m.SetPayload(std::move(payload));
        return Post(std::move(m));
    }

    // Handles the message on the GUI thread and returns the handler's result. From the GUI thread
    // the handler runs at once; from a worker the call blocks until the GUI thread has run it.
    // 0 when the receiver is gone or the queue shuts down meanwhile.
    static LRESULT Send(CPrivateMessage message);
    static LRESULT Send(MsgTarget target, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    template <class T>
    static LRESULT SendOwned(
        MsgTarget target, UINT message, WPARAM wParam, std::unique_ptr<T> payload)
    {
        CPrivateMessage m(target, message, wParam, 0);
        m.SetPayload(std::move(payload));
        return Send(std::move(m));
    }

    // GUI thread: runs every queued message whose id lies from first to last (0 and 0: all).
    // Messages sent by blocked workers run whatever the range, so that a waiting GUI thread
    // always releases them; under a CPostedMessagesHold only they run. Returns the number of
    // messages handled; on any other thread, 0.
    static int Pump(UINT first = 0, UINT last = 0);
    // What one turn of the Qt event loop runs: the messages queued when it began, in order, for
    // a few milliseconds at most; what is left or posted meanwhile waits for the next turn
    // (asked for here), so that the window events of this turn come between. Returns the
    // number handled.
    static int PumpTurn();

    // Number of queued messages (sent ones included).
    static std::size_t Pending();

    // Drops every queued message (payloads freed, blocked senders released with 0) and refuses
    // further messages until Open is called.
    static void Shutdown();
    static void Open();
    static bool IsOpen();

    // Asks the Qt main loop to end with this exit code once control returns to it.
    static void PostQuit(int exitCode);
    // Whether a quit was posted and the main loop has not taken it yet.
    static bool IsQuitPosted();
};
