#include "connection/Connection.h"

#include <unistd.h>

#include <filesystem>

#include "connection/OperatorTexts.h"
#include "serial/PortHolders.h"

namespace veltro {

CConnection::CConnection(IMessageBox& messages, const CPortMap& portMap, Post post,
                         IConnectionObserver& observer, ConnectionOptions options)
    : m_messages(messages),
      m_portMap(portMap),
      m_observer(observer),
      m_options(options),
      m_receivePath(*this, *this),
      m_handOver(std::move(post),
                 [this](std::span<const std::uint8_t> chunk) { OnReceiveData(chunk); }),
      m_comm(messages, portMap) {}

CConnection::~CConnection() {
    m_comm.Close();
    // The front end may be half gone by now: end the session without telling it.
    m_journal.EndSession(SessionEnd::ProgramExit, m_receivePath.Counts());
}

bool CConnection::OpenJournal(const std::string& path) {
    if (m_journal.Open(path)) {
        m_observer.OnJournalChanged();
        return true;
    }
    TellJournalOff();
    return false;
}

void CConnection::SetSimulatedDevice(const std::string& devicePath) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(devicePath, ec);
    m_simulatedDevice = ec ? devicePath : canonical.string();
}

void CConnection::BeginJournalSession() {
    // A journal that failed before gets another chance with each session, quietly.
    if (m_journal.GetState() == CSessionJournal::State::Failed && !m_journal.Path().empty()) {
        if (!m_journal.Open(m_journal.Path())) {
            return;  // still off; the operator was told
        }
    }
    const std::string stable = m_portMap.StableNameOf(m_devicePath);
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(m_devicePath, ec);
    const std::string path = ec ? m_devicePath : device.string();
    const bool simulated = !m_simulatedDevice.empty() && path == m_simulatedDevice;
    if (!m_journal.BeginSession(m_port, path, stable, simulated)) {
        m_journalOffPending = true;
    }
}

void CConnection::EndJournalSession(SessionEnd how) {
    if (m_journal.SessionId() == 0) {
        return;
    }
    if (!m_journal.EndSession(how, m_receivePath.Counts())) {
        m_journalOffPending = true;
    }
    m_observer.OnJournalChanged();
}

void CConnection::TellJournalOff() {
    m_journalOffPending = false;
    m_observer.OnJournalChanged();
    m_messages.Show(texts::JournalOff(m_journal.Reason()), texts::kCaption, kMbIconExclamation,
                    texts::JournalOffDetails(m_journal.Path()));
}

bool CConnection::Connect(int port) {
    EndJournalSession(SessionEnd::Operator);  // a connect over a running one ends it
    m_port = port;
    if (m_comm.Connect(m_handOver, static_cast<std::uint8_t>(port)) == 0) {
        m_devicePath.clear();
        LinkDown();
        TellConnectFailure(port);
        return false;
    }
    m_devicePath = m_comm.DevicePath();
    m_receivePath.SetLinkUp(true);
    m_receivePath.ResetWatchdog();
    m_receivePath.ResetRecordCount();
    m_receivePath.ResetCounts();
    BeginJournalSession();
    m_observer.OnLinkChanged(true);
    // The lock keeps out those who lock, but a program that reads the device without one (cat,
    // a terminal) would take records: the operator hears of it, and the connection stands.
    std::string details = texts::OpenedDevice(port, m_devicePath);
    std::vector<PortHolder> others = FindPortReaders(m_devicePath);
    std::erase_if(others, [self = ::getpid()](const PortHolder& h) { return h.pid == self; });
    if (!others.empty()) {
#if defined(__GNUC__) && !defined(__clang__)
        // GCC 12 at -O3 warns that the memcpy inlined from "\n" + std::string&& copies 2^63
        // bytes or more over itself: no string is that long, so that copy cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        details += "\n" + texts::AlsoOpenIn(others);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    m_messages.Show(texts::kConnected, texts::kCaption, kMbIconExclamation, details);
    if (m_journalOffPending) {
        TellJournalOff();
    }
    return true;
}

void CConnection::TellConnectFailure(int port) {
    const PortError& failure = m_comm.LastOpenFailure();
    const std::string fix = failure.Fix();
    if (m_options.failureText == ConnectionOptions::FailureText::ReasonFirst) {
        m_messages.Show(failure.Reason(), texts::kCaption, kMbIconExclamation, fix);
        return;
    }
    std::string details = failure.Reason();
    if (!fix.empty()) {
        details += "\n\n" + fix;
    }
    m_messages.Show(texts::PortInUse(port), texts::kCaption, kMbIconExclamation, details);
}

void CConnection::Disconnect() {
    m_comm.Close();
    EndJournalSession(SessionEnd::Operator);
    LinkDown();
    m_messages.Show(texts::kDisconnected, texts::kCaption, kMbIconExclamation);
}

bool CConnection::Tick() {
    if (!m_receivePath.WatchdogTick()) {
        // Keep-alives and rejects reach the journal once a second, not one commit each.
        if (!m_journal.SaveCounts(m_receivePath.Counts())) {
            TellJournalOff();
        }
        return false;
    }
    m_comm.Close();
    EndJournalSession(m_comm.HungUp() ? SessionEnd::HangUp : SessionEnd::Watchdog);
    LinkDown();
    m_messages.Show(texts::kDisconnected, texts::kCaption, kMbIconExclamation);
    if (m_journalOffPending) {
        TellJournalOff();
    }
    return true;
}

void CConnection::Close() {
    m_comm.Close();
    m_receivePath.SetLinkUp(false);
    EndJournalSession(SessionEnd::ProgramExit);
}

void CConnection::LinkDown() {
    m_receivePath.SetLinkUp(false);
    m_observer.OnLinkChanged(false);
}

void CConnection::OnReceiveData(std::span<const std::uint8_t> chunk) {
    if (m_receiving) {
        m_deferred.emplace_back(chunk.begin(), chunk.end());
        return;
    }
    m_receiving = true;
    m_receivePath.OnReceiveData(chunk);
    while (!m_deferred.empty()) {
        const std::vector<std::uint8_t> next = std::move(m_deferred.front());
        m_deferred.pop_front();
        m_receivePath.OnReceiveData(next);
    }
    m_receiving = false;
}

void CConnection::Write(std::span<const std::uint8_t> frame) {
    // The send queue writes only acknowledgements, each right before its record's text.
    if (m_options.acknowledgeAfterLogging) {
        m_heldAcknowledgements.emplace_back(frame.begin(), frame.end());
        return;
    }
    WriteAcknowledgement(frame);
}

void CConnection::WriteAcknowledgement(std::span<const std::uint8_t> frame) {
    m_comm.Write(frame);
    // The journal said "acknowledged" before the write; a device that never got it keeps
    // the record and sends it again.
    if (!m_comm.LastWriteSent() && m_recordJournalled && !m_journal.UnacknowledgeLast()) {
        m_journalOffPending = true;
    }
}

void CConnection::Purge() {
    m_comm.Purge();
}

void CConnection::OnRecordAccepted(const FrameBuffer& frame, std::u16string_view reportText,
                                   bool acknowledging) {
    // Committed before the acknowledgement: once the device forgets the record, it is on disk.
    const CSessionJournal::RecordResult result = m_journal.Record(frame, reportText, acknowledging);
    // Only a committed record is announced; the journal's last record is then this one.
    m_recordJournalled = result == CSessionJournal::RecordResult::Committed;
    if (result != CSessionJournal::RecordResult::Failed) {
        return;
    }
    m_journalOffPending = true;
    if (m_options.journalRequired && acknowledging) {
        m_receivePath.SetLinkUp(false);  // no acknowledgement: the device keeps the record
        m_closeForJournal = true;
    }
}

void CConnection::OnReportText(std::u16string_view text) {
    m_observer.OnReportText(text);
    std::vector<std::vector<std::uint8_t>> held;
    held.swap(m_heldAcknowledgements);
    for (const std::vector<std::uint8_t>& frame : held) {
        WriteAcknowledgement(frame);
    }
    if (m_recordJournalled) {
        m_recordJournalled = false;
        m_observer.OnRecordJournalled(m_journal.LastRecord().sessionId, m_journal.LastRecord());
    }
    if (m_closeForJournal) {
        m_closeForJournal = false;
        m_comm.Close();
        LinkDown();
    }
    if (m_journalOffPending) {
        TellJournalOff();
    }
}

}  // namespace veltro
