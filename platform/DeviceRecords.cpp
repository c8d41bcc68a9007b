#include "platform/DeviceRecords.h"

#include <cerrno>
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
        if (n <= 0) {
            if (n == 0 && notifier)
                notifier->setEnabled(false);
            break;
        }
        pending.insert(pending.end(), buffer, buffer + n);
    }
}

} // namespace DeviceRecords
