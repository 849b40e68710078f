// Birth dates as typed, and the age they give at a session.

#include "journal/BirthDate.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(BirthDate, aFullDateOrAYearIsTakenAndAnythingElseIsSaidWhy) {
    const struct {
        const char* typed;
        const char* problem;  // part of the reason; "" when accepted
    } cases[] = {
        {"", ""},
        {"1950", ""},
        {"1950-03-14", ""},
        {"2000-02-29", ""},
        {"1900-02-29", "1950-03-14"},  // 1900 was no leap year
        {"1951-04-31", "1950-03-14"},
        {"1950-13-01", "1950-03-14"},
        {"14.03.1950", "1950-03-14"},
        {"1950-3-14", "1950-03-14"},
        {"50", "1950"},
        {"1950-03-14T10:00", "1950-03-14"},
        {"1899", "before 1900"},
    };
    for (const auto& c : cases) {
        const std::string problem = BirthDateProblem(c.typed);
        if (*c.problem) {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.typed << ": " << problem;
        } else {
            EXPECT_EQ(problem, "") << c.typed;
        }
    }
}

TEST(BirthDate, ageIsTheYearsCompletedOnTheSessionDay) {
    const struct {
        const char* born;
        const char* on;
        std::optional<int> years;
        bool approximate;
    } cases[] = {
        {"1950-03-14", "2026-03-13T23:59:59.999Z", 75, false},  // the day before the birthday
        {"1950-03-14", "2026-03-14T00:00:00.000Z", 76, false},  // on the birthday
        {"2000-02-29", "2025-02-28", 24, false},
        {"2000-02-29", "2025-03-01", 25, false},
        {"1950", "2026-06-30", 75, true},  // a year alone counts from 1 July
        {"1950", "2026-07-01", 76, true},
        {"2026-12-14", "2026-12-13", std::nullopt, false},  // not yet born
        {"", "2026-12-13", std::nullopt, false},
        {"1950-03-14", "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.born) + " on " + c.on);
        const std::optional<Age> age = AgeOn(c.born, c.on);
        ASSERT_EQ(age.has_value(), c.years.has_value());
        if (age) {
            EXPECT_EQ(age->years, *c.years);
            EXPECT_EQ(age->approximate, c.approximate);
        }
    }
    EXPECT_EQ(AgeText({47, true}), "about 47");
    EXPECT_EQ(AgeText({47, false}), "47");
}

}  // namespace
}  // namespace veltro
