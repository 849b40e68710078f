#pragma once
// Wakes the sync when a journal is written: inotify on the journal's folder, which sees the
// file and its write-ahead log made anew as well as written, with no polling at all.

#include <string>

namespace veltro {

class CJournalWatcher {
public:
    CJournalWatcher() = default;
    ~CJournalWatcher();
    CJournalWatcher(const CJournalWatcher&) = delete;
    CJournalWatcher& operator=(const CJournalWatcher&) = delete;

    bool Watch(const std::string& journalPath, std::string& error);
    // Readable when something happened in the folder.
    int Fd() const { return m_fd; }
    // Reads what happened without waiting; true when it touched the journal or its log.
    bool Drain();

private:
    int m_fd = -1;
    std::string m_name;  // the journal's file name
};

}  // namespace veltro
