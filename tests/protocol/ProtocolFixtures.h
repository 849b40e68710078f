#pragma once
// A view and a port that record what the receive path does to them, in order.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/FrameFormat.h"
#include "protocol/ReceivePath.h"
#include "protocol/ReportView.h"

namespace veltro::test {

inline std::vector<std::uint8_t> Hex(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::uint8_t> bytes;
    unsigned value = 0;
    while (in >> std::hex >> value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

inline std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

class RecordingView : public IReportView {
public:
    void AppendLogText(std::u16string_view text) override {
        log.append(text);
        events.push_back("append:" + Narrow(std::u16string(text)));
    }
    int UnitFlag() const override { return unitFlag; }
    void SetUnitFlag(int flag) override { unitFlag = flag; }
    void SetWatchdogCounter(std::uint32_t count) override {
        watchdog = count;
        events.push_back("watchdog:" + std::to_string(count));
    }
    void UpdateData(bool save) override { events.push_back(save ? "update:1" : "update:0"); }

    std::u16string log;
    int unitFlag = 0;
    std::uint32_t watchdog = 7;  // anything but 0, so that a reset shows
    std::vector<std::string> events;
};

class RecordingPort : public IPortOps {
public:
    explicit RecordingPort(std::vector<std::string>& events) : m_events(events) {}
    void Write(const std::uint8_t* data, std::uint32_t length) override {
        written.insert(written.end(), data, data + length);
        ++writes;
        m_events.push_back("write:" + std::to_string(length));
    }
    void Purge() override {
        ++purges;
        m_events.push_back("purge");
    }

    std::vector<std::uint8_t> written;
    int writes = 0;
    int purges = 0;

private:
    std::vector<std::string>& m_events;
};

// A receive path with a recording view and port, link up.
struct Monitor {
    RecordingView view;
    RecordingPort port{view.events};
    CReceivePath path{port, view};

    Monitor() { path.m_linkUp = 1; }

    void Feed(const std::vector<std::uint8_t>& chunk) {
        path.OnReceiveData(chunk.data(), static_cast<std::int32_t>(chunk.size()));
    }
};

}  // namespace veltro::test
