#pragma once
// A line on a device file (USB and PCI): non-blocking reads where "nothing
// waiting" is success with 0 bytes and end of file or EIO is a line failure.
#include <functional>

#include "Controller/port.h"

namespace plotdesk::controller {

Io readDeviceLine(int fd, char* buffer, int* length);
// A device line is not shared: takes an exclusive lock on `fd`, or closes it
// and fails (errno set) when another holder has one.
bool takeDevice(int fd);

}  // namespace plotdesk::controller
