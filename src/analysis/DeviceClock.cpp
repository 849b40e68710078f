#include "analysis/DeviceClock.h"

namespace veltro {

namespace {

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

void Add(std::string& reasons, const char* what, int value) {
    if (!reasons.empty()) {
        reasons += ", ";
    }
    reasons += what;
    reasons += ' ';
    reasons += std::to_string(value);
}

}  // namespace

std::string ImpossibleDeviceTime(const DeviceDateTime& t) {
    std::string reasons;
    if (t.year <= 0) {
        Add(reasons, "year", t.year);
    }
    const bool monthReal = t.month >= 1 && t.month <= 12;
    if (!monthReal) {
        Add(reasons, "month", t.month);
    }
    // Without a real month the day cannot be judged beyond its widest range.
    const int lastDay = monthReal ? DaysInMonth(t.year, t.month) : 31;
    if (t.day < 1 || t.day > lastDay) {
        Add(reasons, "day", t.day);
    }
    if (t.hour < 0 || t.hour > 23) {
        Add(reasons, "hour", t.hour);
    }
    if (t.minute < 0 || t.minute > 59) {
        Add(reasons, "minute", t.minute);
    }
    return reasons;
}

}  // namespace veltro
