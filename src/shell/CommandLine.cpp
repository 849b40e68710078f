#include "shell/CommandLine.h"

#include <QCommandLineParser>

#include "serial/PortMap.h"

namespace veltro {

CommandLineInfo ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Monitor for a digital hand dynamometer on a serial port."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portMapOption(
        QStringLiteral("port-map"),
        QStringLiteral("Map a port of the selector to a device, e.g. COM3=/dev/ttyUSB0. "
                       "Repeatable; wins over the settings file."),
        QStringLiteral("COMn=PATH"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("Run a simulated device on a pseudo-terminal and map COM1 to it."));
    const QCommandLineOption journalOption(
        QStringLiteral("journal"),
        QStringLiteral("Keep the session journal in PATH instead of the Journal/Path setting or "
                       "$XDG_DATA_HOME/veltro/journal.sqlite3."),
        QStringLiteral("PATH"));
    parser.addOption(portMapOption);
    parser.addOption(demoOption);
    parser.addOption(journalOption);

    CommandLineInfo info;
    if (!parser.parse(arguments)) {
        info.action = CommandLineInfo::Action::Fail;
        info.text = parser.errorText();
        return info;
    }
    if (parser.isSet(helpOption)) {
        info.action = CommandLineInfo::Action::ShowHelp;
        info.text = parser.helpText();
        return info;
    }
    if (parser.isSet(versionOption)) {
        info.action = CommandLineInfo::Action::ShowVersion;
        info.text = QStringLiteral("Veltro 1.0");
        return info;
    }
    if (!parser.positionalArguments().isEmpty()) {
        info.action = CommandLineInfo::Action::Fail;
        info.text =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return info;
    }
    CPortMap check;
    for (const QString& entry : parser.values(portMapOption)) {
        if (!check.AddExplicitEntry(entry.toStdString())) {
            info.action = CommandLineInfo::Action::Fail;
            info.text = QStringLiteral(
                            "--port-map '%1': expected COMn=PATH with n from 1 to "
                            "32 and an absolute PATH, e.g. COM3=/dev/ttyUSB0.")
                            .arg(entry);
            return info;
        }
        info.portMap << entry;
    }
    info.demo = parser.isSet(demoOption);
    info.journalPath = parser.value(journalOption);
    if (parser.isSet(journalOption) && info.journalPath.isEmpty()) {
        info.action = CommandLineInfo::Action::Fail;
        info.text = QStringLiteral("--journal needs a path.");
        return info;
    }
    return info;
}

}  // namespace veltro
