#include "export/ExportArgs.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace veltro {

const char* const kExportHelp =
    R"(Usage: veltro-export [OPTION]...
Lists the sessions in the Veltro session journal, or exports their records.

Choosing sessions (without any, every session is exported):
  -s, --session N       the session numbered N (as --list shows); may be repeated
  -l, --last            the most recent session
      --since DATE      sessions started on or after DATE (UTC), YYYY-MM-DD or
                        YYYY-MM-DDTHH:MM[:SS]
      --until DATE      sessions started on or before DATE (UTC; a bare date
                        includes that whole day)
      --subject ID      sessions of this subject

Output:
      --list            print the chosen sessions as a table instead of records
  -f, --format FORMAT   csv (the default; RFC 4180 with a header row), tsv or json
  -o, --out FILE        write to FILE instead of standard output; FILE is
                        replaced only once the export is complete

Other:
  -j, --journal PATH    the journal file (default:
                        $XDG_DATA_HOME/veltro/journal.sqlite3, that is
                        ~/.local/share/veltro/journal.sqlite3)
  -h, --help            show this help and exit
  -V, --version         show the version and exit

CSV and TSV have one row per record with the columns session, subject,
sequence, received_at (ISO 8601 UTC), kind (trial or statistics), trial,
device_date (YYYY-MM-DD), device_time, hand (left/right), unit (kg/lb), force,
av, sd, cv. Numbers always use a decimal point.

Examples:
  veltro-export --list
  veltro-export --last --out last-session.csv
  veltro-export --since 2026-12-01 --format json --out december.json

Exit status: 0 on success, 1 when the journal cannot be read or the output
cannot be written, 2 for bad arguments.
)";

namespace {

// Two digits at text[at] from low to high.
bool TwoDigits(const std::string& text, std::size_t at, int low, int high) {
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        return false;
    }
    const int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return value >= low && value <= high;
}

// YYYY-MM-DD, optionally THH:MM, :SS, .f to .fff and Z.
bool IsUtcDate(const std::string& text) {
    if (text.size() < 10 || !TwoDigits(text, 0, 0, 99) || !TwoDigits(text, 2, 0, 99) ||
        text[4] != '-' || !TwoDigits(text, 5, 1, 12) || text[7] != '-' ||
        !TwoDigits(text, 8, 1, 31)) {
        return false;
    }
    std::size_t at = 10;
    if (at < text.size() && text[at] == 'T') {
        if (!TwoDigits(text, at + 1, 0, 23) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !TwoDigits(text, at + 4, 0, 59)) {
            return false;
        }
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!TwoDigits(text, at + 1, 0, 59)) {
                return false;
            }
            at += 3;
            if (at < text.size() && text[at] == '.') {
                std::size_t digits = 0;
                while (at + 1 + digits < text.size() &&
                       std::isdigit(static_cast<unsigned char>(text[at + 1 + digits]))) {
                    ++digits;
                }
                if (digits < 1 || digits > 3) {
                    return false;
                }
                at += 1 + digits;
            }
        }
        if (at < text.size() && text[at] == 'Z') {
            ++at;
        }
    }
    return at == text.size();
}

// The journal's times end in Z; a comparison needs the same form.
std::string NormalisedTime(std::string text) {
    if (!text.empty() && text.back() == 'Z') {
        text.pop_back();
    }
    return text;
}

}  // namespace

bool ParseExportArgs(const std::vector<std::string>& argv, ExportArgs& out, std::string& error) {
    enum LongOnly { kList = 1000, kSince, kUntil, kSubject };
    static const option kOptions[] = {
        {"session", required_argument, nullptr, 's'},
        {"last", no_argument, nullptr, 'l'},
        {"since", required_argument, nullptr, kSince},
        {"until", required_argument, nullptr, kUntil},
        {"subject", required_argument, nullptr, kSubject},
        {"list", no_argument, nullptr, kList},
        {"format", required_argument, nullptr, 'f'},
        {"out", required_argument, nullptr, 'o'},
        {"journal", required_argument, nullptr, 'j'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    std::vector<std::string> storage(argv);
    std::vector<char*> args;
    for (auto& arg : storage) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    optind = 0;  // glibc: start over, so the parser can be used more than once
    opterr = 0;  // the reasons below name the option; getopt's own would go to stderr
    int c;
    while ((c = getopt_long(argc, args.data(), ":s:lf:o:j:hV", kOptions, nullptr)) != -1) {
        const std::string value = optarg ? optarg : "";
        switch (c) {
            case 's': {
                std::int64_t id = 0;
                const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), id);
                if (ec != std::errc() || end != value.data() + value.size() || id <= 0) {
                    error = "--session takes a session number such as 12, not '" + value + "'";
                    return false;
                }
                if (std::find(out.sessionIds.begin(), out.sessionIds.end(), id) ==
                    out.sessionIds.end()) {
                    out.sessionIds.push_back(id);
                }
                break;
            }
            case 'l':
                out.last = true;
                break;
            case kSince:
            case kUntil:
                if (!IsUtcDate(value)) {
                    error = std::string(c == kSince ? "--since" : "--until") +
                            " takes a date such as 2026-12-01 or 2026-12-01T14:30, not '" + value +
                            "'";
                    return false;
                }
                (c == kSince ? out.filter.since : out.filter.until) = NormalisedTime(value);
                break;
            case kSubject:
                out.filter.subjectId = value;
                break;
            case kList:
                out.list = true;
                break;
            case 'f':
                if (const auto format = ExportFormatFromText(value)) {
                    out.format = *format;
                    out.formatGiven = true;
                } else {
                    error = "--format takes csv, tsv or json, not '" + value + "'";
                    return false;
                }
                break;
            case 'o':
                if (value.empty()) {
                    error = "--out needs a file name";
                    return false;
                }
                out.outPath = value;
                break;
            case 'j':
                if (value.empty()) {
                    error = "--journal needs a path";
                    return false;
                }
                out.journalPath = value;
                break;
            case 'h':
                out.help = true;
                break;
            case 'V':
                out.version = true;
                break;
            case ':':
                error =
                    "option '" + storage[static_cast<std::size_t>(optind - 1)] + "' needs a value";
                return false;
            default:
                error =
                    optopt != 0
                        ? std::string("unknown option '-") + static_cast<char>(optopt) + "'"
                        : "unknown option '" + storage[static_cast<std::size_t>(optind - 1)] + "'";
                return false;
        }
    }
    if (optind < argc) {
        error = "unexpected argument '" + storage[static_cast<std::size_t>(optind)] + "'";
        return false;
    }
    if (out.help || out.version) {
        return true;
    }
    const bool byNumber = !out.sessionIds.empty() || out.last;
    const bool byFilter =
        !out.filter.since.empty() || !out.filter.until.empty() || !out.filter.subjectId.empty();
    if (byNumber && byFilter) {
        error =
            "choose sessions either by number (--session, --last) or by --since, --until and "
            "--subject, not both";
        return false;
    }
    if (out.list && out.formatGiven) {
        error = "--list prints a table; --format is for exporting records";
        return false;
    }
    return true;
}

}  // namespace veltro
