#include "shell/VeltroApp.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <cstdio>

#include "VeltroVersion.h"
#include "app/AboutDlg.h"
#include "app/MainFrame.h"
#include "connection/ConfiguredPortMap.h"
#include "journal/JournalLocation.h"
#include "serial/PortList.h"
#include "shell/AutomationHook.h"
#include "shell/CommandLine.h"
#include "shell/DemoDevice.h"
#include "shell/DocTemplate.h"

namespace veltro {

namespace {

constexpr int kExitUsage = 2;

void Print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    if (!text.endsWith(QLatin1Char('\n'))) {
        std::fputc('\n', stream);
    }
}

}  // namespace

CVeltroApp::CVeltroApp() = default;

CVeltroApp::~CVeltroApp() = default;

QString CVeltroApp::RegistryKey() {
    return QStringLiteral("veltro");
}

void CVeltroApp::NameApplication() {
    // With both names "veltro", QSettings keeps ~/.config/veltro/veltro.conf.
    QCoreApplication::setOrganizationName(RegistryKey());
    QCoreApplication::setApplicationName(QStringLiteral("veltro"));
    QCoreApplication::setApplicationVersion(QLatin1String(kVeltroVersion));
}

void CVeltroApp::BuildPortMap(const CommandLineInfo& command, const VeltroSettings& settings,
                              CPortMap& portMap) {
    std::vector<std::string> commandLine;
    for (const QString& entry : command.portMap) {
        commandLine.push_back(entry.toStdString());
    }
    for (const std::string& entry : ConfigurePortMap(portMap, settings, commandLine)) {
        Print(stderr, QStringLiteral("ignoring port map entry %1; expected COMn=PATH.")
                          .arg(QString::fromStdString(entry)));
    }
}

std::string CVeltroApp::JournalPath(const CommandLineInfo& command,
                                    const VeltroSettings& settings) {
    const std::string path =
        ChooseJournalPath(command.journalPath.toStdString(), settings.journalPath, command.demo);
    return path.empty() ? path : QDir::cleanPath(QString::fromStdString(path)).toStdString();
}

int CVeltroApp::ListPorts(const CommandLineInfo& command) {
    const VeltroSettings settings = ReadVeltroSettings();
    for (const std::string& problem : settings.problems) {
        Print(stderr, QString::fromStdString(problem));
    }
    CPortMap portMap;
    BuildPortMap(command, settings, portMap);
    std::fputs(FormatPortListing(veltro::ListPorts(portMap)).c_str(), stdout);
    return 0;
}

bool CVeltroApp::InitInstance(const QStringList& arguments) {
    NameApplication();
    return InitInstance(ParseCommandLine(arguments));
}

std::optional<int> CVeltroApp::AnswerWithoutWindow(const CommandLineInfo& command) {
    switch (command.action) {
        case CommandLineInfo::Action::ShowHelp:
        case CommandLineInfo::Action::ShowVersion:
            Print(stdout, command.text);
            return 0;
        case CommandLineInfo::Action::Fail:
            // One line, named like the tools' messages: "veltro: Unknown option 'x'. Try --help."
            Print(stderr,
                  QStringLiteral("veltro: %1%2 Try --help.")
                      .arg(command.text.trimmed(), command.text.trimmed().endsWith(QLatin1Char('.'))
                                                       ? QString()
                                                       : QStringLiteral(".")));
            return kExitUsage;
        case CommandLineInfo::Action::ListPorts:
            return ListPorts(command);
        case CommandLineInfo::Action::Run:
            break;
    }
    return std::nullopt;
}

bool CVeltroApp::InitInstance(const CommandLineInfo& command) {
    NameApplication();
    if (const std::optional<int> exitCode = AnswerWithoutWindow(command)) {
        m_exitCode = *exitCode;
        return false;
    }

    const VeltroSettings settings = ReadVeltroSettings();
    for (const std::string& problem : settings.problems) {
        Print(stderr, QString::fromStdString(problem));
    }
    BuildPortMap(command, settings, m_portMap);

    if (command.demo) {
        m_demo = std::make_unique<CDemoDevice>();
        std::string error;
        if (!m_demo->Start(error)) {
            Print(stderr, QStringLiteral("--demo: %1").arg(QString::fromStdString(error)));
            m_exitCode = 1;
            return false;
        }
        m_portMap.SetExplicit(kDemoPort, m_demo->SlavePath());
        Print(stdout, QStringLiteral("Simulated device on %1, mapped to COM%2.")
                          .arg(QString::fromStdString(m_demo->SlavePath()))
                          .arg(kDemoPort));
    }

    m_automation = std::make_unique<CAutomationHook>();
    if (m_automation->Active()) {
        m_automation->MapPort(m_portMap);
    } else {
        m_automation.reset();
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/veltro-256.png")));
    m_mainFrame = CreateMainFrame(m_portMap);
    if (m_demo) {
        m_mainFrame->Connection().SetSimulatedDevice(m_demo->SlavePath());
    }
    m_mainFrame->show();
    // After show: a journal that cannot be opened is told over the window.
    m_mainFrame->Connection().OpenJournal(JournalPath(command, settings));
    if (m_automation) {
        m_automation->Start(*m_mainFrame);
    }
    return true;
}

void CVeltroApp::OnAppAbout() {
    CAboutDlg about(m_mainFrame.get());
    about.exec();
}

}  // namespace veltro
