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
    const QCommandLineOption listPortsOption(
        QStringLiteral("list-ports"),
        QStringLiteral("List each port with its device, stable name and driver, and whether it "
                       "can be opened now (free, busy and by whom, or the group to join); then "
                       "exit."));
    parser.addOption(portMapOption);
    parser.addOption(demoOption);
    parser.addOption(listPortsOption);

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
    if (parser.isSet(listPortsOption)) {
        info.action = CommandLineInfo::Action::ListPorts;
    }
    return info;
}

}  // namespace veltro
