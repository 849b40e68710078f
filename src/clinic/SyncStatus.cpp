#include "clinic/SyncStatus.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <thread>

namespace veltro {
namespace {

constexpr const char* kEnd = "end\n";

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

std::string Serialise(const SyncStatus& s) {
    std::ostringstream out;
    out << "writer=" << s.writer << "\nrecords-waiting=" << s.recordsWaiting
        << "\nsession-changes-waiting=" << (s.sessionChangesWaiting ? 1 : 0)
        << "\nfault-since=" << s.faultSince << "\nreason=" << OneLine(s.reason)
        << "\nretry-at=" << s.retryAt << "\nconfirmed-record=" << s.confirmedRecordId
        << "\nconfirmed-revision=" << s.confirmedRevision << "\n"
        << kEnd;
    return out.str();
}

std::optional<SyncStatus> Parse(const std::string& text) {
    if (text.size() < std::strlen(kEnd) || text.compare(text.size() - 4, 4, kEnd) != 0) {
        return std::nullopt;
    }
    SyncStatus s;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        const auto number = [&] { return std::strtoll(value.c_str(), nullptr, 10); };
        if (key == "writer") {
            s.writer = value;
        } else if (key == "records-waiting") {
            s.recordsWaiting = number();
        } else if (key == "session-changes-waiting") {
            s.sessionChangesWaiting = value == "1";
        } else if (key == "fault-since") {
            s.faultSince = value;
        } else if (key == "reason") {
            s.reason = value;
        } else if (key == "retry-at") {
            s.retryAt = value;
        } else if (key == "confirmed-record") {
            s.confirmedRecordId = number();
        } else if (key == "confirmed-revision") {
            s.confirmedRevision = number();
        }
    }
    return s;
}

// "2026-12-12T18:32:34.123Z" as local "18:32", or "2026-12-11 18:32" when not today.
std::string LocalMinute(const std::string& utcIso, std::chrono::system_clock::time_point now) {
    std::tm utc{};
    if (strptime(utcIso.c_str(), "%Y-%m-%dT%H:%M:%S", &utc) == nullptr) {
        return utcIso;
    }
    const std::time_t when = timegm(&utc);
    const std::time_t today = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    std::tm localNow{};
    localtime_r(&when, &local);
    localtime_r(&today, &localNow);
    char text[32];
    const bool sameDay = local.tm_year == localNow.tm_year && local.tm_yday == localNow.tm_yday;
    std::strftime(text, sizeof text, sameDay ? "%H:%M" : "%Y-%m-%d %H:%M", &local);
    return text;
}

}  // namespace

std::string SyncStatusPath(const std::string& journalPath) {
    return journalPath + ".clinic-status";
}

std::string SyncStatusText(const SyncStatus& status, std::chrono::system_clock::time_point now) {
    std::string text = "clinic: ";
    if (status.UpToDate()) {
        text += "up to date";
    } else if (status.recordsWaiting > 0) {
        text += std::to_string(status.recordsWaiting) +
                (status.recordsWaiting == 1 ? " record waiting" : " records waiting");
    } else {
        text += "session changes waiting";
    }
    if (!status.faultSince.empty()) {
        text += ", server unreachable since " + LocalMinute(status.faultSince, now);
        if (!status.reason.empty()) {
            text += " (" + status.reason + ")";
        }
    }
    return text;
}

std::optional<SyncStatus> ReadSyncStatus(const std::string& path) {
    // The sync rewrites the file in place; a read that meets it half written tries again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return std::nullopt;
        }
        std::string text;
        char buffer[1024];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        if (auto status = Parse(text)) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

CSyncStatusFile::~CSyncStatusFile() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CSyncStatusFile::Lock(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockErrno = errno;
        close(fd);
        if (lockErrno != EWOULDBLOCK) {
            error = "cannot lock " + path + ": " + std::strerror(lockErrno);
            return false;
        }
        error = "another veltro-sync follows this journal";
        if (const auto other = ReadSyncStatus(path)) {
            // "boot id:pid:start time"
            const auto first = other->writer.find(':');
            const auto second = other->writer.find(':', first + 1);
            if (first != std::string::npos && second != std::string::npos) {
                error += " (process " + other->writer.substr(first + 1, second - first - 1) + ")";
            }
        }
        return false;
    }
    m_fd = fd;
    m_written.reset();
    return true;
}

bool CSyncStatusFile::Write(const SyncStatus& status) {
    if (m_fd < 0) {
        return false;
    }
    if (m_written && *m_written == status) {
        return true;
    }
    // Emptied first, so that a reader sees either nothing (and reads again) or a whole status.
    const std::string text = Serialise(status);
    if (ftruncate(m_fd, 0) != 0 ||
        pwrite(m_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        return false;
    }
    m_written = status;
    return true;
}

}  // namespace veltro
