/*
 * Drains a non-blocking descriptor into a byte buffer that the caller keeps and cuts into records,
 * and ties that descriptor to a notifier on the event loop.
 */
#include "platform/DeviceRecords.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace DeviceRecords
{

void ReadAvailable(int fd, std::vector<char>& pending, QSocketNotifier* notifier)
{
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        // A negative result here, as from a device with nothing to read, only ends this read. Zero
        // is the end, where the descriptor stays readable and an enabled notifier would fire
        // without pause.
        if (n <= 0) {
            if (n == 0 && notifier)
                notifier->setEnabled(false);
            break;
        }
        pending.insert(pending.end(), buffer, buffer + n);
    }
}

CRecordDevice::~CRecordDevice()
{
    Close();
}

bool CRecordDevice::Open(const std::string& path)
{
    Close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return m_fd >= 0;
}

bool CRecordDevice::Watch(std::function<void()> readable)
{
    if (m_fd < 0)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, std::move(readable));
    return true;
}

bool CRecordDevice::StopWatching()
{
    if (!m_notifier)
        return false;
    m_notifier->setEnabled(false);
    m_notifier.reset();
    return true;
}

void CRecordDevice::Close()
{
    // The notifier goes first, so that it does not outlive the descriptor it watches.
    StopWatching();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CRecordDevice::ReadAvailable(std::vector<char>& pending)
{
    DeviceRecords::ReadAvailable(m_fd, pending, m_notifier.get());
}

} // namespace DeviceRecords
