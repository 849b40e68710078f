#include "app/MainFrame.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QTimerEvent>

#include "app/IndicatorStatusBar.h"
#include "app/JournalFeed.h"
#include "app/MessageBoxes.h"

namespace veltro {

namespace {
constexpr int kCountsUpdateMs = 16;  // about one display frame
}  // namespace

const QString& CMainFrame::Title() {
    static const QString title =
        QStringLiteral(" ZPR-1 [Ver 1.0] OSTRAM Digital Hand Dynamometer ");
    return title;
}

CMainFrame::CMainFrame(const CPortMap& portMap, ConnectionOptions options)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_portMap(portMap),
      m_connection(
          MessageBoxes(), portMap,
          [this](std::function<void()> task) {
              // Queued events are also dispatched inside a modal box's loop; none after the
              // frame is gone.
              QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
          },
          m_relay, options) {
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(Title());
    resize(kCreateWidth, kCreateHeight);
    m_statusBar = new CIndicatorStatusBar(this);
    setStatusBar(m_statusBar);
    if (m_connection.DeviceWatchFd() >= 0) {
        m_deviceWatch =
            std::make_unique<QSocketNotifier>(m_connection.DeviceWatchFd(), QSocketNotifier::Read);
        connect(m_deviceWatch.get(), &QSocketNotifier::activated, this,
                [this] { m_connection.OnDeviceEvent(); });
    }
}

CMainFrame::~CMainFrame() {
    m_connection.Close();
}

CMainFrame* CMainFrame::Of(const QWidget* widget) {
    for (QWidget* w = widget != nullptr ? widget->window() : nullptr; w != nullptr;
         w = w->parentWidget()) {
        if (auto* frame = qobject_cast<CMainFrame*>(w)) {
            return frame;
        }
    }
    return nullptr;
}

void CMainFrame::SetActiveView(IFrameView& view) {
    m_pActiveView = &view;
    m_viewWidget = view.Widget();
    setCentralWidget(view.Widget());
}

IFrameView* CMainFrame::GetActiveView() const {
    return m_viewWidget.isNull() ? nullptr : m_pActiveView;
}

void CMainFrame::RecalcLayout() {
    // Places the view and the status bar now, also while the window is not yet shown.
    if (layout() != nullptr) {
        layout()->setGeometry(rect());
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // No notification may reach the view once the window is gone.
    m_connection.Close();
    ShowConnectionState();
    QMainWindow::closeEvent(event);
}

void CMainFrame::ShowRecordCounts() {
    if (m_counts.Due(this, kCountsUpdateMs)) {
        ShowConnectionState();
    }
}

void CMainFrame::timerEvent(QTimerEvent* event) {
    if (!m_counts.Fired(event)) {
        QMainWindow::timerEvent(event);
        return;
    }
    ShowConnectionState();
}

void CMainFrame::ShowConnectionState() {
    QLabel* pane = m_statusBar->Pane(0);
    const CSessionJournal& journal = m_connection.Journal();
    const bool journalOff = journal.GetState() == CSessionJournal::State::Failed;
    if (m_connection.IsWaiting()) {
        const std::string& failure = m_connection.ReturnFailure();
        pane->setText(QString::fromStdString(failure.empty()
                                                 ? m_connection.WaitingText()
                                                 : failure + "; " + m_connection.WaitingText()));
        return;
    }
    if (!m_connection.IsLinkUp()) {
        pane->setText(journalOff ? tr("Ready, journal off") : tr("Ready"));
        return;
    }
    const auto records = static_cast<qulonglong>(m_connection.RecordCount());
    QString text =
        QStringLiteral("COM%1: %2, %3")
            .arg(m_connection.Port())
            .arg(QString::fromStdString(m_connection.DevicePath()),
                 records == 1 ? tr("1 record received") : tr("%1 records received").arg(records));
    if (journalOff) {
        text += tr(", journal off");
    } else if (journal.SessionId() != 0) {
        text += tr(", session %1: %2 journalled")
                    .arg(journal.SessionId())
                    .arg(static_cast<qulonglong>(journal.RecordsJournalled()));
    }
    pane->setText(text);
}

void CMainFrame::CViewRelay::OnLinkChanged(bool up) {
    // A connect begins a journal session before the link is up.
    CJournalFeed::Of(m_frame).PublishRunningSession(m_frame.Connection().Journal().SessionId());
    m_frame.ShowConnectionState();
    if (IFrameView* view = m_frame.GetActiveView()) {
        view->OnLinkChanged(up);
    }
}

void CMainFrame::CViewRelay::OnWaitingChanged() {
    m_frame.ShowConnectionState();
    if (IFrameView* view = m_frame.GetActiveView()) {
        view->OnWaitingChanged();
    }
}

void CMainFrame::CViewRelay::OnJournalChanged() {
    m_frame.ShowConnectionState();
    CJournalFeed::Of(m_frame).PublishRunningSession(m_frame.Connection().Journal().SessionId());
}

// Windows that follow the journal hear of the record from the event loop, after its handling.
void CMainFrame::CViewRelay::OnRecordJournalled(std::int64_t sessionId, const RecordRow& row) {
    m_frame.ShowRecordCounts();
    CJournalFeed::Of(m_frame).PublishRecord(sessionId, row);
}

void CMainFrame::CViewRelay::OnReportText(std::u16string_view text) {
    m_frame.ShowRecordCounts();
    if (IFrameView* view = m_frame.GetActiveView()) {
        view->OnReportText(text);
    }
}

}  // namespace veltro
