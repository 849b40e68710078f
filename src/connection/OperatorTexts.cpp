#include "connection/OperatorTexts.h"

namespace veltro::texts {

std::string PortInUse(int port) {
    return "Com Port #" + std::to_string(port) + " is already used !!!!";
}

std::string OpenedDevice(int port, const std::string& devicePath) {
    return "COM" + std::to_string(port) + ": " + devicePath;
}

std::string CouldntWriteFile(const std::string& path, const std::string& reason) {
    return "Couldn't write file \"" + path + "\": " + reason + ".";
}

}  // namespace veltro::texts
