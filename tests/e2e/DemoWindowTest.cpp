// The window against the simulated device, wired as --demo wires it: the device on a
// pseudo-terminal mapped to COM1, the operator picking COM1 and pressing Connect.

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "devsim/DeviceSimulator.h"
#include "shell/DocTemplate.h"
#include "protocol/FrameFormat.h"
#include "app/MainFrame.h"
#include "protocol/PacketDecoder.h"
#include "serial/PortMap.h"
#include "RecordingMessageBoxes.h"
#include "ui/VeltroView.h"

using namespace veltro;
using namespace std::chrono_literals;

namespace {

std::size_t Count(const std::u16string& text, std::u16string_view what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::u16string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

// The log text the window should show for these records.
std::u16string TextOf(const std::vector<SentRecord>& records) {
    std::u16string text;
    int unitFlag = 0;
    for (const auto& r : records) {
        FrameBuffer buf{};
        std::copy(r.frame.begin(), r.frame.end() - 1, buf.begin());
        text += r.kind == SentRecordKind::Measurement ? FormatMeasurementLine(buf, unitFlag)
                                                  : FormatStatisticsBlock(buf, unitFlag);
    }
    return text;
}

}  // namespace

class DemoWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void demoRunLogsRecordsAndTheDeviceCountsOneAcknowledgementEach() {
        SimulatorOptions options;
        options.measurementPeriod = 300ms;
        options.seed = 2026;
        options.startOnOpen = true;  // nothing is sent before the operator connects
        CDeviceSimulator device(options);
        std::string error;
        QVERIFY2(device.StartOnNewPty(error), error.c_str());
        CPortMap portMap;
        portMap.SetExplicit(1, device.SlavePath());

        test::CRecordingMessageBoxes boxes;
        auto frame = CreateMainFrame(portMap);
        CVeltroView* view = ActiveVeltroView(*frame);
        QVERIFY(view != nullptr);
        qobject_cast<QComboBox*>(view->GetDlgItem(1000))->setCurrentIndex(1);
        auto* connect = qobject_cast<QPushButton*>(view->GetDlgItem(1006));
        connect->click();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Connected !!!!"});

        // Two series of three trials, each closed by its statistics block.
        QTRY_VERIFY_WITH_TIMEOUT(Count(view->LogText(), u"CV\t") >= 2, 60000);
        connect->click();
        QCOMPARE(boxes.Texts(), (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
        device.Stop();

        const SimulatorReport report = device.Report();
        std::vector<SentRecord> acknowledged;
        for (std::size_t i = 0; i < report.records.size(); ++i) {
            const SentRecord& r = report.records[i];
            QVERIFY2(r.acks <= 1, report.Text().c_str());
            if (r.acks == 1) {
                // No record was skipped: everything before an acknowledged one was answered too.
                QCOMPARE(acknowledged.size(), i);
                acknowledged.push_back(r);
            }
        }
        QVERIFY(acknowledged.size() >= 8);
        const std::u16string expected = TextOf(acknowledged);
        const std::u16string& shown = view->LogText();
        // A record read just before the disconnect is still logged, without acknowledgement.
        QVERIFY2(shown == expected ||
                     (acknowledged.size() < report.records.size() &&
                      shown == expected + TextOf({report.records[acknowledged.size()]})),
                 report.Text().c_str());
        QCOMPARE(report.acksReceived, static_cast<unsigned>(acknowledged.size()));
    }
};

QTEST_MAIN(DemoWindowTest)
#include "DemoWindowTest.moc"
