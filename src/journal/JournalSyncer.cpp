#include "journal/JournalSyncer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "journal/SqliteStatement.h"

namespace veltro {
namespace {

bool SyncPath(const std::string& path, int flags, bool dataOnly) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;  // nothing there, nothing to lose
    }
    const int rc = dataOnly ? fdatasync(fd) : fsync(fd);
    close(fd);
    return rc == 0;
}

}  // namespace

CJournalSyncer::CJournalSyncer(std::string dbPath, std::chrono::milliseconds syncDelay)
    : m_dbPath(std::move(dbPath)), m_delay(syncDelay), m_thread([this] { Run(); }) {}

CJournalSyncer::~CJournalSyncer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    std::lock_guard syncLock(m_syncMutex);
    sqlite3_close_v2(m_checkpointDb);
}

void CJournalSyncer::Notify() {
    {
        std::lock_guard lock(m_mutex);
        if (m_dirty) {
            return;  // the pending sync covers this commit too
        }
        m_dirty = true;
    }
    m_wake.notify_one();
}

bool CJournalSyncer::SyncNow() {
    {
        std::lock_guard lock(m_mutex);
        m_dirty = false;
    }
    std::lock_guard syncLock(m_syncMutex);
    return SyncFiles(true);
}

long CJournalSyncer::SyncCount() const {
    std::lock_guard lock(m_mutex);
    return m_syncCount;
}

bool CJournalSyncer::WaitForSyncs(long count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_synced.wait_for(lock, timeout, [&] { return m_syncCount >= count; });
}

void CJournalSyncer::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_dirty || m_stop; });
        if (!m_dirty) {
            return;
        }
        // Let a burst of records gather, unless the journal is closing.
        m_wake.wait_for(lock, m_delay, [this] { return m_stop; });
        m_dirty = false;
        const bool closing = m_stop;
        lock.unlock();
        {
            std::lock_guard syncLock(m_syncMutex);
            SyncFiles(closing);
        }
        lock.lock();
    }
}

bool CJournalSyncer::SyncFiles(bool checkpoint) {
    const std::string walPath = m_dbPath + "-wal";
    bool ok = SyncPath(walPath, O_RDONLY, true);
    struct stat walStat {};
    const bool haveWal = stat(walPath.c_str(), &walStat) == 0;
    if (ok && haveWal && walStat.st_ino != m_syncedWalInode) {
        // A new log file is only safe once its name is on the disk too.
        const std::filesystem::path folder = std::filesystem::path(m_dbPath).parent_path();
        ok = SyncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY, false);
        if (ok) {
            m_syncedWalInode = walStat.st_ino;
        }
    }
    // The log is on the disk now; moving it into the database file only bounds its size, so it
    // waits until the log has grown. Each checkpoint makes the next writer start the log afresh
    // and sync its header, which must not be the acknowledging thread every few records.
    if (ok && (checkpoint || (haveWal && walStat.st_size >= kCheckpointLogBytes))) {
        CheckpointAndRestartLog();
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_syncCount;
    }
    m_synced.notify_all();
    return ok;
}

void CJournalSyncer::CheckpointAndRestartLog() {
    if (!m_checkpointDb) {
        if (sqlite3_open_v2(m_dbPath.c_str(), &m_checkpointDb, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK) {
            sqlite3_exec(m_checkpointDb, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
            // Its restarts cut the log file back, so that the file's size tells how much log
            // there is to checkpoint.
            sqlite3_exec(m_checkpointDb, "PRAGMA journal_size_limit = 0", nullptr, nullptr,
                         nullptr);
        } else {
            sqlite3_close_v2(m_checkpointDb);
            m_checkpointDb = nullptr;
            return;
        }
    }
    // PASSIVE never waits for readers or writers.
    int logFrames = -1;
    int copiedFrames = -1;
    if (sqlite3_wal_checkpoint_v2(m_checkpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                  &copiedFrames) != SQLITE_OK ||
        logFrames <= 0 || copiedFrames != logFrames) {
        return;
    }
    // Start the log afresh from here, paying its header sync on this thread. Rewriting the
    // version number with its own value is the smallest write there is. A writer that holds
    // the lock just now restarts the log itself.
    if (sqlite3_exec(m_checkpointDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return;
    }
    std::string rewrite;
    CSqliteStatement read;
    if (read.Prepare(m_checkpointDb, "PRAGMA user_version") == SQLITE_OK &&
        read.Step() == SQLITE_ROW) {
        rewrite = "PRAGMA user_version = " + std::to_string(read.Int(0));
    }
    if (rewrite.empty() ||
        sqlite3_exec(m_checkpointDb, rewrite.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_checkpointDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(m_checkpointDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

}  // namespace veltro
