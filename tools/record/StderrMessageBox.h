#pragma once
// The operator's messages, one a line on stderr; a detail (why a port failed) on the next.
// When stderr is the system journal's stream, each line carries its syslog priority ("<3>"),
// so that the journal keeps errors as errors; a terminal or a pipe sees the plain lines.

#include <cstdio>
#include <string>

#include "serial/MessageBox.h"

namespace veltro {

// Whether fd is the stream JOURNAL_STREAM ("device:inode") names: the service manager sets it
// when it connects the program's output to the journal.
bool IsJournalStream(int fd);

class CStderrMessageBox final : public IMessageBox {
public:
    CStderrMessageBox() : CStderrMessageBox(stderr, IsJournalStream(2)) {}
    CStderrMessageBox(std::FILE* out, bool withPriorities)
        : m_out(out), m_withPriorities(withPriorities) {}

    // "Connected !!!!" and "Disconnected !!!!" are notices; the rest say something failed.
    void Show(const std::string& text, const std::string& caption, unsigned style,
              const std::string& details = {}) override;
    // How things stand (waiting for the device): a notice.
    void Note(const std::string& text);

    // Syslog priorities.
    static constexpr int kError = 3;
    static constexpr int kNotice = 5;

private:
    void Write(int priority, const std::string& text);

    std::FILE* m_out;
    bool m_withPriorities;
};

}  // namespace veltro
