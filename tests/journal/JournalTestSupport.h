#pragma once
// Pieces the journal tests share: rows that look like the device's, a strict CSV reader, and a
// child process that may see a folder read-only or a tiny file system in its own mount namespace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "journal/JournalTypes.h"
#include "textfile/TextFileTestSupport.h"

namespace veltro::test {

inline RecordRow TrialRow(std::int64_t sessionId, std::int64_t sequence, int forceTenths) {
    RecordRow row;
    row.sessionId = sessionId;
    row.sequence = sequence;
    row.receivedAt = "2026-12-12T10:00:0" + std::to_string(sequence % 10) + ".125Z";
    row.code = 0x27;
    row.frame = {0xF1,
                 0x0D,
                 0x27,
                 0x05,
                 0x07,
                 0xEA,
                 0x05,
                 0x0B,
                 0x09,
                 0x29,
                 0x00,
                 0x01,
                 0x01,
                 static_cast<std::uint8_t>(forceTenths >> 8),
                 static_cast<std::uint8_t>(forceTenths & 0xFF),
                 0x00,
                 0xF4};
    row.kind = RecordKind::Trial;
    row.trial = static_cast<int>(sequence);
    row.deviceDate = "2026-11-05";
    row.deviceTime = "09:41";
    row.hand = "right";
    row.unit = "kg";
    row.forceTenths = forceTenths;
    row.reportText = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
    row.acknowledged = true;
    return row;
}

inline RecordRow StatisticsRow(std::int64_t sessionId, std::int64_t sequence) {
    RecordRow row;
    row.sessionId = sessionId;
    row.sequence = sequence;
    row.receivedAt = "2026-12-12T10:01:00.000Z";
    row.code = 0x28;
    row.frame = {0xF1, 0x07, 0x28, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x2F, 0x0D, 0xF4};
    row.kind = RecordKind::Statistics;
    row.averageTenths = 256;
    row.sdTenths = 12;
    row.cvTenths = 47;
    row.reportText = u"AV\t25.6\t[kg]\r\nSD\t  1.2\t[kg]\r\nCV\t  4.7\t[%]\r\n\r\n";
    row.acknowledged = true;
    return row;
}

using Table = std::vector<std::vector<std::string>>;

// RFC 4180, strictly: CRLF between records, quotes only around a whole field.
inline Table ParseCsv(const std::string& text) {
    Table rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "bare line feed at " << i;
            field += c;
        }
    }
    EXPECT_TRUE(field.empty() && row.empty()) << "last line without CRLF";
    return rows;
}

inline SessionStart StartedAt(const std::string& when, const std::string& host = {}) {
    SessionStart start;
    start.startedAt = when;
    start.host = host;
    return start;
}

inline SessionRow SessionWithId(std::int64_t id) {
    SessionRow row;
    row.id = id;
    return row;
}

struct ChildResult {
    int exitCode = -1;   // 77: the mount namespace was not allowed here
    std::string output;  // what the child wrote to its pipe
};

enum class FolderView { AsIs, ReadOnly, TinyFileSystem };

// Runs body in a forked child that sees folder as asked; body writes its findings to the fd it
// is given and returns the exit code.
inline ChildResult RunInChild(const std::string& folder, FolderView view,
                              const std::function<int(int)>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (view != FolderView::AsIs) {
            // As root a mount namespace is enough; otherwise a user namespace grants it.
            const int flags = geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
            if (unshare(flags) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                _exit(77);
            }
            const bool mounted =
                view == FolderView::ReadOnly
                    ? mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                          mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                nullptr) == 0
                    : mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") == 0;
            if (!mounted) {
                _exit(77);
            }
        }
        _exit(body(fds[1]));
    }
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

inline void WriteText(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n <= 0) {
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace veltro::test
