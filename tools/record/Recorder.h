#pragma once
// The monitor without a window: connects one port, logs the records to a stream, keeps the
// keep-alive watchdog, and ends on a signal or a timeout, saving the log if asked to.

#include <chrono>

#include "common/UniqueFd.h"
#include "connection/Connection.h"
#include "record/MainLoop.h"
#include "record/OutputPump.h"
#include "record/PartialLogFile.h"
#include "record/RecorderArgs.h"
#include "record/StderrMessageBox.h"
#include "record/StreamReportView.h"
#include "record/TickTimer.h"
#include "serial/PortMap.h"

namespace veltro {

class CRecorder final : private IConnectionObserver {
public:
    // SIGINT and SIGTERM must already be blocked in every thread; the recorder takes them from a
    // signalfd. The log goes to logFd (stdout), which is never waited for.
    CRecorder(RecorderArgs args, VeltroSettings settings, int logFd);

    // The exit status: kExitStopped, kExitWatchdog or kExitPortFailed.
    int Run();

    // How long the end waits for a stdout reader to take what is left.
    static constexpr std::chrono::milliseconds kStdoutGrace{300};

private:
    // IConnectionObserver: the timer runs while the link is up; records go to the stream.
    void OnLinkChanged(bool up) override;
    void OnReportText(std::u16string_view text) override;
    void OnJournalChanged() override;

    void OnTick();
    void OnSignal();
    // Logs what was already read, puts the --out file in place, and ends the loop; the link is
    // down by now.
    void Finish(int status);
    bool OpenOutFile();
    void TellOutFileFailure();
    // The text stdout never took, counted on stderr.
    void FinishStdout();

    RecorderArgs m_args;
    VeltroSettings m_settings;
    CStderrMessageBox m_messages;
    CPortMap m_portMap;
    CMainLoop m_loop;
    COutputPump m_stdout;
    CStreamReportView m_view;
    CPartialLogFile m_outFile;
    bool m_outFileFailureTold = false;
    CTickTimer m_watchdog;
    CUniqueFd m_signals;
    int m_status = kExitStopped;
    bool m_finishing = false;  // a Finish is on its way
    // Declared last, so destroyed first: its receive thread is joined before the rest goes.
    CConnection m_connection;
};

}  // namespace veltro
