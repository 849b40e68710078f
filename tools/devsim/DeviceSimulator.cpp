/*
 * Runs a simulated device on its own thread. CRun owns the options, the line and the report. Start
 * hands it a line and launches Run; Stop sets a flag and writes the eventfd so the thread's poll
 * returns. Finished, WaitFinished and Report read the report under m_mutex. Each turn of Run reads
 * what the monitor sent, then sends keep-alives, generated records, scripted bytes, noise and
 * resends as they fall due, and polls the line and eventfd until the earliest next deadline.
 * Acknowledgements carry no record number, so they are matched to records by order.
 * CDeviceSimulator forwards every call to its CRun.
 */
#include "devsim/DeviceSimulator.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "common/UniqueFd.h"
#include "devsim/DeviceLine.h"
#include "protocol/FrameFormat.h"
#include "devsim/FrameScanner.h"
#include "devsim/GripGenerator.h"
#include "devsim/ScriptPlayer.h"

namespace veltro {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
// A deadline that is never reached. Disabled timers hold it, and when the earliest wake is kNever,
// poll waits without a timeout.
constexpr Clock::time_point kNever = Clock::time_point::max();

// Upper-case bytes separated by spaces: {0x0A, 0xFF} gives "0A FF", and an empty span gives "".
std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    for (const auto b : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X", b);
        s += s.empty() ? "" : " ";
        s += h;
    }
    return s;
}

// localtime_r fills a tm of our own instead of shared static storage, since this runs on the
// device thread.
std::tm LocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

class CDeviceSimulator::CRun {
public:
    explicit CRun(SimulatorOptions options) : m_options(std::move(options)) {}
    ~CRun() { Stop(); }

    // m_started stays true after the thread is joined, so a CRun starts at most once. m_path is
    // copied before the thread exists, so Path can read it without the lock.
    bool Start(std::unique_ptr<CDeviceLine> line, std::string& error) {
        if (m_thread.joinable() || m_started) {
            error = "the simulated device is already running";
            return false;
        }
        // Stop's write makes the eventfd readable. Nothing ever reads it, so it stays readable and
        // every later poll in the thread returns at once.
        m_wake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_wake.Valid()) {
            error = std::string("cannot create an event descriptor: ") +
                    std::generic_category().message(errno);
            return false;
        }
        m_path = line->Path();
        m_line = std::move(line);
        m_started = true;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    // Returns at once when no thread was started or it has already been joined. The join waits for
    // Run's final flush and for m_finished to be set.
    void Stop() {
        if (!m_thread.joinable()) {
            return;
        }
        m_stopRequested.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wake.Get(), &one, sizeof one);
        m_thread.join();
    }

    const std::string& Path() const { return m_path; }
    bool WaitsForMonitor() const { return m_options.startOnOpen; }

    bool Finished() const {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

    bool WaitFinished(Ms timeout) const {
        std::unique_lock lock(m_mutex);
        return m_finishedCv.wait_for(lock, timeout, [this] { return m_finished; });
    }

    SimulatorReport Report() const {
        std::lock_guard lock(m_mutex);
        return m_report;
    }

private:
    // Per-record state the device thread keeps beside the report.
    struct RecordTiming {
        Clock::time_point lastWrite{};
    };

    void Run();
    void Emit(const std::string& text) {
        if (m_options.onEvent) {
            m_options.onEvent(text);
        }
    }
    bool WriteBytes(std::span<const std::uint8_t> bytes);
    void WriteKeepAlive(Clock::time_point now);
    void SendNewRecord(std::vector<std::uint8_t> frame, Clock::time_point now);
    void NoteRecordsWritten(std::span<const std::size_t> indices, Clock::time_point now);
    void FlushHeld(Clock::time_point now);
    void ResendDue(Clock::time_point now);
    bool ReadLine();        // false once the line is gone
    bool WaitForMonitor();  // false when the line went away first
    bool AllRecordsAcknowledged() const;
    void OnFrameReceived(const ScannedFrame& frame);

    const SimulatorOptions m_options;
    std::string m_path;  // set before the thread starts, read-only afterwards
    CUniqueFd m_wake;    // Stop writes it to end the device thread's poll
    std::atomic<bool> m_stopRequested{false};
    bool m_started = false;  // caller's thread only
    std::thread m_thread;

    mutable std::mutex m_mutex;  // guards m_report and m_finished
    mutable std::condition_variable m_finishedCv;
    SimulatorReport m_report;
    bool m_finished = false;

    // Device thread only, from here on.
    std::unique_ptr<CDeviceLine> m_line;
    std::vector<RecordTiming> m_timing;
    std::vector<std::uint8_t> m_held;  // back-to-back: records waiting for the next frame
    // The report indices of the records whose bytes are in m_held, noted as written only once
    // those bytes go out.
    std::vector<std::size_t> m_heldRecords;
    Clock::time_point m_lastKeepAlive{};
    // Counts generated records so that corruptEvery can pick every n-th one.
    unsigned m_newRecords = 0;
    // The scanner's skipped-byte total already added to the report, so that only the increase is
    // added next time.
    unsigned m_skippedSeen = 0;
    unsigned m_purges = 0;  // flushes of the monitor's end seen so far
    CFrameScanner m_ackScanner{[this](const ScannedFrame& f) { OnFrameReceived(f); }};
    // Scans the bytes the script wrote, so scripted measurement and statistics frames are listed
    // in the report like generated ones. writes starts at 1 because the frame is already on the
    // line.
    CFrameScanner m_scriptScanner{[this](const ScannedFrame& f) {
        if (f.Code() != static_cast<std::uint8_t>(FrameCode::Measurement) &&
            f.Code() != static_cast<std::uint8_t>(FrameCode::Statistics)) {
            return;
        }
        SentRecord r;
        r.kind = f.Code() == static_cast<std::uint8_t>(FrameCode::Measurement)
                     ? RecordKind::Measurement
                     : RecordKind::Statistics;
        r.frame = f.bytes;
        r.checksumValid = f.checksumValid;
        r.writes = 1;
        {
            std::lock_guard lock(m_mutex);
            m_report.records.push_back(r);
        }
        m_timing.push_back({Clock::now()});
        Emit("sent scripted record: " + Hex(f.bytes));
    }};
};

// Dropped and Failed writes both count in writesDropped, and the caller gets false either way.
bool CDeviceSimulator::CRun::WriteBytes(std::span<const std::uint8_t> bytes) {
    if (!m_line) {
        return false;
    }
    const auto result = m_line->Write(bytes);
    if (result != CDeviceLine::WriteResult::Written) {
        std::lock_guard lock(m_mutex);
        ++m_report.writesDropped;
        return false;
    }
    return true;
}

// Any back-to-back records still held go out in the same write, ahead of the keep-alive.
// m_lastKeepAlive moves on even when the write is refused, so the guard restarts either way.
void CDeviceSimulator::CRun::WriteKeepAlive(Clock::time_point now) {
    static constexpr std::uint8_t kKeepAlive[] = {0xF1, 0x01, 0x07, 0x06, 0xF4};
    // A moved-from vector is left valid but unspecified, so it is cleared before it collects new
    // records.
    std::vector<std::uint8_t> bytes = std::move(m_held);
    m_held.clear();
    bytes.insert(bytes.end(), std::begin(kKeepAlive), std::end(kKeepAlive));
    const auto records = std::move(m_heldRecords);
    m_heldRecords.clear();
    if (WriteBytes(bytes)) {
        {
            std::lock_guard lock(m_mutex);
            ++m_report.keepAlivesSent;
        }
        NoteRecordsWritten(records, now);
    }
    m_lastKeepAlive = now;
}

// frame[2] holds the frame code. With corruptEvery 3, records 3, 6, 9 and so on have the byte
// before the last changed and are marked checksumValid false, so no acknowledgement is expected
// for them.
void CDeviceSimulator::CRun::SendNewRecord(std::vector<std::uint8_t> frame, Clock::time_point now) {
    ++m_newRecords;
    SentRecord r;
    r.kind = frame[2] == static_cast<std::uint8_t>(FrameCode::Measurement) ? RecordKind::Measurement
                                                                           : RecordKind::Statistics;
    if (m_options.corruptEvery != 0 && m_newRecords % m_options.corruptEvery == 0) {
        frame[frame.size() - 2] ^= 0x5A;
        r.checksumValid = false;
    }
    r.frame = frame;
    std::size_t index = 0;
    {
        std::lock_guard lock(m_mutex);
        index = m_report.records.size();
        m_report.records.push_back(r);
    }
    m_timing.push_back({now});
    Emit("record " + std::to_string(index + 1) + " " +
         (r.kind == RecordKind::Measurement ? "measurement" : "statistics") +
         (r.checksumValid ? "" : " (bad checksum)") + ": " + Hex(frame));
    m_held.insert(m_held.end(), frame.begin(), frame.end());
    m_heldRecords.push_back(index);
    // Back to back, a record waits for the next frame: another record, or the next keep-alive.
    if (!m_options.backToBack || m_heldRecords.size() > 1) {
        FlushHeld(now);
    }
}

void CDeviceSimulator::CRun::FlushHeld(Clock::time_point now) {
    if (m_held.empty()) {
        return;
    }
    const std::vector<std::uint8_t> bytes = std::move(m_held);
    m_held.clear();
    const auto records = std::move(m_heldRecords);
    m_heldRecords.clear();
    if (WriteBytes(bytes)) {
        NoteRecordsWritten(records, now);
    }
}

// Stamps each record's lastWrite, which ResendDue times its resends from, and adds one to its
// write count.
void CDeviceSimulator::CRun::NoteRecordsWritten(std::span<const std::size_t> indices,
                                                Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    for (const auto i : indices) {
        ++m_report.records[i].writes;
        m_timing[i].lastWrite = now;
    }
}

// Picks written, unacknowledged records whose last write is at least resendAfter old, while writes
// is at most maxResends. With maxResends 2, a record is sent at most three times. Records with a
// bad checksum never get an acknowledgement, so they are resent up to that limit too.
void CDeviceSimulator::CRun::ResendDue(Clock::time_point now) {
    if (!m_options.resendAfter) {
        return;
    }
    std::vector<std::size_t> due;
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_report.records.size(); ++i) {
            const auto& r = m_report.records[i];
            if (r.acks == 0 && r.writes > 0 && r.writes <= m_options.maxResends &&
                now - m_timing[i].lastWrite >= *m_options.resendAfter) {
                due.push_back(i);
            }
        }
    }
    for (const auto i : due) {
        std::vector<std::uint8_t> frame;
        {
            std::lock_guard lock(m_mutex);
            // The frame is copied under the lock and written outside it, so Write's wait of up to
            // a second never holds m_mutex.
            frame = m_report.records[i].frame;
        }
        Emit("resending record " + std::to_string(i + 1));
        if (WriteBytes(frame)) {
            const std::size_t one[] = {i};
            NoteRecordsWritten(one, now);
        }
    }
}

// A frame that is not an acknowledgement, or whose checksum fails, counts all its bytes as
// unexpected.
void CDeviceSimulator::CRun::OnFrameReceived(const ScannedFrame& frame) {
    if (frame.Code() != static_cast<std::uint8_t>(FrameCode::Acknowledgement) ||
        !frame.checksumValid) {
        std::lock_guard lock(m_mutex);
        m_report.unexpectedBytesReceived += static_cast<unsigned>(frame.bytes.size());
        return;
    }
    // An acknowledgement names no record. The monitor answers each record as it decodes it, so
    // it belongs to the newest record written before it that still waits for one.
    std::size_t index = std::numeric_limits<std::size_t>::max();
    {
        std::lock_guard lock(m_mutex);
        ++m_report.acksReceived;
        // Searches from the newest record back. With records 1 and 2 written and unanswered, the
        // first acknowledgement goes to record 2 and the next to record 1.
        for (std::size_t i = m_report.records.size(); i-- > 0;) {
            const auto& r = m_report.records[i];
            if (r.writes > 0 && r.acks == 0 && r.checksumValid) {
                index = i;
                ++m_report.records[i].acks;
                break;
            }
        }
    }
    Emit(index == std::numeric_limits<std::size_t>::max()
             ? std::string("acknowledgement with no record waiting")
             : "acknowledgement for record " + std::to_string(index + 1));
}

// Reads until nothing waits (0) or the line is gone (-1), feeding everything to the
// acknowledgement scanner. The purge and skipped-byte counters are then added to the report.
// Returns false only for -1.
bool CDeviceSimulator::CRun::ReadLine() {
    std::uint8_t buf[4096];
    bool alive = true;
    for (;;) {
        const long n = m_line ? m_line->Read(buf, sizeof buf) : -1;
        if (n <= 0) {
            alive = n == 0;
            break;
        }
        m_ackScanner.Feed(std::span(buf, static_cast<std::size_t>(n)));
    }
    const unsigned purges = m_line ? m_line->TakePurges() : 0;
    if (purges != 0) {
        m_purges += purges;
        std::lock_guard lock(m_mutex);
        m_report.monitorPurges += purges;
    }
    const unsigned skipped = m_ackScanner.SkippedBytes();
    if (skipped != m_skippedSeen) {
        std::lock_guard lock(m_mutex);
        m_report.unexpectedBytesReceived += skipped - m_skippedSeen;
        m_skippedSeen = skipped;
    }
    return alive;
}

bool CDeviceSimulator::CRun::AllRecordsAcknowledged() const {
    std::lock_guard lock(m_mutex);
    for (const auto& r : m_report.records) {
        if (r.checksumValid && r.writes > 0 && r.acks == 0) {
            return false;
        }
    }
    return true;
}

// On a new pseudo-terminal the monitor flushes its end when it opens the port, so the first purge
// counted marks the open. poll waits without a timeout; Stop's eventfd wakes it.
bool CDeviceSimulator::CRun::WaitForMonitor() {
    Emit("waiting for the monitor to open " + m_path);
    while (!m_stopRequested.load() && m_purges == 0) {
        pollfd fds[2] = {{m_line->Fd(), POLLIN | POLLPRI, 0}, {m_wake.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) > 0 && (fds[0].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) &&
            !ReadLine()) {
            return false;
        }
    }
    Emit("monitor opened the port");
    return true;
}

void CDeviceSimulator::CRun::Run() {
    const auto& o = m_options;
    // When waiting for the monitor fails, hungUp starts true and the main loop is skipped.
    bool hungUp = o.startOnOpen && !WaitForMonitor();
    const auto start = Clock::now();
    // Turns an optional delay into a deadline counted from start, or kNever when the option is
    // unset.
    const auto after = [start](std::optional<Ms> d) { return d ? start + *d : kNever; };

    // A seed of 0 takes one from the clock, so runs differ; any other seed repeats the same grips
    // and noise.
    std::uint32_t seed = o.seed;
    if (seed == 0) {
        seed = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
    }
    std::mt19937 noiseRandom(seed ^ 0x9E3779B9u);
    CGripGenerator grips(seed, o.unit);

    // floodRate overrides the period: 200 per second gives 5 ms, and 2000 per second would give 0,
    // which is raised to 1 ms.
    Ms recordPeriod = std::max(Ms(1), o.measurementPeriod);
    if (o.floodRate > 0) {
        recordPeriod = std::max(Ms(1), Ms(static_cast<long>(1000.0 / o.floodRate)));
    }
    const bool generate = o.generateRecords || o.floodRate > 0;
    const Ms keepAlivePeriod = std::max(Ms(1), o.keepAlivePeriod);

    // The first keep-alive is due at once.
    auto nextKeepAlive = start;
    const auto keepAliveEnd = after(o.stopKeepAlivesAfter);
    // The first record comes between the first two keep-alives.
    auto nextMeasurement = generate ? start + std::min(recordPeriod, Ms(1500)) : kNever;
    auto statisticsDue = kNever;
    auto nextNoise = after(o.noiseEvery);
    const auto hangUpAt = after(o.hangUpAfter);
    const auto endAt = after(o.duration);
    CScriptPlayer script(o.script, start);
    bool scriptDoneTold = false;
    // Backdating by the guard makes guardUntil equal start, so the first records are not held
    // back.
    m_lastKeepAlive = start - o.keepAliveGuard;
    unsigned purgesAtKeepAlive = m_purges;

    while (!hungUp && !m_stopRequested.load()) {
        auto now = Clock::now();
        if (now >= endAt) {
            break;
        }
        if (now >= hangUpAt) {
            hungUp = true;
            break;
        }
        // Acknowledgements already on the line go to the records written before them.
        if (!ReadLine()) {
            hungUp = true;
            break;
        }
        // Keep-alives stop once keepAliveEnd is reached. Missed periods are skipped rather than
        // sent in a burst: 2.5 periods late, nextKeepAlive moves on by three.
        if (now >= nextKeepAlive && nextKeepAlive < keepAliveEnd) {
            purgesAtKeepAlive = m_purges;
            WriteKeepAlive(now);
            while (nextKeepAlive <= now) {
                nextKeepAlive += keepAlivePeriod;
            }
        }
        // After a keep-alive, records, script, noise and resends wait keepAliveGuard. A purge by
        // the monitor since that keep-alive lifts the wait at once.
        const auto guardUntil =
            m_purges != purgesAtKeepAlive ? now : m_lastKeepAlive + o.keepAliveGuard;
        if (now >= guardUntil) {
            // Statistics fall due when a series of measurements is complete, after half a record
            // period or 1 s, whichever is shorter. They go before any measurement due at the same
            // time.
            if (now >= statisticsDue) {
                statisticsDue = kNever;
                SendNewRecord(grips.TakeStatistics(), now);
            } else if (now >= nextMeasurement) {
                SendNewRecord(grips.NextMeasurement(LocalNow()), now);
                if (grips.SeriesComplete()) {
                    statisticsDue = now + std::min(recordPeriod / 2, Ms(1000));
                }
                while (nextMeasurement <= now) {
                    nextMeasurement += recordPeriod;
                }
            }
            const bool allAcked = AllRecordsAcknowledged();
            // Held records are flushed first so the scripted bytes follow them in order. Only
            // bytes actually written are scanned, so the report lists only scripted records that
            // went out.
            if (const auto* bytes = script.Due(now, allAcked)) {
                FlushHeld(now);
                if (WriteBytes(*bytes)) {
                    m_scriptScanner.Feed(*bytes);
                }
            }
            // Reported once, and only when a script was given.
            if (!scriptDoneTold && !o.script.empty() && script.Done()) {
                scriptDoneTold = true;
                const unsigned timedOut = script.AckWaitsTimedOut();
                Emit(timedOut == 0 ? std::string("script done")
                                   : "script done; " + std::to_string(timedOut) +
                                         " waits for acknowledgements ran out");
            }
            // nextNoise is not kNever only when noiseEvery is set. The noise is 1 to 4 random
            // bytes, and the next burst is at least 1 ms later.
            if (now >= nextNoise) {
                FlushHeld(now);
                std::vector<std::uint8_t> noise(
                    std::uniform_int_distribution<std::size_t>(1, 4)(noiseRandom));
                for (auto& b : noise) {
                    b = static_cast<std::uint8_t>(
                        std::uniform_int_distribution<int>(0, 255)(noiseRandom));
                }
                if (WriteBytes(noise)) {
                    std::lock_guard lock(m_mutex);
                    m_report.noiseBytesSent += static_cast<unsigned>(noise.size());
                }
                Emit("noise: " + Hex(noise));
                nextNoise = now + std::max(*o.noiseEvery, Ms(1));
            }
            ResendDue(now);
        }

        // The earliest of all deadlines. Keep-alives past keepAliveEnd are left out so they do not
        // wake the loop.
        auto wake =
            std::min({endAt, hangUpAt, nextKeepAlive < keepAliveEnd ? nextKeepAlive : kNever,
                      statisticsDue, nextMeasurement, script.NextWake(), nextNoise});
        // With resending on, the loop also wakes every quarter of resendAfter, but not more often
        // than every 10 ms, to look for records due again.
        if (o.resendAfter) {
            wake = std::min(wake, Clock::now() + std::max(*o.resendAfter / 4, Ms(10)));
        }
        // Work that falls inside the guard waits for its end, so the loop sleeps until then rather
        // than waking early to find the guard still closed.
        if (wake != kNever && wake < guardUntil) {
            wake = guardUntil;
        }
        now = Clock::now();
        int timeoutMs = -1;
        if (wake != kNever) {
            // Rounded up so poll does not return just before the deadline and spin, and capped at
            // 60 s to fit poll's int timeout.
            const auto left = std::chrono::ceil<Ms>(wake - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        pollfd fds[2] = {{m_line->Fd(), POLLIN | POLLPRI, 0}, {m_wake.Get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        // A tty given by path can hang up under us; a pty master never does while we hold its
        // slave.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) != 0 &&
            !ReadLine()) {
            hungUp = true;
            break;
        }
    }
    // Held records go out, acknowledgements already on the line are counted, and the line is
    // closed before the report is marked finished. m_finished is set under the lock so
    // WaitFinished's predicate sees it.
    FlushHeld(Clock::now());
    ReadLine();
    m_line->HangUp();
    if (hungUp) {
        Emit("line hung up");
    }
    {
        std::lock_guard lock(m_mutex);
        m_report.hungUp = hungUp;
        m_finished = true;
    }
    m_finishedCv.notify_all();
}

CDeviceSimulator::CDeviceSimulator(SimulatorOptions options)
    : m_run(std::make_unique<CRun>(std::move(options))) {}

CDeviceSimulator::~CDeviceSimulator() {
    Stop();
}

bool CDeviceSimulator::StartOnNewPty(std::string& error) {
    auto line = CDeviceLine::OpenNewPty(error);
    return line && m_run->Start(std::move(line), error);
}

bool CDeviceSimulator::StartOnTty(const std::string& path, std::string& error) {
    // Only a new pseudo-terminal counts the monitor's flushes, and waiting for the monitor depends
    // on them, so a tty given by path is refused here.
    if (m_run->WaitsForMonitor()) {
        error = "waiting for the monitor works on a new pseudo-terminal only";
        return false;
    }
    auto line = CDeviceLine::OpenTty(path, error);
    return line && m_run->Start(std::move(line), error);
}

std::string CDeviceSimulator::SlavePath() const {
    return m_run->Path();
}
void CDeviceSimulator::Stop() {
    m_run->Stop();
}
bool CDeviceSimulator::Finished() const {
    return m_run->Finished();
}
bool CDeviceSimulator::WaitFinished(std::chrono::milliseconds timeout) const {
    return m_run->WaitFinished(timeout);
}
SimulatorReport CDeviceSimulator::Report() const {
    return m_run->Report();
}

}  // namespace veltro
