// Figures of a session against hand-worked values.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/DeviceClock.h"
#include "analysis/JournalRecords.h"
#include "analysis/SessionFigures.h"

using namespace veltro;

namespace {

TrialRecord Trial(Hand hand, int forceTenths, ForceUnit unit = ForceUnit::Kg, int number = 1,
                  bool acknowledged = true) {
    TrialRecord r;
    r.kind = TrialRecord::Kind::Trial;
    r.trialNumber = number;
    r.deviceTime = {2026, 5, 11, 9, 41};
    r.hand = hand;
    r.unit = unit;
    r.forceTenths = forceTenths;
    r.acknowledged = acknowledged;
    return r;
}

TrialRecord Statistics(int av, int sd, int cv, bool acknowledged = true) {
    TrialRecord r;
    r.kind = TrialRecord::Kind::Statistics;
    r.averageTenths = av;
    r.deviationTenths = sd;
    r.variationTenths = cv;
    r.acknowledged = acknowledged;
    return r;
}

std::vector<TrialRecord> Series(Hand hand, std::initializer_list<int> forces,
                                ForceUnit unit = ForceUnit::Kg) {
    std::vector<TrialRecord> records;
    int number = 1;
    for (const int f : forces) {
        records.push_back(Trial(hand, f, unit, number++));
    }
    return records;
}

bool AnyFlagContains(const SessionFigures& f, const std::string& text) {
    for (const auto& flag : f.flags) {
        if (flag.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Worked by hand: mean = sum / n; SD = sqrt(sum of squared deviations / (n - 1)); CV = SD/mean.
struct SeriesCase {
    const char* name;
    std::vector<TrialRecord> trials;
    double mean;
    std::optional<double> deviation;
    std::optional<double> variation;
};

class SeriesFiguresTest : public testing::TestWithParam<SeriesCase> {};

TEST_P(SeriesFiguresTest, meanDeviationAndVariationMatchHandWorkedValues) {
    const SeriesCase& c = GetParam();
    const SessionFigures f = ComputeSessionFigures(c.trials, std::nullopt);
    ASSERT_EQ(f.series.size(), 1u);
    const SeriesFigures& s = f.series[0];
    EXPECT_EQ(s.rows.size(), c.trials.size());
    EXPECT_NEAR(s.mean, c.mean, 1e-4);
    ASSERT_EQ(s.deviation.has_value(), c.deviation.has_value());
    if (c.deviation) {
        EXPECT_NEAR(*s.deviation, *c.deviation, 1e-4);
    }
    ASSERT_EQ(s.variation.has_value(), c.variation.has_value());
    if (c.variation) {
        EXPECT_NEAR(*s.variation, *c.variation, 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, SeriesFiguresTest,
    testing::Values(
        // 30, 32, 34: deviations -2, 0, 2; squares 8 / 2 = 4; SD 2; CV 2 / 32 = 6.25 %.
        SeriesCase{"threeEvenlySpread", Series(Hand::Left, {300, 320, 340}), 32.0, 2.0, 6.25},
        SeriesCase{"threeEqual", Series(Hand::Right, {250, 250, 250}), 25.0, 0.0, 0.0},
        // 10, 20: squares 25 + 25 = 50 / 1; SD 7.0711; CV 47.140 %.
        SeriesCase{"twoTrials", Series(Hand::Left, {100, 200}), 15.0, 7.0710678, 47.140452},
        // No spread from one value: n - 1 is zero.
        SeriesCase{"oneTrialOnly", Series(Hand::Right, {400}), 40.0, std::nullopt, std::nullopt},
        // A mean of zero has no coefficient of variation.
        SeriesCase{"zeroForce", Series(Hand::Left, {0, 0, 0}), 0.0, 0.0, std::nullopt},
        // 44.1 lb = 20.003447 kg: (22 + 20.003447 + 20) / 3 = 20.667816;
        // deviations 1.332184, -0.664369, -0.667816; squares 2.662078 / 2; SD 1.153707.
        SeriesCase{
            "mixedUnitsConvertedToTheFirstTrialsUnit",
            {Trial(Hand::Left, 220), Trial(Hand::Left, 441, ForceUnit::Lb), Trial(Hand::Left, 200)},
            20.667816,
            1.153707,
            5.582141}),
    [](const auto& param) { return std::string(param.param.name); });

// The device rounds to a tenth, so a value half a tenth away is still the same figure.
struct MismatchCase {
    const char* name;
    std::vector<TrialRecord> records;
    bool flagged;
    const char* detail;  // in the flag when flagged
};

std::vector<TrialRecord> With(std::vector<TrialRecord> trials, TrialRecord statistics) {
    trials.push_back(statistics);
    return trials;
}

class StatisticsMismatchTest : public testing::TestWithParam<MismatchCase> {};

TEST_P(StatisticsMismatchTest, flagsOnlyDifferencesBeyondTheRoundingOfOneTenth) {
    const MismatchCase& c = GetParam();
    const SessionFigures f = ComputeSessionFigures(c.records, std::nullopt);
    EXPECT_EQ(AnyFlagContains(f, kStatisticsDifferText), c.flagged);
    if (c.flagged) {
        EXPECT_TRUE(AnyFlagContains(f, c.detail)) << testing::PrintToString(f.flags);
    }
}

// 10.0 and 10.1: mean 10.05, SD 0.0707, CV 0.7036 %.
// 32.0, 32.0, 32.1: mean 32.0333, SD 0.0577, CV 0.1803 %.
INSTANTIATE_TEST_SUITE_P(
    RoundingEdge, StatisticsMismatchTest,
    testing::Values(
        MismatchCase{"halfATenthBelow", With(Series(Hand::Left, {100, 101}), Statistics(100, 1, 7)),
                     false, ""},
        MismatchCase{"halfATenthAbove", With(Series(Hand::Left, {100, 101}), Statistics(101, 1, 7)),
                     false, ""},
        MismatchCase{"averageOffByMoreThanRounding",
                     With(Series(Hand::Left, {320, 320, 321}), Statistics(321, 1, 2)), true,
                     "AV device 32.1, trials 32.03 kg"},
        MismatchCase{"populationDeviationInsteadOfSample",
                     // 30, 32, 34: population SD 1.633, sample SD 2.0.
                     With(Series(Hand::Left, {300, 320, 340}), Statistics(320, 16, 51)), true,
                     "SD device 1.6, trials 2.00 kg"},
        MismatchCase{"variationOff",
                     With(Series(Hand::Left, {300, 320, 340}), Statistics(320, 20, 60)), true,
                     "CV device 6.0, trials 6.25 %"},
        MismatchCase{"oneTrialWithZeroSpreadAgrees",
                     With(Series(Hand::Right, {400}), Statistics(400, 0, 0)), false, ""},
        MismatchCase{"oneTrialWithASpreadDisagrees",
                     With(Series(Hand::Right, {400}), Statistics(400, 12, 30)), true,
                     "SD device 1.2, trials — kg"},
        MismatchCase{"zeroForceAgrees", With(Series(Hand::Left, {0, 0, 0}), Statistics(0, 0, 0)),
                     false, ""},
        // The device reports in the unit of the last trial: 100 lb = 45.36 kg.
        MismatchCase{"statisticsInTheLastTrialsUnit",
                     With(Series(Hand::Left, {1000, 1000}, ForceUnit::Lb), Statistics(1000, 0, 0)),
                     false, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SessionFiguresTest, bestAndMeanPerHandAndTheDifferenceFollowTheDominantHand) {
    std::vector<TrialRecord> records = Series(Hand::Left, {300, 320, 340});  // mean 32, best 34
    for (const auto& r : Series(Hand::Right, {360, 400, 440})) {             // mean 40, best 44
        records.push_back(r);
    }
    struct {
        std::optional<Hand> dominant;
        double percent;
        const char* basis;
    } const cases[] = {
        {std::nullopt, 25.0, "right against left"},  // (40 - 32) / 32
        {Hand::Right, 25.0, "dominant (right) against non-dominant (left)"},
        {Hand::Left, -20.0, "dominant (left) against non-dominant (right)"},  // (32 - 40) / 40
    };
    for (const auto& c : cases) {
        const SessionFigures f = ComputeSessionFigures(records, c.dominant);
        ASSERT_TRUE(f.left && f.right);
        EXPECT_EQ(f.left->count, 3);
        EXPECT_DOUBLE_EQ(f.left->best, 34.0);
        EXPECT_NEAR(f.left->mean, 32.0, 1e-9);
        EXPECT_DOUBLE_EQ(f.right->best, 44.0);
        EXPECT_NEAR(f.right->mean, 40.0, 1e-9);
        ASSERT_TRUE(f.handDifferencePercent);
        EXPECT_NEAR(*f.handDifferencePercent, c.percent, 1e-9);
        EXPECT_EQ(f.handDifferenceBasis, c.basis);
        EXPECT_EQ(f.series.size(), 2u);
    }
}

TEST(SessionFiguresTest, noHandDifferenceWithoutBothHandsOrAgainstAZeroMean) {
    EXPECT_FALSE(
        ComputeSessionFigures(Series(Hand::Left, {300}), std::nullopt).handDifferencePercent);
    std::vector<TrialRecord> records = Series(Hand::Left, {0, 0});
    records.push_back(Trial(Hand::Right, 100));
    EXPECT_FALSE(ComputeSessionFigures(records, std::nullopt).handDifferencePercent);
}

TEST(SessionFiguresTest, seriesEndAtStatisticsAndAtAChangeOfHand) {
    std::vector<TrialRecord> records = {Trial(Hand::Left, 300),  Trial(Hand::Left, 310),
                                        Statistics(305, 7, 23),  Trial(Hand::Left, 320),
                                        Trial(Hand::Right, 400), Trial(Hand::Right, 410),
                                        Statistics(405, 7, 17)};
    const SessionFigures f = ComputeSessionFigures(records, std::nullopt);
    ASSERT_EQ(f.series.size(), 3u);
    EXPECT_EQ(f.series[0].statisticsRow, 2u);
    EXPECT_EQ(f.series[1].rows, std::vector<std::size_t>{3});
    EXPECT_FALSE(f.series[1].statisticsRow);
    EXPECT_EQ(f.series[2].statisticsRow, 6u);
    EXPECT_FALSE(AnyFlagContains(f, kStatisticsDifferText)) << testing::PrintToString(f.flags);
}

TEST(SessionFiguresTest, statisticsBeforeAnyTrialAreInTheUnitTheLogShowedElsePounds) {
    TrialRecord shownInKg = Statistics(256, 12, 47);
    shownInKg.statisticsUnit = ForceUnit::Kg;  // the last trial was in the session before
    const std::vector<TrialRecord> records = {Statistics(256, 12, 47), shownInKg};
    const SessionFigures f = ComputeSessionFigures(records, std::nullopt);
    ASSERT_EQ(f.rows.size(), 2u);
    EXPECT_EQ(f.rows[0].statisticsUnit, ForceUnit::Lb);
    EXPECT_EQ(f.rows[1].statisticsUnit, ForceUnit::Kg);
    EXPECT_TRUE(AnyFlagContains(f, "statistics without trials"));
    EXPECT_FALSE(AnyFlagContains(f, kStatisticsDifferText));
}

TEST(SessionFiguresTest, mixedUnitsAreConvertedForComparisonAndSaidSo) {
    const std::vector<TrialRecord> records = {Trial(Hand::Right, 300),
                                              Trial(Hand::Right, 661, ForceUnit::Lb, 2)};
    const SessionFigures f = ComputeSessionFigures(records, std::nullopt);
    EXPECT_TRUE(f.mixedUnits);
    EXPECT_EQ(f.unit, ForceUnit::Kg);
    // The record keeps its own unit; 66.1 lb / 2.20462 = 29.98 kg.
    EXPECT_EQ(f.rows[1].record.forceTenths, 661);
    EXPECT_NEAR(f.rows[1].comparableForce, 29.9825, 1e-4);
    EXPECT_TRUE(AnyFlagContains(f, "66.1 lb is 29.98 kg for comparison"));
    EXPECT_TRUE(AnyFlagContains(f, "1 kg = 2.20462 lb"));
    EXPECT_FALSE(
        ComputeSessionFigures(Series(Hand::Left, {1, 2}, ForceUnit::Lb), std::nullopt).mixedUnits);
}

TEST(SessionFiguresTest, aResentRecordIsShownAndCountedOnce) {
    struct {
        const char* name;
        std::vector<TrialRecord> records;
        std::vector<TrialRecord> earlier;
        std::size_t rows;
        bool firstResent;
        bool firstAcknowledged;
    } const cases[] = {
        {"secondCopyOfAnUnacknowledgedTrial",
         {Trial(Hand::Left, 300, ForceUnit::Kg, 4, false),
          Trial(Hand::Left, 300, ForceUnit::Kg, 4)},
         {},
         1,
         true,
         true},
        {"secondCopyOfUnacknowledgedStatistics",
         {Trial(Hand::Left, 300), Statistics(300, 0, 0, false), Statistics(300, 0, 0)},
         {},
         2,
         false,
         true},
        {"copyOfTheLastSessionsUnacknowledgedTrial",
         {Trial(Hand::Left, 300, ForceUnit::Kg, 4)},
         {Trial(Hand::Left, 300, ForceUnit::Kg, 4, false)},
         1,
         true,
         true},
        {"twoEqualAcknowledgedTrialsAreTwoTrials",
         {Trial(Hand::Left, 300, ForceUnit::Kg, 4), Trial(Hand::Left, 300, ForceUnit::Kg, 4)},
         {},
         2,
         false,
         true},
        {"anotherForceIsAnotherTrial",
         {Trial(Hand::Left, 300, ForceUnit::Kg, 4, false),
          Trial(Hand::Left, 301, ForceUnit::Kg, 4)},
         {},
         2,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionFigures f = ComputeSessionFigures(c.records, std::nullopt, c.earlier);
        ASSERT_EQ(f.rows.size(), c.rows);
        EXPECT_EQ(f.rows[0].resent, c.firstResent);
        EXPECT_EQ(f.rows[0].record.acknowledged, c.firstAcknowledged);
        EXPECT_EQ(AnyFlagContains(f, "resent"), c.firstResent || f.rows.back().resent);
    }
    const SessionFigures once =
        ComputeSessionFigures(std::vector{Trial(Hand::Left, 300, ForceUnit::Kg, 4, false),
                                          Trial(Hand::Left, 300, ForceUnit::Kg, 4),
                                          Trial(Hand::Left, 320, ForceUnit::Kg, 5)},
                              std::nullopt);
    ASSERT_TRUE(once.left);
    EXPECT_EQ(once.left->count, 2);
    EXPECT_NEAR(once.left->mean, 31.0, 1e-9);
}

TEST(DeviceClockTest, impossibleDatesAndTimesAreNamedNotCorrected) {
    struct {
        DeviceDateTime t;
        const char* reason;
    } const cases[] = {
        {{2026, 5, 11, 9, 41}, ""},
        {{2024, 2, 29, 0, 0}, ""},
        {{2026, 12, 31, 23, 59}, ""},
        {{2026, 13, 1, 9, 0}, "month 13"},
        {{2026, 0, 1, 9, 0}, "month 0"},
        {{2026, 5, 11, 25, 0}, "hour 25"},
        {{2026, 5, 11, 9, 60}, "minute 60"},
        {{0, 5, 11, 9, 41}, "year 0"},
        {{2025, 2, 29, 9, 41}, "day 29"},
        {{2026, 4, 31, 9, 41}, "day 31"},
        {{2026, 5, 0, 9, 41}, "day 0"},
        {{0, 13, 32, 24, 99}, "year 0, month 13, day 32, hour 24, minute 99"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImpossibleDeviceTime(c.t), c.reason);
    }
    TrialRecord r = Trial(Hand::Left, 300);
    r.deviceTime = {2026, 13, 5, 9, 41};
    const SessionFigures f = ComputeSessionFigures(std::vector{r}, std::nullopt);
    EXPECT_EQ(f.rows[0].record.deviceTime.month, 13);
    EXPECT_TRUE(AnyFlagContains(f, "cannot be real (month 13)"));
}

TEST(FormatTest, figuresUseAPointAndNoNegativeZero) {
    EXPECT_EQ(FormatFixed(6.25, 2), "6.25");
    EXPECT_EQ(FormatFixed(-0.001, 2), "0.00");
    EXPECT_EQ(FormatFixed(-20.0, 1), "-20.0");
}

}  // namespace

namespace {

RecordRow ImpossibleTrialRow() {
    RecordRow row;
    row.id = 7;
    row.kind = RecordKind::Trial;
    row.trial = 5;
    row.deviceDate = std::string("2026-13-05");
    row.deviceTime = std::string("25:07");
    row.hand = std::string("left");
    row.unit = std::string("lb");
    row.forceTenths = 661;
    row.acknowledged = false;
    return row;
}

TEST(JournalRecordsTest, rowsBecomeRecordsWithTheFieldsAsTheDeviceSentThem) {
    const TrialRecord t = ToTrialRecord(ImpossibleTrialRow());
    EXPECT_EQ(t.id, 7);
    EXPECT_EQ(t.kind, TrialRecord::Kind::Trial);
    EXPECT_EQ(t.trialNumber, 5);
    EXPECT_EQ(t.deviceTime.year, 2026);
    EXPECT_EQ(t.deviceTime.month, 13);
    EXPECT_EQ(t.deviceTime.day, 5);
    EXPECT_EQ(t.deviceTime.hour, 25);
    EXPECT_EQ(t.deviceTime.minute, 7);
    EXPECT_EQ(t.hand, Hand::Left);
    EXPECT_EQ(t.unit, ForceUnit::Lb);
    EXPECT_EQ(t.forceTenths, 661);
    EXPECT_FALSE(t.acknowledged);

    struct {
        std::u16string text;
        std::optional<ForceUnit> unit;
    } const statistics[] = {
        {u"AV\t25.6\t[kg]\r\nSD\t  1.2\t[kg]\r\nCV\t  4.7\t[%]\r\n\r\n", ForceUnit::Kg},
        {u"AV\t25.6\t[lb]\r\nSD\t  1.2\t[lb]\r\nCV\t  4.7\t[%]\r\n\r\n", ForceUnit::Lb},
        {u"", std::nullopt},
    };
    for (const auto& c : statistics) {
        RecordRow row;
        row.kind = RecordKind::Statistics;
        row.averageTenths = 256;
        row.sdTenths = 12;
        row.cvTenths = 47;
        row.reportText = c.text;
        const TrialRecord s = ToTrialRecord(row);
        EXPECT_EQ(s.kind, TrialRecord::Kind::Statistics);
        EXPECT_EQ(s.averageTenths, 256);
        EXPECT_EQ(s.deviationTenths, 12);
        EXPECT_EQ(s.variationTenths, 47);
        EXPECT_EQ(s.statisticsUnit, c.unit);
    }
    EXPECT_EQ(HandFromText("right"), Hand::Right);
    EXPECT_EQ(HandFromText(""), std::nullopt);
}

}  // namespace
