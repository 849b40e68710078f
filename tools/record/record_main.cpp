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
    if (args.listPorts) {
        CPortMap portMap;
        for (const std::string& entry : BuildRecorderPortMap(args, portMap)) {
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

    CRecorder recorder(std::move(args), STDOUT_FILENO);
    return recorder.Run();
}
