#include "journal/BirthDate.h"

#include <charconv>

namespace veltro {
namespace {

struct Ymd {
    int year = 0;
    int month = 0;
    int day = 0;
};

bool Number(std::string_view text, int& value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// "YYYY" (month and day 0) or "YYYY-MM-DD" that exists.
std::optional<Ymd> Parse(std::string_view text) {
    Ymd d;
    if (text.size() == 4) {
        return Number(text, d.year) ? std::optional(d) : std::nullopt;
    }
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !Number(text.substr(0, 4), d.year) || !Number(text.substr(5, 2), d.month) ||
        !Number(text.substr(8, 2), d.day) || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > DaysIn(d.year, d.month)) {
        return std::nullopt;
    }
    return d;
}

}  // namespace

std::string BirthDateProblem(std::string_view birthDate) {
    if (birthDate.empty()) {
        return {};
    }
    const std::optional<Ymd> d =
        birthDate.size() == 4 || birthDate.size() == 10 ? Parse(birthDate) : std::nullopt;
    if (!d) {
        return "a birth date is written 1950-03-14, or 1950 when only the year is known, not '" +
               std::string(birthDate) + "'";
    }
    if (d->year < 1900) {
        return "a birth date before 1900 cannot be right: '" + std::string(birthDate) + "'";
    }
    return {};
}

std::optional<Age> AgeOn(std::string_view birthDate, std::string_view onDate) {
    if (!BirthDateProblem(birthDate).empty() || birthDate.empty()) {
        return std::nullopt;
    }
    const std::optional<Ymd> born = Parse(birthDate);
    const std::optional<Ymd> on = Parse(onDate.substr(0, 10));
    if (!born || !on || on->month == 0) {
        return std::nullopt;
    }
    Age age;
    Ymd birthday = *born;
    if (birthday.month == 0) {
        birthday.month = 7;
        birthday.day = 1;
        age.approximate = true;
    }
    age.years = on->year - birthday.year;
    if (on->month < birthday.month || (on->month == birthday.month && on->day < birthday.day)) {
        --age.years;
    }
    if (age.years < 0) {
        return std::nullopt;
    }
    return age;
}

std::string AgeText(const Age& age) {
    return (age.approximate ? "about " : "") + std::to_string(age.years);
}

}  // namespace veltro
