// A typical Qt monitor for the same device, as the turnaround benchmark's yardstick: QSerialPort
// on the GUI thread, the acknowledgement written from readyRead, then the line appended to a
// QPlainTextEdit. With --flush it calls QSerialPort::flush() after the acknowledgement, as a
// careful program would.
//   reference_monitor [--flush] PATH
// VELTRO_AUTOMATION_LOG_LINES=N fills the log first; "shown" is printed once the window painted.

#include <QApplication>
#include <QByteArray>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QTimer>
#include <cstdio>

#include "protocol/FrameFormat.h"
#include "protocol/PacketDecoder.h"

namespace {

class CShownReporter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    args.removeFirst();
    const bool flush = args.removeAll(QStringLiteral("--flush")) > 0;
    if (args.size() != 1) {
        std::fputs("usage: reference_monitor [--flush] PATH\n", stderr);
        return 64;
    }

    QMainWindow window;
    auto* log = new QPlainTextEdit(&window);
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    window.setCentralWidget(log);
    window.resize(800, 500);

    const long long preload = qEnvironmentVariable("VELTRO_AUTOMATION_LOG_LINES").toLongLong();
    if (preload > 0) {
        const QString line = QStringLiteral("5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\n");
        QString text;
        text.reserve(static_cast<qsizetype>(preload) * line.size());
        for (long long i = 0; i < preload; ++i) {
            text += line;
        }
        log->setPlainText(text);
    }

    QSerialPort port(args.first());
    port.setBaudRate(QSerialPort::Baud9600);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(args.first()),
                     qPrintable(port.errorString()));
        return 1;
    }

    int unitFlag = 0;
    int watchdog = 0;
    QByteArray pending;
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        pending += port.readAll();
        for (;;) {
            const qsizetype start = pending.indexOf(char(veltro::kFrameStart));
            if (start < 0) {
                pending.clear();
                return;
            }
            pending.remove(0, start);
            if (pending.size() < 2) {
                return;
            }
            const auto len = static_cast<std::uint8_t>(pending[1]);
            const qsizetype total = len + 4;
            if (len == 0 || len > veltro::kMaxFrameLen) {
                pending.remove(0, 1);
                continue;
            }
            if (pending.size() < total) {
                return;
            }
            veltro::FrameBuffer frame{};
            std::copy_n(pending.constData(), total - 1, frame.begin());
            const bool whole =
                static_cast<std::uint8_t>(pending[total - 1]) == veltro::kFrameEnd &&
                veltro::FrameChecksum(frame) == frame[static_cast<std::size_t>(len) + 2];
            pending.remove(0, total);
            if (!whole) {
                continue;
            }
            const auto code = static_cast<veltro::FrameCode>(frame[2]);
            if (code == veltro::FrameCode::KeepAlive) {
                watchdog = 0;
                continue;
            }
            if (code != veltro::FrameCode::Measurement && code != veltro::FrameCode::Statistics) {
                continue;
            }
            port.write(reinterpret_cast<const char*>(veltro::kAckFrame.data()),
                       static_cast<qint64>(veltro::kAckFrame.size()));
            if (flush) {
                port.flush();
            }
            const std::u16string text = code == veltro::FrameCode::Measurement
                                            ? veltro::FormatMeasurementLine(frame, unitFlag)
                                            : veltro::FormatStatisticsBlock(frame, unitFlag);
            QString shown = QString::fromStdU16String(text);
            shown.remove(QLatin1Char('\r'));
            if (shown.endsWith(QLatin1Char('\n'))) {
                shown.chop(1);
            }
            log->appendPlainText(shown);
        }
    });
    QTimer watchdogTimer;
    QObject::connect(&watchdogTimer, &QTimer::timeout, [&] {
        if (++watchdog > 20) {
            QApplication::quit();
        }
    });
    watchdogTimer.start(1000);

    CShownReporter reporter;
    window.installEventFilter(&reporter);
    window.show();
    return QApplication::exec();
}
