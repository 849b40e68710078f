#include "ui/sessions/SaveFileAtomically.h"

#include <unistd.h>
#include <QDate>
#include <QSaveFile>

namespace veltro {

bool SaveFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write,
                        QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!write(file) || file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    // On the disk before the rename makes it the file, so a power cut leaves old or new.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString SuggestedFileName(const QString& subject, const QDate& date, qint64 sessionId,
                          const QString& extension) {
    QString base = subject.trimmed();
    if (base.isEmpty()) {
        base = QStringLiteral("session %1").arg(sessionId);
    }
    for (QChar& c : base) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') ||
            c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|') ||
            c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    if (base.startsWith(QLatin1Char('.'))) {
        base[0] = QLatin1Char('_');
    }
    if (date.isValid()) {
        base += QLatin1Char(' ') + date.toString(Qt::ISODate);
    }
    return base + QLatin1Char('.') + extension;
}

}  // namespace veltro
