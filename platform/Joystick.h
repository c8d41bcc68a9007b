// A joystick's buttons through the Linux joystick interface (js_event records), read on a
// socket notifier. Button changes arrive as the joystick button messages: down or up, the
// buttons held (1, 2, 4 for the first three) and which one changed (0x100, 0x200, 0x400).
#pragma once

#include "platform/DeviceRecords.h"
#include "platform/WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr UINT MM_JOY1BUTTONDOWN = 0x3B5;
constexpr UINT MM_JOY1BUTTONUP = 0x3B7;

class CJoystick
{
public:
    // message MM_JOY1BUTTONDOWN or MM_JOY1BUTTONUP, its wParam, the event's time in ms.
    using ButtonHandler = std::function<void(UINT message, WPARAM buttons, DWORD timeMs)>;

    CJoystick() = default;
    ~CJoystick();
    CJoystick(const CJoystick&) = delete;
    CJoystick& operator=(const CJoystick&) = delete;

    // FALSE when there is no such device.
    BOOL Open(const std::string& path);
    // Button changes go to the handler on the GUI thread until released.
    BOOL SetCapture(ButtonHandler handler);
    BOOL ReleaseCapture();
    void Close();
    BOOL IsOpen() const { return m_device.IsOpen() ? TRUE : FALSE; }

private:
    void OnReadable();

    DeviceRecords::CRecordDevice m_device;
    ButtonHandler m_handler;
    std::vector<char> m_pending;
    WPARAM m_held = 0;
};
