#include "platform/Joystick.h"

#include "platform/DeviceRecords.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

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
    if (path.empty())
        return FALSE;
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return FALSE;
    m_held = 0;
    return TRUE;
}

BOOL CJoystick::SetCapture(ButtonHandler handler)
{
    if (m_fd < 0)
        return FALSE;
    m_handler = std::move(handler);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return TRUE;
}

BOOL CJoystick::ReleaseCapture()
{
    if (!m_notifier)
        return FALSE;
    m_notifier->setEnabled(false);
    m_notifier.reset();
    m_handler = nullptr;
    return TRUE;
}

void CJoystick::Close()
{
    ReleaseCapture();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
}

void CJoystick::OnReadable()
{
    DeviceRecords::ReadAvailable(m_fd, m_pending, m_notifier.get());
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
        const WPARAM wParam = m_held | (bit << 8);
        if (m_handler) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(at));
            at = 0;
            ButtonHandler handler = m_handler;
            handler(down ? MM_JOY1BUTTONDOWN : MM_JOY1BUTTONUP, wParam, record.time);
            if (m_fd < 0)
                return;
        }
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(at));
}
