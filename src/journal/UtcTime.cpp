#include "journal/UtcTime.h"

#include <cstdio>
#include <ctime>

namespace veltro {

std::string UtcIso(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(when);
    auto secs = time_point_cast<seconds>(ms);
    if (secs > ms) {  // before 1970 the cast rounds towards zero
        secs -= seconds(1);
    }
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[96];  // room for any int the compiler imagines
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>((ms - secs).count()));
    return text;
}

std::string UtcIsoNow() {
    return UtcIso(std::chrono::system_clock::now());
}

}  // namespace veltro
