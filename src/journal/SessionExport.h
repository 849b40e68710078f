#pragma once
// Sessions and their records as CSV (RFC 4180), TSV or JSON. One row per record with the columns
// session, subject, record sequence, received at, kind, trial number, device date, device time,
// hand, unit, force, AV, SD, CV, and a station column first when the sessions come from the
// clinic database. Numbers always use a decimal point. No CSV or TSV cell is ever a live
// spreadsheet formula.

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
    // From the clinic database: the station's name and UUID, which the export adds as columns.
    // Empty from a journal.
    std::string station = {};
    std::string stationId = {};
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

void WriteExport(std::ostream& out, ExportFormat format,
                 const std::vector<ExportedSession>& sessions);

// The --list table: id, started, ended, how, port, subject, trials, statistics, and whether the
// device was real or simulated; with stations (one name per session), a station column after
// the id.
void WriteSessionTable(std::ostream& out, const std::vector<SessionRow>& sessions,
                       const std::vector<std::string>& stations = {});

}  // namespace veltro
