#include <QApplication>
#include <optional>

#include "shell/CommandLine.h"
#include "shell/VeltroApp.h"

int main(int argc, char** argv) {
    std::optional<veltro::CommandLineInfo> command;
    {
        // The command line is read once, before anything needs a display: help, version and
        // errors are answered on a terminal without one.
        QCoreApplication console(argc, argv);
        veltro::CVeltroApp::NameApplication();
        command = veltro::ParseCommandLine(console.arguments());
        if (const std::optional<int> exitCode = veltro::CVeltroApp::AnswerWithoutWindow(*command)) {
            return *exitCode;
        }
    }
    QApplication qtApp(argc, argv);
    veltro::CVeltroApp app;
    if (!app.InitInstance(*command)) {
        return app.ExitCode();
    }
    return QApplication::exec();
}
