#pragma once
// A file written beside its target, synced, then renamed over it: a failed write leaves the
// earlier file as it was.

#include <QString>
#include <functional>

class QDate;
class QIODevice;

namespace veltro {

// write returns false to abandon the file. error: a sentence naming the path; set on false.
bool SaveFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write,
                        QString& error);

// "S-017 2026-12-12.pdf": subject and local date; the session number when there is no subject.
// Characters a file name cannot or should not hold become '_'.
QString SuggestedFileName(const QString& subject, const QDate& date, qint64 sessionId,
                          const QString& extension);

}  // namespace veltro
