#pragma once
// The program's command line: --port-map COMn=PATH (repeatable), --demo, --help, --help-all,
// --version, and Qt's own options, which are let through for the application object.

#include <QString>
#include <QStringList>

namespace veltro {

struct CommandLineInfo {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };

    Action action = Action::Run;
    QStringList portMap;  // "COM3=/dev/ttyUSB0", checked
    bool demo = false;
    QString text;  // help, version or the error, for the terminal
};

// The port the demo device is mapped to.
inline constexpr int kDemoPort = 1;

// arguments include the program name first, as QCoreApplication::arguments() gives them. Needs
// a QCoreApplication (help text names the program), not a display.
CommandLineInfo ParseCommandLine(const QStringList& arguments);
// With showQtOptions, help lists Qt's own options too (--help-all).
CommandLineInfo ParseCommandLine(const QStringList& arguments, bool showQtOptions);

}  // namespace veltro
