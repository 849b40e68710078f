#include "record/StderrMessageBox.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdlib>
#include <string_view>

#include "connection/OperatorTexts.h"

namespace veltro {

bool IsJournalStream(int fd) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (stream == nullptr || ::fstat(fd, &st) != 0) {
        return false;
    }
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    char end = 0;
    return std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &end) == 2 &&
           device == st.st_dev && inode == st.st_ino;
}

void CStderrMessageBox::Show(const std::string& text, const std::string& /*caption*/,
                             unsigned /*style*/, const std::string& details) {
    const bool state = text == texts::kConnected || text == texts::kDisconnected;
    const int priority = state ? kNotice : kError;
    Write(priority, text);
    if (!details.empty()) {
        Write(priority, details);
    }
    std::fflush(m_out);
}

void CStderrMessageBox::Note(const std::string& text) {
    Write(kNotice, text);
    std::fflush(m_out);
}

void CStderrMessageBox::Write(int priority, const std::string& text) {
    // The journal reads the prefix line by line.
    std::string_view rest = text;
    for (;;) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (m_withPriorities) {
            std::fprintf(m_out, "<%d>", priority);
        }
        std::fwrite(line.data(), 1, line.size(), m_out);
        std::fputc('\n', m_out);
        if (end == std::string_view::npos) {
            return;
        }
        rest.remove_prefix(end + 1);
    }
}

}  // namespace veltro
