// The figures a clinician reads off a session, against hand-worked values: the protocol's
// figure per hand, the cut-offs for low grip strength, the normative z-score and percentile,
// and the change since the previous and the first session.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/GripCutOffs.h"
#include "analysis/NormComparison.h"
#include "analysis/SessionAssessment.h"
#include "analysis/SessionFigures.h"
#include "analysis/SubjectProgress.h"

using namespace veltro;

namespace {

TrialRecord Trial(Hand hand, int forceTenths, ForceUnit unit = ForceUnit::Kg) {
    TrialRecord r;
    r.kind = TrialRecord::Kind::Trial;
    r.trialNumber = 1;
    r.deviceTime = {2026, 5, 11, 9, 41};
    r.hand = hand;
    r.unit = unit;
    r.forceTenths = forceTenths;
    return r;
}

std::vector<TrialRecord> Trials(Hand hand, std::initializer_list<int> forces,
                                ForceUnit unit = ForceUnit::Kg) {
    std::vector<TrialRecord> records;
    for (const int f : forces) {
        records.push_back(Trial(hand, f, unit));
    }
    return records;
}

TEST(ProtocolFigure, meanOfThreeTakesTheFirstThreeAndBestTheHighest) {
    const struct {
        const char* name;
        std::vector<TrialRecord> trials;
        double meanOfThree;
        double best;
        const char* meanBasis;
    } cases[] = {
        // (30 + 32 + 34) / 3 = 32.
        {"three", Trials(Hand::Left, {300, 320, 340}), 32.0, 34.0, "mean of 3 trials"},
        // The first three: (30 + 32 + 34) / 3; the fourth and fifth count for best only.
        {"five", Trials(Hand::Left, {300, 320, 340, 400, 200}), 32.0, 40.0,
         "mean of the first 3 of 5 trials"},
        {"two", Trials(Hand::Left, {300, 330}), 31.5, 33.0,
         "mean of 2 trials (the protocol takes 3)"},
        {"one", Trials(Hand::Left, {255}), 25.5, 25.5, "mean of 1 trial (the protocol takes 3)"},
        // 66.1 lb = 29.982491 kg after a first trial in kg: (30 + 29.982491 + 31) / 3.
        {"pounds among kilograms",
         {Trial(Hand::Left, 300), Trial(Hand::Left, 661, ForceUnit::Lb), Trial(Hand::Left, 310)},
         30.327497,
         31.0,
         "mean of 3 trials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const GripProtocol p : {GripProtocol::MeanOfThree, GripProtocol::Best}) {
            const SessionFigures f = ComputeSessionFigures(c.trials, std::nullopt, {}, p);
            ASSERT_TRUE(f.left);
            EXPECT_EQ(f.protocol, p);
            EXPECT_NEAR(f.left->Figure(p), p == GripProtocol::Best ? c.best : c.meanOfThree, 1e-5);
        }
        const SessionFigures f = ComputeSessionFigures(c.trials, std::nullopt);
        EXPECT_EQ(f.left->FigureBasis(GripProtocol::MeanOfThree), c.meanBasis);
    }
}

TEST(ProtocolFigure, theHandDifferenceFollowsTheChosenFigure) {
    std::vector<TrialRecord> records = Trials(Hand::Left, {300, 300, 300, 500});
    for (const auto& r : Trials(Hand::Right, {320, 330, 340})) {
        records.push_back(r);
    }
    // Mean of three: 33 against 30, +10 %. Best: 34 against 50, -32 %.
    EXPECT_NEAR(*ComputeSessionFigures(records, Hand::Right, {}, GripProtocol::MeanOfThree)
                     .handDifferencePercent,
                10.0, 1e-9);
    EXPECT_NEAR(
        *ComputeSessionFigures(records, Hand::Right, {}, GripProtocol::Best).handDifferencePercent,
        -32.0, 1e-9);
    EXPECT_NE(std::string(kDominantHandRuleOfThumb).find("rule of thumb, not a norm"),
              std::string::npos);
}

// Readings as the figures give them: tenths times 0.1, with its binary error.
double Kg(int tenths) {
    return tenths * 0.1;
}

TEST(GripCutOff, eachLineJudgesAtJustAboveAndJustBelowItForEachSex) {
    const struct {
        const char* cutOff;
        Sex sex;
        int tenths;
        std::optional<GripCategory> category;
    } cases[] = {
        {"EWGSOP2", Sex::Male, 269, GripCategory::Low},
        {"EWGSOP2", Sex::Male, 270, GripCategory::NotLow},
        {"EWGSOP2", Sex::Male, 271, GripCategory::NotLow},
        {"EWGSOP2", Sex::Female, 159, GripCategory::Low},
        {"EWGSOP2", Sex::Female, 160, GripCategory::NotLow},
        {"EWGSOP2", Sex::Female, 161, GripCategory::NotLow},
        {"AWGS2019", Sex::Male, 279, GripCategory::Low},
        {"AWGS2019", Sex::Male, 280, GripCategory::NotLow},
        {"AWGS2019", Sex::Male, 281, GripCategory::NotLow},
        {"AWGS2019", Sex::Female, 179, GripCategory::Low},
        {"AWGS2019", Sex::Female, 180, GripCategory::NotLow},
        {"AWGS2019", Sex::Female, 181, GripCategory::NotLow},
        {"FNIH", Sex::Male, 259, GripCategory::Low},
        {"FNIH", Sex::Male, 260, GripCategory::Intermediate},
        {"FNIH", Sex::Male, 261, GripCategory::Intermediate},
        {"FNIH", Sex::Male, 319, GripCategory::Intermediate},
        {"FNIH", Sex::Male, 320, GripCategory::NotLow},
        {"FNIH", Sex::Male, 321, GripCategory::NotLow},
        {"FNIH", Sex::Female, 159, GripCategory::Low},
        {"FNIH", Sex::Female, 160, GripCategory::Intermediate},
        {"FNIH", Sex::Female, 161, GripCategory::Intermediate},
        {"FNIH", Sex::Female, 199, GripCategory::Intermediate},
        {"FNIH", Sex::Female, 200, GripCategory::NotLow},
        {"FNIH", Sex::Female, 201, GripCategory::NotLow},
        {"EWGSOP2", Sex::NotRecorded, 100, std::nullopt},
        {"AWGS2019", Sex::NotRecorded, 500, std::nullopt},
        {"FNIH", Sex::NotRecorded, 270, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cutOff) + " " + std::string(SexText(c.sex)) + " " +
                     std::to_string(c.tenths));
        const GripCutOff* cutOff = GripCutOffByKey(c.cutOff);
        ASSERT_NE(cutOff, nullptr);
        const GripVerdict v = JudgeGrip(*cutOff, c.sex, Kg(c.tenths));
        EXPECT_EQ(v.category, c.category) << v.text;
        if (!c.category) {
            EXPECT_EQ(v.text, "no verdict: sex not recorded");
        }
    }
}

TEST(GripCutOff, theVerdictSaysTheReadingTheLineAndWhoseLineItIs) {
    const GripCutOff& ewgsop2 = DefaultGripCutOff();
    EXPECT_EQ(ewgsop2.key, "EWGSOP2");
    EXPECT_EQ(JudgeGrip(ewgsop2, Sex::Male, Kg(269)).text,
              "low grip strength: 26.9 kg is below 27 kg for men");
    EXPECT_EQ(JudgeGrip(ewgsop2, Sex::Female, Kg(160)).text,
              "grip strength not low: 16.0 kg is at or above 16 kg for women");
    EXPECT_EQ(JudgeGrip(*GripCutOffByKey("FNIH"), Sex::Male, Kg(300)).text,
              "intermediate: 30.0 kg is from 26 kg up to below 32 kg for men");
    // 59.5 lb is 26.99 kg: below the line, and not shown as the 27.0 it rounds to.
    EXPECT_EQ(JudgeGrip(ewgsop2, Sex::Male, 59.5 / kPoundsPerKilogram).text,
              "low grip strength: 26.99 kg is below 27 kg for men");
    EXPECT_EQ(JudgeGrip(ewgsop2, Sex::Male, std::nullopt).text, "no verdict: no trials");
    EXPECT_EQ(LowGripLineKg(*GripCutOffByKey("AWGS2019"), Sex::Female), 18.0);
    EXPECT_EQ(LowGripLineKg(ewgsop2, Sex::NotRecorded), std::nullopt);
    for (const GripCutOff& c : GripCutOffs()) {
        EXPECT_NE(c.citation.find("doi:10."), std::string_view::npos) << c.key;
    }
    EXPECT_EQ(GripCutOffByKey("EWGSOP1"), nullptr);
}

TEST(NormComparison, zScoreAndPercentileMatchHandWorkedValues) {
    // Phi(0) = 0.5, Phi(1) = 0.841345, Phi(-1.96) = 0.024998, Phi(2.326348) = 0.99.
    const std::pair<double, double> percentiles[] = {
        {0.0, 50.0}, {1.0, 84.1345}, {-1.0, 15.8655}, {-1.96, 2.4998}, {2.326348, 99.0}};
    for (const auto& [z, percentile] : percentiles) {
        EXPECT_NEAR(NormalPercentile(z), percentile, 1e-4) << z;
    }

    NormTable table;
    table.source = "Test table";
    table.rows = {
        {2, Sex::Female, 20, 29, NormHand::Either, 30.0, 5.0},
        {3, Sex::Female, 30, 39, NormHand::Right, 28.0, 4.0},
        {4, Sex::Female, 30, 39, NormHand::NonDominant, 26.0, 4.0},
        {5, Sex::Male, 20, 29, NormHand::Either, 45.0, 8.0},
    };
    struct Expected {
        int line;
        const char* hand;
        double z;
        double percentile;
    };
    const struct {
        const char* name;
        NormInput in;
        std::vector<Expected> results;
        const char* note;
    } cases[] = {
        // (25 - 30) / 5 = -1: 15.87 %. The stronger hand is the left.
        {"either takes the stronger hand",
         {Sex::Female, Age{29, false}, std::nullopt, 25.0, 22.0},
         {{2, "stronger hand (left)", -1.0, 15.8655}},
         ""},
        // Right: (34 - 28) / 4 = 1.5: 93.32 %. Non-dominant (left): (24 - 26) / 4 = -0.5: 30.85 %.
        {"bands at 30 include 30",
         {Sex::Female, Age{30, false}, Hand::Right, 24.0, 34.0},
         {{3, "right hand", 1.5, 93.3193}, {4, "non-dominant hand (left)", -0.5, 30.8538}},
         ""},
        {"a dominant band without a dominant hand",
         {Sex::Female, Age{35, false}, std::nullopt, std::nullopt, 28.0},
         {{3, "right hand", 0.0, 50.0}},
         ""},
        {"men",
         {Sex::Male, Age{20, true}, std::nullopt, 45.0, 45.0},
         {{5, "stronger hand (right)", 0.0, 50.0}},
         ""},
        {"no band",
         {Sex::Male, Age{30, false}, std::nullopt, 45.0, 45.0},
         {},
         "no band for a male subject aged 30"},
        {"sex not recorded",
         {Sex::NotRecorded, Age{25, false}, std::nullopt, 30.0, 30.0},
         {},
         "no comparison: sex not recorded"},
        {"no birth date",
         {Sex::Female, std::nullopt, std::nullopt, 30.0, 30.0},
         {},
         "no comparison: birth date not recorded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NormOutcome outcome = CompareWithNorms(table, c.in);
        EXPECT_EQ(outcome.source, "Test table");
        ASSERT_EQ(outcome.results.size(), c.results.size());
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_EQ(outcome.results[i].band.line, c.results[i].line);
            EXPECT_EQ(outcome.results[i].handLabel, c.results[i].hand);
            EXPECT_NEAR(outcome.results[i].z, c.results[i].z, 1e-9);
            EXPECT_NEAR(outcome.results[i].percentile, c.results[i].percentile, 1e-4);
        }
        EXPECT_NE(outcome.note.find(c.note), std::string::npos) << outcome.note;
    }
}

TEST(SubjectProgress, changeSinceThePreviousAndTheFirstSessionPerHand) {
    const std::vector<ProgressPoint> points = {
        {1, "2026-01-10T09:00:00.000Z", 30.0, 40.0},
        {2, "2026-02-10T09:00:00.000Z", 33.0, std::nullopt},  // right hand not measured
        {3, "2026-03-10T09:00:00.000Z", 36.0, 44.0},
        {4, "2026-04-10T09:00:00.000Z", 0.0, std::nullopt},
        {5, "2026-05-10T09:00:00.000Z", 20.0, 44.0},
    };
    struct Change {
        std::int64_t from;
        double difference;
        std::optional<double> percent;
    };
    const struct {
        std::int64_t session;
        std::optional<Change> leftPrevious, leftFirst, rightPrevious, rightFirst;
    } cases[] = {
        {1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // 33 - 30 = +3, 10 %.
        {2, Change{1, 3.0, 10.0}, Change{1, 3.0, 10.0}, std::nullopt, std::nullopt},
        // Left: 36 - 33 = +3, 9.0909 %; 36 - 30 = +6, 20 %. Right skips session 2: +4, 10 %.
        {3, Change{2, 3.0, 9.090909}, Change{1, 6.0, 20.0}, Change{1, 4.0, 10.0},
         Change{1, 4.0, 10.0}},
        // From a figure of 0 there is a difference but no percent.
        {5, Change{4, 20.0, std::nullopt}, Change{1, -10.0, -33.333333}, Change{3, 0.0, 0.0},
         Change{1, 4.0, 10.0}},
        {9, std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // not the subject's
    };
    const auto check = [](const std::optional<HandChange>& got, const std::optional<Change>& want) {
        ASSERT_EQ(got.has_value(), want.has_value());
        if (want) {
            EXPECT_EQ(got->fromSessionId, want->from);
            EXPECT_NEAR(got->difference, want->difference, 1e-9);
            ASSERT_EQ(got->percent.has_value(), want->percent.has_value());
            if (want->percent) {
                EXPECT_NEAR(*got->percent, *want->percent, 1e-6);
            }
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        const SubjectProgress p = ProgressAt(points, c.session);
        check(p.left.sincePrevious, c.leftPrevious);
        check(p.left.sinceFirst, c.leftFirst);
        check(p.right.sincePrevious, c.rightPrevious);
        check(p.right.sinceFirst, c.rightFirst);
    }
}

TEST(SessionAssessment, theSubjectsSexAndAgeAtTheSessionDriveVerdictAndNorms) {
    std::vector<TrialRecord> records = Trials(Hand::Left, {150, 155, 158});
    for (const auto& r : Trials(Hand::Right, {340, 350, 352}, ForceUnit::Lb)) {
        records.push_back(r);  // 35.2 lb = 15.97 kg, the session's best
    }
    const SessionFigures f = ComputeSessionFigures(records, Hand::Right);
    SessionRow session;
    session.id = 2;
    session.startedAt = "2026-06-30T09:00:00.000Z";
    session.details.dominantHand = "right";
    SubjectRow subject;
    subject.details.code = "S-01";
    subject.details.birthDate = "1950";
    subject.details.sex = Sex::Female;
    NormTable table;
    table.source = "Test table";
    table.rows = {{2, Sex::Female, 70, 79, NormHand::Dominant, 20.0, 4.0}};
    const std::vector<ProgressPoint> points = {{1, "2026-01-01T09:00:00.000Z", 16.0, 17.0},
                                               {2, session.startedAt, 15.4333, 15.8}};

    const SessionAssessment a =
        AssessSession(f, session, subject, DefaultGripCutOff(), table, points);
    ASSERT_TRUE(a.age);
    EXPECT_EQ(a.age->years, 75);
    EXPECT_TRUE(a.age->approximate);
    ASSERT_TRUE(a.maximalGripKg);
    EXPECT_NEAR(*a.maximalGripKg, 35.2 / kPoundsPerKilogram, 1e-9);
    EXPECT_EQ(a.verdict.category, GripCategory::Low);
    ASSERT_TRUE(a.norms);
    ASSERT_EQ(a.norms->results.size(), 1u);
    // Dominant right, mean of three: (34 + 35 + 35.2) / 3 lb = 15.7547 kg; z = -1.0613.
    EXPECT_NEAR(a.norms->results[0].z, ((34.0 + 35.0 + 35.2) / 3 / kPoundsPerKilogram - 20) / 4,
                1e-9);
    ASSERT_TRUE(a.progress.right.sinceFirst);
    EXPECT_NEAR(a.progress.right.sinceFirst->difference, -1.2, 1e-9);

    const SessionAssessment unknown =
        AssessSession(f, session, std::nullopt, DefaultGripCutOff(), std::nullopt, points);
    EXPECT_FALSE(unknown.verdict.category);
    EXPECT_FALSE(unknown.norms);
    EXPECT_FALSE(unknown.age);
}

}  // namespace
