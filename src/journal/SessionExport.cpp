#include "journal/SessionExport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <locale>

#include "journal/Utf8.h"

namespace veltro {
namespace {

std::string OptionalTenths(const std::optional<int>& tenths) {
    return tenths ? TenthsText(*tenths) : std::string();
}

// Cells of these columns are numbers; any other cell, and a number cell that is not a plain
// number, is text. New columns are text unless named here, which is the safe side.
bool IsNumberColumn(std::size_t column) {
    static constexpr std::string_view kNumberColumns[] = {"session", "sequence", "trial", "force",
                                                          "av",      "sd",       "cv"};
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

const char* Separator(ExportFormat format) {
    return format == ExportFormat::Csv ? "," : "\t";
}

const char* LineEnd(ExportFormat format) {
    return format == ExportFormat::Csv ? "\r\n" : "\n";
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
        "session",     "subject", "sequence", "received_at", "kind", "trial", "device_date",
        "device_time", "hand",    "unit",     "force",       "av",   "sd",    "cv"};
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
#if defined(__GNUC__) && !defined(__clang__)
    // GCC 12 at -O3 warns that the memcpy inlined from "-" + std::string&& copies 2^63 bytes
    // or more over itself: no string is that long, so that copy cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

std::vector<std::string> ExportCells(const SessionRow& session, const RecordRow& record) {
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
            OptionalTenths(record.cvTenths)};
}

CExportWriter::CExportWriter(std::ostream& out, ExportFormat format)
    // Numbers must not pick up the reader's thousands separator.
    : m_out(out), m_previousLocale(out.imbue(std::locale::classic())), m_format(format) {
    if (format == ExportFormat::Json) {
        m_out << "{\"sessions\": [";
        return;
    }
    const std::vector<std::string>& columns = ExportColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        m_out << (i ? Separator(format) : "") << DelimitedField(format, columns[i], false);
    }
    m_out << LineEnd(format);
}

CExportWriter::~CExportWriter() {
    m_out.imbue(m_previousLocale);
}

void CExportWriter::Session(const SessionRow& s) {
    if (m_format != ExportFormat::Json) {
        m_session = s;
        return;
    }
    if (m_anySession) {
        m_out << (m_anyRecord ? "\n   ]},\n" : "]},\n");
    } else {
        m_out << "\n";
    }
    m_anySession = true;
    m_anyRecord = false;
    m_out << "  {\"session\": " << s.id << ", \"started_at\": " << JsonString(s.startedAt)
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
          << ", \"overflowed_frames\": " << s.counters.overflowedFrames << ",\n   \"records\": [";
}

void CExportWriter::Record(const RecordRow& r) {
    if (m_format != ExportFormat::Json) {
        const std::vector<std::string> cells = ExportCells(m_session, r);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            m_out << (i ? Separator(m_format) : "")
                  << DelimitedField(m_format, cells[i], IsNumberColumn(i));
        }
        m_out << LineEnd(m_format);
        return;
    }
    m_out << (m_anyRecord ? ",\n" : "\n") << "    {\"sequence\": " << r.sequence
          << ", \"received_at\": " << JsonString(r.receivedAt)
          << ", \"kind\": " << JsonString(RecordKindText(r.kind))
          << ", \"trial\": " << JsonOptional(r.trial)
          << ", \"device_date\": " << JsonOptional(r.deviceDate)
          << ", \"device_time\": " << JsonOptional(r.deviceTime)
          << ", \"hand\": " << JsonOptional(r.hand) << ", \"unit\": " << JsonOptional(r.unit)
          << ", \"force\": " << JsonTenths(r.forceTenths)
          << ", \"av\": " << JsonTenths(r.averageTenths) << ", \"sd\": " << JsonTenths(r.sdTenths)
          << ", \"cv\": " << JsonTenths(r.cvTenths)
          << ", \"acknowledged\": " << (r.acknowledged ? "true" : "false")
          << ", \"frame\": " << JsonString(Hex(r.frame))
          << ", \"report_text\": " << JsonString(ToUtf8(r.reportText)) << "}";
    m_anyRecord = true;
}

void CExportWriter::Finish() {
    if (m_finished) {
        return;
    }
    m_finished = true;
    if (m_format == ExportFormat::Json) {
        if (m_anySession) {
            m_out << (m_anyRecord ? "\n   ]}" : "]}");
        }
        m_out << (m_anySession ? "\n]}\n" : "]}\n");
    }
}

void WriteExport(std::ostream& out, ExportFormat format,
                 const std::vector<ExportedSession>& sessions) {
    CExportWriter writer(out, format);
    for (const auto& [session, records] : sessions) {
        writer.Session(session);
        for (const auto& record : records) {
            writer.Record(record);
        }
    }
    writer.Finish();
}

namespace {

constexpr std::size_t kTableColumns = 9;
using TableLine = std::array<std::string, kTableColumns>;

const TableLine& TableHeader() {
    static const TableLine kHeader = {"SESSION", "STARTED (UTC)", "ENDED (UTC)", "HOW",   "PORT",
                                      "SUBJECT", "TRIALS",        "STATS",       "DEVICE"};
    return kHeader;
}

TableLine TableCells(const SessionRow& s) {
    auto minute = [](const std::string& iso) {
        // "2026-12-12T18:32:34.123Z" -> "2026-12-12 18:32:34"
        std::string shown = iso.substr(0, 19);
        if (shown.size() > 10 && shown[10] == 'T') {
            shown[10] = ' ';
        }
        return shown;
    };
    return {std::to_string(s.id),
            minute(s.startedAt),
            s.endedAt.empty() ? std::string("running") : minute(s.endedAt),
            s.ended ? std::string(SessionEndText(*s.ended)) : std::string("-"),
            s.comName,
            s.details.subjectId.empty() ? "-" : s.details.subjectId,
            std::to_string(s.trialCount),
            std::to_string(s.statisticsCount),
            s.simulated ? "simulated" : "real"};
}

void WriteTableLine(std::ostream& out, const TableLine& row,
                    const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) {
            line += "  ";
        }
        line += row[i];
        if (i + 1 < row.size() && widths[i] > row[i].size()) {
            line.append(widths[i] - row[i].size(), ' ');
        }
    }
    out << line << '\n';
}

}  // namespace

void CSessionTableWriter::Measure(const SessionRow& session) {
    if (m_widths.empty()) {
        for (const std::string& title : TableHeader()) {
            m_widths.push_back(title.size());
        }
    }
    const TableLine cells = TableCells(session);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        m_widths[i] = std::max(m_widths[i], cells[i].size());
    }
}

void CSessionTableWriter::WriteHeader(std::ostream& out) const {
    std::vector<std::size_t> widths = m_widths;
    if (widths.empty()) {
        for (const std::string& title : TableHeader()) {
            widths.push_back(title.size());
        }
    }
    WriteTableLine(out, TableHeader(), widths);
}

void CSessionTableWriter::WriteRow(std::ostream& out, const SessionRow& session) const {
    WriteTableLine(out, TableCells(session), m_widths);
}

void WriteSessionTable(std::ostream& out, const std::vector<SessionRow>& sessions) {
    CSessionTableWriter table;
    for (const auto& s : sessions) {
        table.Measure(s);
    }
    table.WriteHeader(out);
    for (const auto& s : sessions) {
        table.WriteRow(out, s);
    }
}

}  // namespace veltro
