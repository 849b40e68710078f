#pragma once
// The recorder's view: keeps the log text and writes each record's text to a stream as soon as
// it has been appended.

#include <cstdint>
#include <cstdio>
#include <string>

namespace veltro {

class CStreamReportView final {
public:
    explicit CStreamReportView(std::FILE* out) : m_out(out) {}

    void AppendLogText(std::u16string_view text);
    // false shows the members: here, the text not yet written goes out, flushed.
    void UpdateData(bool saveAndValidate);

    const std::u16string& LogText() const { return m_logText; }

private:
    std::FILE* m_out;
    std::u16string m_logText;
    std::size_t m_written = 0;  // how much of the log text has gone to m_out
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace veltro
