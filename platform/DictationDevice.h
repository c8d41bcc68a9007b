// The dictation microphone's buttons, read as Linux input events from the device it is
// configured as (a pipe carrying the same records will do). Key codes become the microphone's
// press and release events by a table: the event's group in the high word, the code in the low
// word. The device shows a mode (1 play, 7 recording, 9 record standby).
#pragma once

#include "platform/DeviceRecords.h"
#include "platform/WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDictationDevice
{
public:
    // deviceId, event (group << 16 | code), the event's time in milliseconds.
    using EventHandler = std::function<void(UINT deviceId, LPARAM event, DWORD timeMs)>;

    CDictationDevice() = default;
    ~CDictationDevice();
    CDictationDevice(const CDictationDevice&) = delete;
    CDictationDevice& operator=(const CDictationDevice&) = delete;

    // Opens the device for reading; FALSE when there is none.
    BOOL Open(const std::string& path);
    // Delivers the device's events to the handler (on the GUI thread) until unregistered.
    BOOL Register(EventHandler handler);
    BOOL Unregister();
    // FALSE when the device is not open.
    BOOL SetMode(int mode);
    void Close();
    BOOL IsOpen() const { return m_device.IsOpen() ? TRUE : FALSE; }
    UINT GetDeviceId() const { return m_deviceId; }
    int GetMode() const { return m_mode; }
    // Every mode set, in order (what the device's display went through).
    const std::vector<int>& GetModes() const { return m_modes; }

    // The event a key's press (value 1) or release (value 0) stands for; 0 for other keys.
    static LPARAM EventForKey(WORD keyCode, int value);

private:
    void OnReadable();

    DeviceRecords::CRecordDevice m_device;
    UINT m_deviceId = 0;
    int m_mode = 0;
    std::vector<int> m_modes;
    EventHandler m_handler;
    std::vector<char> m_pending;
};
