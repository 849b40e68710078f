#include "record/Recorder.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <functional>
#include <system_error>

#include "connection/OperatorTexts.h"
#include "journal/JournalLocation.h"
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

CRecorder::CRecorder(RecorderArgs args, VeltroSettings settings, int logFd)
    : m_args(std::move(args)),
      m_settings(std::move(settings)),
      m_stdout(logFd),
      m_view([this](std::string_view piece) { m_stdout.Write(piece); }),
      m_connection(m_messages, m_portMap,
                   [this](std::function<void()> task) { m_loop.Post(std::move(task)); }, *this,
                   {ConnectionOptions::FailureText::ReasonFirst, m_args.requireJournal,
                    /*acknowledgeAfterLogging=*/true}) {
    for (const std::string& problem : m_settings.problems) {
        m_messages.Show(problem, "", kMbOk);
    }
    for (const std::string& entry : BuildRecorderPortMap(m_args, m_settings, m_portMap)) {
        m_messages.Show("ignoring port map entry " + entry + "; expected COMn=PATH", "", kMbOk);
    }
    if (m_args.simulated) {
        m_connection.SetSimulatedDevice(m_portMap.ResolvePort(m_args.port).value_or(""));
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
    // Before connecting: an --out that cannot be written fails now, not after the session.
    if (!OpenOutFile()) {
        return kExitPortFailed;
    }
    if (!m_args.noJournal) {
        const std::string path =
            ChooseJournalPath(m_args.journalPath, m_settings.journalPath, m_args.simulated);
        if (!m_connection.OpenJournal(path) && m_args.requireJournal) {
            m_outFile.Discard();
            return kExitPortFailed;
        }
    }
    if (!m_connection.Connect(m_args.port)) {
        m_outFile.Discard();
        return kExitPortFailed;
    }
    if (!m_loop.Run()) {
        m_messages.Show("the main loop failed", "", kMbOk);
        m_connection.Disconnect();
        Finish(kExitPortFailed);
    }
    FinishStdout();
    return m_status;
}

bool CRecorder::OpenOutFile() {
    if (m_args.outPath.empty() || m_outFile.Open(m_args.outPath)) {
        return true;
    }
    m_messages.Show(texts::kCouldntOpenFile, texts::kCaption, kMbIconExclamation,
                    m_outFile.WrittenPath().string() + ": " +
                        std::generic_category().message(m_outFile.Error()));
    return false;
}

void CRecorder::TellOutFileFailure() {
    if (m_outFileFailureTold) {
        return;
    }
    m_outFileFailureTold = true;
    const std::string& written = m_outFile.WrittenPath().string();
    const std::string& target = m_outFile.Target().string();
    m_messages.Show(
        texts::CouldntWriteFile(written, std::generic_category().message(m_outFile.Error())),
        texts::kCaption, kMbIconExclamation,
        written == target ? ""
                          : target + " was left as it was; " + written +
                                " holds what was written before the failure.");
}

void CRecorder::FinishStdout() {
    const COutputPump::Result result = m_stdout.Finish(kStdoutGrace);
    if (result.unwritten == 0) {
        return;
    }
    const std::string why =
        result.error != 0 ? std::generic_category().message(result.error) : "nobody read it";
    m_messages.Show(std::to_string(result.unwritten) +
                        " bytes of the log were not written to stdout (" + why + ")",
                    texts::kCaption, kMbIconExclamation,
                    m_args.outPath.empty() ? "" : "The --out file holds the whole log.");
}

void CRecorder::OnLinkChanged(bool up) {
    if (up) {
        m_watchdog.Start(kWatchdogPeriodMs);
    } else {
        m_watchdog.Stop();
    }
}

void CRecorder::OnReportText(std::u16string_view text) {
    // The file first: whatever stdout has shown is in the file, should the recorder be killed.
    if (m_outFile.IsOpen() && !m_outFile.Append(text)) {
        TellOutFileFailure();
    }
    m_view.AppendLogText(text);
    m_view.UpdateData(false);
}

void CRecorder::OnJournalChanged() {
    // The connection has closed and left the record unacknowledged; end as the port's failure.
    if (m_args.requireJournal &&
        m_connection.Journal().GetState() == CSessionJournal::State::Failed && !m_finishing) {
        m_finishing = true;
        m_loop.Post([this] { Finish(kExitPortFailed); });
    }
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
    if (!m_args.outPath.empty()) {
        // A failed save outranks the watchdog's status: the log is not where it was asked for.
        if (!m_outFile.Finish()) {
            TellOutFileFailure();
            m_status = kExitPortFailed;
        } else if (m_outFile.DataWasLost()) {
            m_messages.Show(texts::kDataLost, texts::kCaption, kMbIconExclamation);
        }
    }
    m_loop.Quit();
}

}  // namespace veltro
