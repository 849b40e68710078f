#pragma once
// Birth dates as a clinic records them: a full date, or the year alone when that is all that is
// known; and the age they give at a session.

#include <optional>
#include <string>
#include <string_view>

namespace veltro {

// Empty, "1950" or "1950-03-14", a date that exists, from 1900 on. Why not, else empty.
std::string BirthDateProblem(std::string_view birthDate);

struct Age {
    int years = 0;
    bool approximate = false;  // only the birth year is known: taken as born on 1 July
};

// Whole years completed on the day of onDate ("2026-12-13", or a UTC time that starts so).
// None without a birth date, or when onDate is before it.
std::optional<Age> AgeOn(std::string_view birthDate, std::string_view onDate);

// "47", or "about 47" when only the birth year is known.
std::string AgeText(const Age& age);

}  // namespace veltro
