#pragma once
// Who may read the journal's files. They hold health data: the owner alone (0600), or, in a
// folder an administrator shares with a group (its setgid bit set), that group as well (0660).
// SQLite gives the -wal and -shm files the main file's mode, so the main file is made with the
// right mode before SQLite opens it.

#include <sys/types.h>

#include <string>

namespace veltro {

// The mode for a journal in this folder: 0660 when the folder is setgid, else 0600.
mode_t JournalFileMode(const std::string& folder);

// Creates the journal file, empty, with that mode whatever the umask, unless it exists.
// An existing file and its -wal and -shm lose what they grant to others. false with the
// reason in error.
bool PrepareJournalFiles(const std::string& path, const std::string& folder, std::string& error);

}  // namespace veltro
