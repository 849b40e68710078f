#pragma once
// Wakes its owner when a device path may have come back: a by-id link recreated by udev, a
// mapped name pointed at a new node, a node made or given its group again. It watches folders
// with inotify and gives one descriptor to wait on, readable only when something changed in a
// folder it watches: no polling and no timers.
//
// A folder on the way that is gone (/dev/serial/by-id goes with the last adapter) is waited
// for from the nearest folder above it that exists; the watch moves down as folders come back.
// A symbolic link is followed, so the folder its target lives in is watched too.

#include <map>
#include <set>
#include <string>

namespace veltro {

class CDeviceWatch {
public:
    CDeviceWatch();  // the descriptor, or Fd() < 0 with Error() set
    ~CDeviceWatch();
    CDeviceWatch(const CDeviceWatch&) = delete;
    CDeviceWatch& operator=(const CDeviceWatch&) = delete;

    // The same descriptor for the object's life; readable while events wait to be taken.
    int Fd() const { return m_fd; }
    int Error() const { return m_error; }

    // Watches for path (made absolute against the working folder). false with Error() set when
    // no folder on the way can be watched.
    bool Arm(const std::string& path);
    // Stops watching; events already queued are dropped.
    void Disarm();
    bool Armed() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

    // Reads every event waiting. true when one may concern the path: a name it waits for was
    // created, moved in or changed, a watched folder went, or the queue overflowed. The caller
    // then looks at the path itself.
    bool TakeEvents();

private:
    // Puts the watches where the path and its link targets now need them, and drops the rest.
    void Rewatch();
    // The folder to watch for one path and the name in it to wait for.
    void WatchFor(const std::string& path);
    void Drain();

    int m_fd = -1;
    int m_error = 0;
    std::string m_path;
    // Watch descriptor -> the names in that folder that matter.
    std::map<int, std::set<std::string>> m_names;
};

}  // namespace veltro
