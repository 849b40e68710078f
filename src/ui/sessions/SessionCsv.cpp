#include "ui/sessions/SessionCsv.h"

#include <QIODevice>
#include <sstream>

#include "analysis/SessionReading.h"
#include "journal/Journal.h"
#include "journal/SessionExport.h"
#include "ui/sessions/SaveFileAtomically.h"

namespace veltro {

bool ExportSessionsCsv(CJournal& journal, const std::vector<std::int64_t>& sessionIds,
                       const QString& path, QString& error) {
    std::vector<ExportedSession> sessions;
    for (const std::int64_t id : sessionIds) {
        std::optional<SessionRow> session = journal.Session(id);
        if (!session) {
            error = QStringLiteral("Session %1 could not be read from the journal: %2")
                        .arg(id)
                        .arg(QString::fromStdString(journal.LastError()));
            return false;
        }
        ExportedSession exported;
        if (!ReadExportedSession(journal, std::move(*session), exported)) {
            error = QStringLiteral("Session %1 could not be read from the journal: %2")
                        .arg(id)
                        .arg(QString::fromStdString(journal.LastError()));
            return false;
        }
        sessions.push_back(std::move(exported));
    }
    std::ostringstream text;
    WriteExport(text, ExportFormat::Csv, sessions);
    const std::string bytes = text.str();
    return SaveFileAtomically(
        path,
        [&](QIODevice& file) {
            return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                   static_cast<qint64>(bytes.size());
        },
        error);
}

}  // namespace veltro
