#pragma once
// The one top-level window. Besides being the window it is the home of the connection's
// shared state: the serial object, the operator's link flag and the receive path.

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/CComm.h"
#include "app/FrameView.h"
#include "serial/PortMap.h"
#include "protocol/ReceivePath.h"
#include "serial/SyncHandOver.h"

namespace veltro {

class CIndicatorStatusBar;

class CMainFrame final : public QMainWindow, public IPortOps {
    Q_OBJECT
public:
    static constexpr int kCreateWidth = 1000;
    static constexpr int kCreateHeight = 780;
    static const QString& Title();

    explicit CMainFrame(const CPortMap& portMap);
    ~CMainFrame() override;

    // The frame that holds a widget, found through its parents.
    static CMainFrame* Of(const QWidget* widget);

    // Makes the view the frame's client area; the frame owns it from here on.
    void SetActiveView(IFrameView& view);
    IFrameView* GetActiveView() const;

    // The receive notification's handler: feeds the frame assembler.
    void OnReceiveData(const std::uint8_t* bytes, std::int32_t count);
    // Where the serial object sends its receive notification.
    INotifyTarget& NotifyTarget() { return m_handOver; }

    const CPortMap& PortMap() const { return m_portMap; }
    CIndicatorStatusBar& StatusBar() const { return *m_statusBar; }
    const CReceivePath& ReceivePath() const { return m_receivePath; }

    // IPortOps: the serial object's, once the view has made it.
    void Write(const std::uint8_t* bytes, std::uint32_t length) override;
    void Purge() override;

    void RecalcLayout();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Hands the decoder's calls to whichever view is active; none once it is gone.
    class CActiveViewReport final : public IReportView {
    public:
        explicit CActiveViewReport(const CMainFrame& frame) : m_frame(frame) {}
        void AppendLogText(std::u16string_view text) override;
        int UnitFlag() const override;
        void SetUnitFlag(int unitFlag) override;
        void SetWatchdogCounter(std::uint32_t count) override;
        void UpdateData(bool saveAndValidate) override;

    private:
        const CMainFrame& m_frame;
    };

    const CPortMap& m_portMap;
    QPointer<QWidget> m_viewWidget;
    IFrameView* m_pActiveView = nullptr;  // valid while m_viewWidget is
    CActiveViewReport m_viewReport{*this};
    CReceivePath m_receivePath{*this, m_viewReport};
    CSyncHandOver m_handOver;
    CIndicatorStatusBar* m_statusBar = nullptr;  // owned by the window

public:
    // All GUI thread. Declared last so the serial object, and with it the receive thread,
    // ends before the hand-over and the receive path it reaches.
    int& m_linkUp = m_receivePath.m_linkUp;
    const std::u16string& m_hexTrace = m_receivePath.Assembler().HexTrace();
    // Made by the view's initial update; lives as long as the frame.
    std::unique_ptr<CComm> m_pComm;
};

}  // namespace veltro
