#include "shell/AutomationHook.h"

#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>
#include <string>

#include "app/MainFrame.h"
#include "app/MessageBoxes.h"
#include "serial/PortMap.h"
#include "shell/DocTemplate.h"
#include "ui/FormTemplate.h"
#include "ui/VeltroView.h"
#include "ui/ViewCommands.h"
#include "ui/sessions/SessionsWindow.h"

namespace veltro {

namespace {

constexpr int kAutomationPort = 1;

class CStderrBoxes final : public IMessageBox {
public:
    void Show(const std::string& text, const std::string& caption, unsigned /*style*/,
              const std::string& details) override {
        std::fprintf(stderr, "%s: %s%s%s\n", caption.c_str(), text.c_str(),
                     details.empty() ? "" : " - ", details.c_str());
    }
};

CStderrBoxes g_stderrBoxes;

std::u16string ReportLines(long long count) {
    const std::u16string_view line = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
    // Grown line by line, as a log grows in use, so that its spare room is what use leaves.
    std::u16string text;
    for (long long i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

}  // namespace

CAutomationHook::CAutomationHook()
    : m_active(qEnvironmentVariableIsSet("VELTRO_AUTOMATION_PORT") ||
               qEnvironmentVariableIsSet("VELTRO_AUTOMATION_LOG_LINES")),
      m_port(qEnvironmentVariable("VELTRO_AUTOMATION_PORT")),
      m_logLines(qEnvironmentVariable("VELTRO_AUTOMATION_LOG_LINES").toLongLong()) {}

CAutomationHook::~CAutomationHook() = default;

void CAutomationHook::MapPort(CPortMap& portMap) const {
    if (!m_port.isEmpty()) {
        portMap.SetExplicit(kAutomationPort, m_port.toStdString());
    }
}

void CAutomationHook::Start(CMainFrame& frame) {
    m_frame = &frame;
    frame.installEventFilter(this);
    if (qEnvironmentVariableIsSet("VELTRO_AUTOMATION_COMMANDS")) {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(input, &QSocketNotifier::activated, this, &CAutomationHook::ReadCommands);
    }
    CVeltroView* view = ActiveVeltroView(frame);
    if (view == nullptr) {
        return;
    }
    if (m_logLines > 0) {
        view->SetLogText(ReportLines(m_logLines));
        view->UpdateData(false);
    }
    if (m_port.isEmpty()) {
        return;
    }
    m_boxes = std::make_unique<CScopedMessageBoxes>(g_stderrBoxes);
    auto* selector = qobject_cast<QComboBox*>(view->GetDlgItem(kIdcPortSelector));
    auto* connectButton = qobject_cast<QPushButton*>(view->GetDlgItem(kIdcConnect));
    if (selector == nullptr || connectButton == nullptr) {
        return;
    }
    selector->setCurrentIndex(selector->findText(QStringLiteral("COM%1").arg(kAutomationPort)));
    connectButton->click();
}

bool CAutomationHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint) {
        return false;
    }
    if (watched == m_frame && !m_shownReported) {
        m_shownReported = true;
        Answer(QStringLiteral("shown"));
        m_frame->removeEventFilter(this);
    } else if (!m_sessionsPaintReported && m_sessions != nullptr &&
               qobject_cast<QWidget*>(watched) != nullptr &&
               qobject_cast<QWidget*>(watched)->window() == m_sessions) {
        m_sessionsPaintReported = true;
        Answer(QStringLiteral("painted sessions"));
        qApp->removeEventFilter(this);
    }
    return false;
}

void CAutomationHook::ReadCommands() {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        if (auto* input = qobject_cast<QSocketNotifier*>(sender())) {
            input->setEnabled(false);  // the measuring tool has gone
        }
        return;
    }
    m_input.append(buffer, static_cast<int>(n));
    for (qsizetype end = m_input.indexOf('\n'); end >= 0; end = m_input.indexOf('\n')) {
        m_commands.append(QString::fromUtf8(m_input.left(end)).trimmed());
        m_input.remove(0, end + 1);
    }
    RunNextCommand();
}

void CAutomationHook::Answer(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void CAutomationHook::AnswerWhenIdle(const QString& line) {
    const auto finish = [this, line] {
        Answer(line);
        m_commandRunning = false;
        QMetaObject::invokeMethod(this, &CAutomationHook::RunNextCommand, Qt::QueuedConnection);
    };
    if (m_sessions == nullptr || !m_sessions->IsBusy()) {
        finish();
        return;
    }
    auto* once = new QObject(this);
    connect(m_sessions, &CSessionsWindow::Idle, once, [once, finish] {
        once->deleteLater();
        finish();
    });
}

void CAutomationHook::RunNextCommand() {
    if (m_commandRunning || m_commands.isEmpty() || m_frame == nullptr) {
        return;
    }
    const QString line = m_commands.takeFirst();
    const QString name = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1);
    m_commandRunning = true;
    CVeltroView* view = ActiveVeltroView(*m_frame);
    CViewCommands* commands = view != nullptr ? CViewCommands::Of(*view) : nullptr;
    if (commands == nullptr) {
        Answer(QStringLiteral("failed %1: no view").arg(name));
        m_commandRunning = false;
        return;
    }
    if (name == QLatin1String("sessions")) {
        m_sessionsPaintReported = false;
        qApp->installEventFilter(this);
        // As the key does: the window is made, opened on the journal and shown.
        commands->SessionsAction()->trigger();
        m_sessions = commands->SessionsWindow();
        AnswerWhenIdle(QStringLiteral("done sessions"));
        return;
    }
    if (m_sessions == nullptr) {
        Answer(QStringLiteral("failed %1: the sessions window is not open").arg(name));
        m_commandRunning = false;
        return;
    }
    if (name == QLatin1String("filter")) {
        m_sessions->SubjectFilter()->setText(argument);
    } else if (name == QLatin1String("select")) {
        QAbstractItemModel* list = m_sessions->SessionList()->model();
        m_sessions->SessionList()->setCurrentIndex(list->index(argument.toInt(), 0));
    } else if (name == QLatin1String("trend")) {
        m_sessions->Tabs()->setCurrentWidget(m_sessions->TrendChartView());
    } else if (name == QLatin1String("export") || name == QLatin1String("pdf")) {
        connect(
            m_sessions, &CSessionsWindow::FileWritten, this,
            [this, name](const QString& /*path*/, const QString& error) {
                AnswerWhenIdle(error.isEmpty() ? QStringLiteral("done ") + name
                                               : QStringLiteral("failed %1: %2").arg(name, error));
            },
            Qt::SingleShotConnection);
        if (name == QLatin1String("export")) {
            m_sessions->ExportSubjectCsv(argument);
        } else {
            m_sessions->SaveReport(argument);
        }
        return;
    } else {
        Answer(QStringLiteral("failed %1: no such command").arg(name));
        m_commandRunning = false;
        return;
    }
    AnswerWhenIdle(QStringLiteral("done ") + name);
}

}  // namespace veltro
