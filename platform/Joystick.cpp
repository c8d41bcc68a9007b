/*
 * Turns the device's event records into button messages. After a successful Open, SetCapture has
 * OnReadable run when the device has data; each run appends the new bytes to m_pending, takes
 * whole records off the front and leaves a partial one for the next run. m_held carries the button
 * state from record to record, so only real changes reach the handler.
 */
#include "platform/Joystick.h"

#include "platform/DeviceRecords.h"

#include <cstring>
#include <linux/joystick.h>

namespace
{

// The buttons that have a bit of their own in the messages.
constexpr int kButtons = 4;

} // namespace

CJoystick::~CJoystick()
{
    Close();
}

BOOL CJoystick::Open(const std::string& path)
{
    Close();
    if (path.empty() || !m_device.Open(path))
        return FALSE;
    m_held = 0;
    return TRUE;
}

BOOL CJoystick::SetCapture(ButtonHandler handler)
{
    if (!m_device.IsOpen())
        return FALSE;
    m_handler = std::move(handler);
    m_device.Watch([this] { OnReadable(); });
    return TRUE;
}

BOOL CJoystick::ReleaseCapture()
{
    if (!m_device.StopWatching())
        return FALSE;
    m_handler = nullptr;
    return TRUE;
}

void CJoystick::Close()
{
    ReleaseCapture();
    m_device.Close();
    m_pending.clear();
}

void CJoystick::OnReadable()
{
    m_device.ReadAvailable(m_pending);
    std::size_t at = 0;
    while (m_pending.size() - at >= sizeof(js_event)) {
        js_event record;
        std::memcpy(&record, m_pending.data() + at, sizeof(record));
        at += sizeof(record);
        // The first records tell the state the device is in: no change of the user's.
        if ((record.type & ~JS_EVENT_INIT) != JS_EVENT_BUTTON || record.number >= kButtons) {
            continue;
        }
        const WPARAM bit = WPARAM(1) << record.number;
        if ((record.type & JS_EVENT_INIT) != 0) {
            m_held = record.value ? (m_held | bit) : (m_held & ~bit);
            continue;
        }
        const bool down = record.value != 0;
        if (down == ((m_held & bit) != 0))
            continue; // no change
        m_held = down ? (m_held | bit) : (m_held & ~bit);
        // With the first button held, pressing the second (number 1, bit 2) makes m_held 3 and
        // wParam 3 | 0x200 = 0x203; releasing it gives 0x201.
        const WPARAM wParam = m_held | (bit << 8);
        if (m_handler) {
            // The used records go before the call, because the handler may call Close, which
            // empties m_pending and would leave `at` past its end.
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(at));
            at = 0;
            // Called through a copy: a handler that calls ReleaseCapture clears m_handler while it
            // is still running.
            ButtonHandler handler = m_handler;
            handler(down ? MM_JOY1BUTTONDOWN : MM_JOY1BUTTONUP, wParam, record.time);
            if (!m_device.IsOpen())
                return;
        }
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(at));
}
