#pragma once
// The sessions window's files: sessions as CSV and a session's PDF report, written off the GUI
// thread by the window's journal reader, each into a new file renamed over the old one.

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/SessionFigures.h"
#include "journal/JournalTypes.h"

namespace veltro {

class CJournalReader;

class CSessionFiles final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void SetReader(CJournalReader* reader) { m_reader = reader; }

    // The sessions in the order given.
    void ExportCsv(const std::vector<std::int64_t>& sessionIds, const QString& path);
    // Every session of the subject, oldest first.
    void ExportSubjectCsv(const std::string& subjectId, const QString& path);
    // The chart is drawn here, on the GUI thread; the pages are laid out and written off it.
    void SaveReport(const SessionRow& session, const SessionFigures& figures, const QString& path);

Q_SIGNALS:
    // error is empty when the file was written; sessions: how many it holds.
    void Written(const QString& path, const QString& error, int sessions);

private:
    CJournalReader* m_reader = nullptr;
};

}  // namespace veltro
