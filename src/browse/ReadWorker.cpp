#include "browse/ReadWorker.h"

namespace veltro {

CReadWorker::CReadWorker(std::string journalPath)
    : m_path(std::move(journalPath)), m_thread([this] { Run(); }) {}

CReadWorker::~CReadWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_tasks.clear();
    }
    m_wake.notify_one();
    m_thread.join();
}

void CReadWorker::Post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void CReadWorker::Run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_stop) {
                break;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        if (!m_journal.IsOpen()) {
            m_journal.Open(m_path, CJournal::Mode::ReadOnly);
        }
        task(m_journal);
    }
    m_journal.Close();
}

}  // namespace veltro
