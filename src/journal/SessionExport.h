#pragma once
// Sessions and their records as CSV (RFC 4180), TSV or JSON. One row per record with the columns
// session, subject, record sequence, received at, kind, trial number, device date, device time,
// hand, unit, force, AV, SD, CV, then the subject's age at the session and sex, the session's
// operator, dominant hand and notes, and the record's flags. Numbers always use a decimal
// point. New columns go at the end: scripts read the older ones by position. No CSV or TSV cell
// is ever a live spreadsheet formula.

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
    std::vector<RecordRow> records;  // a statistics row's unit set where it is known
    std::optional<SubjectRow> subject = {};
    std::vector<std::string> recordFlags = {};  // one per record ("; " between flags), or none
    std::vector<HistoryRow> history = {};       // the session's and its subject's, oldest first
};

// The header names, in column order.
const std::vector<std::string>& ExportColumns();

// One record's cells, in column order; empty where the record has no such field.
std::vector<std::string> ExportCells(const ExportedSession& session, std::size_t recordIndex);

// One cell as a CSV (RFC 4180) or TSV field. A text that a spreadsheet would run as a formula,
// one beginning with =, +, -, @, a tab or a carriage return, gets a leading apostrophe; a plain
// number in a number column (-3.5) stays as it is. Not for JSON, which keeps text as typed.
std::string DelimitedField(ExportFormat format, std::string_view cell, bool number);

// "32.5" for 325, "-0.5" for -5.
std::string TenthsText(long long tenths);

void WriteExport(std::ostream& out, ExportFormat format,
                 const std::vector<ExportedSession>& sessions);

// The --list table: id, started, ended, how, port, subject, trials, statistics, and whether the
// device was real or simulated.
void WriteSessionTable(std::ostream& out, const std::vector<SessionRow>& sessions);

// The --subjects table: code, name, birth date, sex, dominant hand, sessions, last session.
void WriteSubjectTable(std::ostream& out, const std::vector<SubjectRow>& subjects);

}  // namespace veltro
