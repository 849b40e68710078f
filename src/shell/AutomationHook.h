#pragma once
// A way for measuring tools to drive the window without a mouse, invisible to the operator:
// environment variables read at start-up.
//   VELTRO_AUTOMATION_PORT=PATH       maps COM1 to PATH and connects to it once the window is up;
//                                     boxes go to standard error instead of the screen
//   VELTRO_AUTOMATION_LOG_LINES=N     fills the log with N report lines before that
// Once the window has painted, "shown" is written to standard output.

#include <QObject>
#include <QString>
#include <memory>

namespace veltro {

class CMainFrame;
class CPortMap;
class CScopedMessageBoxes;

class CAutomationHook final : public QObject {
    Q_OBJECT
public:
    // Reads the environment; not Active() when neither variable is set.
    CAutomationHook();
    ~CAutomationHook() override;
    bool Active() const { return m_active; }

    // Before the frame exists.
    void MapPort(CPortMap& portMap) const;
    // After the frame is shown.
    void Start(CMainFrame& frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_active = false;
    QString m_port;
    long long m_logLines = 0;
    bool m_shownReported = false;
    std::unique_ptr<CScopedMessageBoxes> m_boxes;
};

}  // namespace veltro
