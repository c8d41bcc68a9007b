// Reading a character device of fixed-size records (input events, joystick events) without
// blocking: whatever bytes are there join the ones a former read left over.
#pragma once

#include <QSocketNotifier>

#include <vector>

namespace DeviceRecords
{

// Appends every byte the descriptor has now; at its end (the writer went away) the notifier
// stops, since nothing more will come.
void ReadAvailable(int fd, std::vector<char>& pending, QSocketNotifier* notifier);

} // namespace DeviceRecords
