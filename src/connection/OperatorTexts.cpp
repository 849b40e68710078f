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

std::string JournalOff(const std::string& reason) {
    return "The session journal is off: " + reason + ".";
}

std::string JournalOffDetails(const std::string& path) {
    return "Journal: " + path +
           "\nRecords are still shown and acknowledged, but they are not kept in the journal.";
}

}  // namespace veltro::texts
