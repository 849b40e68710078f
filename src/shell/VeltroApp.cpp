#include "shell/VeltroApp.h"

#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "app/AboutDlg.h"
#include "app/MainFrame.h"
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
    return QStringLiteral("로컬 응용 프로그램 마법사에서 생성된 응용 프로그램");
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

bool CVeltroApp::InitInstance(const QStringList& arguments) {
    QCoreApplication::setOrganizationName(RegistryKey());
    QCoreApplication::setApplicationName(QStringLiteral("Veltro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    const CommandLineInfo command = ParseCommandLine(arguments);
    switch (command.action) {
        case CommandLineInfo::Action::ShowHelp:
        case CommandLineInfo::Action::ShowVersion:
            Print(stdout, command.text);
            m_exitCode = 0;
            return false;
        case CommandLineInfo::Action::Fail:
            Print(stderr, command.text + QStringLiteral("\nTry --help."));
            m_exitCode = kExitUsage;
            return false;
        case CommandLineInfo::Action::Run:
            break;
    }

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, RegistryKey(),
                       QStringLiteral("Veltro"));
    for (const QString& entry : LoadPortMap(settings, m_portMap)) {
        Print(stderr, QStringLiteral("%1: ignoring port map entry '%2'; expected COMn=PATH.")
                          .arg(settings.fileName(), entry));
    }
    // The command line wins over the settings file.
    for (const QString& entry : command.portMap) {
        m_portMap.AddExplicitEntry(entry.toStdString());
    }

    if (command.demo) {
        m_demo = std::make_unique<CDemoDevice>();
        std::string error;
        if (!m_demo->Start(error)) {
            Print(stderr, QStringLiteral("--demo: %1").arg(QString::fromStdString(error)));
            m_exitCode = 1;
            return false;
        }
        m_portMap.SetExplicit(1, m_demo->SlavePath());
        Print(stdout, QStringLiteral("Simulated device on %1, mapped to COM1.")
                          .arg(QString::fromStdString(m_demo->SlavePath())));
    }

    m_automation = std::make_unique<CAutomationHook>();
    if (m_automation->Active()) {
        m_automation->MapPort(m_portMap);
    } else {
        m_automation.reset();
    }

    m_mainFrame = CreateMainFrame(m_portMap);
    m_mainFrame->show();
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
