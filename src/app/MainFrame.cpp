#include "app/MainFrame.h"

#include <QCloseEvent>
#include <QLayout>

#include "app/IndicatorStatusBar.h"

namespace veltro {

const QString& CMainFrame::Title() {
    static const QString title =
        QStringLiteral(" ZPR-1 [Ver 1.0] OSTRAM Digital Hand Dynamometer ");
    return title;
}

CMainFrame::CMainFrame(const CPortMap& portMap)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_portMap(portMap),
      m_handOver(
          [this](std::function<void()> task) {
              // Queued events are also dispatched inside a modal box's loop.
              QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
          },
          [this](std::span<const std::uint8_t> chunk) {
              OnReceiveData(chunk.data(), static_cast<std::int32_t>(chunk.size()));
          }) {
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(Title());
    resize(kCreateWidth, kCreateHeight);
    m_statusBar = new CIndicatorStatusBar(this);
    setStatusBar(m_statusBar);
}

CMainFrame::~CMainFrame() {
    if (m_pComm) {
        m_pComm->Close();
    }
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

void CMainFrame::OnReceiveData(const std::uint8_t* bytes, std::int32_t count) {
    m_receivePath.OnReceiveData(bytes, count);
}

void CMainFrame::Write(const std::uint8_t* bytes, std::uint32_t length) {
    if (m_pComm) {
        m_pComm->Write(bytes, length);
    }
}

void CMainFrame::Purge() {
    if (m_pComm) {
        m_pComm->Purge();
    }
}

void CMainFrame::RecalcLayout() {
    // Places the view and the status bar now, also while the window is not yet shown.
    if (layout() != nullptr) {
        layout()->setGeometry(rect());
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // No notification may reach the view once the window is gone.
    if (m_pComm) {
        m_pComm->Close();
    }
    m_linkUp = 0;
    QMainWindow::closeEvent(event);
}

void CMainFrame::CActiveViewReport::AppendLogText(std::u16string_view text) {
    if (IFrameView* view = m_frame.GetActiveView()) {
        view->AppendLogText(text);
    }
}

int CMainFrame::CActiveViewReport::UnitFlag() const {
    const IFrameView* view = m_frame.GetActiveView();
    return view != nullptr ? view->UnitFlag() : 0;
}

void CMainFrame::CActiveViewReport::SetUnitFlag(int unitFlag) {
    if (IFrameView* view = m_frame.GetActiveView()) {
        view->SetUnitFlag(unitFlag);
    }
}

void CMainFrame::CActiveViewReport::SetWatchdogCounter(std::uint32_t count) {
    if (IFrameView* view = m_frame.GetActiveView()) {
        view->SetWatchdogCounter(count);
    }
}

void CMainFrame::CActiveViewReport::UpdateData(bool saveAndValidate) {
    if (IFrameView* view = m_frame.GetActiveView()) {
        view->UpdateData(saveAndValidate);
    }
}

}  // namespace veltro
