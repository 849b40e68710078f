#pragma once
// The recorder's "GUI thread": runs posted tasks in order and reacts to its descriptors (signals,
// the watchdog timer), sleeping in poll in between.

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/UniqueFd.h"

namespace veltro {

class CMainLoop {
public:
    using Task = std::function<void()>;

    CMainLoop();

    // Any thread. Tasks run on the loop's thread in the order posted.
    void Post(Task task);
    // Loop thread, before Run: call onReadable whenever fd is readable.
    void Watch(int fd, Task onReadable);

    // Runs until Quit; false when the loop could not be set up (no descriptor).
    bool Run();
    void Quit() { m_quit = true; }
    // Runs the tasks already posted, e.g. chunks read just before the port closed.
    void RunPending();

private:
    CUniqueFd m_wake;    // eventfd: Post rings it
    std::mutex m_mutex;  // guards m_tasks
    std::deque<Task> m_tasks;
    // Loop thread only.
    std::vector<std::pair<int, Task>> m_watched;
    bool m_quit = false;
};

}  // namespace veltro
