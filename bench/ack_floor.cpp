// The least a monitor can do per record, to measure this machine's floor beside the real ones:
// read the port, assemble frames as the monitor does, acknowledge each record. No window, no log.
//   ack_floor [--hand-over] [--journal FILE] DEVICE
// --hand-over: a receive thread reads and waits while a second thread acknowledges, as the
// monitor's receive thread hands each chunk to its GUI thread.
// --journal: the acknowledging thread commits each record to a journal first, as the monitor
// does.
// Runs until killed.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "journal/Journal.h"
#include "protocol/FrameAssembler.h"

namespace {

constexpr std::uint8_t kAck[] = {0xF1, 0x01, 0x06, 0x07, 0xF4};

class CAcknowledger {
public:
    CAcknowledger(int fd, veltro::CJournal* journal, std::int64_t session)
        : m_fd(fd),
          m_journal(journal),
          m_session(session),
          m_assembler([this](veltro::FrameBuffer frame) { OnFrame(frame); }) {}

    void Take(std::span<const std::uint8_t> chunk) { m_assembler.OnReceiveData(chunk); }

private:
    void OnFrame(const veltro::FrameBuffer& frame) {
        const std::uint8_t code = frame[2];
        if (code != 0x27 && code != 0x28) {
            return;
        }
        if (m_journal != nullptr) {
            const std::size_t size = std::min<std::size_t>(std::size_t{frame[1]} + 4, frame.size());
            veltro::RecordRow row;
            row.sessionId = m_session;
            row.sequence = ++m_sequence;
            row.code = code;
            row.frame.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size));
            row.kind = veltro::RecordKind::Trial;
            row.reportText = u"floor";
            row.acknowledged = true;
            if (!m_journal->AppendRecord(row)) {
                std::fprintf(stderr, "ack_floor: %s\n", m_journal->LastError().c_str());
            }
        }
        if (::write(m_fd, kAck, sizeof kAck) != static_cast<ssize_t>(sizeof kAck)) {
            std::perror("ack_floor: write");
        }
    }

    int m_fd;
    veltro::CJournal* m_journal;
    std::int64_t m_session;
    std::int64_t m_sequence = 0;
    veltro::CFrameAssembler m_assembler;
};

// One chunk at a time from the receive thread to the acknowledging thread, which the receive
// thread waits for.
class CHandOver {
public:
    void Send(std::span<const std::uint8_t> chunk) {
        std::unique_lock lock(m_mutex);
        m_chunk.assign(chunk.begin(), chunk.end());
        m_full = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_full; });
    }
    void Serve(CAcknowledger& acknowledger) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_full; });
            acknowledger.Take(m_chunk);
            m_full = false;
            m_changed.notify_all();
        }
    }

private:
    std::mutex m_mutex;  // guards the two below
    std::condition_variable m_changed;
    std::vector<std::uint8_t> m_chunk;
    bool m_full = false;
};

int OpenRaw(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (fd < 0 || ::tcgetattr(fd, &settings) != 0) {
        std::perror("ack_floor: open");
        return -1;
    }
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    bool handOver = false;
    std::optional<std::string> journalPath;
    const char* device = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hand-over") == 0) {
            handOver = true;
        } else if (std::strcmp(argv[i], "--journal") == 0 && i + 1 < argc) {
            journalPath = argv[++i];
        } else {
            device = argv[i];
        }
    }
    if (device == nullptr) {
        std::fprintf(stderr, "usage: ack_floor [--hand-over] [--journal FILE] DEVICE\n");
        return 2;
    }
    const int fd = OpenRaw(device);
    if (fd < 0) {
        return 1;
    }
    std::unique_ptr<veltro::CJournal> journal;
    std::int64_t session = 0;
    if (journalPath) {
        journal = std::make_unique<veltro::CJournal>();
        if (!journal->Open(*journalPath) || (session = journal->BeginSession({})) == 0) {
            std::fprintf(stderr, "ack_floor: %s\n", journal->LastError().c_str());
            return 1;
        }
    }
    CAcknowledger acknowledger(fd, journal.get(), session);
    CHandOver channel;
    std::thread acknowledging;
    if (handOver) {
        acknowledging = std::thread([&] { channel.Serve(acknowledger); });
        acknowledging.detach();  // ends with the process
    }
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            return got == 0 ? 0 : 1;
        }
        const std::span<const std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(got));
        if (handOver) {
            channel.Send(chunk);
        } else {
            acknowledger.Take(chunk);
        }
    }
}
