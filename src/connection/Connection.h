#pragma once
// One connection to the device, the same for the window and the recorder: the serial object
// and its hand-over, the receive path (assembler, decoder, send queue), the link flag and the
// watchdog count. Connect, Disconnect and the watchdog tick tell the operator what happened; the
// front end hears the rest through its observer.

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connection/ConnectionObserver.h"
#include "connection/SessionJournal.h"
#include "protocol/Port.h"
#include "protocol/ReceivePath.h"
#include "serial/CComm.h"
#include "serial/MessageBox.h"
#include "serial/PortMap.h"
#include "serial/SyncHandOver.h"

namespace veltro {

struct ConnectionOptions {
    // How a failed Connect is told. The window keeps "Com Port #%d is already used !!!!" with
    // the reason and the fix below it; a terminal states the reason first.
    enum class FailureText { PortInUse, ReasonFirst };
    FailureText failureText = FailureText::PortInUse;
    // A record that cannot be journalled is not acknowledged, and the connection closes, so
    // that the device keeps it (the recorder's --require-journal).
    bool journalRequired = false;
    // A record's acknowledgement goes out only once the front end has taken its text (the
    // recorder writes it to its file first): a crash in between then loses no record the device
    // holds for delivered. The window acknowledges first, as its operator has always seen it.
    bool acknowledgeAfterLogging = false;
};

// Everything here runs on one thread (the GUI thread, or the recorder's loop), except the
// serial object's receive thread, which hands chunks over through the hand-over's Post.
class CConnection final : private IPort, private IReportSink {
public:
    // Runs a task on this object's thread, tasks in the order posted. Called on the receive
    // thread; tasks must not run once the connection is gone.
    using Post = CSyncHandOver::Post;

    CConnection(IMessageBox& messages, const CPortMap& portMap, Post post,
                IConnectionObserver& observer, ConnectionOptions options = {});
    // Closes without a word.
    ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Opens the port (the low 8 bits of the number count), link up, watchdog count from 0:
    // "Connected !!!!". On failure, link down: why it failed. true when connected.
    bool Connect(int port);
    // Closes the port, link down: "Disconnected !!!!".
    void Disconnect();
    // One tick of the front end's one-second timer. The 21st since the last reset closes the
    // port, takes the link down, says "Disconnected !!!!" and returns true. It counts whether
    // or not the link is up, so the timeout also comes 21 ticks after start-up.
    bool Tick();
    // Closes the port and takes the link down without a word (the window closing, the end).
    void Close();

    // Opens the session journal. On failure the operator is told why, once, and the connection
    // works on without it; false then.
    bool OpenJournal(const std::string& path);
    const CSessionJournal& Journal() const { return m_journal; }
    // The device at this path is a simulator (the demo's, or the recorder's --simulated): its
    // sessions are journalled as simulated. Empty: none is.
    void SetSimulatedDevice(const std::string& devicePath);

    // The hand-over's handler: one received chunk through the receive path. A chunk that
    // comes while one is being handled (a message box's loop runs posted tasks) waits for it.
    void OnReceiveData(std::span<const std::uint8_t> chunk);

    bool IsLinkUp() const { return m_receivePath.LinkUp(); }
    std::uint32_t WatchdogCounter() const { return m_receivePath.WatchdogCounter(); }
    int UnitFlag() const { return m_receivePath.UnitFlag(); }
    // Records accepted since the last successful Connect.
    std::uint64_t RecordCount() const { return m_receivePath.RecordCount(); }
    // The port number of the last Connect, and the device it opened ("" when none).
    int Port() const { return m_port; }
    const std::string& DevicePath() const { return m_devicePath; }
    const CComm& Comm() const { return m_comm; }
    const CReceivePath& ReceivePath() const { return m_receivePath; }
    const CPortMap& PortMap() const { return m_portMap; }

private:
    // IPort: the serial object's.
    void Write(std::span<const std::uint8_t> frame) override;
    void Purge() override;
    void WriteAcknowledgement(std::span<const std::uint8_t> frame);
    // IReportSink
    void OnRecordAccepted(const FrameBuffer& frame, std::u16string_view reportText,
                          bool acknowledging) override;
    void OnReportText(std::u16string_view text) override;

    void LinkDown();
    void BeginJournalSession();
    void EndJournalSession(SessionEnd how);
    // Tells the operator why the journal went off; once per failure.
    void TellJournalOff();
    void TellConnectFailure(int port);

    IMessageBox& m_messages;
    const CPortMap& m_portMap;
    IConnectionObserver& m_observer;
    const ConnectionOptions m_options;
    CReceivePath m_receivePath;
    CSyncHandOver m_handOver;
    int m_port = 0;
    std::string m_devicePath;
    std::string m_simulatedDevice;                     // canonical
    bool m_receiving = false;                          // inside OnReceiveData
    std::deque<std::vector<std::uint8_t>> m_deferred;  // chunks that came meanwhile
    CSessionJournal m_journal;
    // The journal failed inside a record's handling; told after the record's text, so that
    // no message box holds up its acknowledgement.
    bool m_journalOffPending = false;
    // With journalRequired: the record that failed was not acknowledged; close after its text.
    bool m_closeForJournal = false;
    bool m_recordJournalled = false;  // tell the observer after the record's text
    // acknowledgeAfterLogging: acknowledgements waiting for their record's text to be taken.
    std::vector<std::vector<std::uint8_t>> m_heldAcknowledgements;
    // Declared last, so destroyed first: its receive thread ends before what it reaches.
    CComm m_comm;
};

}  // namespace veltro
