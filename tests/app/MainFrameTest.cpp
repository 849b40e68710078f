// The main frame, its status bar, the about box and start-up's command line and settings.

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <thread>

#include "app/AboutDlg.h"
#include "app/DialogUnits.h"
#include "app/IndicatorStatusBar.h"
#include "app/MainFrame.h"
#include "connection/ConfiguredPortMap.h"
#include "serial/PortMap.h"
#include "settings/VeltroSettings.h"
#include "shell/CommandLine.h"
#include "shell/DocTemplate.h"
#include "shell/VeltroApp.h"
#include "support/ScopedRecordingBoxes.h"
#include "ui/VeltroView.h"

using namespace veltro;
using Action = CommandLineInfo::Action;

class MainFrameTest : public QObject {
    Q_OBJECT

private:
    CPortMap m_portMap;

private Q_SLOTS:
    void frameHasACaptionWithOnlyACloseBoxAndNoMenu() {
        test::CScopedRecordingBoxes boxes;
        const auto frame = CreateMainFrame(m_portMap);
        QCOMPARE(frame->windowTitle(),
                 QStringLiteral(" ZPR-1 [Ver 1.0] OSTRAM Digital Hand Dynamometer "));
        const Qt::WindowFlags flags = frame->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(frame->menuWidget() == nullptr);
        QVERIFY(frame->findChildren<QMenuBar*>().isEmpty());
        QVERIFY(frame->findChildren<QToolBar*>().isEmpty());
    }

    void frameShrinksToTheFormAndCannotBeResized() {
        test::CScopedRecordingBoxes boxes;
        const auto frame = CreateMainFrame(m_portMap);
        CVeltroView* view = ActiveVeltroView(*frame);
        QVERIFY(view != nullptr);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        QCOMPARE(frame->minimumSize(), frame->maximumSize());
        QVERIFY(frame->width() < CMainFrame::kCreateWidth);
        QVERIFY(frame->height() < CMainFrame::kCreateHeight);
        QCOMPARE(view->viewport()->size(), view->Form()->size());
    }

    void formLargerThanTheFrameScrollsInsteadOfGrowingIt() {
        test::CScopedRecordingBoxes boxes;
        CMainFrame frame(m_portMap);
        auto* view = new CVeltroView(&frame);
        // As large system fonts would make it.
        view->Form()->setFixedSize(1400, 300);
        frame.SetActiveView(*view);
        view->OnInitialUpdate();
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(frame.width(), CMainFrame::kCreateWidth);
        QVERIFY(frame.height() < CMainFrame::kCreateHeight);
        QVERIFY(view->horizontalScrollBar()->isVisible());
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
    }

    void statusBarHasTheMessagePaneAndThreeKeyPanes() {
        test::CScopedRecordingBoxes boxes;
        const auto frame = CreateMainFrame(m_portMap);
        CIndicatorStatusBar& bar = frame->StatusBar();
        QCOMPARE(frame->statusBar(), &bar);
        QCOMPARE(bar.property("ctrlId").toInt(), 0xE801);
        const QList<int> ids{0, 0xE701, 0xE702, 0xE703};
        for (int i = 0; i < CIndicatorStatusBar::kPaneCount; ++i) {
            QCOMPARE(bar.Pane(i)->property("ctrlId").toInt(), ids[i]);
        }
        QCOMPARE(bar.Pane(0)->text(), QStringLiteral("Ready"));
        // The offscreen platform cannot tell the locks: the panes stay blank.
        for (int i = 1; i < CIndicatorStatusBar::kPaneCount; ++i) {
            QVERIFY(bar.Pane(i)->text().isEmpty());
            QVERIFY(bar.Pane(i)->minimumWidth() > 0);
        }
    }

    void frameReachesItsViewAndTheViewItsFrame() {
        test::CScopedRecordingBoxes boxes;
        const auto frame = CreateMainFrame(m_portMap);
        CVeltroView* view = ActiveVeltroView(*frame);
        QCOMPARE(CMainFrame::Of(view->GetDlgItem(1005)), frame.get());
        // Decoder calls reach the view through the frame.
        const std::uint8_t keepAlive[] = {0xF1, 0x01, 0x07, 0x06, 0xF4};
        view->OnTimer(10);
        view->OnTimer(10);
        frame->OnReceiveData(keepAlive);
        QCOMPARE(view->WatchdogCounter(), 0u);
    }

    void commandLineIsParsed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("portMap");
        QTest::addColumn<bool>("demo");
        const QString prog = QStringLiteral("veltro");
        QTest::newRow("nothing") << QStringList{prog} << int(Action::Run) << QStringList{} << false;
        QTest::newRow("two maps") << QStringList{prog, "--port-map", "COM3=/dev/ttyUSB0",
                                                 "--port-map=COM1=/dev/ttyS4"}
                                  << int(Action::Run)
                                  << QStringList{"COM3=/dev/ttyUSB0", "COM1=/dev/ttyS4"} << false;
        QTest::newRow("demo") << QStringList{prog, "--demo"} << int(Action::Run) << QStringList{}
                              << true;
        QTest::newRow("help") << QStringList{prog, "--help"} << int(Action::ShowHelp)
                              << QStringList{} << false;
        QTest::newRow("help-all") << QStringList{prog, "--help-all"} << int(Action::ShowHelp)
                                  << QStringList{} << false;
        QTest::newRow("Qt's own options pass")
            << QStringList{prog, "-platform", "offscreen", "-reverse", "--demo"} << int(Action::Run)
            << QStringList{} << true;
        QTest::newRow("demo beside a map of another port")
            << QStringList{prog, "--demo", "--port-map", "COM2=/dev/ttyUSB0"} << int(Action::Run)
            << QStringList{"COM2=/dev/ttyUSB0"} << true;
        QTest::newRow("demo and a map of its port")
            << QStringList{prog, "--port-map", "COM1=/dev/ttyUSB0", "--demo"} << int(Action::Fail)
            << QStringList{"COM1=/dev/ttyUSB0"} << true;
        QTest::newRow("version") << QStringList{prog, "--version"} << int(Action::ShowVersion)
                                 << QStringList{} << false;
        QTest::newRow("map without path") << QStringList{prog, "--port-map", "COM3"}
                                          << int(Action::Fail) << QStringList{} << false;
        QTest::newRow("map of port 0") << QStringList{prog, "--port-map", "COM0=/dev/ttyS0"}
                                       << int(Action::Fail) << QStringList{} << false;
        QTest::newRow("unknown option")
            << QStringList{prog, "--bogus"} << int(Action::Fail) << QStringList{} << false;
        QTest::newRow("stray argument")
            << QStringList{prog, "file.txt"} << int(Action::Fail) << QStringList{} << false;
    }
    void commandLineIsParsed() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QStringList, portMap);
        QFETCH(bool, demo);
        const CommandLineInfo info = ParseCommandLine(arguments);
        QCOMPARE(int(info.action), action);
        QCOMPARE(info.portMap, portMap);
        QCOMPARE(info.demo, demo);
        if (info.action == Action::Fail) {
            QVERIFY(!info.text.isEmpty());
        }
        // Only --help-all lists Qt's own options.
        if (info.action == Action::ShowHelp) {
            QCOMPARE(info.text.contains(QStringLiteral("platform <name>")),
                     arguments.contains(QStringLiteral("--help-all")));
        }
    }

    void settingsPortMapIsReadAndBadEntriesAreReported() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("Veltro.conf"));
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("PortMap/COM3"), QStringLiteral("/dev/ttyUSB0"));
            settings.setValue(QStringLiteral("PortMap/COM0"), QStringLiteral("/dev/ttyS0"));
            settings.setValue(QStringLiteral("PortMap/Printer"), QStringLiteral("/dev/lp0"));
        }
        CPortMap map;
        const std::vector<std::string> rejected =
            ConfigurePortMap(map, ReadVeltroSettings(file.toStdString()), {});
        QCOMPARE(rejected.size(), std::size_t{2});
        QCOMPARE(map.ResolvePort(3), std::optional<std::string>("/dev/ttyUSB0"));
    }

    // The window keeps its layout with QSettings in the file every program reads its settings
    // from.
    void settingsLiveInTheFileEveryProgramReads() {
        CVeltroApp::NameApplication();
        const QString file = QSettings().fileName();
        QVERIFY2(file.endsWith(QStringLiteral("/veltro/veltro.conf")), qPrintable(file));
        QCOMPARE(file.toStdString(), UserSettingsPath().string());
    }

    void dialogUnitsRoundLikeTheDialogManager_data() {
        QTest::addColumn<int>("baseX");
        QTest::addColumn<int>("baseY");
        QTest::addColumn<QRect>("dialog");
        QTest::addColumn<QRect>("pixels");
        QTest::newRow("log edit, 6x13")
            << 6 << 13 << QRect(119, 11, 321, 200) << QRect(179, 18, 482, 325);
        QTest::newRow("form, 7x16") << 7 << 16 << QRect(0, 0, 449, 227) << QRect(0, 0, 786, 454);
        QTest::newRow("halves round up, 6x12") << 6 << 12 << QRect(1, 1, 3, 5) << QRect(2, 2, 5, 8);
    }
    void dialogUnitsRoundLikeTheDialogManager() {
        QFETCH(int, baseX);
        QFETCH(int, baseY);
        QFETCH(QRect, dialog);
        QFETCH(QRect, pixels);
        const CDialogUnits units(baseX, baseY);
        QCOMPARE(units.Rect(dialog.x(), dialog.y(), dialog.width(), dialog.height()), pixels);
    }

    void dialogUnitsScaleWithTheFont() {
        QFont small(QStringLiteral("Liberation Sans"));
        small.setPixelSize(12);
        QFont large = small;
        large.setPixelSize(24);
        const QSize smallForm = CDialogUnits(small).Size(449, 227);
        const QSize largeForm = CDialogUnits(large).Size(449, 227);
        // Proportions hold within the rounding of the base units.
        const double ratio = double(largeForm.width()) / smallForm.width();
        QVERIFY2(ratio > 1.7 && ratio < 2.3, qPrintable(QString::number(ratio)));
        QVERIFY(qAbs(double(largeForm.height()) / smallForm.height() - ratio) < 0.35);
    }

    void boxAskedForOnAnotherThreadIsShownOnTheGuiThreadWithoutBlockingIt() {
        test::CScopedRecordingBoxes boxes;
        Qt::HANDLE shownOn = nullptr;
        boxes.WhileOpen([&](const test::ShownBox&) { shownOn = QThread::currentThreadId(); });
        std::thread receiveThread([] {
            MessageBoxes().Show("Failed to create event for thread!", "comm Error!",
                                kMbIconExclamation);
        });
        receiveThread.join();  // returned without the GUI thread's help
        QVERIFY(boxes.Shown().empty());
        QTRY_COMPARE(boxes.Texts(), std::vector<std::string>{"Failed to create event for thread!"});
        QCOMPARE(boxes.Shown()[0].caption, std::string("comm Error!"));
        QCOMPARE(shownOn, QThread::currentThreadId());
    }

    void aboutBoxShowsNameVersionAndOk() {
        CAboutDlg about;
        QCOMPARE(about.windowTitle(), QStringLiteral("Veltro 정보"));
        QStringList texts;
        for (auto* label : about.findChildren<QLabel*>()) {
            texts << label->text();
        }
        QVERIFY(texts.contains(QStringLiteral("Veltro, Version 1.0")));
        const auto buttons = about.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QStringLiteral("확인"));
        QVERIFY(buttons[0]->isDefault());
        const CDialogUnits units(about.font());
        QCOMPARE(about.size(), units.Size(170, 62));
    }
};

QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
