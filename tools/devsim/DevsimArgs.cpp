#include "devsim/DevsimArgs.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace veltro {

const char* const kDevsimUsage =
    "usage: veltro-devsim [--tty PATH] [--script FILE [--with-records]] [--period SEC]\n"
    "                     [--keepalive-period SEC] [--stop-keepalive-after SEC | --no-keepalive]\n"
    "                     [--unit kg|lb] [--seed N] [--resend SEC] [--corrupt-every N]\n"
    "                     [--noise SEC] [--back-to-back] [--flood PER_SEC] [--hangup-after SEC]\n"
    "                     [--duration SEC] [--guard SEC] [--wait-for-monitor] [--quiet]\n"
    "Plays a grip dynamometer on a new pseudo-terminal (or on --tty PATH) and prints the path\n"
    "the monitor should open on its first line. Ends on SIGINT or SIGTERM, after --duration or\n"
    "on --hangup-after, and prints what it sent and what was acknowledged.\n"
    "--wait-for-monitor keeps a new pseudo-terminal silent until a monitor opens it.\n"
    "Script lines: hex bytes of one write ('F1 01 07 06 F4'), '|' or '|MS' splits a write,\n"
    "'wait MS' pauses, 'wait-acks [MS]' holds until the records written so far are\n"
    "acknowledged, '#' starts a comment.\n";

namespace {

constexpr double kMaxSeconds = 7 * 24 * 3600.0;

bool ParseSeconds(const std::string& text, double minimum, SimulatorOptions::Ms& out) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < minimum ||
        v > kMaxSeconds) {
        return false;
    }
    out = SimulatorOptions::Ms(std::llround(v * 1000.0));
    return true;
}

bool ParseUnsigned(const std::string& text, unsigned long long maximum, unsigned long long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out <= maximum;
}

}  // namespace

bool ParseDevsimArgs(const std::vector<std::string>& args, DevsimArgs& out, std::string& error) {
    auto& o = out.options;
    bool withRecords = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        const auto seconds = [&](double minimum, SimulatorOptions::Ms& ms) {
            std::string v;
            if (!value(v)) {
                return false;
            }
            if (!ParseSeconds(v, minimum, ms)) {
                error = a + " takes seconds (at least " + std::to_string(minimum).substr(0, 5) +
                        "), not '" + v + "'";
                return false;
            }
            return true;
        };
        const auto optionalSeconds = [&](double minimum, std::optional<SimulatorOptions::Ms>& ms) {
            SimulatorOptions::Ms v{};
            if (!seconds(minimum, v)) {
                return false;
            }
            ms = v;
            return true;
        };
        std::string v;
        unsigned long long n = 0;
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--tty") {
            if (!value(out.ttyPath)) {
                return false;
            }
        } else if (a == "--script") {
            if (!value(out.scriptPath)) {
                return false;
            }
        } else if (a == "--with-records") {
            withRecords = true;
        } else if (a == "--period") {
            if (!seconds(0.01, o.measurementPeriod)) {
                return false;
            }
        } else if (a == "--keepalive-period") {
            if (!seconds(0.01, o.keepAlivePeriod)) {
                return false;
            }
        } else if (a == "--stop-keepalive-after") {
            if (!optionalSeconds(0, o.stopKeepAlivesAfter)) {
                return false;
            }
        } else if (a == "--no-keepalive") {
            o.stopKeepAlivesAfter = SimulatorOptions::Ms(0);
        } else if (a == "--unit") {
            if (!value(v)) {
                return false;
            }
            if (v != "kg" && v != "lb") {
                error = "--unit takes kg or lb, not '" + v + "'";
                return false;
            }
            o.unit = v == "kg" ? 1 : 0;
        } else if (a == "--seed") {
            if (!value(v)) {
                return false;
            }
            if (!ParseUnsigned(v, 0xFFFFFFFFull, n)) {
                error = "--seed takes a number, not '" + v + "'";
                return false;
            }
            o.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--resend") {
            if (!optionalSeconds(0.01, o.resendAfter)) {
                return false;
            }
        } else if (a == "--corrupt-every") {
            if (!value(v)) {
                return false;
            }
            if (!ParseUnsigned(v, 1'000'000, n) || n == 0) {
                error = "--corrupt-every takes a count of 1 or more, not '" + v + "'";
                return false;
            }
            o.corruptEvery = static_cast<unsigned>(n);
        } else if (a == "--noise") {
            if (!optionalSeconds(0.01, o.noiseEvery)) {
                return false;
            }
        } else if (a == "--back-to-back") {
            o.backToBack = true;
        } else if (a == "--flood") {
            SimulatorOptions::Ms period{};
            if (!seconds(0.001, period)) {
                error = "--flood takes records per second, e.g. 50";
                return false;
            }
            // Read as a rate, not as seconds.
            o.floodRate = static_cast<double>(period.count()) / 1000.0;
            if (o.floodRate > 1000) {
                error = "--flood takes at most 1000 records per second";
                return false;
            }
        } else if (a == "--hangup-after") {
            if (!optionalSeconds(0, o.hangUpAfter)) {
                return false;
            }
        } else if (a == "--duration") {
            if (!optionalSeconds(0, o.duration)) {
                return false;
            }
        } else if (a == "--guard") {
            if (!seconds(0, o.keepAliveGuard)) {
                return false;
            }
        } else if (a == "--wait-for-monitor") {
            o.startOnOpen = true;
        } else if (a == "--quiet") {
            out.quiet = true;
        } else {
            error = "unknown argument '" + a + "'";
            return false;
        }
    }
    if (o.startOnOpen && !out.ttyPath.empty()) {
        error = "--wait-for-monitor works on a new pseudo-terminal only, not with --tty";
        return false;
    }
    if (!out.scriptPath.empty()) {
        std::ifstream in(out.scriptPath, std::ios::binary);
        if (!in) {
            error = "cannot read the script " + out.scriptPath;
            return false;
        }
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = ParseScript(text.str());
        if (!parsed.error.empty()) {
            error = out.scriptPath + ", " + parsed.error;
            return false;
        }
        o.script = std::move(parsed.steps);
        o.generateRecords = withRecords;
    }
    return true;
}

}  // namespace veltro
