#include "journal/SessionExport.h"

#include <algorithm>
#include <cstdio>
#include <locale>

#include "journal/BirthDate.h"
#include "journal/Utf8.h"

namespace veltro {
namespace {

std::string OptionalTenths(const std::optional<int>& tenths) {
    return tenths ? TenthsText(*tenths) : std::string();
}

// Cells of these columns are numbers; any other cell, and a number cell that is not a plain
// number, is text. New columns are text unless named here, which is the safe side.
bool IsNumberColumn(std::size_t column) {
    static constexpr std::string_view kNumberColumns[] = {
        "session", "sequence", "trial", "force", "av", "sd", "cv", "age_at_session"};
    const auto& columns = ExportColumns();
    return column < columns.size() &&
           std::find(std::begin(kNumberColumns), std::end(kNumberColumns), columns[column]) !=
               std::end(kNumberColumns);
}

// "-3.5", "12": an optional minus, digits, and at most one decimal point between digits.
bool IsPlainNumber(std::string_view text) {
    std::size_t i = !text.empty() && text.front() == '-' ? 1 : 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i > start;
    };
    if (!digits()) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    return i == text.size();
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

template <typename T>
std::string JsonOptional(const std::optional<T>& value) {
    if (!value) {
        return "null";
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return JsonString(*value);
    } else {
        return std::to_string(*value);
    }
}

std::string JsonTenths(const std::optional<int>& tenths) {
    return tenths ? TenthsText(*tenths) : std::string("null");
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Name and birth date identify a person; the export is for research, so their values stay in
// the journal and the history row only says they changed.
bool Withheld(const HistoryRow& row) {
    return row.entity == HistoryEntity::Subject &&
           (row.field == "name" || row.field == "birth_date");
}

std::string JsonOptionalValue(const HistoryRow& row, const std::optional<std::string>& value) {
    if (Withheld(row) && value) {
        return JsonString("(withheld)");
    }
    return JsonOptional(value);
}

void WriteJsonHistory(std::ostream& out, const std::vector<HistoryRow>& history) {
    out << "[";
    const char* sep = "\n";
    for (const HistoryRow& h : history) {
        out << sep << "    {\"at\": " << JsonString(h.at) << ", \"user\": " << JsonString(h.user)
            << ", \"of\": " << JsonString(HistoryEntityText(h.entity))
            << ", \"field\": " << JsonString(h.field)
            << ", \"old\": " << JsonOptionalValue(h, h.oldValue)
            << ", \"new\": " << JsonOptionalValue(h, h.newValue) << "}";
        sep = ",\n";
    }
    out << (history.empty() ? "]" : "\n   ]");
}

std::string AgeCell(const ExportedSession& e) {
    if (!e.subject) {
        return {};
    }
    const std::optional<Age> age = AgeOn(e.subject->details.birthDate, e.session.startedAt);
    return age ? std::to_string(age->years) : std::string();
}

void WriteJson(std::ostream& out, const std::vector<ExportedSession>& sessions) {
    out << "{\"sessions\": [";
    const char* sessionSep = "\n";
    for (const ExportedSession& e : sessions) {
        const SessionRow& s = e.session;
        const std::vector<RecordRow>& records = e.records;
        const std::string age = AgeCell(e);
        out << sessionSep << "  {\"session\": " << s.id
            << ", \"started_at\": " << JsonString(s.startedAt)
            << ", \"ended_at\": " << (s.endedAt.empty() ? "null" : JsonString(s.endedAt))
            << ", \"ended_by\": "
            << (s.ended ? JsonString(SessionEndText(*s.ended)) : std::string("null"))
            << ", \"port\": " << JsonString(s.comName)
            << ", \"device_path\": " << JsonString(s.devicePath)
            << ", \"device_by_id\": " << JsonString(s.deviceById)
            << ", \"program_version\": " << JsonString(s.programVersion)
            << ", \"host\": " << JsonString(s.host)
            << ", \"simulated\": " << (s.simulated ? "true" : "false")
            << ", \"subject\": " << JsonString(s.details.subjectId)
            << ", \"operator\": " << JsonString(s.details.operatorName)
            << ", \"dominant_hand\": " << JsonString(s.details.dominantHand)
            << ", \"notes\": " << JsonString(s.details.notes)
            << ", \"keep_alives\": " << s.counters.keepAlives
            << ", \"checksum_rejects\": " << s.counters.checksumRejects
            << ", \"short_records\": " << s.counters.shortRecords
            << ", \"overflowed_frames\": " << s.counters.overflowedFrames
            << ", \"age_at_session\": " << (age.empty() ? std::string("null") : age)
            << ", \"age_is_approximate\": "
            << (e.subject && e.subject->details.birthDate.size() == 4 ? "true" : "false")
            << ", \"sex\": "
            << (e.subject && e.subject->details.sex != Sex::NotRecorded
                    ? JsonString(SexText(e.subject->details.sex))
                    : std::string("null"))
            << ", \"protocol\": "
            << (s.protocol.empty() ? std::string("null") : JsonString(s.protocol))
            << ",\n   \"history\": ";
        WriteJsonHistory(out, e.history);
        out << ",\n   \"records\": [";
        const char* recordSep = "\n";
        for (std::size_t i = 0; i < records.size(); ++i) {
            const RecordRow& r = records[i];
            out << recordSep << "    {\"sequence\": " << r.sequence
                << ", \"received_at\": " << JsonString(r.receivedAt)
                << ", \"kind\": " << JsonString(RecordKindText(r.kind))
                << ", \"trial\": " << JsonOptional(r.trial)
                << ", \"device_date\": " << JsonOptional(r.deviceDate)
                << ", \"device_time\": " << JsonOptional(r.deviceTime)
                << ", \"hand\": " << JsonOptional(r.hand) << ", \"unit\": " << JsonOptional(r.unit)
                << ", \"force\": " << JsonTenths(r.forceTenths)
                << ", \"av\": " << JsonTenths(r.averageTenths)
                << ", \"sd\": " << JsonTenths(r.sdTenths) << ", \"cv\": " << JsonTenths(r.cvTenths)
                << ", \"acknowledged\": " << (r.acknowledged ? "true" : "false")
                << ", \"frame\": " << JsonString(Hex(r.frame))
                << ", \"report_text\": " << JsonString(ToUtf8(r.reportText)) << ", \"flags\": "
                << JsonString(i < e.recordFlags.size() ? e.recordFlags[i] : std::string()) << "}";
            recordSep = ",\n";
        }
        out << (records.empty() ? "]}" : "\n   ]}");
        sessionSep = ",\n";
    }
    out << (sessions.empty() ? "]}\n" : "\n]}\n");
}

// Columns padded to their widest cell, two spaces apart; the last one unpadded.
void WriteAligned(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) {
                line += "  ";
            }
            line += row[i];
            if (i + 1 < row.size()) {
                line.append(widths[i] - row[i].size(), ' ');
            }
        }
        out << line << '\n';
    }
}

}  // namespace

std::optional<ExportFormat> ExportFormatFromText(std::string_view text) {
    if (text == "csv") {
        return ExportFormat::Csv;
    }
    if (text == "tsv") {
        return ExportFormat::Tsv;
    }
    if (text == "json") {
        return ExportFormat::Json;
    }
    return std::nullopt;
}

const std::vector<std::string>& ExportColumns() {
    static const std::vector<std::string> kColumns = {
        "session",        "subject", "sequence", "received_at",   "kind",  "trial", "device_date",
        "device_time",    "hand",    "unit",     "force",         "av",    "sd",    "cv",
        "age_at_session", "sex",     "operator", "dominant_hand", "notes", "flags"};
    return kColumns;
}

std::string DelimitedField(ExportFormat format, std::string_view cell, bool number) {
    std::string text;
    // A spreadsheet runs a cell that begins like this as a formula (=HYPERLINK(...) and worse);
    // the apostrophe makes it text and is not shown.
    if (!cell.empty() &&
        std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos &&
        !(number && IsPlainNumber(cell))) {
        text = '\'';
    }
    if (format == ExportFormat::Csv) {
        text += cell;
        // RFC 4180: quote a field that holds a comma, a quote or a line break; double the quotes.
        if (text.find_first_of(",\"\r\n") == std::string::npos) {
            return text;
        }
        std::string quoted = "\"";
        for (char c : text) {
            quoted += c;
            if (c == '"') {
                quoted += '"';
            }
        }
        return quoted + "\"";
    }
    // A TSV field cannot hold a tab or a line break; they are written as \t, \n, \r and \\.
    for (char c : cell) {
        switch (c) {
            case '\t':
                text += "\\t";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\\':
                text += "\\\\";
                break;
            default:
                text += c;
        }
    }
    return text;
}

std::string TenthsText(long long tenths) {
    // Integer arithmetic: a decimal point whatever the locale, and no rounding.
    const unsigned long long magnitude =
        tenths < 0 ? 0ULL - static_cast<unsigned long long>(tenths) : tenths;
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
}

std::vector<std::string> ExportCells(const ExportedSession& exported, std::size_t recordIndex) {
    const SessionRow& session = exported.session;
    const RecordRow& record = exported.records[recordIndex];
    const std::optional<SubjectRow>& subject = exported.subject;
    return {std::to_string(session.id),
            session.details.subjectId,
            std::to_string(record.sequence),
            record.receivedAt,
            std::string(RecordKindText(record.kind)),
            record.trial ? std::to_string(*record.trial) : std::string(),
            record.deviceDate.value_or(""),
            record.deviceTime.value_or(""),
            record.hand.value_or(""),
            record.unit.value_or(""),
            OptionalTenths(record.forceTenths),
            OptionalTenths(record.averageTenths),
            OptionalTenths(record.sdTenths),
            OptionalTenths(record.cvTenths),
            AgeCell(exported),
            subject ? std::string(SexText(subject->details.sex)) : std::string(),
            session.details.operatorName,
            session.details.dominantHand,
            session.details.notes,
            recordIndex < exported.recordFlags.size() ? exported.recordFlags[recordIndex]
                                                      : std::string()};
}

void WriteExport(std::ostream& out, ExportFormat format,
                 const std::vector<ExportedSession>& sessions) {
    // Numbers must not pick up the reader's thousands separator.
    const std::locale previous = out.imbue(std::locale::classic());
    if (format == ExportFormat::Json) {
        WriteJson(out, sessions);
        out.imbue(previous);
        return;
    }
    const bool csv = format == ExportFormat::Csv;
    const char* separator = csv ? "," : "\t";
    const char* lineEnd = csv ? "\r\n" : "\n";
    auto writeLine = [&](const std::vector<std::string>& cells, bool header) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const bool number = !header && IsNumberColumn(i);
            out << (i ? separator : "") << DelimitedField(format, cells[i], number);
        }
        out << lineEnd;
    };
    writeLine(ExportColumns(), true);
    for (const ExportedSession& session : sessions) {
        for (std::size_t i = 0; i < session.records.size(); ++i) {
            writeLine(ExportCells(session, i), false);
        }
    }
    out.imbue(previous);
}

void WriteSessionTable(std::ostream& out, const std::vector<SessionRow>& sessions) {
    std::vector<std::vector<std::string>> rows = {{"SESSION", "STARTED (UTC)", "ENDED (UTC)", "HOW",
                                                   "PORT", "SUBJECT", "TRIALS", "STATS", "DEVICE"}};
    auto minute = [](const std::string& iso) {
        // "2026-12-12T18:32:34.123Z" -> "2026-12-12 18:32:34"
        std::string shown = iso.substr(0, 19);
        if (shown.size() > 10 && shown[10] == 'T') {
            shown[10] = ' ';
        }
        return shown;
    };
    for (const auto& s : sessions) {
        rows.push_back({std::to_string(s.id), minute(s.startedAt),
                        s.endedAt.empty() ? std::string("running") : minute(s.endedAt),
                        s.ended ? std::string(SessionEndText(*s.ended)) : std::string("-"),
                        s.comName, s.details.subjectId.empty() ? "-" : s.details.subjectId,
                        std::to_string(s.trialCount), std::to_string(s.statisticsCount),
                        s.simulated ? "simulated" : "real"});
    }
    WriteAligned(out, rows);
}

void WriteSubjectTable(std::ostream& out, const std::vector<SubjectRow>& subjects) {
    std::vector<std::vector<std::string>> rows = {
        {"CODE", "NAME", "BORN", "SEX", "HAND", "SESSIONS", "LAST SESSION (UTC)"}};
    auto orDash = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    for (const SubjectRow& s : subjects) {
        rows.push_back({s.details.code, orDash(s.details.name), orDash(s.details.birthDate),
                        orDash(std::string(SexText(s.details.sex))), orDash(s.details.dominantHand),
                        std::to_string(s.sessionCount), orDash(s.lastSessionAt.substr(0, 10))});
    }
    WriteAligned(out, rows);
}

}  // namespace veltro
