#include "ui/ConnectFailureDetails.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>

namespace veltro {

namespace {

// The group that owns the device; serial ports belong to dialout on Debian.
QString OwningGroup(const std::string& path) {
    struct stat info {};
    if (!path.empty() && ::stat(path.c_str(), &info) == 0) {
        if (const group* owner = ::getgrgid(info.st_gid); owner != nullptr && owner->gr_gid != 0) {
            return QString::fromLocal8Bit(owner->gr_name);
        }
    }
    return QStringLiteral("dialout");
}

}  // namespace

QString ConnectFailureDetails(const std::string& reason, const std::string& path, int error) {
    QString details = QString::fromStdString(reason);
    if (error == EACCES || error == EPERM) {
        const QString group = OwningGroup(path);
        details += QStringLiteral(
                       "\n\nTo use this port, join the group that owns the device (%1), for "
                       "example with \"sudo adduser $USER %1\", then log out and in again.")
                       .arg(group);
    } else if (error == EBUSY) {
        details += QStringLiteral("\n\nAnother program has the port open; close it and retry.");
    }
    return details;
}

}  // namespace veltro
