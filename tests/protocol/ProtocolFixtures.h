#pragma once
// A sink and a port that record what the receive path does to them, in order.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/FrameFormat.h"
#include "protocol/ReceivePath.h"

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

// Records the report text handed on and, with the port, the order of what happened.
class RecordingSink : public IReportSink {
public:
    void OnReportText(std::u16string_view text) override {
        log.append(text);
        events.push_back("append:" + Narrow(std::u16string(text)));
    }

    std::u16string log;
    std::vector<std::string> events;
};

class RecordingPort : public IPort {
public:
    explicit RecordingPort(std::vector<std::string>& events) : m_events(events) {}
    void Write(std::span<const std::uint8_t> frame) override {
        written.insert(written.end(), frame.begin(), frame.end());
        ++writes;
        m_events.push_back("write:" + std::to_string(frame.size()));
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

// A receive path with a recording sink and port, link up.
struct Monitor {
    RecordingSink sink;
    RecordingPort port{sink.events};
    CReceivePath path{port, sink};

    Monitor() { path.SetLinkUp(true); }

    void Feed(const std::vector<std::uint8_t>& chunk) { path.OnReceiveData(chunk); }
    // A count that is not 0, so that a reset shows.
    void TickWatchdog(int times) {
        for (int i = 0; i < times; ++i) {
            path.WatchdogTick();
        }
    }
};

}  // namespace veltro::test
