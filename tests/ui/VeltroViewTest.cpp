// The operator form: its controls, layout, port number rule, log edit and Clear.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "MonitorWindow.h"
#include "app/DialogUnits.h"
#include "ui/PortNumber.h"

using namespace veltro;

namespace {

struct ExpectedControl {
    int id;
    const char* qtClass;
    const char* text;
    QRect dialogRect;
    bool tabStop;
};

// The form as the operator must see it, in template order.
const ExpectedControl kExpectedForm[] = {
    {-1, "QGroupBox", "", {7, 2, 435, 214}, false},
    {-1, "QGroupBox", "Serial Comm", {10, 132, 108, 78}, false},
    {1000, "QComboBox", "", {33, 150, 83, 30}, true},
    {-1, "QLabel", "Port", {14, 153, 14, 8}, false},
    {1002, "QPushButton", "Clear", {32, 186, 84, 14}, true},
    {1005, "veltro::CLogEdit", "", {119, 11, 321, 200}, true},
    {-1, "QGroupBox", "", {9, 9, 108, 27}, false},
    {1006, "QPushButton", "Connect", {32, 170, 84, 14}, true},
    {1007, "QPushButton", "File Save", {21, 17, 84, 14}, true},
};

QString TextOf(const QWidget* widget) {
    if (auto* box = qobject_cast<const QGroupBox*>(widget)) {
        return box->title();
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->text();
    }
    return {};
}

const std::vector<std::uint8_t> kMeasurementKg{0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA, 0x05, 0x0B, 0x09,
                                               0x29, 0x00, 0x01, 0x01, 0x01, 0x45, 0xA8, 0xF4};

std::u16string U16(const char* text) {
    return QString::fromUtf8(text).toStdU16String();
}

}  // namespace

class VeltroViewTest : public QObject, private test::CMonitorWindow {
    Q_OBJECT

private:
    void Show(const char* text) {
        m_view->AppendLogText(U16(text));
        m_view->UpdateData(false);
    }

private Q_SLOTS:
    void init() {
        m_portMap = CPortMap();
        m_portMap.SetExplicit(3, "/dev/ttyUSB7");
        QVERIFY(OpenWindow());
    }

    void cleanup() { CloseWindow(); }

    void formHasEveryControlWithItsIdTextAndClass() {
        const auto children = m_view->Form()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(children.size(), qsizetype(std::size(kExpectedForm)));
        for (std::size_t i = 0; i < std::size(kExpectedForm); ++i) {
            const ExpectedControl& want = kExpectedForm[i];
            const QWidget* got = children[static_cast<qsizetype>(i)];
            QCOMPARE(got->property("ctrlId").toInt(), want.id);
            QCOMPARE(got->metaObject()->className(), want.qtClass);
            QCOMPARE(TextOf(got), QString::fromLatin1(want.text));
            if (want.id != -1) {
                QCOMPARE(m_view->GetDlgItem(want.id), got);
            }
        }
    }

    void controlsArePlacedFromDialogUnitsOfTheFormFont() {
        const CDialogUnits units(m_view->Form()->font());
        QVERIFY(units.BaseX() > 0 && units.BaseY() > 0);
        QCOMPARE(m_view->Form()->size(), units.Size(449, 227));
        const auto children = m_view->Form()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (std::size_t i = 0; i < std::size(kExpectedForm); ++i) {
            const QRect dlu = kExpectedForm[i].dialogRect;
            QRect want = units.Rect(dlu.x(), dlu.y(), dlu.width(), dlu.height());
            const QWidget* got = children[static_cast<qsizetype>(i)];
            if (kExpectedForm[i].id == 1000) {
                // The template's height counts the drop-down list; the closed box is one line.
                want.setHeight(got->height());
                QVERIFY(got->height() < units.Y(30));
            }
            QCOMPARE(got->geometry(), want);
        }
    }

    void tabOrderFollowsTheTemplate() {
        QWidget* first = m_view->GetDlgItem(1000);
        QList<int> order;
        QWidget* w = first;
        do {
            if (w->parentWidget() == m_view->Form() && (w->focusPolicy() & Qt::TabFocus)) {
                order << w->property("ctrlId").toInt();
            }
            w = w->nextInFocusChain();
        } while (w != first && order.size() < 10);
        QCOMPARE(order, (QList<int>{1000, 1002, 1005, 1006, 1007}));
        for (const ExpectedControl& control : kExpectedForm) {
            if (!control.tabStop) {
                continue;
            }
            QVERIFY(m_view->GetDlgItem(control.id)->focusPolicy() & Qt::TabFocus);
        }
    }

    void portSelectorHasSeventeenItemsAndNoSelection() {
        auto* selector = qobject_cast<QComboBox*>(m_view->GetDlgItem(1000));
        QStringList items;
        for (int i = 0; i < selector->count(); ++i) {
            items << selector->itemText(i);
        }
        QStringList want{QStringLiteral("Nothing")};
        for (int n = 1; n <= 16; ++n) {
            want << QStringLiteral("COM%1").arg(n);
        }
        QCOMPARE(items, want);
        QCOMPARE(selector->currentIndex(), -1);
        QVERIFY(selector->currentText().isEmpty());
        QVERIFY(selector->isEditable());
        QCOMPARE(m_view->PortNumber(), 0);
    }

    void portTooltipsNameTheMappedDevice() {
        auto* selector = qobject_cast<QComboBox*>(m_view->GetDlgItem(1000));
        QCOMPARE(selector->itemData(3, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB7"));
        QVERIFY(!selector->itemData(0, Qt::ToolTipRole).toString().isEmpty());
    }

    void portNumberFollowsTheSelectedItem_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("port");
        QTest::newRow("Nothing") << 0 << 0;
        QTest::newRow("COM1") << 1 << 1;
        QTest::newRow("COM3") << 3 << 3;
        QTest::newRow("COM16") << 16 << 16;
        QTest::newRow("none selected") << -1 << 0;
    }
    void portNumberFollowsTheSelectedItem() {
        QFETCH(int, index);
        QFETCH(int, port);
        auto* selector = qobject_cast<QComboBox*>(m_view->GetDlgItem(1000));
        selector->setCurrentIndex(index);
        QCOMPARE(m_view->PortNumber(), port);
    }

    void portNumberReadsItemTextLikeWtoi_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("three characters") << QStringLiteral("COM") << 0;
        QTest::newRow("Nothing") << QStringLiteral("Nothing") << 0;
        QTest::newRow("leading blanks") << QStringLiteral("COM  7") << 7;
        QTest::newRow("trailing junk") << QStringLiteral("COM12x") << 12;
        QTest::newRow("sign") << QStringLiteral("COM-4") << -4;
        QTest::newRow("huge") << QStringLiteral("COM99999999999") << 2147483647;
    }
    void portNumberReadsItemTextLikeWtoi() {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(PortNumberFromItemText(text), port);
    }

    void logEditIsReadOnlyWithBothScrollBarsAndNoWrap() {
        CLogEdit* edit = LogEdit();
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // No wrap: a line wider than the edit scrolls sideways instead of taking two rows.
        Show(
            "a line far wider than the log edit, a line far wider than the log edit, "
            "a line far wider than the log edit, a line far wider than the log edit\r\n");
        QCOMPARE(edit->LineCount(), 2);
        QTRY_VERIFY(edit->horizontalScrollBar()->maximum() > 0);
    }

    void noButtonIsADefaultButton() {
        for (auto* button : m_view->Form()->findChildren<QPushButton*>()) {
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
    }

    void backgroundIsWhiteWhereNoControlCovers() {
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        const CDialogUnits units(m_view->Form()->font());
        const QImage image = m_view->Form()->grab().toImage();
        // Outside the big frame: below and right of it, and in its left margin.
        for (const QPoint dlu : {QPoint(446, 224), QPoint(3, 100)}) {
            const QPoint at(units.X(dlu.x()), units.Y(dlu.y()));
            QCOMPARE(QColor(image.pixel(at)), QColor(Qt::white));
        }
    }

    void logEditShowsTheLogTextWithoutCarriageReturns() {
        Show("5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n");
        Show("AV\t25.6\t[kg]\r\n");
        QCOMPARE(m_view->LogText(),
                 U16("5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\nAV\t25.6\t[kg]\r\n"));
        QCOMPARE(LogEdit()->toPlainText(),
                 QStringLiteral("5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\nAV\t25.6\t[kg]\n"));
    }

    void newLinesAreAppendedWithoutDisturbingTheOperatorsSelection() {
        Show("first line\r\n");
        LogEdit()->SetSelection({0, 0}, {0, 5});
        Show("second line\r\n");
        // A full replace would have dropped the selection.
        QCOMPARE(LogEdit()->SelectedText(), QStringLiteral("first"));
        QCOMPARE(LogEdit()->toPlainText(), QStringLiteral("first line\nsecond line\n"));
    }

    void readingOlderLinesIsNotThrownBackButTheBottomFollows() {
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        std::string many;
        for (int i = 0; i < 300; ++i) {
            many += "line " + std::to_string(i) + "\r\n";
        }
        Show(many.c_str());
        QScrollBar* bar = LogEdit()->verticalScrollBar();
        // The scroll bars move with the next repaint, not with each line.
        QTRY_VERIFY(bar->maximum() > 0);

        bar->setValue(10);
        int bottomBefore = bar->maximum();
        Show("while reading\r\n");
        QTRY_VERIFY(bar->maximum() > bottomBefore);
        QCOMPARE(bar->value(), 10);

        bar->setValue(bar->maximum());
        bottomBefore = bar->maximum();
        Show("while following\r\n");
        QTRY_VERIFY(bar->maximum() > bottomBefore);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void updateDataTrueLeavesTheLogTextAsItIs() {
        Show("kept\r\n");
        m_view->UpdateData(true);
        QCOMPARE(m_view->LogText(), U16("kept\r\n"));
    }

    void clearEmptiesTheLogAndTheNextLineStandsAlone() {
        Show("old 1\r\nold 2\r\n");
        // A kilogram record sets the unit flag (link down: logged, not acknowledged).
        m_frame->OnReceiveData(kMeasurementKg);
        QCOMPARE(m_view->UnitFlag(), 1);
        qobject_cast<QPushButton*>(m_view->GetDlgItem(1002))->click();
        QVERIFY(m_view->LogText().empty());
        QVERIFY(LogEdit()->toPlainText().isEmpty());
        QCOMPARE(m_view->UnitFlag(), 1);
        Show("new\r\n");
        QCOMPARE(LogEdit()->toPlainText(), QStringLiteral("new\n"));
        QVERIFY(m_boxes->Shown().empty());
    }

    void replacingTheLogTextWithAShorterOneRefreshesInFull() {
        Show("aaaa\r\nbbbb\r\n");
        m_view->SetLogText(U16("cc\r\n"));
        m_view->UpdateData(false);
        QCOMPARE(LogEdit()->toPlainText(), QStringLiteral("cc\n"));
    }

    void portTooltipsFollowAdaptersPluggedInWhenTheListOpens() {
        // COM1 goes to the first USB adapter under by-id; none is there at start-up.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString byId = root.filePath(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(byId));
        CloseWindow();
        m_portMap = CPortMap(CPortMap::Roots{byId.toStdString(),
                                             root.filePath(QStringLiteral("sys")).toStdString(),
                                             root.filePath(QStringLiteral("dev")).toStdString()});
        QVERIFY(OpenWindow());
        auto* selector = qobject_cast<QComboBox*>(m_view->GetDlgItem(1000));
        QCOMPARE(selector->itemText(1), QStringLiteral("COM1"));
        const auto tip = [&] { return selector->itemData(1, Qt::ToolTipRole).toString(); };
        QCOMPARE(tip(), QStringLiteral("No device is mapped to this port"));

        const QString adapter = byId + QStringLiteral("/usb-FTDI_FT232R_A1-if00-port0");
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), adapter));
        QCOMPARE(tip(), QStringLiteral("No device is mapped to this port"));  // until it opens
        m_frame->show();
        selector->showPopup();
        QCOMPARE(tip(), adapter);
        selector->hidePopup();
    }

    void initialUpdateStartsTheWatchdog() {
        QVERIFY(m_view->IsWatchdogRunning());
        QCOMPARE(m_view->WatchdogCounter(), 0u);
        QVERIFY(!m_frame->Connection().IsLinkUp());
        QCOMPARE(m_view->UnitFlag(), 0);
        QVERIFY(m_view->SavePath().isEmpty());
        QCOMPARE(m_view->FormFont().family(), QStringLiteral("Arial"));
    }
};

QTEST_MAIN(VeltroViewTest)
#include "VeltroViewTest.moc"
