// On a real X server: the About box's Hangul drawn with real glyphs, and pictures of the About
// box and the sessions window kept for a person to look at.

#include <QApplication>
#include <QDir>
#include <QGlyphRun>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include "MonitorWindow.h"
#include "ScratchSettings.h"
#include "ScriptedJournal.h"
#include "app/AboutDlg.h"
#include "ui/ViewCommands.h"

using namespace veltro;

namespace {

QString ArtifactDir() {
    const QString dir = qEnvironmentVariable("VELTRO_ARTIFACT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

// Empty when every character of text is drawn from a font that has it; else which are not.
// Glyph 0 is the font's "missing" box, whichever font the fallback chose.
QString MissingGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    QString missing;
    for (const QChar c : text) {
        if (c.isSpace()) {
            continue;
        }
        bool found = false;
        for (const QGlyphRun& run : runs) {
            const QRawFont raw = run.rawFont();
            QList<quint32> glyphs = raw.glyphIndexesForString(QString(c));
            if (raw.supportsCharacter(c) && !glyphs.isEmpty() && glyphs.first() != 0 &&
                run.glyphIndexes().contains(glyphs.first())) {
                found = true;
                break;
            }
        }
        if (!found) {
            missing += c;
        }
    }
    for (const QGlyphRun& run : runs) {
        if (run.glyphIndexes().contains(0)) {
            missing +=
                QStringLiteral(" (a missing-glyph box in %1)").arg(run.rawFont().familyName());
        }
    }
    return missing;
}

QImage Shot(QWidget& window) {
    QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    return shot.isNull() ? window.grab().toImage() : shot;
}

}  // namespace

class X11SessionsTest : public QObject, private test::CMonitorWindow {
    Q_OBJECT

    test::CScratchSettings m_settings;

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_settings.IsValid());
    }

    void init() {
        QVERIFY(OpenWindow());
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    void cleanup() { CloseWindow(); }

    void aboutBoxCaptionAndButtonAreDrawnWithHangulGlyphs() {
        QString report;
        QImage picture;
        QTimer::singleShot(0, qApp, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (about == nullptr) {
                report = QStringLiteral("no About box came up");
                return;
            }
            if (!QTest::qWaitForWindowExposed(about)) {
                report = QStringLiteral("the About box was never shown");
            }
            QTest::qWait(100);  // let the last paint reach the server
            auto* ok = about->findChild<QPushButton*>();
            // The caption is drawn by the window manager in the application's font, the
            // button in the dialog's.
            report += MissingGlyphs(about->windowTitle(), QApplication::font()) +
                      MissingGlyphs(ok->text(), ok->font());
            // Xvfb has no window manager to draw a caption: draw it above the box ourselves,
            // in the font the check used, so the picture shows what was checked.
            const QImage box = Shot(*about);
            const int band = QFontMetrics(QApplication::font()).height() + 10;
            picture = QImage(box.width(), box.height() + band, QImage::Format_RGB32);
            picture.fill(QColor(220, 224, 232));
            QPainter painter(&picture);
            painter.setFont(QApplication::font());
            painter.drawText(QRect(8, 0, box.width() - 16, band), Qt::AlignVCenter,
                             about->windowTitle());
            painter.drawImage(0, band, box);
            about->accept();
        });
        CViewCommands::Of(*m_view)->AboutAction()->trigger();
        QVERIFY2(report.isEmpty(), qPrintable(QStringLiteral("drawn as empty boxes: ") + report));
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(ArtifactDir() + QStringLiteral("/about-box.png")));
    }

    void screenshotOfTheSessionsWindow() {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("journal.sqlite3")).toStdString();
        std::int64_t shown = 0;
        {
            CJournal journal;
            QVERIFY(journal.Open(path));
            test::CScriptedJournal script(journal);
            const std::int64_t earlier = script.Begin("2026-05-04T09:30:00.000Z");
            script.Trial({1, 0, 1, 285});
            script.Trial({2, 0, 1, 301});
            script.Trial({3, 0, 1, 296});
            script.Statistics(294, 8, 28);
            script.Trial({4, 1, 1, 352});
            script.Trial({5, 1, 1, 371});
            script.Trial({6, 1, 1, 364});
            script.Statistics(362, 10, 27);
            script.End(SessionEnd::Operator, "2026-05-04T09:41:00.000Z");
            journal.UpdateSessionDetails(earlier, {"S-017", "Dr Ames", "right", ""});

            shown = script.Begin("2026-05-11T09:30:00.000Z");
            script.Trial({1, 0, 1, 300});
            script.Trial({2, 0, 1, 320});
            script.Trial({3, 0, 1, 340});
            script.Statistics(320, 20, 63);
            script.Trial({4, 1, 1, 360});
            script.Trial({5, 1, 1, 400, 5, 13});
            script.Trial({6, 1, 1, 440, 11, 5, 2026, false});
            script.Trial({6, 1, 1, 440});  // the device sends it again
            script.Statistics(400, 33, 100);
            script.End(SessionEnd::Operator, "2026-05-11T09:45:00.000Z");
            journal.UpdateSessionDetails(
                shown, {"S-017", "Dr Ames", "right", "first visit after surgery"});

            const std::int64_t other =
                script.Begin("2026-06-01T14:00:00.000Z", "COM2", "/dev/ttyUSB0");
            script.Trial({1, 1, 0, 661});
            script.Trial({2, 1, 1, 301});
            journal.UpdateSessionDetails(other, {"S-020", "", "", ""});
        }
        CViewCommands* commands = CViewCommands::Of(*m_view);
        commands->SetJournalPath(path);
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        QTest::keyClick(m_frame.get(), Qt::Key_H, Qt::ControlModifier);
        CSessionsWindow* window = commands->SessionsWindow();
        QVERIFY(window != nullptr);
        window->resize(1280, 760);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->ShowSession(shown);
        QTRY_COMPARE(window->CurrentSessionId(), std::optional<std::int64_t>(shown));
        QTRY_VERIFY(!window->IsBusy());
        QTest::qWait(200);
        QVERIFY(Shot(*window).save(ArtifactDir() + QStringLiteral("/sessions-window.png")));

        window->Tabs()->setCurrentIndex(1);
        QTest::qWait(200);
        QVERIFY(Shot(*window).save(ArtifactDir() + QStringLiteral("/sessions-chart.png")));
        window->Tabs()->setCurrentIndex(2);
        QTRY_VERIFY(!window->IsBusy());
        QTest::qWait(200);
        QVERIFY(Shot(*window).save(ArtifactDir() + QStringLiteral("/sessions-trend.png")));
        window->close();
    }
};

QTEST_MAIN(X11SessionsTest)
#include "X11SessionsTest.moc"
