#pragma once
// The one top-level window. It holds the one connection to the device and hands what the
// connection tells to its view and its status bar.

#include <QMainWindow>
#include <QPointer>
#include <QSocketNotifier>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/FrameThrottle.h"
#include "app/FrameView.h"
#include "connection/Connection.h"
#include "serial/PortMap.h"

namespace veltro {

class CIndicatorStatusBar;

class CMainFrame final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kCreateWidth = 1000;
    static constexpr int kCreateHeight = 780;
    static const QString& Title();

    // options.reconnect: the connection waits for a lost device and connects again.
    explicit CMainFrame(const CPortMap& portMap, ConnectionOptions options = {});
    ~CMainFrame() override;

    // The frame that holds a widget, found through its parents.
    static CMainFrame* Of(const QWidget* widget);

    // Makes the view the frame's client area; the frame owns it from here on.
    void SetActiveView(IFrameView& view);
    IFrameView* GetActiveView() const;

    CConnection& Connection() { return m_connection; }
    const CConnection& Connection() const { return m_connection; }
    // Received bytes as the port would hand them over.
    void OnReceiveData(std::span<const std::uint8_t> chunk) { m_connection.OnReceiveData(chunk); }

    const CPortMap& PortMap() const { return m_portMap; }
    CIndicatorStatusBar& StatusBar() const { return *m_statusBar; }
    // The received bytes as "xx " text; nothing shows it.
    const std::u16string& HexTrace() const {
        return m_connection.ReceivePath().Assembler().HexTrace();
    }

    void RecalcLayout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Hands what the connection tells to whichever view is active (none once it is gone),
    // and keeps the status bar's message pane up to date.
    class CViewRelay final : public IConnectionObserver {
    public:
        explicit CViewRelay(CMainFrame& frame) : m_frame(frame) {}
        void OnLinkChanged(bool up) override;
        void OnReportText(std::u16string_view text) override;
        void OnRecordJournalled(std::int64_t sessionId, const RecordRow& row) override;
        void OnJournalChanged() override;
        void OnWaitingChanged() override;

    private:
        CMainFrame& m_frame;
    };

    // "Ready" while idle; the port, its device and the records received while connected; the
    // journal's session and records journalled, or that the journal is off; while waiting for
    // a lost device, which one (and why it could not be opened when it came back).
    void ShowConnectionState();
    // The same, at most once per display frame: a new text lays out and repaints the status
    // bar, which for every record of a burst would cost more than the record itself.
    void ShowRecordCounts();

    const CPortMap& m_portMap;
    QPointer<QWidget> m_viewWidget;
    IFrameView* m_pActiveView = nullptr;         // valid while m_viewWidget is
    CIndicatorStatusBar* m_statusBar = nullptr;  // owned by the window
    CViewRelay m_relay{*this};
    CFrameThrottle m_counts;
    // Declared after the rest of the frame, so that its receive thread ends before the rest goes.
    CConnection m_connection;
    // Wakes the connection when its lost device may be back; only with the reconnect option.
    // After the connection, so that it goes before the descriptor it watches.
    std::unique_ptr<QSocketNotifier> m_deviceWatch;
};

}  // namespace veltro
