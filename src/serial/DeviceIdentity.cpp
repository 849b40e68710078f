#include "serial/DeviceIdentity.h"

#include <sys/stat.h>

namespace veltro {

std::optional<DeviceIdentity> IdentifyDevice(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return DeviceIdentity{
        st.st_dev, st.st_ino, st.st_rdev,
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

}  // namespace veltro
