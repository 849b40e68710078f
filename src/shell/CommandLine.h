#pragma once
// The program's command line: --port-map COMn=PATH (repeatable), --demo, --journal PATH,
// --help, --version.

#include <QString>
#include <QStringList>

namespace veltro {

struct CommandLineInfo {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };

    Action action = Action::Run;
    QStringList portMap;  // "COM3=/dev/ttyUSB0", checked
    bool demo = false;
    QString journalPath;  // --journal PATH; empty: the Journal/Path setting, else the default
    QString text;         // help, version or the error, for the terminal
};

// arguments include the program name first, as QCoreApplication::arguments() gives them.
CommandLineInfo ParseCommandLine(const QStringList& arguments);

}  // namespace veltro
