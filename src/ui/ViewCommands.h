#pragma once
// The keyboard and context-menu commands the form gains without changing its layout:
// Ctrl+S saves, Ctrl+C and Ctrl+Insert copy from the log, and the log's menu offers the
// sessions window (Ctrl+H), the running session's subject (Ctrl+U) and the About box.

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "ui/sessions/SessionsWindow.h"

class QAction;

namespace veltro {

class CVeltroView;

class CViewCommands final : public QObject {
    Q_OBJECT
public:
    // Attaches the commands to the view and its log; they live as long as the view.
    static CViewCommands& Install(CVeltroView& view);
    // The installed commands of a view; nullptr before Install.
    static CViewCommands* Of(const CVeltroView& view);

    // Where the sessions window reads the journal: this when set, else the connection's.
    void SetJournalPath(std::string path) { m_journalPath = std::move(path); }
    std::string JournalPath() const;

    void OnFileSave();
    void OnEditCopy();
    void OnSessions();
    void OnSubject();
    void OnAppAbout();

    QAction* SessionsAction() const { return m_sessions; }
    QAction* SubjectAction() const { return m_subject; }
    QAction* AboutAction() const { return m_about; }
    // nullptr until the operator first opens it.
    CSessionsWindow* SessionsWindow() const { return m_sessionsWindow; }

private:
    explicit CViewCommands(CVeltroView& view);

    CVeltroView& m_view;
    QAction* m_sessions = nullptr;
    QAction* m_subject = nullptr;
    QAction* m_about = nullptr;
    std::string m_journalPath;
    QPointer<CSessionsWindow> m_sessionsWindow;
};

}  // namespace veltro
