#pragma once
// How a station's copy to the clinic stands, kept in a small file beside the journal by the
// sync that follows it, for the window's status bar and veltro-sync --status. The file also
// marks the one sync that follows a journal: it holds the file locked while it runs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace veltro {

struct SyncStatus {
    std::string writer = {};  // the writing process's tag (see ProcessTag); empty: not known
    std::int64_t recordsWaiting = 0;
    bool sessionChangesWaiting = false;
    std::string faultSince =
        {};                    // UTC time of the first failure in a row; empty: the server answers
    std::string reason = {};   // why, while faultSince is set
    std::string retryAt = {};  // UTC time of the next try, while faultSince is set
    // Known to be on the server, kept so that a restarted sync can count what waits before it
    // reaches the server.
    std::int64_t confirmedRecordId = 0;
    std::int64_t confirmedRevision = 0;

    bool UpToDate() const { return recordsWaiting == 0 && !sessionChangesWaiting; }
    bool operator==(const SyncStatus&) const = default;
};

// "<journal>.clinic-status".
std::string SyncStatusPath(const std::string& journalPath);

// "clinic: up to date", "clinic: 12 records waiting, server unreachable since 10:42 (reason)";
// times in the local time zone, with the date when it is not today.
std::string SyncStatusText(const SyncStatus& status, std::chrono::system_clock::time_point now =
                                                         std::chrono::system_clock::now());

// Reads the file; empty when it is missing or not a status file.
std::optional<SyncStatus> ReadSyncStatus(const std::string& path);

// The file, held open and locked by the one sync that follows its journal.
class CSyncStatusFile {
public:
    CSyncStatusFile() = default;
    ~CSyncStatusFile();
    CSyncStatusFile(const CSyncStatusFile&) = delete;
    CSyncStatusFile& operator=(const CSyncStatusFile&) = delete;

    // False when another process holds it (error names it) or it cannot be made.
    bool Lock(const std::string& path, std::string& error);
    // Rewrites it when the status differs from the last one written.
    bool Write(const SyncStatus& status);

private:
    int m_fd = -1;
    std::optional<SyncStatus> m_written;
};

}  // namespace veltro
