#include "record/Recorder.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <exception>
#include <string>
#include <system_error>

#include "textfile/TextFileWrite.h"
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
      m_receivePath(*this, m_view),
      m_handOver([this](std::function<void()> task) { m_loop.Post(std::move(task)); },
                 [this](std::span<const std::uint8_t> chunk) {
                     m_receivePath.OnReceiveData(chunk.data(),
                                                 static_cast<std::int32_t>(chunk.size()));
                 }),
      m_comm(m_messages, m_portMap) {
    for (const auto& entry : m_args.portMap) {
        m_portMap.AddExplicitEntry(entry);
    }
    if (!m_args.devicePath.empty()) {
        m_portMap.SetExplicit(m_args.port, m_args.devicePath);
    }
}

void CRecorder::Write(const std::uint8_t* data, std::uint32_t length) {
    m_comm.Write(data, length);
}

void CRecorder::Purge() {
    m_comm.Purge();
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
    if (!Connect()) {
        return kExitPortFailed;
    }
    if (!m_loop.Run()) {
        m_messages.Show("the main loop failed", "", kMbOk);
        Finish(kExitPortFailed, true);
    }
    return m_status;
}

bool CRecorder::Connect() {
    if (m_comm.Connect(m_handOver, static_cast<std::uint8_t>(m_args.port)) == 0) {
        m_receivePath.m_linkUp = 0;
        m_messages.Show("Com Port #" + std::to_string(m_args.port) + " is already used !!!!", "",
                        kMbOk, m_comm.LastOpenFailureText());
        return false;
    }
    m_receivePath.m_linkUp = 1;
    m_watchdog.Start(kWatchdogPeriodMs);
    m_view.WatchdogCounter() = 0;
    m_messages.Show("Connected !!!!", "", kMbOk);
    return true;
}

void CRecorder::OnTick() {
    for (std::uint64_t n = m_watchdog.TakeTicks(); n > 0; --n) {
        if (WatchdogTick(m_view.WatchdogCounter())) {
            Finish(kExitWatchdog, true);
            return;
        }
    }
}

void CRecorder::OnSignal() {
    signalfd_siginfo info{};
    if (::read(m_signals.Get(), &info, sizeof info) != sizeof info) {
        return;
    }
    Finish(kExitStopped, true);
}

void CRecorder::Finish(int status, bool showDisconnected) {
    m_watchdog.Stop();
    m_comm.Close();
    m_receivePath.m_linkUp = 0;
    if (showDisconnected) {
        m_messages.Show("Disconnected !!!!", "", kMbOk);
    }
    // Chunks read before the port closed are still logged, without acknowledgement.
    m_loop.RunPending();
    m_status = status;
    if (!SaveLog() && m_status == kExitStopped) {
        m_status = kExitPortFailed;
    }
    m_loop.Quit();
}

bool CRecorder::SaveLog() {
    if (m_args.outPath.empty()) {
        return true;
    }
    try {
        CTextFileWrite file(m_args.outPath);
        if (!file.IsOpen()) {
            m_messages.Show(
                "Couldn't open file!", "", kMbIconExclamation,
                m_args.outPath + ": " + std::generic_category().message(file.OpenError()));
            return false;
        }
        file.WriteText(m_view.LogText());
        if (file.DataWasLost()) {
            m_messages.Show(
                "Data was lost when the file was written. This means that some "
                "Unicode-characters couldn't be converted to multi-byte characters",
                "", kMbIconExclamation);
        }
        file.Close();
    } catch (const std::exception& e) {
        m_messages.Show("Couldn't write " + m_args.outPath, "", kMbIconExclamation, e.what());
        return false;
    }
    return true;
}

}  // namespace veltro
