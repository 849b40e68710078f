#pragma once
// The status bar's word on the clinic database: what the station's veltro-sync last wrote in
// its status file ("clinic: up to date", "clinic: 12 records waiting, server unreachable since
// 10:42 (...)"), or that no sync runs. It follows the file's changes as they happen and looks
// whether the sync still lives twice a minute; it never talks to the server itself.

#include <QFileSystemWatcher>
#include <QLabel>
#include <QTimer>

namespace veltro {

class CClinicStatusPane final : public QLabel {
    Q_OBJECT
public:
    CClinicStatusPane(const QString& statusPath, QWidget* parent);

    // Reads the file now; the watcher and the timer call it.
    void Refresh();

private:
    QString m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_alive;
};

}  // namespace veltro
