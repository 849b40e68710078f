// What QSettings writes, the programs' own reader reads back unchanged: the window keeps writing
// the file with QSettings, and an operator's value with odd characters must mean the same to the
// recorder and the export command.

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "settings/SettingsFile.h"

using namespace veltro;

class QSettingsCompatibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesWrittenByQSettingsReadBackUnchanged_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("path") << "Journal/Path"
                              << "/srv/grip/journal.sqlite3";
        QTest::newRow("blanks at both ends") << "Journal/Path"
                                             << "  /srv/a b/j.sqlite3 ";
        QTest::newRow("comma semicolon equals") << "Journal/Path"
                                                << "/srv/a,b;c=d/j#1.sqlite3";
        QTest::newRow("quotes and backslashes") << "PortMap/COM3"
                                                << "/dev/\"x\"\\y\\";
        QTest::newRow("control characters") << "Notes/Text"
                                            << "a\tb\nc\rd\x01"
                                               "e\x7f";
        QTest::newRow("NUL then a hex digit")
            << "Notes/Text" << QStringLiteral("a%1b").arg(QChar(0));
        QTest::newRow("non-ASCII") << "Journal/Path"
                                   << "/srv/Ärzte/日本語/journal.sqlite3";
        QTest::newRow("beyond the BMP") << "Notes/Text"
                                        << "grip 💪 strength";
        QTest::newRow("leading @") << "Notes/Text"
                                   << "@home";
        QTest::newRow("empty") << "Journal/Path"
                               << "";
        QTest::newRow("key with odd characters") << "Odd Group/ké y%/sub"
                                                 << "v";
        QTest::newRow("key beyond Latin-1") << "Gruppe/日本"
                                            << "v";
        QTest::newRow("top-level key") << "Top"
                                       << "v";
        QTest::newRow("group named General") << "General/x"
                                             << "v";
    }
    void valuesWrittenByQSettingsReadBackUnchanged() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("veltro.conf"));
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("SessionsWindow/geometry"), QByteArray("\x01\x02,;"));
            settings.setValue(key, value);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        const CSettingsFile file = CSettingsFile::Read(path.toStdString());
        QVERIFY(file.Problems().empty());
        const std::optional<SettingsValue> read = file.Find(key.toStdString());
        QVERIFY2(read.has_value(), qPrintable(key));
        QVERIFY(read->items.empty());
        QVERIFY(!read->typed);
        QCOMPARE(QString::fromStdString(read->text), value);
        // The window's own layout keys are there too, as values of another type.
        QVERIFY(file.Find("SessionsWindow/geometry")->typed);
    }
};

QTEST_MAIN(QSettingsCompatibilityTest)
#include "QSettingsCompatibilityTest.moc"
