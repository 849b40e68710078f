// The window as the operator would run it: COM1 mapped to the given pseudo-terminal, the given
// journal, Connect pressed. Prints "connected" and runs until killed.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <cstdio>

#include "shell/DocTemplate.h"
#include "shell/VeltroApp.h"
#include "support/ScopedRecordingBoxes.h"
#include "ui/VeltroView.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: window_crash_child TTY JOURNAL\n", stderr);
        return 2;
    }
    QApplication qapp(argc, argv);
    veltro::test::CScopedRecordingBoxes boxes;
    veltro::CVeltroApp app;
    if (!app.InitInstance({QStringLiteral("veltro"), QStringLiteral("--port-map"),
                           QStringLiteral("COM1=") + QString::fromLocal8Bit(argv[1]),
                           QStringLiteral("--journal"), QString::fromLocal8Bit(argv[2])})) {
        return 3;
    }
    veltro::CVeltroView* view = veltro::ActiveVeltroView(*app.GetMainWnd());
    qobject_cast<QComboBox*>(view->GetDlgItem(1000))->setCurrentIndex(1);
    qobject_cast<QPushButton*>(view->GetDlgItem(1006))->click();
    if (boxes.Texts() != std::vector<std::string>{"Connected !!!!"}) {
        for (const auto& text : boxes.Texts()) {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        return 4;
    }
    std::puts("connected");
    std::fflush(stdout);
    return qapp.exec();
}
