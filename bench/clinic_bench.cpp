// The clinic sync measured against a PostgreSQL server of the benchmark's own:
//  - catch-up: veltro-sync --once copying a journal of N records into an empty database;
//  - lag while online: a record committed every 100 ms (as the monitor commits it), the time
//    until the server has committed it, told by the server itself (LISTEN/NOTIFY);
//  - idle: the follower's wake-ups and its queries to the server while nothing happens;
//  - the acknowledgement turnaround of veltro-record with a follower copying its journal to
//    the live server beside one without (turnaround_driver, the two interleaved).
// Usage:
//   clinic_bench --sync PATH --record PATH --driver PATH [--records N] [--lag-records N]
//                [--idle S] [--turnaround N]
// Prints "clinic FIGURE VALUE" lines, and the driver's "NAME FIGURE VALUE" lines for the
// recorders clinicalone@0 and cliniccopied@0.

#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "clinic/ClinicSchema.h"
#include "clinic/PgConnection.h"
#include "journal/Journal.h"
#include "support/PgTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using veltro::CJournal;
using veltro::CPgConnection;
using veltro::RecordRow;
using veltro::test::CPgTestServer;

struct Settings {
    std::string sync;
    std::string record;
    std::string driver;
    int records = 1'000'000;
    int lagRecords = 600;
    int idleSeconds = 30;
    int turnaround = 300;
};

void Print(const char* figure, double value) {
    std::printf("clinic %s %.3f\n", figure, value);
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

// A child process of the benchmark: started, and stopped with SIGTERM at the end.
class CChild {
public:
    explicit CChild(std::vector<std::string> argv, const std::string& out = "/dev/null") {
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            if (std::freopen(out.c_str(), "w", stdout) == nullptr) {
                _exit(127);
            }
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~CChild() { Stop(); }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;
    pid_t Pid() const { return m_pid; }
    int Stop() {
        if (m_pid <= 0) {
            return m_status;
        }
        kill(m_pid, SIGTERM);
        return Wait();
    }
    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

long long Switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long long total = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::atoll(line.substr(line.find(':') + 1).c_str());
        }
    }
    return total;
}

RecordRow Record(std::int64_t session, std::int64_t sequence) {
    RecordRow row;
    row.sessionId = session;
    row.sequence = sequence;
    row.code = 0x27;
    row.frame = {0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA, 0x05, 0x0B, 0x09,
                 0x29, 0x00, 0x01, 0x01, 0x01, 0x45, 0xA8, 0xF4};
    row.trial = static_cast<int>(sequence % 100);
    row.deviceDate = "2026-11-05";
    row.deviceTime = "09:41";
    row.hand = "right";
    row.unit = "kg";
    row.forceTenths = 325;
    row.reportText = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
    row.acknowledged = true;
    return row;
}

// A journal of records sessions of 100, written in one transaction: as a station leaves it
// after days offline, made in seconds.
bool WriteBigJournal(const std::string& path, int records) {
    {
        CJournal journal;
        if (!journal.Open(path)) {
            std::fprintf(stderr, "clinic_bench: %s\n", journal.LastError().c_str());
            return false;
        }
        for (int s = 0; s < (records + 99) / 100; ++s) {
            if (journal.BeginSession({}) == 0 ||
                !journal.EndSession(s + 1, veltro::SessionEnd::Operator)) {
                return false;
            }
        }
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO records (session_id, sequence, received_at, code, frame, kind,"
                       " trial, device_date, device_time, hand, unit, force_tenths, report_text,"
                       " acknowledged) VALUES (?, ?, '2026-12-12T10:00:00.000Z', 39, ?, 'trial',"
                       " ?, '2026-11-05', '09:41', 'right', 'kg', 325, ?, 1)",
                       -1, &st, nullptr);
    const RecordRow shape = Record(1, 1);
    for (int i = 0; i < records; ++i) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, i / 100 + 1);
        sqlite3_bind_int64(st, 2, i % 100 + 1);
        sqlite3_bind_blob(st, 3, shape.frame.data(), static_cast<int>(shape.frame.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int(st, 4, i % 100 + 1);
        sqlite3_bind_text16(st, 5, shape.reportText.data(),
                            static_cast<int>(shape.reportText.size() * 2), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "clinic_bench: %s\n", sqlite3_errmsg(db));
            return false;
        }
    }
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void CatchUp(CPgTestServer& server, const Settings& s, const std::string& folder) {
    const std::string database = server.NewClinicDatabase();
    const std::string journal = folder + "/catch-up.sqlite3";
    if (database.empty() || !WriteBigJournal(journal, s.records)) {
        std::fprintf(stderr, "clinic_bench: no journal to catch up\n");
        return;
    }
    const auto start = Clock::now();
    CChild sync({s.sync, "--once", "--journal", journal, "--database",
                 server.Conninfo(database, veltro::kStationRole)});
    const int status = sync.Wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "clinic_bench: veltro-sync --once ended with %d\n", status);
        return;
    }
    Print("catchup_records", s.records);
    Print("catchup_seconds", seconds);
    Print("catchup_records_per_s", s.records / seconds);
}

// The server tells of each of its commits into records; the lag ends there.
void LagAndIdle(CPgTestServer& server, const Settings& s, const std::string& folder) {
    const std::string database = server.NewClinicDatabase();
    const std::string journalPath = folder + "/lag.sqlite3";
    CPgConnection admin;
    if (database.empty() || !admin.Connect(server.AdminConninfo(database), "clinic_bench") ||
        !admin.Run("CREATE FUNCTION bench_copied() RETURNS trigger LANGUAGE plpgsql AS "
                   "$$ BEGIN PERFORM pg_notify('copied', ''); RETURN NULL; END $$") ||
        !admin.Run("CREATE TRIGGER bench_copied AFTER INSERT ON veltro.records "
                   "FOR EACH STATEMENT EXECUTE FUNCTION bench_copied()")) {
        std::fprintf(stderr, "clinic_bench: %s\n", admin.Fault().reason.c_str());
        return;
    }
    PGconn* listener = PQconnectdb(server.AdminConninfo(database).c_str());
    PQclear(PQexec(listener, "LISTEN copied"));

    CJournal journal;
    if (!journal.Open(journalPath)) {
        return;
    }
    const auto session = journal.BeginSession({});
    CChild follower({s.sync, "--follow", "--journal", journalPath, "--database",
                     server.Conninfo(database, veltro::kStationRole)});
    std::this_thread::sleep_for(2s);  // connected and up to date

    std::vector<Clock::time_point> committed;
    std::vector<double> lags;
    std::size_t arrived = 0;
    auto next = Clock::now();
    const auto take = [&](Clock::time_point until) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd p{PQsocket(listener), POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return;
            }
            PQconsumeInput(listener);
            bool any = false;
            while (PGnotify* n = PQnotifies(listener)) {
                PQfreemem(n);
                any = true;
            }
            if (!any) {
                continue;
            }
            const auto now = Clock::now();
            const auto result = admin.Exec("SELECT coalesce(max(sequence), 0) FROM veltro.records");
            const auto copied = static_cast<std::size_t>(result ? result->Int(0, 0) : 0);
            for (; arrived < copied && arrived < committed.size(); ++arrived) {
                lags.push_back(
                    std::chrono::duration<double, std::milli>(now - committed[arrived]).count());
            }
        }
    };
    for (int i = 1; i <= s.lagRecords; ++i) {
        RecordRow row = Record(session, i);
        if (!journal.AppendRecord(row)) {
            break;
        }
        committed.push_back(Clock::now());
        next += 100ms;
        take(next);
    }
    take(Clock::now() + 5s);
    Print("lag_records", static_cast<double>(lags.size()));
    Print("lag_p50_ms", Percentile(lags, 0.5));
    Print("lag_p99_ms", Percentile(lags, 0.99));
    Print("lag_max_ms", Percentile(lags, 1.0));

    // Idle: up to date, nothing written. Its session on the server tells whether it asked
    // anything meanwhile.
    std::this_thread::sleep_for(3s);
    const auto lastQuery = [&] {
        const auto r = admin.Exec(
            "SELECT coalesce(max(state_change)::text, '') FROM pg_stat_activity WHERE "
            "application_name = 'veltro-sync'");
        return r ? r->Text(0, 0) : std::string();
    };
    const std::string queryBefore = lastQuery();
    const long long before = Switches(follower.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(s.idleSeconds));
    const long long after = Switches(follower.Pid());
    Print("idle_wakeups_per_s", static_cast<double>(after - before) / s.idleSeconds);
    Print("idle_server_queries", lastQuery() == queryBefore ? 0 : 1);
    PQfinish(listener);
}

// veltro-record with a follower copying its journal to the live server, beside one without.
void Turnaround(CPgTestServer& server, const Settings& s, const std::string& folder) {
    const std::string database = server.NewClinicDatabase();
    const std::string copied = folder + "/copied.sqlite3";
    CChild follower({s.sync, "--follow", "--journal", copied, "--database",
                     server.Conninfo(database, veltro::kStationRole)});
    std::this_thread::sleep_for(1s);
    const std::string out = folder + "/driver.txt";
    CChild driver(
        {s.driver, "--records", std::to_string(s.turnaround), "--headless",
         "clinicalone@0=" + s.record + " --device {pty} --journal " + folder + "/alone.sqlite3",
         "--headless", "cliniccopied@0=" + s.record + " --device {pty} --journal " + copied},
        out);
    driver.Wait();
    std::ifstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = argv[i + 1];
        if (arg == "--sync") {
            s.sync = value;
        } else if (arg == "--record") {
            s.record = value;
        } else if (arg == "--driver") {
            s.driver = value;
        } else if (arg == "--records") {
            s.records = std::atoi(value.c_str());
        } else if (arg == "--lag-records") {
            s.lagRecords = std::atoi(value.c_str());
        } else if (arg == "--idle") {
            s.idleSeconds = std::atoi(value.c_str());
        } else if (arg == "--turnaround") {
            s.turnaround = std::atoi(value.c_str());
        } else {
            std::fprintf(stderr, "clinic_bench: unknown argument %s\n", arg.c_str());
            return 64;
        }
    }
    if (s.sync.empty() || s.record.empty() || s.driver.empty()) {
        std::fprintf(stderr, "clinic_bench: --sync, --record and --driver are needed\n");
        return 64;
    }
    signal(SIGPIPE, SIG_IGN);
    CPgTestServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "clinic_bench: no server: %s\n", server.Reason().c_str());
        return 1;
    }
    char name[] = "/tmp/veltro-clinic-bench-XXXXXX";
    const std::string folder = mkdtemp(name);
    CatchUp(server, s, folder);
    LagAndIdle(server, s, folder);
    if (s.turnaround > 0) {
        Turnaround(server, s, folder);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
