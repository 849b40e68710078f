#include "shell/CommandLine.h"

#include <QCommandLineParser>

#include "VeltroVersion.h"
#include "serial/PortMap.h"

namespace veltro {

namespace {

// Options the Qt application object takes from the command line after this parse; known here
// so that they pass, and shown by --help-all.
struct QtOption {
    const char* name;
    const char* valueName;  // nullptr: a switch
    const char* description;
};
constexpr QtOption kQtOptions[] = {
    {"platform", "name", "Qt platform plugin, e.g. xcb, wayland or offscreen."},
    {"platformpluginpath", "path", "Where to look for platform plugins."},
    {"platformtheme", "name", "Qt platform theme."},
    {"plugin", "name", "Load an additional Qt plugin."},
    {"display", "display", "X11 display to use (xcb)."},
    {"qwindowgeometry", "geometry", "Geometry of the first window."},
    {"geometry", "geometry", "Geometry of the first window (xcb)."},
    {"qwindowicon", "icon", "Icon of the window."},
    {"qwindowtitle", "title", "Title of the window."},
    {"title", "title", "Title of the window (xcb)."},
    {"style", "style", "Widget style, e.g. fusion."},
    {"stylesheet", "file", "Qt style sheet to apply."},
    {"session", "id", "Restore the given session."},
    {"reverse", nullptr, "Lay widgets out right to left."},
    {"widgetcount", nullptr, "Print the number of widgets left at the end."},
    {"nograb", nullptr, "Never grab the mouse or keyboard (xcb)."},
    {"dograb", nullptr, "Grab even under a debugger (xcb)."},
    {"sync", nullptr, "Run X11 synchronously (xcb)."},
};

const char* const kHelpClosing =
    "\n"
    "Settings: ~/.config/veltro/veltro.conf (under $XDG_CONFIG_HOME when set), read\n"
    "alike by veltro-record and veltro-export; the command line wins. Keys:\n"
    "  PortMap/COMn     a device path for COMn, as --port-map gives it\n"
    "  Save/CodePage    the character set File Save writes: 0 for the locale's\n"
    "                   (default), 65001 UTF-8, 949 Korean, 1252 Western European\n"
    "  Journal/Path     the session journal (default:\n"
    "                   ~/.local/share/veltro/journal.sqlite3)\n"
    "  SessionsWindow/  geometry, mainSplitter, sessionSplitter, sessionColumns and\n"
    "                   ExportFolder: the sessions window's layout, kept by Veltro\n"
    "\n"
    "Exit status: 0 when the window is closed, 1 when it cannot start, 2 for bad\n"
    "arguments.\n";

}  // namespace

CommandLineInfo ParseCommandLine(const QStringList& arguments) {
    return ParseCommandLine(arguments, false);
}

CommandLineInfo ParseCommandLine(const QStringList& arguments, bool showQtOptions) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Monitor for a digital hand dynamometer on a serial port."));
    // Qt's own options have one dash and whole words (-platform offscreen).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Also adds --help-all, which is answered here rather than by Qt.
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QString helpAllOption = QStringLiteral("help-all");
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portMapOption(
        QStringLiteral("port-map"),
        QStringLiteral("Map a port of the selector to a device, e.g. COM3=/dev/ttyUSB0, n from 1 "
                       "to 32. Repeatable; wins over the settings file (default: the USB "
                       "serial adapters present, then the on-board serial ports)."),
        QStringLiteral("COMn=PATH"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("Run a simulated device on a pseudo-terminal and map COM1 to it; its "
                       "sessions are marked simulated and kept in demo-journal.sqlite3 beside "
                       "the journal unless --journal is given (default: off)."));
    const QCommandLineOption journalOption(
        QStringLiteral("journal"),
        QStringLiteral("Keep the session journal in PATH (default: the Journal/Path setting, else "
                       "$XDG_DATA_HOME/veltro/journal.sqlite3)."),
        QStringLiteral("PATH"));
    const QCommandLineOption listPortsOption(
        QStringLiteral("list-ports"),
        QStringLiteral("List each port with its device, stable name and driver, and whether it "
                       "can be opened now (free, busy and by whom, or the group to join); then "
                       "exit (default: run the window)."));
    parser.addOption(portMapOption);
    parser.addOption(demoOption);
    parser.addOption(journalOption);
    parser.addOption(listPortsOption);
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name),
                                  QString::fromLatin1(qt.description));
        if (qt.valueName != nullptr) {
            option.setValueName(QString::fromLatin1(qt.valueName));
        }
        if (!showQtOptions) {
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        }
        parser.addOption(option);
    }

    CommandLineInfo info;
    if (!parser.parse(arguments)) {
        info.action = CommandLineInfo::Action::Fail;
        info.text = parser.errorText();
        return info;
    }
    if (parser.isSet(helpAllOption) && !showQtOptions) {
        return ParseCommandLine(arguments, true);
    }
    if (parser.isSet(helpOption) || parser.isSet(helpAllOption)) {
        info.action = CommandLineInfo::Action::ShowHelp;
        info.text = parser.helpText() + QLatin1String(kHelpClosing);
        return info;
    }
    if (parser.isSet(versionOption)) {
        info.action = CommandLineInfo::Action::ShowVersion;
        info.text = QStringLiteral("veltro %1\n%2\n%3")
                        .arg(QLatin1String(kVeltroVersion), QLatin1String(kVeltroCopyright),
                             QLatin1String(kVeltroLicence));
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
    if (info.demo && check.ExplicitEntries().count(kDemoPort) != 0) {
        info.action = CommandLineInfo::Action::Fail;
        info.text = QStringLiteral(
                        "--demo puts the simulated device on COM%1, which --port-map also maps "
                        "to %2. Map the other device to another port, or leave out --demo.")
                        .arg(kDemoPort)
                        .arg(QString::fromStdString(check.ExplicitEntries().at(kDemoPort)));
        return info;
    }
    if (parser.isSet(listPortsOption)) {
        info.action = CommandLineInfo::Action::ListPorts;
    }
    return info;
}

}  // namespace veltro
