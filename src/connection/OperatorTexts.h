#pragma once
// The texts the operator sees from a connection, in one place for every front end.

#include <string>
#include <vector>

#include "serial/PortHolders.h"

namespace veltro::texts {

inline constexpr const char* kCaption = "Veltro";
inline constexpr const char* kConnected = "Connected !!!!";
inline constexpr const char* kDisconnected = "Disconnected !!!!";
inline constexpr const char* kCouldntOpenFile = "Couldn't open file!";
inline constexpr const char* kDataLost =
    "Data was lost when the file was written. This means that some Unicode-characters "
    "couldn't be converted to multi-byte characters";

// "Com Port #3 is already used !!!!"
std::string PortInUse(int port);
// "COM3: /dev/ttyUSB0", the details of "Connected !!!!".
std::string OpenedDevice(int port, const std::string& devicePath);
// "also open in: cat (pid 4242)", added to those details when others hold the device too.
std::string AlsoOpenIn(const std::vector<PortHolder>& holders);
// "Couldn't write file "/home/x/log.txt": No space left on device."
std::string CouldntWriteFile(const std::string& path, const std::string& reason);
// "The session journal is off: the disk is full."
std::string JournalOff(const std::string& reason);
// Where the journal is, and that the monitor works on without it.
std::string JournalOffDetails(const std::string& path);
// "waiting for COM1 (/dev/serial/by-id/usb-...) to return"
std::string WaitingForDevice(int port, const std::string& devicePath);
// "COM1 (/dev/x) is back but could not be opened: Permission denied"
std::string DeviceBackButNotOpened(int port, const std::string& devicePath,
                                   const std::string& reason);
// The connection cannot wait for its device, and why.
std::string CannotWaitForDevice(int port, const std::string& devicePath, const std::string& reason);
inline constexpr const char* kFileLeftAsItWas =
    "The file was left as it was; the log was not saved.";

}  // namespace veltro::texts
