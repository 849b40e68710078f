#include "ui/sessions/SaveFileAtomically.h"

#include <QDate>
#include <QFile>
#include <QIODevice>
#include <filesystem>
#include <system_error>

#include "textfile/FileReplacement.h"

namespace veltro {

namespace {

// The new version as the device that the CSV text and the PDF writer are written to.
class CReplacementDevice final : public QIODevice {
public:
    explicit CReplacementDevice(CFileReplacement& file) : m_file(file) {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* /*data*/, qint64 /*maxSize*/) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (!m_file.Write(data, static_cast<std::size_t>(size))) {
            setErrorString(QString::fromStdString(std::generic_category().message(m_file.Error())));
            return -1;
        }
        return size;
    }

private:
    CFileReplacement& m_file;
};

}  // namespace

bool SaveFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write,
                        QString& error) {
    CFileReplacement file;
    const auto fail = [&](const QString& reason) {
        error = QStringLiteral("Could not write %1: %2").arg(path, reason);
        file.Discard();
        return false;
    };
    const auto systemReason = [&] {
        return QString::fromStdString(std::generic_category().message(file.Error()));
    };
    if (!file.Open(std::filesystem::path(QFile::encodeName(path).toStdString()))) {
        return fail(systemReason());
    }
    CReplacementDevice device(file);
    // A writer that ignores a failed write (the PDF writer does) still fails here.
    if (!write(device) || file.Error() != 0) {
        return fail(file.Error() != 0 ? systemReason() : device.errorString());
    }
    // On the disk before the rename makes it the file, so a power cut leaves old or new.
    if (!file.Commit()) {
        return fail(systemReason());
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
