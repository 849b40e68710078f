#pragma once
// The monitor without a window: connects one port, logs the records to a stream, keeps the
// keep-alive watchdog, and ends on a signal or a timeout, saving the log if asked to.

#include <cstdio>

#include "common/UniqueFd.h"
#include "serial/CComm.h"
#include "record/MainLoop.h"
#include "serial/PortMap.h"
#include "protocol/ReceivePath.h"
#include "record/RecorderArgs.h"
#include "record/StderrMessageBox.h"
#include "record/StreamReportView.h"
#include "serial/SyncHandOver.h"
#include "record/TickTimer.h"

namespace veltro {

class CRecorder final : private IPortOps {
public:
    // SIGINT and SIGTERM must already be blocked in every thread; the recorder takes them from a
    // signalfd.
    CRecorder(RecorderArgs args, std::FILE* logOut);

    // The exit status: kExitStopped, kExitWatchdog or kExitPortFailed.
    int Run();

private:
    void Write(const std::uint8_t* data, std::uint32_t length) override;
    void Purge() override;

    bool Connect();
    void OnTick();
    void OnSignal();
    // Disconnects if needed, logs what was already read, saves, and ends the loop.
    void Finish(int status, bool showDisconnected);
    bool SaveLog();

    RecorderArgs m_args;
    CStderrMessageBox m_messages;
    CPortMap m_portMap;
    CMainLoop m_loop;
    CStreamReportView m_view;
    CReceivePath m_receivePath;
    CSyncHandOver m_handOver;
    CTickTimer m_watchdog;
    CUniqueFd m_signals;
    int m_status = kExitStopped;
    // Declared last, so destroyed first: its receive thread is joined before the rest goes.
    CComm m_comm;
};

}  // namespace veltro
