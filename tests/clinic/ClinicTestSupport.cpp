#include "ClinicTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "clinic/ClinicReader.h"
#include "clinic/PgConnection.h"
#include "journal/JournalTestSupport.h"

namespace veltro::test {
namespace {

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Server().Start(); }
    void TearDown() override { Server().Stop(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::string Describe(const RecordRow& r) {
    std::ostringstream out;
    out << "session " << r.sessionId << " record " << r.sequence;
    return out.str();
}

}  // namespace

CPgTestServer& Server() {
    static CPgTestServer server;
    return server;
}

CScratch::CScratch() {
    char name[] = "/tmp/veltro-clinic-XXXXXX";
    if (mkdtemp(name) != nullptr) {
        m_path = name;
    }
}

CScratch::~CScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

CStation::CStation(std::string journalPath) : m_path(std::move(journalPath)) {
    EXPECT_TRUE(m_journal.Open(m_path)) << m_journal.LastError();
}

std::string CStation::StationId() {
    CJournalFollower follower;
    EXPECT_TRUE(follower.Open(m_path)) << follower.LastError();
    return follower.StationId();
}

std::int64_t CStation::Begin() {
    m_session = m_journal.BeginSession({});
    m_sequence = 0;
    EXPECT_NE(m_session, 0) << m_journal.LastError();
    return m_session;
}

RecordRow CStation::Record(std::int64_t session) {
    ++m_made;
    RecordRow row = m_made % 5 == 0 ? StatisticsRow(session, ++m_sequence)
                                    : TrialRow(session, ++m_sequence, 100 + m_made % 900);
    row.receivedAt.clear();  // now
    // Bytes that quoting must carry whole: a backslash, a tab, a line break and a zero.
    row.frame.push_back(static_cast<std::uint8_t>(m_made));
    row.frame.insert(row.frame.end(), {0x5C, 0x09, 0x0A, 0x00});
    row.reportText += u"\\ \u00B0 \uD55C";
    EXPECT_TRUE(m_journal.AppendRecord(row)) << m_journal.LastError();
    return row;
}

void CStation::Records(std::int64_t session, int count) {
    for (int i = 0; i < count; ++i) {
        Record(session);
    }
}

Comparison Compare(const std::string& journalPath, const std::string& readerConninfo) {
    Comparison result;
    std::ostringstream differences;
    int shown = 0;
    const auto differ = [&](const std::string& what) {
        if (++shown <= 5) {
            differences << what << "\n";
        }
    };
    CJournal journal;
    CJournalFollower follower;
    CClinicReader reader;
    if (!journal.Open(journalPath, CJournal::Mode::ReadOnly) || !follower.Open(journalPath) ||
        !reader.Open(readerConninfo)) {
        result.differences = "cannot open both sides: " + journal.LastError() +
                             follower.LastError() + reader.Fault().reason;
        return result;
    }
    const auto onServer = reader.ListSessions({}, follower.StationId());
    if (!onServer) {
        result.differences = reader.Fault().reason;
        return result;
    }
    std::set<std::int64_t> serverSessions;
    for (const auto& s : *onServer) {
        serverSessions.insert(s.row.id);
    }
    for (const SessionRow& local : journal.ListSessions()) {
        const auto records = journal.Records(local.id);
        result.localRecords += static_cast<std::int64_t>(records.size());
        std::optional<ClinicSession> remote;
        for (const auto& s : *onServer) {
            if (s.row.id == local.id) {
                remote = s;
            }
        }
        if (!remote) {
            result.lost += static_cast<std::int64_t>(records.size());
            differ("session " + std::to_string(local.id) + " is not on the server");
            continue;
        }
        serverSessions.erase(local.id);
        if (!(remote->row == local)) {
            differ("session " + std::to_string(local.id) + " differs");
        }
        std::map<std::int64_t, std::vector<RecordRow>> bySequence;
        for (RecordRow& r : reader.Records(*remote).value_or(std::vector<RecordRow>{})) {
            bySequence[r.sequence].push_back(std::move(r));
        }
        for (const RecordRow& l : records) {
            const auto it = bySequence.find(l.sequence);
            if (it == bySequence.end()) {
                ++result.lost;
                differ(Describe(l) + " is not on the server");
                continue;
            }
            result.duplicated += static_cast<std::int64_t>(it->second.size()) - 1;
            RecordRow expected = l;
            expected.id = 0;  // the journal's own row number stays at home
            if (!(it->second.front() == expected)) {
                differ(Describe(l) + " differs");
            }
            bySequence.erase(it);
        }
        for (const auto& [sequence, extras] : bySequence) {
            result.duplicated += static_cast<std::int64_t>(extras.size());
            differ(Describe(extras.front()) + " is on the server only");
        }
    }
    for (const std::int64_t extra : serverSessions) {
        differ("session " + std::to_string(extra) + " is on the server only");
    }
    result.differences = differences.str();
    return result;
}

CClinicSync::Outcome SyncAll(CClinicSync& sync) {
    CClinicSync::Outcome outcome;
    while ((outcome = sync.Step()) == CClinicSync::Outcome::More) {
    }
    return outcome;
}

bool Eventually(const std::function<bool()>& holds, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string AdminValue(const std::string& database, const std::string& sql) {
    CPgConnection admin;
    if (!admin.Connect(Server().AdminConninfo(database), "veltro-tests")) {
        return "cannot connect: " + admin.Fault().reason;
    }
    const auto result = admin.Exec(sql);
    return result && result->Rows() > 0 ? result->Text(0, 0) : admin.Fault().reason;
}

}  // namespace veltro::test
