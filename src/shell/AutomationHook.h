#pragma once
// A way for measuring tools to drive the window without a mouse, invisible to the operator:
// environment variables read at start-up.
//   VELTRO_AUTOMATION_PORT=PATH       maps COM1 to PATH and connects to it once the window is up;
//                                     boxes go to standard error instead of the screen
//   VELTRO_AUTOMATION_LOG_LINES=N     fills the log with N report lines before that
//   VELTRO_AUTOMATION_COMMANDS=1      reads commands for the sessions window from standard input,
//                                     one a line, each answered on standard output once the
//                                     window has nothing left to read or write:
//     sessions         opens it as Ctrl+H does; "painted sessions" at its first paint
//     filter TEXT      types TEXT as the subject filter
//     select ROW       selects that row of the list
//     trend            shows the subject over time
//     export PATH      writes the current subject's sessions as CSV
//     pdf PATH         writes the current session's report
//   each answered "done COMMAND" or "failed COMMAND: why".
// Once the window has painted, "shown" is written to standard output.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

namespace veltro {

class CMainFrame;
class CPortMap;
class CScopedMessageBoxes;
class CSessionsWindow;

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
    void ReadCommands();
    void RunNextCommand();
    void Answer(const QString& line);
    // Answers the command under way once the sessions window has nothing left to do.
    void AnswerWhenIdle(const QString& line);

    bool m_active = false;
    QString m_port;
    long long m_logLines = 0;
    bool m_shownReported = false;
    std::unique_ptr<CScopedMessageBoxes> m_boxes;

    CMainFrame* m_frame = nullptr;
    QByteArray m_input;
    QStringList m_commands;
    bool m_commandRunning = false;
    QPointer<CSessionsWindow> m_sessions;
    bool m_sessionsPaintReported = true;
};

}  // namespace veltro
