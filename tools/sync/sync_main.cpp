// veltro-sync: copies the station's journal to the clinic database.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <iostream>

#include "sync/SyncArgs.h"
#include "sync/SyncCommand.h"

int main(int argc, char** argv) {
    using namespace veltro;
    SyncArgs args;
    {
        COptionTable table = SyncOptionTable(args);
        if (const auto outcome = table.Parse(argc, argv); outcome != COptionTable::Outcome::Run) {
            return table.Answer(outcome);
        }
    }
    // --follow ends when one of these arrives on its signalfd; the other actions end anyway.
    // Killed outright it loses nothing: the server's keys and marks make the next run whole.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    int stopFd = -1;
    if (args.action == SyncArgs::Action::Follow) {
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        stopFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    signal(SIGPIPE, SIG_IGN);  // a server gone mid-send is an error to handle, not a death
    const int status = RunSync(args, std::cout, std::cerr, stopFd);
    if (stopFd >= 0) {
        close(stopFd);
    }
    return status;
}
