#pragma once
// The monitor without a window: connects one port, logs the records to a stream, keeps the
// keep-alive watchdog, and ends on a signal or a timeout, saving the log if asked to.

#include <cstdio>

#include "common/UniqueFd.h"
#include "connection/Connection.h"
#include "record/MainLoop.h"
#include "record/RecorderArgs.h"
#include "record/StderrMessageBox.h"
#include "record/StreamReportView.h"
#include "record/TickTimer.h"
#include "serial/PortMap.h"

namespace veltro {

class CRecorder final : private IConnectionObserver {
public:
    // SIGINT and SIGTERM must already be blocked in every thread; the recorder takes them from a
    // signalfd.
    CRecorder(RecorderArgs args, std::FILE* logOut);

    // The exit status: kExitStopped, kExitWatchdog or kExitPortFailed.
    int Run();

private:
    // IConnectionObserver: the timer runs while the link is up; records go to the stream.
    void OnLinkChanged(bool up) override;
    void OnReportText(std::u16string_view text) override;

    void OnTick();
    void OnSignal();
    // Logs what was already read, saves, and ends the loop; the link is down by now.
    void Finish(int status);

    RecorderArgs m_args;
    CStderrMessageBox m_messages;
    CPortMap m_portMap;
    CMainLoop m_loop;
    CStreamReportView m_view;
    CTickTimer m_watchdog;
    CUniqueFd m_signals;
    int m_status = kExitStopped;
    // Declared last, so destroyed first: its receive thread is joined before the rest goes.
    CConnection m_connection;
};

}  // namespace veltro
