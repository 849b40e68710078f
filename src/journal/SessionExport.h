#pragma once
// Sessions and their records as CSV (RFC 4180), TSV or JSON. One row per record with the columns
// session, subject, record sequence, received at, kind, trial number, device date, device time,
// hand, unit, force, AV, SD, CV. Numbers always use a decimal point. No CSV or TSV cell is ever
// a live spreadsheet formula.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "journal/JournalTypes.h"

namespace veltro {

enum class ExportFormat { Csv, Tsv, Json };

std::optional<ExportFormat> ExportFormatFromText(std::string_view text);  // "csv", "tsv", "json"

struct ExportedSession {
    SessionRow session;
    std::vector<RecordRow> records;
};

// The header names, in column order.
const std::vector<std::string>& ExportColumns();

// One record's cells, in column order; empty where the record has no such field.
std::vector<std::string> ExportCells(const SessionRow& session, const RecordRow& record);

// One cell as a CSV (RFC 4180) or TSV field. A text that a spreadsheet would run as a formula,
// one beginning with =, +, -, @, a tab or a carriage return, gets a leading apostrophe; a plain
// number in a number column (-3.5) stays as it is. Not for JSON, which keeps text as typed.
std::string DelimitedField(ExportFormat format, std::string_view cell, bool number);

// "32.5" for 325, "-0.5" for -5.
std::string TenthsText(long long tenths);

// Writes an export as its rows come: a session, then its records, then the next session. What
// it holds never grows with the rows written.
class CExportWriter {
public:
    CExportWriter(std::ostream& out, ExportFormat format);
    ~CExportWriter();
    CExportWriter(const CExportWriter&) = delete;
    CExportWriter& operator=(const CExportWriter&) = delete;

    void Session(const SessionRow& session);
    // A record of the session given last.
    void Record(const RecordRow& record);
    // Closes what the format keeps open; nothing may follow.
    void Finish();

private:
    std::ostream& m_out;
    const std::locale m_previousLocale;
    const ExportFormat m_format;
    SessionRow m_session;
    bool m_anySession = false;
    bool m_anyRecord = false;  // of the current session
    bool m_finished = false;
};

void WriteExport(std::ostream& out, ExportFormat format,
                 const std::vector<ExportedSession>& sessions);

// The --list table: id, started, ended, how, port, subject, trials, statistics, and whether the
// device was real or simulated. Written row by row once the widths of its columns are known.
class CSessionTableWriter {
public:
    // Widens the columns for this row; every row must be measured before the first is written.
    void Measure(const SessionRow& session);
    // The header first, then each row.
    void WriteHeader(std::ostream& out) const;
    void WriteRow(std::ostream& out, const SessionRow& session) const;

private:
    std::vector<std::size_t> m_widths;
};

void WriteSessionTable(std::ostream& out, const std::vector<SessionRow>& sessions);

}  // namespace veltro
