#pragma once
// Puts committed journal data on the disk off the thread that acknowledges records.
//
// The writer commits with synchronous=NORMAL: a commit reaches the kernel (it survives the
// process being killed) but not the disk. This thread syncs the write-ahead log at most
// syncDelay after the first commit it has not yet synced, so a power cut costs at most about
// that delay. It checkpoints the log into the database file once the log has grown, when asked
// and at the end.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace veltro {

class CJournalSyncer {
public:
    CJournalSyncer(std::string dbPath, std::chrono::milliseconds syncDelay);
    // Syncs what is left, then ends the thread.
    ~CJournalSyncer();
    CJournalSyncer(const CJournalSyncer&) = delete;
    CJournalSyncer& operator=(const CJournalSyncer&) = delete;

    // After a commit; never blocks on the disk.
    void Notify();
    // Syncs and checkpoints now on the calling thread; false when the sync failed.
    bool SyncNow();
    // How many syncs have run.
    long SyncCount() const;
    // Until at least count syncs have run; false after timeout.
    bool WaitForSyncs(long count, std::chrono::milliseconds timeout) const;

private:
    void Run();
    // Both with m_syncMutex held.
    bool SyncFiles(bool checkpoint);
    void CheckpointAndRestartLog();

    static constexpr off_t kCheckpointLogBytes = 4 << 20;  // about 2,000 records

    const std::string m_dbPath;
    const std::chrono::milliseconds m_delay;

    mutable std::mutex m_mutex;  // guards the three below
    std::condition_variable m_wake;
    mutable std::condition_variable m_synced;
    bool m_dirty = false;
    bool m_stop = false;
    long m_syncCount = 0;

    std::mutex m_syncMutex;  // one sync at a time; guards the members below
    sqlite3* m_checkpointDb = nullptr;
    ino_t m_syncedWalInode = 0;  // the folder is synced again when the log file is new

    std::thread m_thread;  // last: starts once everything above exists
};

}  // namespace veltro
