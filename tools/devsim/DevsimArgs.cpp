/*
 * Builds the option table of veltro-devsim. Each entry pairs a name, value label and help text
 * with a handler that parses the value and writes it straight into the given DevsimArgs. A handler
 * returns an empty string when the value is taken, or the reason it is not. Numbers are read with
 * std::from_chars and must use up the whole text. A final check runs once all options are taken:
 * it rejects conflicting options and only then reads and parses the script file. Every handler
 * holds references into out, so out must outlive the returned table.
 */
#include "devsim/DevsimArgs.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace veltro {

namespace {

// One week, 604800 seconds, is the upper bound of every option that takes seconds.
constexpr double kMaxSeconds = 7 * 24 * 3600.0;

// Rejects empty text, a leading space or plus sign, and trailing characters such as '3s'. It also
// rejects the infinities and NaN, which from_chars would otherwise accept.
bool ParseNumber(const std::string& text, double& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// from_chars reads no sign for an unsigned type, so '-1' fails. A value past unsigned long long
// fails with result_out_of_range before maximum is compared.
bool ParseUnsigned(const std::string& text, unsigned long long maximum, unsigned long long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out <= maximum;
}

// An option that takes seconds, at least minimum, at most a week.
std::function<std::string(const std::string&)> Seconds(const char* name, double minimum,
                                                       SimulatorOptions::Ms& out) {
    // Parses, range-checks and converts to whole milliseconds. For example, --guard 0.0015 gives
    // 1.5 ms, which llround rounds away from zero to 2 ms, while --period 0.005 is refused as
    // under its minimum of 0.01.
    return [name, minimum, &out](const std::string& text) -> std::string {
        double v = 0;
        if (!ParseNumber(text, v) || v < minimum || v > kMaxSeconds) {
            std::ostringstream reason;
            reason << "--" << name << " takes seconds from " << minimum << " to " << kMaxSeconds
                   << ", not '" << text << "'";
            return reason.str();
        }
        out = SimulatorOptions::Ms(std::llround(v * 1000.0));
        return "";
    };
}

// Parses into a local first, so the optional is set only by an accepted value; a refused one
// leaves it as it was.
std::function<std::string(const std::string&)> OptionalSeconds(
    const char* name, double minimum, std::optional<SimulatorOptions::Ms>& out) {
    return [name, minimum, &out](const std::string& text) {
        SimulatorOptions::Ms v{};
        std::string reason = Seconds(name, minimum, v)(text);
        if (reason.empty()) {
            out = v;
        }
        return reason;
    };
}

// Reads the whole file as bytes and hands it to ParseScript. On failure the reason is prefixed
// with the path and options stay untouched. The made-up records setting is written only here, that
// is, only when a script is given.
std::string ReadScript(DevsimArgs& out) {
    std::ifstream in(out.scriptPath, std::ios::binary);
    if (!in) {
        return "cannot read the script " + out.scriptPath;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = ParseScript(text.str());
    if (!parsed.error.empty()) {
        return out.scriptPath + ", " + parsed.error;
    }
    out.options.script = std::move(parsed.steps);
    out.options.generateRecords = out.withRecords;
    return "";
}

const char* const kAbout =
    "Plays a grip dynamometer on a new pseudo-terminal (or on --tty PATH) and prints the path "
    "the monitor should open on its first line. Ends on SIGINT or SIGTERM, after --duration or "
    "on --hangup-after, and then prints what it sent and what was acknowledged. What it sends "
    "and receives is told on stderr unless --quiet.";

const char* const kClosing =
    "Script lines:\n"
    "  F1 01 07 06 F4        one write; frames on one line go back to back\n"
    "  F1 0D | 27 05 |200 07 '|' splits a write, '|MS' with its own gap (default 50)\n"
    "  wait MS               a pause before the next line\n"
    "  wait-acks [MS]        hold until the records written so far are acknowledged,\n"
    "                        at most MS (default 10000)\n"
    "  # comment             comments and blank lines are skipped\n"
    "\n"
    "Exit status: 0 when it ended as asked, 1 when the line could not be set up,\n"
    "2 for bad arguments.\n";

}  // namespace

COptionTable DevsimOptionTable(DevsimArgs& out) {
    SimulatorOptions& o = out.options;
    std::vector<CommandOption> options = {
        {"tty", 0, "PATH",
         "Play on this terminal instead of a new pseudo-terminal (default: a new one).",
         StoreValue(out.ttyPath)},
        {"script", 0, "FILE",
         "Write the bytes of this script, as below, instead of making up records (default: "
         "none).",
         StoreValue(out.scriptPath)},
        {"with-records", 0, nullptr, "With --script: make up records as well (default: off).",
         SetFlag(out.withRecords)},
        {"period", 0, "SEC", "Seconds between made-up records (default 3).",
         Seconds("period", 0.01, o.measurementPeriod)},
        {"keepalive-period", 0, "SEC", "Seconds between keep-alives (default 1).",
         Seconds("keepalive-period", 0.01, o.keepAlivePeriod)},
        {"stop-keepalive-after", 0, "SEC",
         "Stop sending keep-alives after this many seconds (default: never).",
         OptionalSeconds("stop-keepalive-after", 0, o.stopKeepAlivesAfter)},
        {"no-keepalive", 0, nullptr, "Send no keep-alive at all (default: off).",
         [&o](const std::string&) {
             // Zero means keep-alives stop at once. This writes the same field as
             // --stop-keepalive-after, so whichever of the two is parsed later holds.
             o.stopKeepAlivesAfter = SimulatorOptions::Ms(0);
             return "";
         }},
        {"unit", 0, "kg|lb", "The unit of made-up records (default kg).",
         [&o](const std::string& v) -> std::string {
             if (v != "kg" && v != "lb") {
                 return "--unit takes kg or lb, not '" + v + "'";
             }
             // Unit code as the generator takes it: 1 for kg, 0 for lb.
             o.unit = v == "kg" ? 1 : 0;
             return "";
         }},
        {"seed", 0, "N",
         "Seed of the made-up grips, 0 to 4294967295; the same seed gives the same grips "
         "(default 0: from the clock).",
         [&o](const std::string& v) -> std::string {
             unsigned long long n = 0;
             // The bound of 0xFFFFFFFF makes the cast to std::uint32_t below lossless.
             if (!ParseUnsigned(v, 0xFFFFFFFFull, n)) {
                 return "--seed takes a number from 0 to 4294967295, not '" + v + "'";
             }
             o.seed = static_cast<std::uint32_t>(n);
             return "";
         }},
        {"resend", 0, "SEC",
         "Send a record again when it is not acknowledged within SEC, at most 3 times "
         "(default: never).",
         OptionalSeconds("resend", 0.01, o.resendAfter)},
        {"corrupt-every", 0, "N",
         "Give every Nth record a wrong checksum, N from 1 to 1000000 (default: none).",
         [&o](const std::string& v) -> std::string {
             unsigned long long n = 0;
             // ParseUnsigned only caps the value, so zero is refused here.
             if (!ParseUnsigned(v, 1'000'000, n) || n == 0) {
                 return "--corrupt-every takes a count from 1 to 1000000, not '" + v + "'";
             }
             o.corruptEvery = static_cast<unsigned>(n);
             return "";
         }},
        {"noise", 0, "SEC", "Send a burst of 1 to 4 random bytes this often (default: never).",
         OptionalSeconds("noise", 0.01, o.noiseEvery)},
        {"back-to-back", 0, nullptr,
         "Write each record together with the frame after it (default: off).",
         SetFlag(o.backToBack)},
        {"flood", 0, "PER_SEC",
         "Send this many extra records a second, 0.001 to 1000 (default: none).",
         [&o](const std::string& v) -> std::string {
             double rate = 0;
             // Zero is refused; the range matches the help text and the message.
             if (!ParseNumber(v, rate) || rate < 0.001 || rate > 1000) {
                 return "--flood takes records per second from 0.001 to 1000, not '" + v + "'";
             }
             o.floodRate = rate;
             return "";
         }},
        {"hangup-after", 0, "SEC",
         "Close the line after this many seconds, as a pulled cable does (default: never).",
         OptionalSeconds("hangup-after", 0, o.hangUpAfter)},
        {"duration", 0, "SEC", "End after this many seconds (default: at SIGINT or SIGTERM).",
         OptionalSeconds("duration", 0, o.duration)},
        {"guard", 0, "SEC",
         "After a keep-alive, hold other frames until the monitor's purge is seen or this many "
         "seconds passed (default 0.25).",
         Seconds("guard", 0, o.keepAliveGuard)},
        {"wait-for-monitor", 0, nullptr,
         "Stay silent on the new pseudo-terminal until a monitor opens it (default: off; not "
         "with --tty).",
         SetFlag(o.startOnOpen)},
        {"quiet", 'q', nullptr, "Tell nothing on stderr while playing (default: off).",
         SetFlag(out.quiet)},
    };
    // The table gets the program name, the usage line and the two help texts above.
    COptionTable table({"veltro-devsim", "[OPTION]...", kAbout, kClosing}, std::move(options));
    // Runs after every option is in, so the checks see the final flags whatever their order on the
    // command line. The conflicts are checked before the script is read, so a bad combination is
    // reported without touching the file.
    table.SetFinalCheck([&out]() -> std::string {
        if (out.options.startOnOpen && !out.ttyPath.empty()) {
            return "--wait-for-monitor works on a new pseudo-terminal only, not with --tty";
        }
        if (out.withRecords && out.scriptPath.empty()) {
            return "--with-records goes with --script";
        }
        return out.scriptPath.empty() ? "" : ReadScript(out);
    });
    return table;
}

}  // namespace veltro
