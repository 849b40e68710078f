#include "shell/AutomationHook.h"

#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <cstdio>
#include <string>

#include "app/MainFrame.h"
#include "app/MessageBoxes.h"
#include "serial/PortMap.h"
#include "shell/DocTemplate.h"
#include "ui/FormTemplate.h"
#include "ui/VeltroView.h"

namespace veltro {

namespace {

constexpr int kAutomationPort = 1;

class CStderrBoxes final : public IMessageBox {
public:
    void Show(const std::string& text, const std::string& caption, unsigned /*style*/,
              const std::string& details) override {
        std::fprintf(stderr, "%s: %s%s%s\n", caption.c_str(), text.c_str(),
                     details.empty() ? "" : " - ", details.c_str());
    }
};

CStderrBoxes g_stderrBoxes;

std::u16string ReportLines(long long count) {
    const std::u16string_view line = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
    // Grown line by line, as a log grows in use, so that its spare room is what use leaves.
    std::u16string text;
    for (long long i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

}  // namespace

CAutomationHook::CAutomationHook()
    : m_active(qEnvironmentVariableIsSet("VELTRO_AUTOMATION_PORT") ||
               qEnvironmentVariableIsSet("VELTRO_AUTOMATION_LOG_LINES")),
      m_port(qEnvironmentVariable("VELTRO_AUTOMATION_PORT")),
      m_logLines(qEnvironmentVariable("VELTRO_AUTOMATION_LOG_LINES").toLongLong()) {}

CAutomationHook::~CAutomationHook() = default;

void CAutomationHook::MapPort(CPortMap& portMap) const {
    if (!m_port.isEmpty()) {
        portMap.SetExplicit(kAutomationPort, m_port.toStdString());
    }
}

void CAutomationHook::Start(CMainFrame& frame) {
    frame.installEventFilter(this);
    CVeltroView* view = ActiveVeltroView(frame);
    if (view == nullptr) {
        return;
    }
    if (m_logLines > 0) {
        view->SetLogText(ReportLines(m_logLines));
        view->UpdateData(false);
    }
    if (m_port.isEmpty()) {
        return;
    }
    m_boxes = std::make_unique<CScopedMessageBoxes>(g_stderrBoxes);
    auto* selector = qobject_cast<QComboBox*>(view->GetDlgItem(kIdcPortSelector));
    auto* connectButton = qobject_cast<QPushButton*>(view->GetDlgItem(kIdcConnect));
    if (selector == nullptr || connectButton == nullptr) {
        return;
    }
    selector->setCurrentIndex(selector->findText(QStringLiteral("COM%1").arg(kAutomationPort)));
    connectButton->click();
}

bool CAutomationHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !m_shownReported) {
        m_shownReported = true;
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        watched->removeEventFilter(this);
    }
    return false;
}

}  // namespace veltro
