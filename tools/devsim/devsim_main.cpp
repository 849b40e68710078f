// veltro-devsim: a simulated grip dynamometer on a pseudo-terminal or a given tty.

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "devsim/DeviceSimulator.h"
#include "devsim/DevsimArgs.h"

int main(int argc, char** argv) {
    using namespace veltro;
    DevsimArgs args;
    COptionTable table = DevsimOptionTable(args);
    if (const auto outcome = table.Parse(argc, argv); outcome != COptionTable::Outcome::Run) {
        return table.Answer(outcome);
    }
    std::string error;

    // Signals are taken by sigtimedwait below; every thread started from here inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::mutex errMutex;  // guards std::cerr between the device thread and this one
    if (!args.quiet) {
        args.options.onEvent = [&errMutex](const std::string& text) {
            std::lock_guard lock(errMutex);
            std::cerr << "veltro-devsim: " << text << std::endl;
        };
    }
    CDeviceSimulator sim(args.options);
    const bool started =
        args.ttyPath.empty() ? sim.StartOnNewPty(error) : sim.StartOnTty(args.ttyPath, error);
    if (!started) {
        std::cerr << "veltro-devsim: " << error << std::endl;
        return 1;
    }
    std::cout << sim.SlavePath() << std::endl;

    const timespec slice{0, 200'000'000};
    while (!sim.Finished()) {
        if (sigtimedwait(&signals, nullptr, &slice) > 0) {
            break;
        }
    }
    sim.Stop();
    std::cout << sim.Report().Text() << std::flush;
    return 0;
}
