// The status bar's clinic pane follows the sync's status file as it is rewritten, and tells
// when no sync runs.

#include <QTemporaryDir>
#include <QTest>

#include "app/ClinicStatusPane.h"
#include "clinic/SyncStatus.h"
#include "journal/ProcessTag.h"

using namespace veltro;

class ClinicStatusPaneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsTheSyncsStatusAsItIsRewritten() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite3.clinic-status"));
        CClinicStatusPane pane(path, nullptr);
        QCOMPARE(pane.text(), QStringLiteral("clinic: veltro-sync is not running"));

        CSyncStatusFile file;
        std::string error;
        QVERIFY2(file.Lock(path.toStdString(), error), error.c_str());
        struct Step {
            SyncStatus status;
            QString shown;  // the start of it
        };
        const Step steps[] = {
            {{.writer = CurrentProcessTag()}, QStringLiteral("clinic: up to date")},
            {{.writer = CurrentProcessTag(),
              .recordsWaiting = 3,
              .faultSince = "2026-12-12T10:42:00.000Z",
              .reason = "Connection refused"},
             QStringLiteral("clinic: 3 records waiting, server unreachable since ")},
            {{.writer = CurrentProcessTag(), .sessionChangesWaiting = true},
             QStringLiteral("clinic: session changes waiting")},
            // A sync that died: its last word no longer counts.
            {{.writer = "00000000-0000-0000-0000-000000000000:999999999:1"},
             QStringLiteral("clinic: veltro-sync is not running")},
        };
        for (const Step& step : steps) {
            QVERIFY(file.Write(step.status));
            QTRY_VERIFY2(pane.text().startsWith(step.shown), qPrintable(pane.text()));
            QCOMPARE(pane.toolTip(), pane.text());
        }
        QVERIFY(pane.text().endsWith(QStringLiteral("is not running")));
    }
};

QTEST_MAIN(ClinicStatusPaneTest)
#include "ClinicStatusPaneTest.moc"
