#pragma once
// The texts the operator sees from a connection, in one place for every front end.

#include <string>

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
// "Couldn't write file "/home/x/log.txt": No space left on device."
std::string CouldntWriteFile(const std::string& path, const std::string& reason);
inline constexpr const char* kFileLeftAsItWas =
    "The file was left as it was; the log was not saved.";

}  // namespace veltro::texts
