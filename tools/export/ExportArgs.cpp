#include "export/ExportArgs.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace veltro {

namespace {

const char* const kAbout =
    "Lists the sessions in the Veltro session journal, or exports their records. Sessions are "
    "chosen either by number (--session, --last) or by --since, --until and --subject; without "
    "any, every session is exported.";

const char* const kClosing =
    "CSV and TSV have one row per record with the columns session, subject,\n"
    "sequence, received_at (ISO 8601 UTC), kind (trial or statistics), trial,\n"
    "device_date (YYYY-MM-DD), device_time, hand (left/right), unit (kg/lb), force,\n"
    "av, sd, cv. Numbers always use a decimal point.\n"
    "\n"
    "Examples:\n"
    "  veltro-export --list\n"
    "  veltro-export --last --out last-session.csv\n"
    "  veltro-export --since 2026-12-01 --format json --out december.json\n"
    "\n"
    "Settings: Journal/Path in ~/.config/veltro/veltro.conf (under $XDG_CONFIG_HOME\n"
    "when set) names the journal, as for the window and veltro-record.\n"
    "\n"
    "Exit status: 0 on success, 1 when the journal cannot be read or the output\n"
    "cannot be written, 2 for bad arguments.\n";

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

COptionTable ExportOptionTable(ExportArgs& out) {
    const auto date = [](const char* name, std::string& bound) {
        return [name, &bound](const std::string& v) -> std::string {
            if (!IsUtcDate(v)) {
                return std::string("--") + name +
                       " takes a date such as 2026-12-01 or 2026-12-01T14:30, not '" + v + "'";
            }
            bound = NormalisedTime(v);
            return "";
        };
    };
    std::vector<CommandOption> options = {
        {"session", 's', "N",
         "The session numbered N, as --list shows it; repeatable (default: every session).",
         [&out](const std::string& v) -> std::string {
             std::int64_t id = 0;
             const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), id);
             if (ec != std::errc() || end != v.data() + v.size() || id <= 0) {
                 return "--session takes a session number such as 12, not '" + v + "'";
             }
             if (std::find(out.sessionIds.begin(), out.sessionIds.end(), id) ==
                 out.sessionIds.end()) {
                 out.sessionIds.push_back(id);
             }
             return "";
         }},
        {"last", 'l', nullptr, "The most recent session (default: off).", SetFlag(out.last)},
        {"since", 0, "DATE",
         "Sessions started on or after DATE (UTC), YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] "
         "(default: no lower bound).",
         date("since", out.filter.since)},
        {"until", 0, "DATE",
         "Sessions started on or before DATE (UTC; a bare date includes that whole day) "
         "(default: no upper bound).",
         date("until", out.filter.until)},
        {"subject", 0, "ID", "Sessions of this subject (default: every subject).",
         StoreValue(out.filter.subjectId)},
        {"list", 0, nullptr,
         "Print the chosen sessions as a table instead of their records (default: off).",
         SetFlag(out.list)},
        {"format", 'f', "FORMAT", "csv (RFC 4180 with a header row), tsv or json (default: csv).",
         [&out](const std::string& v) -> std::string {
             const auto format = ExportFormatFromText(v);
             if (!format) {
                 return "--format takes csv, tsv or json, not '" + v + "'";
             }
             out.format = *format;
             out.formatGiven = true;
             return "";
         }},
        {"out", 'o', "FILE",
         "Write to FILE, replaced only once the export is complete (default: standard "
         "output).",
         StoreValue(out.outPath)},
        {"journal", 'j', "PATH",
         "The journal file (default: the Journal/Path setting, else "
         "$XDG_DATA_HOME/veltro/journal.sqlite3, that is "
         "~/.local/share/veltro/journal.sqlite3).",
         StoreValue(out.journalPath)},
        {"include-simulated", 0, nullptr,
         "Export sessions recorded from a simulated device too; --list always shows them, "
         "marked (default: leave them out).",
         SetFlag(out.includeSimulated)},
    };
    COptionTable table({"veltro-export", "[OPTION]...", kAbout, kClosing}, std::move(options));
    table.SetFinalCheck([&out]() -> std::string {
        const bool byNumber = !out.sessionIds.empty() || out.last;
        const bool byFilter =
            !out.filter.since.empty() || !out.filter.until.empty() || !out.filter.subjectId.empty();
        if (byNumber && byFilter) {
            return "choose sessions either by number (--session, --last) or by --since, --until "
                   "and --subject, not both";
        }
        if (out.list && out.formatGiven) {
            return "--list prints a table; --format is for exporting records";
        }
        return "";
    });
    return table;
}

}  // namespace veltro
