#pragma once
// A thread with a read-only connection of its own to the journal, for the reads and files that
// would otherwise hold up the thread that acknowledges records. Tasks run one at a time in the
// order given; each hands its result on itself.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "journal/Journal.h"

namespace veltro {

class CReadWorker {
public:
    using Task = std::function<void(CJournal&)>;

    // The journal is opened on the worker's thread, when the first task comes; a journal that
    // could not be opened is handed to the task closed, with the reason in its LastError().
    explicit CReadWorker(std::string journalPath);
    // Finishes the task under way and drops those not begun.
    ~CReadWorker();
    CReadWorker(const CReadWorker&) = delete;
    CReadWorker& operator=(const CReadWorker&) = delete;

    void Post(Task task);

private:
    void Run();

    const std::string m_path;
    std::mutex m_mutex;  // guards the two below
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stop = false;
    CJournal m_journal;    // the worker thread's alone
    std::thread m_thread;  // last: starts once everything above exists
};

}  // namespace veltro
