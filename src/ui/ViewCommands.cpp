#include "ui/ViewCommands.h"

#include <QAction>

#include "app/AboutDlg.h"
#include "app/JournalFeed.h"
#include "app/MainFrame.h"
#include "journal/JournalLocation.h"
#include "settings/VeltroSettings.h"
#include "ui/LogEdit.h"
#include "ui/VeltroView.h"
#include "ui/sessions/SessionsWindow.h"

namespace veltro {

namespace {

constexpr int kIdcLogEdit = 1005;
constexpr char kObjectName[] = "viewCommands";

QAction* AddAction(QWidget& to, const QString& text, const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, &to);
    action->setShortcuts(keys);
    // The whole window answers, whichever control has the focus.
    action->setShortcutContext(Qt::WindowShortcut);
    to.addAction(action);
    return action;
}

}  // namespace

CViewCommands& CViewCommands::Install(CVeltroView& view) {
    if (CViewCommands* existing = Of(view)) {
        return *existing;
    }
    return *new CViewCommands(view);
}

CViewCommands* CViewCommands::Of(const CVeltroView& view) {
    return view.findChild<CViewCommands*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly);
}

CViewCommands::CViewCommands(CVeltroView& view) : QObject(&view), m_view(view) {
    setObjectName(QLatin1String(kObjectName));

    // On the view, so they stay out of the log's context menu.
    connect(AddAction(view, QStringLiteral("Save"), {QKeySequence(Qt::CTRL | Qt::Key_S)}),
            &QAction::triggered, this, &CViewCommands::OnFileSave);
    connect(
        AddAction(view, QStringLiteral("Copy"),
                  {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}),
        &QAction::triggered, this, &CViewCommands::OnEditCopy);

    // The log builds its context menu from its standard entries and then these.
    QWidget* log = view.GetDlgItem(kIdcLogEdit);
    QWidget& menuOwner = log != nullptr ? *log : static_cast<QWidget&>(view);
    m_sessions =
        AddAction(menuOwner, QStringLiteral("Sessions…"), {QKeySequence(Qt::CTRL | Qt::Key_H)});
    m_about = AddAction(menuOwner, QStringLiteral("About Veltro"), {});
    connect(m_sessions, &QAction::triggered, this, &CViewCommands::OnSessions);
    connect(m_about, &QAction::triggered, this, &CViewCommands::OnAppAbout);
}

std::string CViewCommands::JournalPath() const {
    if (!m_journalPath.empty()) {
        return m_journalPath;
    }
    // The journal the frame's connection writes, as start-up chose it.
    if (const CMainFrame* frame = CMainFrame::Of(&m_view)) {
        const std::string& path = frame->Connection().Journal().Path();
        if (!path.empty()) {
            return path;
        }
    }
    return ChooseJournalPath({}, ReadVeltroSettings().journalPath);
}

void CViewCommands::OnFileSave() {
    m_view.OnBnClickedFileSave();
}

void CViewCommands::OnEditCopy() {
    if (auto* log = qobject_cast<CLogEdit*>(m_view.GetDlgItem(kIdcLogEdit))) {
        log->copy();
    }
}

void CViewCommands::OnSessions() {
    if (m_sessionsWindow == nullptr) {
        // A window of its own, closed with the frame.
        m_sessionsWindow = new CSessionsWindow(m_view.window());
        m_sessionsWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_sessionsWindow->OpenJournal(JournalPath());
        // The running session follows the records as the frame journals them.
        CJournalFeed& feed = CJournalFeed::Of(m_view);
        connect(&feed, &CJournalFeed::RecordJournalled, m_sessionsWindow,
                &CSessionsWindow::OnRecordJournalled);
        connect(&feed, &CJournalFeed::SessionChanged, m_sessionsWindow,
                &CSessionsWindow::OnSessionChanged);
    }
    m_sessionsWindow->show();
    m_sessionsWindow->raise();
    m_sessionsWindow->activateWindow();
}

void CViewCommands::OnAppAbout() {
    CAboutDlg about(m_view.window());
    about.exec();
}

}  // namespace veltro
