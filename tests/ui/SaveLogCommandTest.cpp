// The File Save command end to end: a real view, a real file dialog answered from a zero
// timer, real files, and message boxes recorded through the application's seam.

#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MessageBoxes.h"
#include "support/ScopedRecordingBoxes.h"
#include "textfile/TextFileTestSupport.h"
#include "ui/SaveLogCommand.h"
#include "ui/VeltroView.h"

namespace veltro {
namespace {

const QString kDataLost = QStringLiteral(
    "Data was lost when the file was written. This means that some Unicode-characters "
    "couldn't be converted to multi-byte characters");

struct Box {
    QString text;
    QString caption;
    unsigned style;
    QString details;
};

// Runs act on the modal widget of type W once it is up. Dropping the driver stops it, so a
// dialog that never comes leaves nothing behind.
class ModalDriver {
public:
    ~ModalDriver() { *m_active = false; }

    template <typename W>
    void When(std::function<void(W&)> act) {
        Poll<W>(m_active, std::move(act), 10000);
    }

private:
    template <typename W>
    static void Poll(std::shared_ptr<bool> active, std::function<void(W&)> act, int tries) {
        QTimer::singleShot(0, qApp, [active, act = std::move(act), tries]() mutable {
            if (!*active) {
                return;
            }
            if (auto* widget = qobject_cast<W*>(QApplication::activeModalWidget())) {
                act(*widget);
            } else if (tries > 0) {
                Poll<W>(active, std::move(act), tries - 1);
            }
        });
    }

    std::shared_ptr<bool> m_active = std::make_shared<bool>(true);
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class SaveLogCommandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void chosenNameGetsTxtOnlyWhenItLacksIt_data();
    void chosenNameGetsTxtOnlyWhenItLacksIt();
    void savingAgainOffersAndWritesTheSameFile();
    void overwriteQuestionConcernsTheFileWritten_data();
    void overwriteQuestionConcernsTheFileWritten();
    void cancelWritesNothingAndKeepsTheSavePath();
    void recordsThatArriveWhileTheDialogIsUpAreSavedToo();
    void emptyLogGivesEmptyFile();
    void unopenableFileSaysCouldntOpen_data();
    void unopenableFileSaysCouldntOpen();
    void fullDiskNamesFileAndReasonAndKeepsTheLog();
    void fullDiskLeavesTheEarlierFileByteForByte();
    void codePageSettingSelectsTheEncodingAndReportsReplacements();
    void unavailableCodePageSettingSavesNothing();

private:
    // Saves with the dialog answered by typing name in the scratch folder; a question
    // about an existing file gets answer.
    void SaveAs(const QString& name, QMessageBox::StandardButton answer = QMessageBox::Yes);
    QString Scratch(const QString& name) const { return m_dir->filePath(name); }
    // The boxes shown so far, as Qt strings.
    std::vector<Box> Boxes() const {
        std::vector<Box> boxes;
        for (const test::ShownBox& b : m_boxes->Shown()) {
            boxes.push_back({QString::fromStdString(b.text), QString::fromStdString(b.caption),
                             b.style, QString::fromStdString(b.details)});
        }
        return boxes;
    }
    QStringList ScratchFiles() const {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CVeltroView> m_view;
    std::unique_ptr<test::CScopedRecordingBoxes> m_boxes;
    QStringList m_questions;
    QTemporaryDir m_config;
};

void SaveLogCommandTest::initTestCase() {
    // Code page 0 follows the locale; pin it to one that exists everywhere.
    QVERIFY(std::setlocale(LC_ALL, "C.UTF-8") != nullptr);
    QVERIFY(m_config.isValid());
    // The settings file the program reads, written with QSettings as the window writes it.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("veltro"));
    QCoreApplication::setApplicationName(QStringLiteral("veltro"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
}

void SaveLogCommandTest::init() {
    QSettings().clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_view = std::make_unique<CVeltroView>();
    m_boxes = std::make_unique<test::CScopedRecordingBoxes>();
    m_questions.clear();
}

void SaveLogCommandTest::cleanup() {
    m_boxes.reset();
    m_view.reset();
    m_dir.reset();
}

void SaveLogCommandTest::SaveAs(const QString& name, QMessageBox::StandardButton answer) {
    ModalDriver driver;
    driver.When<QFileDialog>([this, name, answer](QFileDialog& dialog) {
        if (!name.isNull()) {
            dialog.selectFile(Scratch(name));
        }
        // Asked from inside accept; No leaves the dialog up, and then it is cancelled.
        ModalDriver questions;
        questions.When<QMessageBox>([this, answer](QMessageBox& box) {
            m_questions << box.text();
            box.button(answer)->click();
        });
        static_cast<QDialog&>(dialog).accept();  // as the Save button does
        if (dialog.isVisible()) {
            dialog.reject();
        }
    });
    m_view->OnBnClickedFileSave();
}

void SaveLogCommandTest::chosenNameGetsTxtOnlyWhenItLacksIt_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << "run1"
                               << "run1.txt";
    QTest::newRow("txt") << "log.txt"
                         << "log.txt";
    QTest::newRow("upper-case TXT") << "LOG.TXT"
                                    << "LOG.TXT";
    QTest::newRow("other suffix") << "run1.log"
                                  << "run1.log.txt";
    QTest::newRow("txt inside the name") << "a.txt.bak"
                                         << "a.txt.bak.txt";
}

void SaveLogCommandTest::chosenNameGetsTxtOnlyWhenItLacksIt() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    m_view->SetLogText(u"12.5\tkg\r\n");

    QStringList filters;
    QString selectedFilter;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    ModalDriver driver;
    driver.When<QFileDialog>([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        selectedFilter = dialog.selectedNameFilter();
        mode = dialog.acceptMode();
        dialog.selectFile(Scratch(typed));
        static_cast<QDialog&>(dialog).accept();  // as the Save button does
    });
    m_view->OnBnClickedFileSave();

    QCOMPARE(mode, QFileDialog::AcceptSave);
    QCOMPARE(filters, QStringList({QStringLiteral("Text Files (*.txt)"),
                                   QStringLiteral("All Files (*.*)")}));
    QCOMPARE(selectedFilter, QStringLiteral("Text Files (*.txt)"));
    QCOMPARE(ScratchFiles(), QStringList{written});
    QCOMPARE(ReadAll(Scratch(written)), QByteArray("12.5\tkg\r\n"));
    QCOMPARE(m_view->SavePath(), Scratch(written));
    QVERIFY(Boxes().empty());
}

void SaveLogCommandTest::savingAgainOffersAndWritesTheSameFile() {
    m_view->SetLogText(u"first\r\n");
    SaveAs(QStringLiteral("run1"));
    QCOMPARE(m_view->SavePath(), Scratch(QStringLiteral("run1.txt")));
    QVERIFY(m_questions.isEmpty());

    m_view->SetLogText(u"first\r\nsecond\r\n");
    QString offered;
    ModalDriver driver;
    driver.When<QFileDialog>([&](QFileDialog& dialog) {
        offered = dialog.selectedFiles().value(0);
        ModalDriver questions;
        questions.When<QMessageBox>([&](QMessageBox& box) {
            m_questions << box.text();
            box.button(QMessageBox::Yes)->click();
        });
        static_cast<QDialog&>(dialog)
            .accept();  // as the Save button does  // the offered name, unchanged
    });
    m_view->OnBnClickedFileSave();

    QCOMPARE(offered, Scratch(QStringLiteral("run1.txt")));
    QCOMPARE(m_questions.size(), 1);
    QVERIFY2(m_questions.first().startsWith(QStringLiteral("run1.txt already exists")),
             qPrintable(m_questions.first()));
    QCOMPARE(ScratchFiles(), QStringList{QStringLiteral("run1.txt")});
    QCOMPARE(ReadAll(Scratch(QStringLiteral("run1.txt"))), QByteArray("first\r\nsecond\r\n"));
    QCOMPARE(m_view->SavePath(), Scratch(QStringLiteral("run1.txt")));
}

void SaveLogCommandTest::overwriteQuestionConcernsTheFileWritten_data() {
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a.txt replaced") << "a.txt"
                                    << "a.txt" << int(QMessageBox::Yes) << QByteArray("new log");
    QTest::newRow("a.txt kept") << "a.txt"
                                << "a.txt" << int(QMessageBox::No) << QByteArray("old");
    // Typing a gives a.txt, so the question is about a.txt although a itself does not exist.
    QTest::newRow("a typed, a.txt replaced")
        << "a.txt"
        << "a" << int(QMessageBox::Yes) << QByteArray("new log");
}

void SaveLogCommandTest::overwriteQuestionConcernsTheFileWritten() {
    QFETCH(QString, existing);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QByteArray, content);
    {
        QFile old(Scratch(existing));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    m_view->SetSavePath(QStringLiteral("/previous/path.txt"));
    m_view->SetLogText(u"new log");

    SaveAs(typed, static_cast<QMessageBox::StandardButton>(answer));

    QCOMPARE(m_questions.size(), 1);
    QVERIFY2(m_questions.first().startsWith(existing + QStringLiteral(" already exists")),
             qPrintable(m_questions.first()));
    QCOMPARE(ScratchFiles(), QStringList{existing});
    QCOMPARE(ReadAll(Scratch(existing)), content);
    const bool replaced = answer == QMessageBox::Yes;
    QCOMPARE(m_view->SavePath(),
             replaced ? Scratch(existing) : QStringLiteral("/previous/path.txt"));
    QVERIFY(Boxes().empty());
}

void SaveLogCommandTest::cancelWritesNothingAndKeepsTheSavePath() {
    m_view->SetSavePath(Scratch(QStringLiteral("kept.txt")));
    m_view->SetLogText(u"log\r\n");
    ModalDriver driver;
    driver.When<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    m_view->OnBnClickedFileSave();

    QVERIFY(ScratchFiles().isEmpty());
    QCOMPARE(m_view->SavePath(), Scratch(QStringLiteral("kept.txt")));
    QVERIFY(Boxes().empty());
}

void SaveLogCommandTest::recordsThatArriveWhileTheDialogIsUpAreSavedToo() {
    m_view->SetLogText(u"before\r\n");
    ModalDriver driver;
    driver.When<QFileDialog>([this](QFileDialog& dialog) {
        // The dialog's loop hands records to the view as the event loop would.
        m_view->OnReportText(u"meanwhile\r\n");
        dialog.selectFile(Scratch(QStringLiteral("run")));
        static_cast<QDialog&>(dialog).accept();
    });
    m_view->OnBnClickedFileSave();

    QCOMPARE(ReadAll(Scratch(QStringLiteral("run.txt"))), QByteArray("before\r\nmeanwhile\r\n"));
    QVERIFY(Boxes().empty());
}

void SaveLogCommandTest::emptyLogGivesEmptyFile() {
    SaveAs(QStringLiteral("empty"));
    QVERIFY(QFile::exists(Scratch(QStringLiteral("empty.txt"))));
    QCOMPARE(QFileInfo(Scratch(QStringLiteral("empty.txt"))).size(), 0);
    QVERIFY(Boxes().empty());
}

void SaveLogCommandTest::unopenableFileSaysCouldntOpen_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("missing folder") << "missing/x"
                                    << "";
    QTest::newRow("read-only folder") << "locked/x"
                                      << "read-only folder";
    QTest::newRow("folder named like the file") << "x"
                                                << "folder x.txt";
}

void SaveLogCommandTest::unopenableFileSaysCouldntOpen() {
    QFETCH(QString, typed);
    QFETCH(QString, obstacle);
    if (obstacle == QStringLiteral("read-only folder")) {
        if (::geteuid() == 0) {
            QSKIP("root may write into a read-only folder");
        }
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("locked")));
        QVERIFY(QFile::setPermissions(Scratch(QStringLiteral("locked")),
                                      QFile::ReadOwner | QFile::ExeOwner));
    } else if (obstacle == QStringLiteral("folder x.txt")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("x.txt")));
    }
    m_view->SetLogText(u"log\r\n");
    SaveAs(typed);
    QFile::setPermissions(Scratch(QStringLiteral("locked")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString written = Scratch(typed + QStringLiteral(".txt"));
    QCOMPARE(Boxes().size(), std::size_t{1});
    const Box box = Boxes().front();
    QCOMPARE(box.text, QStringLiteral("Couldn't open file!"));
    QCOMPARE(box.caption, AppName());
    QCOMPARE(box.style, kMbIconExclamation);
    QVERIFY2(box.details.contains(written), qPrintable(box.details));
    // The name just chosen is kept, as the operator will likely fix the folder and retry.
    QCOMPARE(m_view->SavePath(), written);
    QVERIFY(!QFileInfo(written).isFile());
}

void SaveLogCommandTest::fullDiskNamesFileAndReasonAndKeepsTheLog() {
    // A name in the scratch folder that leads to a device which is always full.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), Scratch(QStringLiteral("full.txt"))));
    const std::u16string log = u"line 1\r\nline 2\r\n";
    m_view->SetLogText(log);

    SaveAs(QStringLiteral("full"));

    QCOMPARE(Boxes().size(), std::size_t{1});
    const Box box = Boxes().front();
    QVERIFY2(box.text.contains(Scratch(QStringLiteral("full.txt"))), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("No space left on device")), qPrintable(box.text));
    QCOMPARE(box.caption, AppName());
    QCOMPARE(box.style, kMbIconExclamation);
    QVERIFY(m_view->LogText() == log);
}

void SaveLogCommandTest::fullDiskLeavesTheEarlierFileByteForByte() {
    test::SmallTmpfs disk;
    if (!disk.Mounted()) {
        QSKIP(disk.Reason().c_str());
    }
    const QString earlier = QString::fromStdString((disk / "run1.txt").string());
    QFile old(earlier);
    QVERIFY(old.open(QIODevice::WriteOnly));
    const QByteArray earlierBytes(3000, 'e');
    old.write(earlierBytes);
    old.close();
    QVERIFY(disk.Fill());

    std::u16string log;
    for (int i = 0; i < 2000; ++i) {
        log += u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
    }
    m_view->SetLogText(log);
    // The dialog works in the scratch folder; the full disk is reached through a link there.
    QVERIFY(
        QFile::link(QString::fromStdString((disk / "").string()), Scratch(QStringLiteral("disk"))));
    SaveAs(QStringLiteral("disk/run1"));  // replacing it: Yes

    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(Boxes().size(), std::size_t{1});
    QVERIFY2(Boxes().front().text.contains(QStringLiteral("No space left on device")),
             qPrintable(Boxes().front().text));
    QCOMPARE(ReadAll(earlier), earlierBytes);
    QVERIFY(m_view->LogText() == log);
}

void SaveLogCommandTest::codePageSettingSelectsTheEncodingAndReportsReplacements() {
    m_view->SetLogText(u"caf\u00e9 \u4e2d\r\n");

    // The system default here is UTF-8: nothing lost, no byte-order mark.
    SaveAs(QStringLiteral("default"));
    QCOMPARE(ReadAll(Scratch(QStringLiteral("default.txt"))),
             QByteArray("caf\xc3\xa9 \xe4\xb8\xad\r\n"));
    QVERIFY(Boxes().empty());

    QSettings().setValue(QLatin1String(CSaveLogCommand::kCodePageKey), 1252);
    SaveAs(QStringLiteral("cp1252"));
    QCOMPARE(ReadAll(Scratch(QStringLiteral("cp1252.txt"))), QByteArray("caf\xe9 ?\r\n"));
    QCOMPARE(Boxes().size(), std::size_t{1});
    QCOMPARE(Boxes().front().text, kDataLost);
    QCOMPARE(Boxes().front().caption, AppName());
    QCOMPARE(Boxes().front().style, kMbIconExclamation);
}

void SaveLogCommandTest::unavailableCodePageSettingSavesNothing() {
    QSettings().setValue(QLatin1String(CSaveLogCommand::kCodePageKey), QStringLiteral("12345"));
    m_view->SetLogText(u"log\r\n");
    bool dialogShown = false;
    {
        ModalDriver driver;
        driver.When<QFileDialog>([&](QFileDialog& dialog) {
            dialogShown = true;
            dialog.reject();
        });
        m_view->OnBnClickedFileSave();
    }
    QVERIFY(!dialogShown);
    QVERIFY(ScratchFiles().isEmpty());
    QCOMPARE(Boxes().size(), std::size_t{1});
    QVERIFY2(Boxes().front().text.contains(QStringLiteral("12345")),
             qPrintable(Boxes().front().text));
}

}  // namespace veltro

QTEST_MAIN(veltro::SaveLogCommandTest)
#include "SaveLogCommandTest.moc"
