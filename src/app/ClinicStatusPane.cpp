#include "app/ClinicStatusPane.h"

#include <QFileInfo>

#include "clinic/SyncStatus.h"
#include "journal/ProcessTag.h"

namespace veltro {

CClinicStatusPane::CClinicStatusPane(const QString& statusPath, QWidget* parent)
    : QLabel(parent), m_path(statusPath) {
    setObjectName(QStringLiteral("clinicStatus"));
    // The text gives way to the rest of the bar; the tooltip keeps all of it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The folder tells of the file appearing; the file of each rewrite.
    m_watcher.addPath(QFileInfo(m_path).absolutePath());
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { Refresh(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { Refresh(); });
    // A sync that died leaves its last word behind; only asking finds that out.
    m_alive.setInterval(30'000);
    connect(&m_alive, &QTimer::timeout, this, [this] { Refresh(); });
    m_alive.start();
    Refresh();
}

void CClinicStatusPane::Refresh() {
    if (QFileInfo::exists(m_path) && !m_watcher.files().contains(m_path)) {
        m_watcher.addPath(m_path);
    }
    const auto status = ReadSyncStatus(m_path.toStdString());
    QString text;
    if (!status || !ProcessTagIsAlive(status->writer)) {
        text = tr("clinic: veltro-sync is not running");
    } else {
        text = QString::fromStdString(SyncStatusText(*status));
    }
    if (text != this->text()) {
        setText(text);
        setToolTip(text);
    }
}

}  // namespace veltro
