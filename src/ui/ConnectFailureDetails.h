#pragma once
// The second text of the failed-connect box: why the port did not open and, where the
// operator can fix it, what to do.

#include <QString>
#include <string>

namespace veltro {

// reason: "/dev/ttyUSB0: Permission denied"; path: the device tried; error: its errno.
QString ConnectFailureDetails(const std::string& reason, const std::string& path, int error);

}  // namespace veltro
