#include "record/Recorder.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <functional>

#include "protocol/Watchdog.h"

namespace veltro {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

CRecorder::CRecorder(RecorderArgs args, std::FILE* logOut)
    : m_args(std::move(args)),
      m_view(logOut),
      m_connection(m_messages, m_portMap,
                   [this](std::function<void()> task) { m_loop.Post(std::move(task)); }, *this,
                   {ConnectionOptions::FailureText::ReasonFirst}) {
    for (const auto& entry : m_args.portMap) {
        m_portMap.AddExplicitEntry(entry);
    }
    if (!m_args.devicePath.empty()) {
        m_portMap.SetExplicit(m_args.port, m_args.devicePath);
    }
}

int CRecorder::Run() {
    const sigset_t signals = StopSignals();
    m_signals.Reset(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_signals.Valid() || !m_watchdog.Valid()) {
        m_messages.Show("cannot set up signal or timer descriptors", "", kMbOk);
        return kExitPortFailed;
    }
    m_loop.Watch(m_signals.Get(), [this] { OnSignal(); });
    m_loop.Watch(m_watchdog.Fd(), [this] { OnTick(); });
    if (!m_connection.Connect(m_args.port)) {
        return kExitPortFailed;
    }
    if (!m_loop.Run()) {
        m_messages.Show("the main loop failed", "", kMbOk);
        m_connection.Disconnect();
        Finish(kExitPortFailed);
    }
    return m_status;
}

void CRecorder::OnLinkChanged(bool up) {
    if (up) {
        m_watchdog.Start(kWatchdogPeriodMs);
    } else {
        m_watchdog.Stop();
    }
}

void CRecorder::OnReportText(std::u16string_view text) {
    m_view.AppendLogText(text);
    m_view.UpdateData(false);
}

void CRecorder::OnTick() {
    for (std::uint64_t n = m_watchdog.TakeTicks(); n > 0; --n) {
        if (m_connection.Tick()) {
            Finish(kExitWatchdog);
            return;
        }
    }
}

void CRecorder::OnSignal() {
    signalfd_siginfo info{};
    if (::read(m_signals.Get(), &info, sizeof info) != sizeof info) {
        return;
    }
    m_connection.Disconnect();
    Finish(kExitStopped);
}

void CRecorder::Finish(int status) {
    // Chunks read before the port closed are still logged, without acknowledgement.
    m_loop.RunPending();
    m_status = status;
    if (!m_args.outPath.empty() && !m_connection.SaveLog(m_args.outPath, m_view.LogText()) &&
        m_status == kExitStopped) {
        m_status = kExitPortFailed;
    }
    m_loop.Quit();
}

}  // namespace veltro
