#include <QApplication>
#include <cstdio>

#include "shell/CommandLine.h"
#include "shell/VeltroApp.h"

int main(int argc, char** argv) {
    {
        // Help and version need no display; a console application answers them.
        QCoreApplication console(argc, argv);
        const veltro::CommandLineInfo info = veltro::ParseCommandLine(console.arguments());
        if (info.action == veltro::CommandLineInfo::Action::ShowHelp ||
            info.action == veltro::CommandLineInfo::Action::ShowVersion) {
            std::fputs(info.text.toLocal8Bit().constData(), stdout);
            if (!info.text.endsWith(QLatin1Char('\n'))) {
                std::fputc('\n', stdout);
            }
            return 0;
        }
        if (info.action == veltro::CommandLineInfo::Action::ListPorts) {
            return veltro::CVeltroApp::ListPorts(info);
        }
    }
    QApplication qtApp(argc, argv);
    veltro::CVeltroApp app;
    if (!app.InitInstance(QApplication::arguments())) {
        return app.ExitCode();
    }
    return QApplication::exec();
}
