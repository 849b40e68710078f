#include "connection/Connection.h"

#include "connection/LogFile.h"
#include "connection/OperatorTexts.h"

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
}

bool CConnection::Connect(int port) {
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
    m_observer.OnLinkChanged(true);
    m_messages.Show(texts::kConnected, texts::kCaption, kMbIconExclamation,
                    texts::OpenedDevice(port, m_devicePath));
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
    LinkDown();
    m_messages.Show(texts::kDisconnected, texts::kCaption, kMbIconExclamation);
}

bool CConnection::Tick() {
    if (!m_receivePath.WatchdogTick()) {
        return false;
    }
    m_comm.Close();
    LinkDown();
    m_messages.Show(texts::kDisconnected, texts::kCaption, kMbIconExclamation);
    return true;
}

void CConnection::Close() {
    m_comm.Close();
    m_receivePath.SetLinkUp(false);
}

void CConnection::LinkDown() {
    m_receivePath.SetLinkUp(false);
    m_observer.OnLinkChanged(false);
}

bool CConnection::SaveLog(const std::filesystem::path& path, std::u16string_view text,
                          const TextFileSettings& settings) {
    return SaveLogFile(m_messages, path, text, settings);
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
    m_comm.Write(frame);
}

void CConnection::Purge() {
    m_comm.Purge();
}

void CConnection::OnReportText(std::u16string_view text) {
    m_observer.OnReportText(text);
}

}  // namespace veltro
