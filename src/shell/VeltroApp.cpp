#include "shell/VeltroApp.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>

#include "VeltroVersion.h"
#include "app/AboutDlg.h"
#include "app/ClinicStatusPane.h"
#include "app/IndicatorStatusBar.h"
#include "app/MainFrame.h"
#include "clinic/SyncStatus.h"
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

QStringList CVeltroApp::LoadPortMap(QSettings& settings, CPortMap& portMap) {
    QStringList rejected;
    settings.beginGroup(QStringLiteral("PortMap"));
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys) {
        const QString entry = key + QLatin1Char('=') + settings.value(key).toString();
        if (!portMap.AddExplicitEntry(entry.toStdString())) {
            rejected << entry;
        }
    }
    settings.endGroup();
    return rejected;
}

QString CVeltroApp::JournalPathSetting(const QSettings& settings) {
    const QString path = settings.value(QStringLiteral("Journal/Path")).toString();
    if (!path.isEmpty()) {
        return path;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/veltro/journal.sqlite3");
}

void CVeltroApp::BuildPortMap(const CommandLineInfo& command, CPortMap& portMap) {
    QSettings settings;
    for (const QString& entry : LoadPortMap(settings, portMap)) {
        Print(stderr, QStringLiteral("%1: ignoring port map entry '%2'; expected COMn=PATH.")
                          .arg(settings.fileName(), entry));
    }
    // The command line wins over the settings file.
    for (const QString& entry : command.portMap) {
        portMap.AddExplicitEntry(entry.toStdString());
    }
}

int CVeltroApp::ListPorts(const CommandLineInfo& command) {
    CPortMap portMap;
    BuildPortMap(command, portMap);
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

    BuildPortMap(command, m_portMap);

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
    m_mainFrame->show();
    // After show: a journal that cannot be opened is told over the window.
    const QSettings settings;
    const QString journal =
        command.journalPath.isEmpty() ? JournalPathSetting(settings) : command.journalPath;
    m_mainFrame->Connection().OpenJournal(QDir::cleanPath(journal).toStdString());
    // A station of a clinic shows how its copy to the clinic database stands.
    if (!settings.value(QStringLiteral("Clinic/Database")).toString().isEmpty()) {
        m_mainFrame->StatusBar().addWidget(
            new CClinicStatusPane(
                QString::fromStdString(SyncStatusPath(QDir::cleanPath(journal).toStdString())),
                &m_mainFrame->StatusBar()),
            1);
    }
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
