// Plays the device to one or more monitors, each on its own pseudo-terminal, and measures them
// side by side from outside:
//  - start-up: from exec to the program's "shown" line (when it prints one);
//  - turnaround: from writing a record's last byte to reading the whole acknowledgement, the
//    targets interleaved record by record so that the machine's load falls on all alike, with a
//    keep-alive to each every second; optionally again under CPU burners the driver starts;
//  - fill rate: records acknowledged per second while a burst fills the log;
//  - idle: CPU time and wake-ups of each thread from /proc while only keep-alives arrive;
//  - RSS after start-up and at the end, and the peak;
//  - sessions window actions: each window is given commands on its standard input (see
//    src/shell/AutomationHook.h) while a record arrives every 100 ms; for each, the time to its
//    answer, the longest record->acknowledgement meanwhile and the peak RSS;
//  - a flood: one target is sent records back to back while the windows, their sessions window
//    open, keep reading the same journal; the write-ahead log's size is watched throughout.
// Usage:
//   turnaround_driver [--records N] [--gap-ms G] [--burners K] [--fill N] [--idle S]
//                     [--actions "CMD;CMD;..."] [--wal PATH] [--flood NAME=SECONDS]
//                     {--target|--headless} NAME=COMMAND ...
// COMMAND is split at blanks and {pty} in it is the device path; a --target is a window that
// prints "shown".
// Each target also gets VELTRO_AUTOMATION_PORT={pty} in its environment.
// Prints one line per target and figure: "NAME FIGURE VALUE".

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcStatus.h"
#include "common/UniqueFd.h"

namespace {

using Clock = std::chrono::steady_clock;
using veltro::CUniqueFd;

const std::vector<std::uint8_t> kMeasurement{0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA, 0x05, 0x0B, 0x09,
                                             0x29, 0x00, 0x01, 0x01, 0x01, 0x45, 0xA8, 0xF4};
const std::vector<std::uint8_t> kKeepAlive{0xF1, 0x01, 0x07, 0x06, 0xF4};
const std::array<std::uint8_t, 5> kAck{0xF1, 0x01, 0x06, 0x07, 0xF4};
constexpr auto kKeepAlivePeriod = std::chrono::seconds(1);
constexpr auto kAckTimeout = std::chrono::seconds(2);
constexpr auto kKeepAliveSettle = std::chrono::milliseconds(20);
constexpr auto kIdleSettle = std::chrono::seconds(10);

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct ThreadSample {
    std::string name;
    double cpuSeconds = 0;
    long long switches = 0;
};

std::map<int, ThreadSample> SampleThreads(pid_t pid) {
    std::map<int, ThreadSample> threads;
    const long ticks = sysconf(_SC_CLK_TCK);
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        const int tid = std::atoi(entry.path().filename().c_str());
        ThreadSample sample;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        sample.name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        // Fields after the name: state is 3rd; utime and stime are the 14th and 15th.
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) {
                utime = std::stoull(field);
            } else if (i == 15) {
                stime = std::stoull(field);
            }
        }
        sample.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(ticks);
        // The scheduler's own count is in nanoseconds, finer than the ticks above.
        std::ifstream schedstat(entry.path() / "schedstat");
        unsigned long long onCpuNs = 0;
        if (schedstat >> onCpuNs) {
            sample.cpuSeconds = static_cast<double>(onCpuNs) / 1e9;
        }
        std::ifstream status(entry.path() / "status");
        while (std::getline(status, line)) {
            // A thread that sleeps and is woken switches out voluntarily once; being preempted
            // (nonvoluntary) is not a wake-up.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                sample.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
            }
        }
        threads[tid] = sample;
    }
    return threads;
}

long long StatusKb(pid_t pid, const char* key) {
    return veltro::bench::StatusKb("/proc/" + std::to_string(pid) + "/status", key);
}

// The largest the write-ahead log beside the journal has been seen, when one is watched.
std::string g_walPath;
long long g_walMaxBytes = 0;

void SampleWal() {
    if (g_walPath.empty()) {
        return;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(g_walPath, ec);
    if (!ec) {
        g_walMaxBytes = std::max(g_walMaxBytes, static_cast<long long>(size));
    }
}

// Forgets the program's peak RSS, so that the next peak is that of what follows.
void ResetPeakRss(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

class CTarget;
// Every started target gets its keep-alive while the driver waits on another, so that no
// monitor's watchdog runs out during a long start-up or another's fill.
std::vector<CTarget*> g_started;
void KeepOthersAlive(const CTarget* busy);

class CTarget {
public:
    CTarget(std::string name, std::string command, bool window)
        : m_name(std::move(name)), m_window(window) {
        int master = -1;
        int slave = -1;
        std::array<char, 256> path{};
        if (::openpty(&master, &slave, path.data(), nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
        // Not into the other monitors: each opens only its own device.
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        m_master.Reset(master);
        m_slave.Reset(slave);
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        m_path = path.data();
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

        std::istringstream words(command);
        std::string word;
        while (words >> word) {
            for (auto at = word.find("{pty}"); at != std::string::npos; at = word.find("{pty}")) {
                word.replace(at, 5, m_path);
            }
            m_argv.push_back(word);
        }
    }

    ~CTarget() { Stop(); }

    const std::string& Name() const { return m_name; }
    // A window prints "shown" once it has painted.
    bool IsWindow() const { return m_window; }
    pid_t Pid() const { return m_pid; }

    void Start(bool commands) {
        int out[2];
        int in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        m_started = Clock::now();
        m_pid = ::fork();
        if (m_pid == 0) {
            // A window says "shown" here; anything else (the recorder's report lines) would fill
            // the pipe, which nobody reads, and stall the program.
            if (m_window) {
                ::dup2(out[1], STDOUT_FILENO);
            } else {
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, STDOUT_FILENO);
            }
            ::close(out[0]);
            ::close(out[1]);
            if (m_window) {
                ::dup2(in[0], STDIN_FILENO);
            }
            ::close(in[0]);
            ::close(in[1]);
            ::setenv("VELTRO_AUTOMATION_PORT", m_path.c_str(), 1);
            if (commands) {
                ::setenv("VELTRO_AUTOMATION_COMMANDS", "1", 1);
            }
            std::vector<char*> argv;
            for (auto& a : m_argv) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            std::perror(argv[0]);
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        m_stdout.Reset(out[0]);
        m_stdin.Reset(in[1]);
        m_lastKeepAlive = Clock::now();
        g_started.push_back(this);
    }

    // Waits for "shown" on the program's output, if it ever says it; -1 when it did not.
    double WaitShown(std::chrono::seconds limit) {
        std::string seen;
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            KeepOthersAlive(this);
            pollfd fd{m_stdout.Get(), POLLIN, 0};
            if (::poll(&fd, 1, 10) > 0) {
                std::array<char, 256> buf{};
                const ssize_t n = ::read(m_stdout.Get(), buf.data(), buf.size());
                if (n <= 0) {
                    return -1;
                }
                seen.append(buf.data(), static_cast<std::size_t>(n));
                if (seen.find("shown\n") != std::string::npos) {
                    return Micros(Clock::now() - m_started) / 1000.0;
                }
            }
        }
        return -1;
    }

    // A command for the window's automation hook.
    void Command(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(m_stdin.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::fprintf(stderr, "%s: cannot send %s\n", m_name.c_str(), line.c_str());
        }
    }

    // The whole lines the program has written since the last call, without waiting.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (;;) {
            pollfd fd{m_stdout.Get(), POLLIN, 0};
            if (::poll(&fd, 1, 0) <= 0) {
                break;
            }
            std::array<char, 512> buf{};
            const ssize_t n = ::read(m_stdout.Get(), buf.data(), buf.size());
            if (n <= 0) {
                break;
            }
            m_lineBuffer.append(buf.data(), static_cast<std::size_t>(n));
        }
        for (auto end = m_lineBuffer.find('\n'); end != std::string::npos;
             end = m_lineBuffer.find('\n')) {
            lines.push_back(m_lineBuffer.substr(0, end));
            m_lineBuffer.erase(0, end + 1);
        }
        return lines;
    }

    // Sends records until one is acknowledged: the program has opened and set up its port.
    bool WaitReady(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            Write(kKeepAlive);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Write(kMeasurement);
            if (ReadAck(std::chrono::milliseconds(500))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                Drain();
                m_lastKeepAlive = Clock::now();
                return true;
            }
        }
        return false;
    }

    // A keep-alive makes the monitor drop what it has received and not yet handled, so a
    // record is only sent once the keep-alive has had time to be handled.
    void KeepAliveIfDue(bool recordFollows = true) {
        const auto now = Clock::now();
        if (now - m_lastKeepAlive >= kKeepAlivePeriod) {
            Write(kKeepAlive);
            // On a one-second grid, as a device's clock sends them.
            m_lastKeepAlive = now - m_lastKeepAlive < 2 * kKeepAlivePeriod
                                  ? m_lastKeepAlive + kKeepAlivePeriod
                                  : now;
            if (recordFollows) {
                std::this_thread::sleep_for(kKeepAliveSettle);
            }
        }
    }

    // False once the program has ended; it is then left out of what follows.
    bool Alive() {
        if (m_pid <= 0) {
            return false;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            std::fprintf(stderr, "%s ended (status %d)\n", m_name.c_str(), status);
            m_pid = -1;
            return false;
        }
        return true;
    }

    // One record: the time from its last byte written to the whole acknowledgement read.
    double Turnaround(Clock::duration limit = kAckTimeout) {
        SampleWal();
        Write(kMeasurement);
        const auto written = Clock::now();
        if (!ReadAck(limit)) {
            return -1;
        }
        return Micros(Clock::now() - written);
    }

    void Write(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master.Get(), bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd fd{m_master.Get(), POLLOUT, 0};
                ::poll(&fd, 1, 10);
            }
        }
    }

    bool ReadAck(Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (m_acks == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0) {
                return false;
            }
            pollfd fd{m_master.Get(), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count() + 1, 10))) <= 0) {
                KeepOthersAlive(this);
                continue;
            }
            std::array<std::uint8_t, 256> buf{};
            const ssize_t n = ::read(m_master.Get(), buf.data(), buf.size());
            for (ssize_t i = 0; i < n; ++i) {
                Scan(buf[static_cast<std::size_t>(i)]);
            }
        }
        --m_acks;
        return true;
    }

    void Drain() {
        std::array<std::uint8_t, 256> buf{};
        while (::read(m_master.Get(), buf.data(), buf.size()) > 0) {
        }
        m_acks = 0;
        m_matched = 0;
    }

    void Stop() {
        std::erase(g_started, this);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 50 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (::waitpid(m_pid, &status, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
            m_pid = -1;
        }
    }

private:
    void Scan(std::uint8_t byte) {
        m_matched = byte == kAck[m_matched] ? m_matched + 1 : (byte == kAck[0] ? 1 : 0);
        if (m_matched == kAck.size()) {
            ++m_acks;
            m_matched = 0;
        }
    }

    std::string m_name;
    bool m_window = false;
    std::vector<std::string> m_argv;
    std::string m_path;
    CUniqueFd m_master;
    CUniqueFd m_slave;
    CUniqueFd m_stdout;
    CUniqueFd m_stdin;
    std::string m_lineBuffer;
    pid_t m_pid = -1;
    Clock::time_point m_started;
    Clock::time_point m_lastKeepAlive;
    std::size_t m_matched = 0;
    int m_acks = 0;
};

void KeepOthersAlive(const CTarget* busy) {
    for (CTarget* other : g_started) {
        if (other != busy && other->Pid() > 0) {
            other->KeepAliveIfDue(false);
        }
    }
}

void Print(const CTarget& target, const char* figure, double value) {
    std::printf("%s %s %.3f\n", target.Name().c_str(), figure, value);
    std::fflush(stdout);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const auto at =
        static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[std::min(at, values.size() - 1)];
}

void TurnaroundPhase(std::vector<std::unique_ptr<CTarget>>& targets, int records, int gapMs,
                     const char* prefix) {
    std::vector<std::vector<double>> samples(targets.size());
    std::vector<int> lost(targets.size(), 0);
    for (int i = 0; i < records; ++i) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
            if (!targets[t]->Alive()) {
                continue;
            }
            targets[t]->KeepAliveIfDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            const double us = targets[t]->Turnaround();
            if (us < 0) {
                ++lost[t];
                targets[t]->Drain();
            } else {
                samples[t].push_back(us);
            }
        }
    }
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const std::string p = prefix;
        Print(*targets[t], (p + "p50_us").c_str(), Percentile(samples[t], 0.5));
        Print(*targets[t], (p + "p99_us").c_str(), Percentile(samples[t], 0.99));
        Print(*targets[t], (p + "max_us").c_str(), Percentile(samples[t], 1.0));
        Print(*targets[t], (p + "unacknowledged").c_str(), lost[t]);
    }
}

void FillPhase(CTarget& target, int records) {
    // The device holds each record until it is acknowledged, as it does with stored records
    // after a reconnect; a keep-alive goes out between records once a second.
    const auto start = Clock::now();
    int done = 0;
    for (int i = 0; i < records && target.Alive(); ++i) {
        target.KeepAliveIfDue();
        if (target.Turnaround() >= 0) {
            ++done;
        } else {
            target.Drain();
        }
    }
    const double seconds = Micros(Clock::now() - start) / 1e6;
    Print(target, "fill_records_per_s", done / seconds);
}

void IdlePhase(std::vector<std::unique_ptr<CTarget>>& targets, int seconds) {
    std::vector<std::map<int, ThreadSample>> before;
    for (auto& t : targets) {
        before.push_back(SampleThreads(t->Pid()));
    }
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        for (auto& t : targets) {
            t->KeepAliveIfDue(false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double elapsed = Micros(Clock::now() - start) / 1e6;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto after = SampleThreads(targets[i]->Pid());
        double cpu = 0;
        double wakeups = 0;
        std::string perThread;
        for (const auto& [tid, sample] : after) {
            const auto was = before[i].find(tid);
            const double c =
                sample.cpuSeconds - (was != before[i].end() ? was->second.cpuSeconds : 0);
            const double w = static_cast<double>(
                sample.switches - (was != before[i].end() ? was->second.switches : 0));
            cpu += c;
            wakeups += w;
            if (w > 0) {
                char part[128];
                std::snprintf(part, sizeof part, "%s%s:%.1f", perThread.empty() ? "" : ",",
                              sample.name.c_str(), w / elapsed);
                perThread += part;
            }
        }
        Print(*targets[i], "idle_cpu_percent", 100.0 * cpu / elapsed);
        Print(*targets[i], "idle_wakeups_per_s", wakeups / elapsed);
        std::printf("%s idle_threads %s\n", targets[i]->Name().c_str(),
                    perThread.empty() ? "-" : perThread.c_str());
    }
}

// However long the window is held up, its acknowledgement is waited for and counted.
constexpr auto kStalledAckTimeout = std::chrono::seconds(30);
constexpr auto kActionRecordGap = std::chrono::milliseconds(100);
constexpr auto kActionTail = std::chrono::milliseconds(500);
constexpr auto kActionLimit = std::chrono::seconds(180);

// Each command in turn, while a record arrives every 100 ms: the time to its answer (and to the
// sessions window's first paint), the longest turnaround from the command until half a second
// after its answer, and the peak RSS in that time.
void ActionsPhase(CTarget& target, const std::vector<std::string>& commands) {
    std::map<std::string, int> seen;
    for (const std::string& command : commands) {
        std::string name = command.substr(0, command.find(' '));
        if (seen[name]++ > 0) {
            name += "_" + std::to_string(seen[name]);
        }
        const std::string key = "action_" + name;
        ResetPeakRss(target.Pid());
        target.Lines();
        const auto start = Clock::now();
        target.Command(command);
        double answeredMs = -1;
        double paintedMs = -1;
        Clock::time_point answeredAt{};
        double maxUs = 0;
        int records = 0;
        int lost = 0;
        auto nextRecord = start;
        while (target.Alive()) {
            const auto now = Clock::now();
            for (const std::string& line : target.Lines()) {
                const double ms = Micros(Clock::now() - start) / 1000.0;
                if (line.rfind("painted", 0) == 0) {
                    paintedMs = ms;
                } else if (line.rfind("done", 0) == 0 || line.rfind("failed", 0) == 0) {
                    answeredMs = ms;
                    answeredAt = Clock::now();
                    if (line.rfind("failed", 0) == 0) {
                        std::fprintf(stderr, "%s: %s\n", target.Name().c_str(), line.c_str());
                    }
                }
            }
            if ((answeredMs >= 0 && now - answeredAt >= kActionTail && records >= 3) ||
                now - start > kActionLimit) {
                break;
            }
            if (now >= nextRecord) {
                target.KeepAliveIfDue();
                const double us = target.Turnaround(kStalledAckTimeout);
                if (us < 0) {
                    ++lost;
                    target.Drain();
                } else {
                    maxUs = std::max(maxUs, us);
                }
                ++records;
                nextRecord += kActionRecordGap;
                continue;
            }
            std::this_thread::sleep_for(
                std::min<Clock::duration>(nextRecord - now, std::chrono::milliseconds(2)));
        }
        Print(target, (key + "_ms").c_str(), answeredMs);
        if (paintedMs >= 0) {
            Print(target, (key + "_painted_ms").c_str(), paintedMs);
        }
        Print(target, (key + "_ack_max_us").c_str(), maxUs);
        Print(target, (key + "_unacknowledged").c_str(), lost);
        Print(target, (key + "_peak_rss_mb").c_str(),
              static_cast<double>(StatusKb(target.Pid(), "VmHWM:")) / 1024.0);
    }
}

// One target flooded with records back to back for the given time while each window gets a
// record every 100 ms and, every two seconds, a command that makes its sessions window read.
void FloodPhase(CTarget& flood, int seconds, std::vector<std::unique_ptr<CTarget>>& targets) {
    const std::vector<std::string> reads = {"filter S-0", "select 0", "filter S-00001", "select 0",
                                            "filter"};
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextWindowRecord = start;
    auto nextRead = start;
    std::size_t read = 0;
    long long flooded = 0;
    std::map<CTarget*, double> windowMaxUs;
    while (Clock::now() < end && flood.Alive()) {
        flood.KeepAliveIfDue();
        if (flood.Turnaround() >= 0) {
            ++flooded;
        } else {
            flood.Drain();
        }
        const auto now = Clock::now();
        for (auto& t : targets) {
            if (!t->IsWindow() || !t->Alive()) {
                continue;
            }
            t->Lines();
            if (now >= nextWindowRecord) {
                t->KeepAliveIfDue();
                const double us = t->Turnaround(kStalledAckTimeout);
                windowMaxUs[t.get()] = std::max(windowMaxUs[t.get()], us);
            }
            if (now >= nextRead) {
                t->Command(reads[read % reads.size()]);
            }
        }
        if (now >= nextWindowRecord) {
            nextWindowRecord += kActionRecordGap;
        }
        if (now >= nextRead) {
            ++read;
            nextRead += std::chrono::seconds(2);
        }
    }
    const double elapsed = Micros(Clock::now() - start) / 1e6;
    Print(flood, "flood_records_per_s", static_cast<double>(flooded) / elapsed);
    Print(flood, "flood_records", static_cast<double>(flooded));
    for (const auto& [t, us] : windowMaxUs) {
        Print(*t, "flood_ack_max_us", us);
    }
}

class CBurners {
public:
    explicit CBurners(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long long spin = 0;
                for (;;) {
                    spin = spin + 1;
                }
            }
            m_pids.push_back(pid);
        }
    }
    ~CBurners() {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    CBurners(const CBurners&) = delete;
    CBurners& operator=(const CBurners&) = delete;

private:
    std::vector<pid_t> m_pids;
};

}  // namespace

int main(int argc, char** argv) {
    int records = 300;
    int gapMs = 5;
    int burners = 0;
    int fill = 0;
    int idle = 0;
    std::vector<std::string> actions;
    std::string floodTarget;
    int floodSeconds = 0;
    std::vector<std::unique_ptr<CTarget>> targets;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--records" && hasValue) {
            records = std::atoi(argv[++i]);
        } else if (arg == "--gap-ms" && hasValue) {
            gapMs = std::atoi(argv[++i]);
        } else if (arg == "--burners" && hasValue) {
            burners = std::atoi(argv[++i]);
        } else if (arg == "--fill" && hasValue) {
            fill = std::atoi(argv[++i]);
        } else if (arg == "--idle" && hasValue) {
            idle = std::atoi(argv[++i]);
        } else if (arg == "--actions" && hasValue) {
            std::istringstream list(argv[++i]);
            std::string action;
            while (std::getline(list, action, ';')) {
                if (!action.empty()) {
                    actions.push_back(action);
                }
            }
        } else if (arg == "--wal" && hasValue) {
            g_walPath = argv[++i];
        } else if (arg == "--flood" && hasValue) {
            const std::string entry = argv[++i];
            floodTarget = entry.substr(0, entry.find('='));
            floodSeconds = std::atoi(entry.substr(entry.find('=') + 1).c_str());
        } else if ((arg == "--target" || arg == "--headless") && hasValue) {
            const std::string entry = argv[++i];
            const auto eq = entry.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "--target NAME=COMMAND\n");
                return 64;
            }
            targets.push_back(std::make_unique<CTarget>(entry.substr(0, eq), entry.substr(eq + 1),
                                                        arg == "--target"));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 64;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);

    // One at a time, so that each starts on an otherwise quiet machine.
    for (auto& t : targets) {
        t->Start(!actions.empty() || floodSeconds > 0);
        if (t->IsWindow()) {
            Print(*t, "startup_ms", t->WaitShown(std::chrono::seconds(120)));
        }
        if (!t->WaitReady(std::chrono::seconds(120))) {
            std::fprintf(stderr, "%s never acknowledged a record\n", t->Name().c_str());
            return 1;
        }
        Print(*t, "rss_ready_mb", static_cast<double>(StatusKb(t->Pid(), "VmRSS:")) / 1024.0);
    }
    // Idle first, while nothing has yet left helper threads behind; after a settling time in
    // which only keep-alives arrive.
    if (idle > 0) {
        const auto settle = Clock::now() + kIdleSettle;
        while (Clock::now() < settle) {
            for (auto& t : targets) {
                t->KeepAliveIfDue(false);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        IdlePhase(targets, idle);
    }
    if (records > 0) {
        TurnaroundPhase(targets, records, gapMs, "");
    }
    if (burners > 0 && records > 0) {
        const CBurners hogs(burners);
        TurnaroundPhase(targets, records, gapMs, "burners_");
    }
    if (fill > 0) {
        for (auto& t : targets) {
            FillPhase(*t, fill);
        }
    }
    if (!actions.empty()) {
        for (auto& t : targets) {
            if (t->IsWindow() && t->Alive()) {
                ActionsPhase(*t, actions);
            }
        }
    }
    if (floodSeconds > 0) {
        for (auto& t : targets) {
            if (t->Name() == floodTarget) {
                FloodPhase(*t, floodSeconds, targets);
            }
        }
    }
    if (!g_walPath.empty()) {
        std::printf("wal max_mb %.3f\n", static_cast<double>(g_walMaxBytes) / (1024.0 * 1024.0));
    }
    for (auto& t : targets) {
        if (t->Alive()) {
            Print(*t, "rss_end_mb", static_cast<double>(StatusKb(t->Pid(), "VmRSS:")) / 1024.0);
            Print(*t, "rss_peak_mb", static_cast<double>(StatusKb(t->Pid(), "VmHWM:")) / 1024.0);
        }
        t->Stop();
    }
    return 0;
}
