// Writes a journal as years of a busy station would leave it, through the journal's own code:
// sessions begun, records made from device frames as the monitor makes them and appended one
// by one, counters saved, sessions ended and given their subject, operator, hand and notes.
// Usage:
//   journal_generator --out PATH [--sessions N] [--subjects N] [--years Y] [--end YYYY-MM-DD]
//                     [--seed S]
// The defaults are the clinic the benchmarks speak of: 100,000 sessions of about 26 records
// each over ten years to the end date, 5,000 subjects, ten of them with 500 sessions each. More
// sessions fall in recent years, as a clinic grows: the last year holds about 15 %.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "connection/SessionJournal.h"
#include "devsim/GripGenerator.h"
#include "journal/Journal.h"
#include "journal/UtcTime.h"
#include "protocol/PacketDecoder.h"

namespace {

using namespace veltro;
using Clock = std::chrono::system_clock;

struct Options {
    std::string out;
    long sessions = 100000;
    int subjects = 5000;
    int years = 10;
    std::string end = "2026-12-13";
    unsigned seed = 20261213;
};

constexpr int kHeavySubjects = 10;  // subjects seen at nearly every visit
constexpr int kHeavySessions = 500;

const char* const kOperators[] = {"Dr Ames", "Kim",    "R. Lind", "Okafor", "Santos",
                                  "Petrov",  "M. Lee", "Haddad",  "Novak",  "Brandt"};
const char* const kNotes[] = {"",
                              "",
                              "",
                              "follow-up",
                              "after surgery, right wrist",
                              "tired; repeated the last series",
                              "first visit",
                              "pain in the left thumb"};

bool ParseDate(const std::string& text, std::tm& tm) {
    tm = {};
    return std::sscanf(text.c_str(), "%d-%d-%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) == 3 &&
           (tm.tm_year -= 1900, tm.tm_mon -= 1, true);
}

Clock::time_point UtcMidnight(std::tm tm) {
    return Clock::from_time_t(timegm(&tm));
}

// On a crowded machine another writer (the journal's own checkpoints among them) may hold the
// lock past the journal's patience; a generator may wait longer than a monitor.
template <typename Call>
bool Patiently(Call call) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (call()) {
            return true;
        }
    }
    return false;
}

FrameBuffer Buffer(const std::vector<std::uint8_t>& frame) {
    FrameBuffer buffer{};
    std::copy(frame.begin(), frame.end() - 1, buffer.begin());
    return buffer;
}

// Session starts over the years, denser towards the end (density 1 + t/4, t in years), in
// station hours, oldest first.
std::vector<Clock::time_point> SessionStarts(const Options& o, std::mt19937& random) {
    std::tm endTm{};
    ParseDate(o.end, endTm);
    const Clock::time_point end = UtcMidnight(endTm);
    const double years = o.years;
    const double k = 0.25;
    const double total = years + k * years * years / 2;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> minuteOfDay(8 * 60, 18 * 60 - 1);
    std::vector<Clock::time_point> starts;
    starts.reserve(static_cast<std::size_t>(o.sessions));
    for (long i = 0; i < o.sessions; ++i) {
        // Inverse of t + k t^2 / 2 = u * total.
        const double u = unit(random) * total;
        const double t = (-1 + std::sqrt(1 + 2 * k * u)) / k;
        const auto day = static_cast<long>((years - t) * 365.25);
        const auto when = end - std::chrono::hours(24 * (day + 1)) +
                          std::chrono::minutes(minuteOfDay(random)) +
                          std::chrono::seconds(random() % 60);
        starts.push_back(when);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// Each session's subject: the heavy subjects first, the rest spread over the others; a few
// sessions have none.
std::vector<std::string> SessionSubjects(const Options& o, std::mt19937& random) {
    std::vector<std::string> subjects;
    subjects.reserve(static_cast<std::size_t>(o.sessions));
    char id[16];
    const int heavy = std::min(kHeavySubjects, o.subjects);
    for (int s = 1; s <= heavy; ++s) {
        for (int i = 0; i < kHeavySessions && static_cast<long>(subjects.size()) < o.sessions;
             ++i) {
            std::snprintf(id, sizeof id, "S-%05d", s);
            subjects.emplace_back(id);
        }
    }
    std::uniform_int_distribution<int> other(heavy + 1, std::max(heavy + 1, o.subjects));
    std::uniform_int_distribution<int> percent(0, 99);
    while (static_cast<long>(subjects.size()) < o.sessions) {
        if (percent(random) < 2) {
            subjects.emplace_back();
            continue;
        }
        std::snprintf(id, sizeof id, "S-%05d", other(random));
        subjects.emplace_back(id);
    }
    std::shuffle(subjects.begin(), subjects.end(), random);
    return subjects;
}

struct Station {
    const char* com;
    const char* device;
    const char* byId;
};

const Station kStations[] = {
    {"COM1", "/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
    {"COM2", "/dev/ttyUSB1", "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0"},
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue) {
            o.out = argv[++i];
        } else if (arg == "--sessions" && hasValue) {
            o.sessions = std::atol(argv[++i]);
        } else if (arg == "--subjects" && hasValue) {
            o.subjects = std::atoi(argv[++i]);
        } else if (arg == "--years" && hasValue) {
            o.years = std::atoi(argv[++i]);
        } else if (arg == "--end" && hasValue) {
            o.end = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr,
                         "usage: journal_generator --out PATH [--sessions N] [--subjects N] "
                         "[--years Y] [--end YYYY-MM-DD] [--seed S]\n");
            return 2;
        }
    }
    std::tm endTm{};
    // No sessions: the journal is only opened, which brings an older one up to date.
    if (o.out.empty() || o.sessions < 0 || o.subjects <= 0 || o.years <= 0 ||
        !ParseDate(o.end, endTm)) {
        std::fprintf(stderr, "journal_generator: --out is needed; counts must not be negative\n");
        return 2;
    }

    CJournal journal;
    const auto opening = std::chrono::steady_clock::now();
    if (!journal.Open(o.out)) {
        std::fprintf(stderr, "journal_generator: %s: %s\n", o.out.c_str(),
                     journal.LastError().c_str());
        return 1;
    }
    std::fprintf(stderr, "opened in %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count());
    std::mt19937 random(o.seed);
    const std::vector<Clock::time_point> starts = SessionStarts(o, random);
    const std::vector<std::string> subjects = SessionSubjects(o, random);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> seriesCount(4, 9);  // 3 trials and statistics each
    std::uniform_int_distribution<int> gapSeconds(15, 60);
    std::uniform_int_distribution<int> operatorIndex(0, std::size(kOperators) - 1);
    std::uniform_int_distribution<int> noteIndex(0, std::size(kNotes) - 1);

    long long records = 0;
    const auto began = std::chrono::steady_clock::now();
    for (long i = 0; i < o.sessions; ++i) {
        const Station& station = kStations[percent(random) < 85 ? 0 : 1];
        Clock::time_point at = starts[static_cast<std::size_t>(i)];
        SessionStart start;
        start.startedAt = UtcIso(at);
        start.comName = station.com;
        start.devicePath = station.device;
        start.deviceById = station.byId;
        start.programVersion = "1.0.0";
        start.host = "grip-station";
        std::int64_t session = 0;
        if (!Patiently([&] { return (session = journal.BeginSession(start)) != 0; })) {
            std::fprintf(stderr, "journal_generator: %s\n", journal.LastError().c_str());
            return 1;
        }

        // The device keeps its own clock, a little off the station's.
        CGripGenerator device(static_cast<std::uint32_t>(random()), percent(random) < 90 ? 1 : 0);
        int unitFlag = 0;
        std::int64_t sequence = 0;
        const int series = seriesCount(random);
        const bool lastUnacknowledged = percent(random) == 0;
        for (int s = 0; s < series; ++s) {
            for (std::size_t t = 0; t <= CGripGenerator::kTrialsPerSeries; ++t) {
                at += std::chrono::seconds(gapSeconds(random));
                const bool statistics = t == CGripGenerator::kTrialsPerSeries;
                std::vector<std::uint8_t> frame;
                std::u16string text;
                if (statistics) {
                    frame = device.TakeStatistics();
                } else {
                    const std::time_t local = Clock::to_time_t(at) + 3600;
                    std::tm tm{};
                    gmtime_r(&local, &tm);
                    frame = device.NextMeasurement(tm);
                }
                const FrameBuffer buffer = Buffer(frame);
                text = statistics ? FormatStatisticsBlock(buffer, unitFlag)
                                  : FormatMeasurementLine(buffer, unitFlag);
                const bool last = s + 1 == series && statistics;
                RecordRow row = JournalRow(buffer, text, !(last && lastUnacknowledged));
                row.sessionId = session;
                row.sequence = ++sequence;
                row.receivedAt = UtcIso(at);
                if (!Patiently([&] { return journal.AppendRecord(row); })) {
                    std::fprintf(stderr, "journal_generator: %s\n", journal.LastError().c_str());
                    return 1;
                }
                ++records;
            }
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 at - starts[static_cast<std::size_t>(i)])
                                 .count() +
                             30;
        SessionCounters counters;
        counters.keepAlives = seconds;
        counters.checksumRejects = percent(random) < 3 ? 1 : 0;
        Patiently([&] { return journal.SaveCounters(session, counters); });
        const int how = percent(random);
        const SessionEnd end = how < 90   ? SessionEnd::Operator
                               : how < 95 ? SessionEnd::Watchdog
                               : how < 98 ? SessionEnd::HangUp
                               : how < 99 ? SessionEnd::ProgramExit
                                          : SessionEnd::FoundUnfinished;
        Patiently([&] {
            return journal.EndSession(session, end, UtcIso(at + std::chrono::seconds(30)));
        });
        SessionDetails details;
        details.subjectId = subjects[static_cast<std::size_t>(i)];
        details.operatorName = kOperators[operatorIndex(random)];
        const int hand = percent(random);
        details.dominantHand = hand < 85 ? "right" : hand < 95 ? "left" : "";
        details.notes = kNotes[noteIndex(random)];
        if (!Patiently([&] { return journal.UpdateSessionDetails(session, details); })) {
            std::fprintf(stderr, "journal_generator: %s\n", journal.LastError().c_str());
            return 1;
        }
        if ((i + 1) % 5000 == 0) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            std::fprintf(stderr, "%ld sessions, %lld records, %.0f s\n", i + 1, records, elapsed);
        }
    }
    if (!journal.SyncNow()) {
        std::fprintf(stderr, "journal_generator: %s\n", journal.LastError().c_str());
        return 1;
    }
    journal.Close();
    std::printf("%ld sessions, %lld records\n", o.sessions, records);
    return 0;
}
