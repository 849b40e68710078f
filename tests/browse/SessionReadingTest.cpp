// One session, a subject over time, the session shown as records keep coming, what the charts
// plot and the reader's own thread: each on a real journal file where it reads one.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "VariedJournal.h"
#include "analysis/JournalRecords.h"
#include "browse/ChartPlots.h"
#include "browse/ReadWorker.h"
#include "browse/SessionContent.h"
#include "browse/ShownSession.h"
#include "browse/SubjectTrend.h"

namespace veltro {
namespace {

std::vector<std::int64_t> IdsOf(const std::vector<TrialRecord>& records) {
    std::vector<std::int64_t> ids;
    for (const TrialRecord& r : records) {
        ids.push_back(r.id);
    }
    return ids;
}

TEST(SessionContent, eachSessionBringsTheUnacknowledgedRecordsOfTheOneBeforeOnItsDevice) {
    test::CVariedJournal varied;
    CJournal& journal = varied.Journal();
    const std::vector<SessionRow> all = journal.ListSessions();
    for (const SessionRow& session : all) {
        // The latest earlier session on the same device, worked out from the whole list.
        std::optional<std::int64_t> previous;
        for (const SessionRow& s : all) {
            if (s.id < session.id && s.devicePath == session.devicePath &&
                (!previous || s.id > *previous)) {
                previous = s.id;
            }
        }
        std::vector<std::int64_t> expected;
        if (previous) {
            for (const RecordRow& r : journal.Records(*previous)) {
                if (!r.acknowledged) {
                    expected.push_back(r.id);
                }
            }
        }
        const std::optional<SessionContent> content =
            CSessionContentQuery::Read(journal, session.id);
        ASSERT_TRUE(content) << journal.LastError();
        EXPECT_EQ(content->session, session);
        EXPECT_EQ(content->records, journal.Records(session.id));
        EXPECT_EQ(IdsOf(content->earlierUnacknowledged), expected) << "session " << session.id;
    }
    EXPECT_FALSE(CSessionContentQuery::Read(journal, 9999));
    EXPECT_NE(journal.LastError().find("9999"), std::string::npos) << journal.LastError();
}

TEST(SubjectTrend, eachRealSessionOfTheSubjectIsItsMeanPerHandInTheUnitAsked) {
    test::CVariedJournal varied;
    CJournal& journal = varied.Journal();
    for (const ForceUnit unit : {ForceUnit::Kg, ForceUnit::Lb}) {
        std::vector<TrendSession> expected;
        std::vector<std::int64_t> expectedIds;
        for (const SessionRow& s : journal.ListSessions()) {
            if (s.details.subjectId != "S-1" || s.simulated) {
                continue;
            }
            expectedIds.push_back(s.id);
            const SessionFigures f =
                ComputeSessionFigures(ToTrialRecords(journal.Records(s.id)), std::nullopt);
            if (s.trialCount + s.statisticsCount == 0) {
                continue;  // nothing to plot
            }
            TrendSession point{s.id, s.startedAt, {}, {}};
            if (f.left) {
                point.left = ConvertForce(f.left->mean, f.unit, unit);
            }
            if (f.right) {
                point.right = ConvertForce(f.right->mean, f.unit, unit);
            }
            expected.push_back(point);
        }
        ASSERT_GE(expected.size(), 3u);
        const auto trend = CSubjectTrendQuery::Read(journal, "S-1", unit);
        ASSERT_TRUE(trend) << journal.LastError();
        ASSERT_EQ(trend->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ((*trend)[i].sessionId, expected[i].sessionId);
            EXPECT_EQ((*trend)[i].startedAt, expected[i].startedAt);
            EXPECT_EQ((*trend)[i].left.has_value(), expected[i].left.has_value());
            EXPECT_EQ((*trend)[i].right.has_value(), expected[i].right.has_value());
            if (expected[i].right && (*trend)[i].right) {
                EXPECT_DOUBLE_EQ(*(*trend)[i].right, *expected[i].right);
            }
        }
        EXPECT_EQ(CSubjectSessionsQuery::Read(journal, "S-1"), expectedIds);
    }
}

// A session being read while its records keep being journalled.
class ShownSessionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_journal.Open((m_dir / "journal.sqlite3").string()));
        m_session = m_journal.BeginSession(test::StartedAt("2026-05-11T09:00:00.000Z"));
        Append(300);
        Append(310);
    }

    RecordRow Append(int force) {
        RecordRow row = test::TrialRow(m_session, ++m_sequence, force);
        EXPECT_TRUE(m_journal.AppendRecord(row));
        return row;
    }

    SessionContent Read() { return *CSessionContentQuery::Read(m_journal, m_session); }

    test::ScratchDir m_dir;
    CJournal m_journal;
    std::int64_t m_session = 0;
    std::int64_t m_sequence = 0;
    CShownSession m_shown;
};

TEST_F(ShownSessionTest, recordsJournalledDuringTheReadAreShownOnceEach) {
    m_shown.Expect(m_session);
    const RecordRow beforeRead = Append(320);  // the read finds it and the feed tells it
    EXPECT_FALSE(m_shown.Add(m_session, beforeRead));
    const SessionContent content = Read();
    const RecordRow afterRead = Append(330);  // only the feed tells it
    EXPECT_FALSE(m_shown.Add(m_session, afterRead));
    ASSERT_TRUE(m_shown.Show(content));

    ASSERT_EQ(m_shown.Records().size(), 4u);
    EXPECT_EQ(m_shown.Records().back(), afterRead);
    EXPECT_EQ(m_shown.Session()->trialCount, 4);
    EXPECT_EQ(m_shown.Figures().rows.size(), 4u);

    // From now on each record counts at once; one told twice, once.
    const RecordRow next = Append(340);
    EXPECT_TRUE(m_shown.Add(m_session, next));
    EXPECT_FALSE(m_shown.Add(m_session, next));
    EXPECT_FALSE(m_shown.Add(m_session + 1, test::TrialRow(m_session + 1, 1, 500)));
    EXPECT_EQ(m_shown.Figures().rows.size(), 5u);
}

TEST_F(ShownSessionTest, aReadOfASessionNoLongerAskedForIsDropped) {
    m_shown.Expect(m_session);
    const SessionContent first = Read();
    m_shown.Expect(m_session + 1);
    EXPECT_FALSE(m_shown.Show(first));
    EXPECT_FALSE(m_shown.HasSession());
}

TEST_F(ShownSessionTest, aChangedDominantHandIsFiguredAgain) {
    RecordRow left = test::TrialRow(m_session, ++m_sequence, 280);
    left.hand = "left";
    ASSERT_TRUE(m_journal.AppendRecord(left));
    m_shown.Expect(m_session);
    ASSERT_TRUE(m_shown.Show(Read()));
    EXPECT_EQ(m_shown.Figures().handDifferenceBasis, "right against left");
    SessionDetails details;
    details.dominantHand = "left";
    m_shown.SetDetails(details);
    EXPECT_EQ(m_shown.Figures().handDifferenceBasis,
              "dominant (left) against non-dominant (right)");
}

TEST(ChartPlots, trialsMeansAndTheDevicesAverageArePlacedByRow) {
    std::vector<TrialRecord> records;
    for (const auto& [hand, force] :
         {std::pair{Hand::Left, 300}, {Hand::Left, 340}, {Hand::Right, 400}, {Hand::Right, 440}}) {
        TrialRecord r;
        r.hand = hand;
        r.forceTenths = force;
        r.deviceTime = {2026, 5, 11, 9, 41};
        records.push_back(r);
        if (force == 340) {
            TrialRecord stats;
            stats.kind = TrialRecord::Kind::Statistics;
            stats.averageTenths = 320;
            stats.statisticsUnit = ForceUnit::Kg;
            records.push_back(stats);
        }
    }
    const TrialPlot plot = PlotTrials(ComputeSessionFigures(records, std::nullopt));
    EXPECT_EQ(plot.left, (std::vector<PlotPoint>{{1, 30}, {2, 34}}));
    EXPECT_EQ(plot.right, (std::vector<PlotPoint>{{4, 40}, {5, 44}}));
    EXPECT_EQ(plot.deviceAverage, (std::vector<PlotPoint>{{3, 32}}));
    ASSERT_EQ(plot.means.size(), 2u);
    EXPECT_EQ(plot.means[0].hand, Hand::Left);
    EXPECT_EQ(plot.means[0].from, (PlotPoint{0.7, 32}));
    EXPECT_EQ(plot.means[0].to, (PlotPoint{2.3, 32}));
    EXPECT_EQ(plot.means[1].from, (PlotPoint{3.7, 42}));
    EXPECT_EQ(plot.xMax, 5);
    EXPECT_EQ(plot.yMax, 44);
}

TEST(ChartPlots, aSubjectsTrendHasADayEitherSideAndLeavesOutSessionsWithoutMeans) {
    const double day = 24.0 * 3600 * 1000;
    const double first = static_cast<double>(*UtcMilliseconds("2026-05-11T09:00:00.000Z"));
    const TrendPlot plot = PlotTrend({
        {1, "2026-05-11T09:00:00.000Z", 30.0, std::nullopt},
        {2, "2026-05-12T09:00:00.000Z", std::nullopt, std::nullopt},
        {3, "2026-05-18T09:00:00.000Z", 32.0, 41.5},
        {4, "not a time", 99.0, 99.0},
    });
    EXPECT_EQ(plot.left, (std::vector<PlotPoint>{{first, 30}, {first + 7 * day, 32}}));
    EXPECT_EQ(plot.right, (std::vector<PlotPoint>{{first + 7 * day, 41.5}}));
    EXPECT_EQ(plot.xMin, first - day);
    EXPECT_EQ(plot.xMax, first + 8 * day);
    EXPECT_EQ(plot.yMax, 41.5);
    const TrendPlot empty = PlotTrend({});
    EXPECT_TRUE(empty.left.empty() && empty.xMin == 0 && empty.xMax == 0 && empty.yMax == 1);
}

TEST(ChartPlots, utcTimesAsMilliseconds) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"1970-01-01T00:00:01.250Z", 1250},
        {"2026-05-11T09:00:00Z", 1778490000000},
        {"2026-05-11", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, ms] : cases) {
        EXPECT_EQ(UtcMilliseconds(text), ms) << text;
    }
}

TEST(ReadWorker, tasksRunInTurnOffTheCallersThreadOnAConnectionThatOnlyReads) {
    test::CVariedJournal varied(3);
    std::vector<int> order;
    std::promise<void> done;
    {
        CReadWorker worker(varied.Path());
        const auto caller = std::this_thread::get_id();
        for (int i = 0; i < 5; ++i) {
            worker.Post([&, i](CJournal& journal) {
                EXPECT_NE(std::this_thread::get_id(), caller);
                EXPECT_TRUE(journal.IsOpen()) << journal.LastError();
                EXPECT_EQ(journal.Session(varied.Ids()[0])->id, varied.Ids()[0]);
                // Read only: the window's edits go through a connection of their own.
                EXPECT_FALSE(journal.UpdateSessionDetails(varied.Ids()[0], {}));
                order.push_back(i);
                if (i == 4) {
                    done.set_value();
                }
            });
        }
        done.get_future().wait();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ReadWorker, aJournalThatCannotBeOpenedIsHandedOverClosedWithTheReason) {
    test::ScratchDir dir;
    std::promise<std::string> reason;
    CReadWorker worker((dir / "missing.sqlite3").string());
    worker.Post([&](CJournal& journal) {
        reason.set_value(journal.IsOpen() ? std::string("open") : journal.LastError());
    });
    EXPECT_EQ(reason.get_future().get(), "there is no journal file");
}

}  // namespace
}  // namespace veltro
