/*
 * Turns the key events of a Linux input device into press and release codes for one handler. Open
 * gives the device a new id, Register starts the watch, and from then on OnReadable collects
 * bytes, cuts them into input_event records and passes on the keys in the table. Bytes of an
 * unfinished record wait in m_pending for the next read.
 */
#include "platform/DictationDevice.h"

#include "platform/DeviceRecords.h"

#include <cstring>
#include <linux/input.h>

namespace
{

struct CKeyEvents {
    WORD key;
    WORD group;
    WORD press;
    WORD release;
};

// Group 1: the microphone's own buttons; group 2: a foot control plugged into it.
constexpr CKeyEvents kKeyEvents[] = {
    { KEY_RECORD, 1, 6, 7 },
    { KEY_DELETE, 1, 8, 9 },
    { KEY_PROG1, 1, 10, 11 },
    { KEY_REWIND, 1, 12, 13 },
    { KEY_FASTFORWARD, 1, 14, 15 },
    { KEY_PLAYPAUSE, 1, 20, 21 },
    { BTN_0, 2, 4, 5 },
    { BTN_1, 2, 12, 13 },
    { BTN_2, 2, 14, 15 },
};

UINT g_nextDeviceId = 1;

} // namespace

CDictationDevice::~CDictationDevice()
{
    Close();
}

// The group is in the high word and the press or release code in the low one: KEY_RECORD pressed
// gives 0x10006, released 0x10007. Codes repeat between groups, so both words are needed to tell a
// key. No group is 0, which leaves 0 free to mean no event.
LPARAM CDictationDevice::EventForKey(WORD keyCode, int value)
{
    if (value != 0 && value != 1) // auto-repeat is no press
        return 0;
    for (const CKeyEvents& k : kKeyEvents)
        if (k.key == keyCode)
            return (static_cast<LPARAM>(k.group) << 16) | (value ? k.press : k.release);
    return 0;
}

BOOL CDictationDevice::Open(const std::string& path)
{
    Close();
    if (path.empty() || !m_device.Open(path))
        return FALSE;
    m_deviceId = g_nextDeviceId++;
    m_mode = 0;
    m_modes.clear();
    return TRUE;
}

BOOL CDictationDevice::Register(EventHandler handler)
{
    if (!m_device.IsOpen())
        return FALSE;
    m_handler = std::move(handler);
    m_device.Watch([this] { OnReadable(); });
    return TRUE;
}

BOOL CDictationDevice::Unregister()
{
    if (!m_device.StopWatching())
        return FALSE;
    m_handler = nullptr;
    return TRUE;
}

BOOL CDictationDevice::SetMode(int mode)
{
    if (!m_device.IsOpen())
        return FALSE;
    m_mode = mode;
    m_modes.push_back(mode);
    return TRUE;
}

void CDictationDevice::Close()
{
    Unregister();
    m_device.Close();
    // A half-read record must not be joined to the bytes of the next device opened.
    m_pending.clear();
}

void CDictationDevice::OnReadable()
{
    m_device.ReadAvailable(m_pending);
    std::size_t at = 0;
    while (m_pending.size() - at >= sizeof(input_event)) {
        input_event record;
        std::memcpy(&record, m_pending.data() + at, sizeof(record));
        at += sizeof(record);
        if (record.type != EV_KEY)
            continue;
        const LPARAM event = EventForKey(record.code, record.value);
        const DWORD timeMs
            = static_cast<DWORD>(static_cast<unsigned long long>(record.input_event_sec) * 1000u
                + static_cast<unsigned long long>(record.input_event_usec) / 1000u);
        // The handler may close the device.
        if (event && m_handler) {
            const UINT id = m_deviceId;
            // Copied because closing or unregistering clears m_handler while it runs. The records
            // read so far are dropped before the call, so a Close inside it that empties m_pending
            // leaves the offset valid.
            EventHandler handler = m_handler;
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(at));
            at = 0;
            handler(id, event, timeMs);
            if (!m_device.IsOpen())
                return;
        }
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(at));
}
