// Journal insert + commit latency: what the journal adds before each acknowledgement.
// Run on the disk the journal will live on (the scratch folder is made under $TMPDIR or /tmp).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journal/Journal.h"

namespace {

veltro::RecordRow TrialRow(std::int64_t session, std::int64_t seq) {
    veltro::RecordRow row;
    row.sessionId = session;
    row.sequence = seq;
    row.code = 0x27;
    row.frame = {0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA, 0x05, 0x0B, 0x09,
                 0x29, 0x00, 0x01, 0x01, 0x01, 0x45, 0xA8, 0xF4};
    row.kind = veltro::RecordKind::Trial;
    row.trial = 5;
    row.deviceDate = "2026-11-05";
    row.deviceTime = "09:41";
    row.hand = "right";
    row.unit = "kg";
    row.forceTenths = 325;
    row.reportText = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
    row.acknowledged = true;
    return row;
}

std::string ScratchFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltro-bench-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// One AppendRecord per iteration, timed alone; the counters give its percentiles in µs. The
// background sync runs as in the monitor (250 ms after a burst), so its disk work competes with
// the inserts as it would in use. The argument is the pause between records in ms: 0 back to
// back, 10 as a device's burst arrives, caches cooling between records.
void BM_JournalInsertCommit(benchmark::State& state) {
    const auto pause = std::chrono::milliseconds(state.range(0));
    const std::string folder = ScratchFolder();
    veltro::CJournal journal;
    if (!journal.Open(folder + "/journal.sqlite3")) {
        state.SkipWithError(journal.LastError().c_str());
        return;
    }
    const std::int64_t session = journal.BeginSession({});
    std::vector<double> micros;
    micros.reserve(1 << 16);
    std::int64_t seq = 0;
    for (auto _ : state) {
        veltro::RecordRow row = TrialRow(session, ++seq);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = journal.AppendRecord(row);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError(journal.LastError().c_str());
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (pause.count() > 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(pause);
            state.ResumeTiming();
        }
    }
    journal.Close();
    std::filesystem::remove_all(folder);
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_JournalInsertCommit)->Arg(0)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalInsertCommit)->Arg(10)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
