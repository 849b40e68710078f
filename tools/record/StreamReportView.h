#pragma once
// The recorder's view: keeps the log text, unit flag and watchdog counter, and writes each
// record's text to a stream as soon as the decoder has finished appending it.

#include <cstdint>
#include <cstdio>
#include <string>

#include "protocol/ReportView.h"

namespace veltro {

class CStreamReportView final : public IReportView {
public:
    explicit CStreamReportView(std::FILE* out) : m_out(out) {}

    void AppendLogText(std::u16string_view text) override;
    int UnitFlag() const override { return m_unitFlag; }
    void SetUnitFlag(int unitFlag) override { m_unitFlag = unitFlag; }
    void SetWatchdogCounter(std::uint32_t count) override { m_watchdogCounter = count; }
    // false shows the members: here, the text not yet written goes out, flushed.
    void UpdateData(bool saveAndValidate) override;

    const std::u16string& LogText() const { return m_logText; }
    std::uint32_t& WatchdogCounter() { return m_watchdogCounter; }

private:
    std::FILE* m_out;
    std::u16string m_logText;
    std::size_t m_written = 0;  // how much of the log text has gone to m_out
    int m_unitFlag = 0;
    std::uint32_t m_watchdogCounter = 0;
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace veltro
