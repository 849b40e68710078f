#pragma once
// The program's command line: --port-map COMn=PATH (repeatable), --demo, --list-ports, --help,
// --version.

#include <QString>
#include <QStringList>

namespace veltro {

struct CommandLineInfo {
    enum class Action { Run, ShowHelp, ShowVersion, ListPorts, Fail };

    Action action = Action::Run;
    QStringList portMap;  // "COM3=/dev/ttyUSB0", checked
    bool demo = false;
    QString text;  // help, version or the error, for the terminal
};

// arguments include the program name first, as QCoreApplication::arguments() gives them.
CommandLineInfo ParseCommandLine(const QStringList& arguments);

}  // namespace veltro
