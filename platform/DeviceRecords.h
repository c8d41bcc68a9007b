// Reading a character device of fixed-size records (input events, joystick events) without
// blocking: whatever bytes are there join the ones a former read left over.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DeviceRecords
{

// Appends every byte the descriptor has now; at its end (the writer went away) the notifier
// stops, since nothing more will come.
void ReadAvailable(int fd, std::vector<char>& pending, QSocketNotifier* notifier);

// A device opened to read without blocking, and its watch on the event loop.
class CRecordDevice
{
public:
    CRecordDevice() = default;
    ~CRecordDevice();
    CRecordDevice(const CRecordDevice&) = delete;
    CRecordDevice& operator=(const CRecordDevice&) = delete;

    // False when the device cannot be opened.
    bool Open(const std::string& path);
    // Calls readable on the GUI thread whenever bytes wait; false when the device is not open.
    bool Watch(std::function<void()> readable);
    // False when it was not watched.
    bool StopWatching();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Appends every byte the device has now to pending.
    void ReadAvailable(std::vector<char>& pending);

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace DeviceRecords
