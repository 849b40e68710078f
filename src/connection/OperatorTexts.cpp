#include "connection/OperatorTexts.h"

namespace veltro::texts {

std::string PortInUse(int port) {
    return "Com Port #" + std::to_string(port) + " is already used !!!!";
}

std::string OpenedDevice(int port, const std::string& devicePath) {
    return "COM" + std::to_string(port) + ": " + devicePath;
}

std::string AlsoOpenIn(const std::vector<PortHolder>& holders) {
    return "also open in: " + DescribePortHolders(holders);
}

std::string CouldntWriteFile(const std::string& path, const std::string& reason) {
    return "Couldn't write file \"" + path + "\": " + reason + ".";
}

std::string JournalOff(const std::string& reason) {
    return "The session journal is off: " + reason + ".";
}

std::string JournalOffDetails(const std::string& path) {
    return "Journal: " + path +
           "\nRecords are still shown and acknowledged, but they are not kept in the journal.";
}

namespace {
std::string PortAndDevice(int port, const std::string& devicePath) {
    return "COM" + std::to_string(port) + " (" + devicePath + ")";
}
}  // namespace

std::string WaitingForDevice(int port, const std::string& devicePath) {
    return "waiting for " + PortAndDevice(port, devicePath) + " to return";
}

std::string DeviceBackButNotOpened(int port, const std::string& devicePath,
                                   const std::string& reason) {
    return PortAndDevice(port, devicePath) + " is back but could not be opened: " + reason;
}

std::string CannotWaitForDevice(int port, const std::string& devicePath,
                                const std::string& reason) {
    return "cannot wait for " + PortAndDevice(port, devicePath) + " to return: " + reason;
}

}  // namespace veltro::texts
