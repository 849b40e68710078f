#pragma once
// What the clinic database's tests share: the one server of the test executable, stations
// that write real journals, and a comparison of a journal with what the server holds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clinic/ClinicSync.h"
#include "journal/Journal.h"
#include "journal/JournalFollower.h"
#include "support/PgTestServer.h"

namespace veltro::test {

// The server every test of this executable shares; each test takes a database of its own.
CPgTestServer& Server();

// Skips the test, with the reason, where no server could be started.
#define VELTRO_NEEDS_SERVER()                                  \
    do {                                                       \
        if (!::veltro::test::Server().Running()) {             \
            GTEST_SKIP() << ::veltro::test::Server().Reason(); \
        }                                                      \
    } while (false)

// A temporary folder, removed at the end.
class CScratch {
public:
    CScratch();
    ~CScratch();
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A station as the monitor leaves its journal: sessions of trials and statistics, each record
// committed before it would be acknowledged.
class CStation {
public:
    explicit CStation(std::string journalPath);
    CJournal& Journal() { return m_journal; }
    const std::string& Path() const { return m_path; }
    std::string StationId();

    std::int64_t Begin();
    // A record of the running session: a trial, each fifth a statistics record.
    RecordRow Record(std::int64_t session);
    void Records(std::int64_t session, int count);

private:
    std::string m_path;
    CJournal m_journal;
    std::int64_t m_sequence = 0;
    std::int64_t m_session = 0;
    int m_made = 0;
};

struct Comparison {
    std::int64_t localRecords = 0;
    std::int64_t lost = 0;        // committed locally, not on the server
    std::int64_t duplicated = 0;  // on the server more than once, or never in the journal
    std::string differences;      // the first few differences in rows, "" when none
};

// The journal against the server's rows of its station, field by field and byte by byte.
Comparison Compare(const std::string& journalPath, const std::string& readerConninfo);

// Steps a sync until it is up to date; the outcome it ended with.
CClinicSync::Outcome SyncAll(CClinicSync& sync);

// Until holds() is true, looking again every few milliseconds; false after the deadline.
// For what another process does to a file or the server, which tells no one.
bool Eventually(const std::function<bool()>& holds,
                std::chrono::milliseconds deadline = std::chrono::seconds(60));

// Whether text holds part anywhere.
inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One value of one statement, as the server's administrator; the fault's reason on failure.
std::string AdminValue(const std::string& database, const std::string& sql);

}  // namespace veltro::test
