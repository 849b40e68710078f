#pragma once
// Sessions as CSV, in the format of the export command.

#include <QString>
#include <cstdint>
#include <vector>

namespace veltro {

class CJournal;

// The sessions in the order given. error set on false.
bool ExportSessionsCsv(CJournal& journal, const std::vector<std::int64_t>& sessionIds,
                       const QString& path, QString& error);

}  // namespace veltro
