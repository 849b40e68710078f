#include "ui/sessions/SessionFiles.h"

#include <QImage>
#include <optional>

#include "browse/SubjectTrend.h"
#include "journal/Journal.h"
#include "ui/sessions/JournalReader.h"
#include "ui/sessions/SessionCsv.h"
#include "ui/sessions/SessionReport.h"

namespace veltro {

namespace {

struct Outcome {
    QString error;
    int sessions = 0;
};

}  // namespace

void CSessionFiles::ExportCsv(const std::vector<std::int64_t>& sessionIds, const QString& path) {
    if (m_reader == nullptr) {
        Q_EMIT Written(path, QStringLiteral("The journal is not open."), 0);
        return;
    }
    m_reader->Read<Outcome>(
        [sessionIds, path](CJournal& journal) {
            Outcome outcome;
            outcome.sessions = static_cast<int>(sessionIds.size());
            ExportSessionsCsv(journal, sessionIds, path, outcome.error);
            return outcome;
        },
        [this, path](Outcome outcome) { Q_EMIT Written(path, outcome.error, outcome.sessions); });
}

void CSessionFiles::ExportSubjectCsv(const std::string& subjectId, const QString& path) {
    if (m_reader == nullptr) {
        Q_EMIT Written(path, QStringLiteral("The journal is not open."), 0);
        return;
    }
    m_reader->Read<Outcome>(
        [subjectId, path](CJournal& journal) {
            Outcome outcome;
            const std::optional<std::vector<std::int64_t>> ids =
                CSubjectSessionsQuery::Read(journal, subjectId);
            if (!ids) {
                outcome.error = QStringLiteral("The subject's sessions could not be read: %1")
                                    .arg(QString::fromStdString(journal.LastError()));
                return outcome;
            }
            outcome.sessions = static_cast<int>(ids->size());
            ExportSessionsCsv(journal, *ids, path, outcome.error);
            return outcome;
        },
        [this, path](Outcome outcome) { Q_EMIT Written(path, outcome.error, outcome.sessions); });
}

void CSessionFiles::SaveReport(const SessionRow& session, const SessionFigures& figures,
                               const QString& path) {
    if (m_reader == nullptr) {
        Q_EMIT Written(path, QStringLiteral("The journal is not open."), 0);
        return;
    }
    const QImage chart = RenderReportChart(figures);
    m_reader->Read<Outcome>(
        [session, figures, chart, path](CJournal& /*journal*/) {
            Outcome outcome;
            outcome.sessions = 1;
            WriteSessionReportPdf(session, figures, chart, path, outcome.error);
            return outcome;
        },
        [this, path](Outcome outcome) { Q_EMIT Written(path, outcome.error, outcome.sessions); });
}

}  // namespace veltro
