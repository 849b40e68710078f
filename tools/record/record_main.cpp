// veltro-record: the monitor without a window.

#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>

#include "record/Recorder.h"
#include "record/RecorderArgs.h"
#include "serial/PortList.h"
#include "serial/PortMap.h"

int main(int argc, char** argv) {
    using namespace veltro;
    // The saved file uses the locale's character set, as Save does.
    std::setlocale(LC_ALL, "");
    RecorderArgs args;
    {
        COptionTable table = RecorderOptionTable(args);
        if (const auto outcome = table.Parse(argc, argv); outcome != COptionTable::Outcome::Run) {
            return table.Answer(outcome);
        }
    }
    VeltroSettings settings = ReadVeltroSettings();
    if (args.listPorts) {
        for (const std::string& problem : settings.problems) {
            std::fprintf(stderr, "veltro-record: %s\n", problem.c_str());
        }
        CPortMap portMap;
        for (const std::string& entry : BuildRecorderPortMap(args, settings, portMap)) {
            std::fprintf(stderr, "veltro-record: ignoring port map entry %s; expected COMn=PATH\n",
                         entry.c_str());
        }
        std::fputs(FormatPortListing(ListPorts(portMap)).c_str(), stdout);
        return kExitStopped;
    }
    // Blocked before any thread starts, so only the recorder's signalfd sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    CRecorder recorder(std::move(args), std::move(settings), STDOUT_FILENO);
    return recorder.Run();
}
