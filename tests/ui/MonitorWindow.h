#pragma once
// A main window with its view, built the way start-up builds it, and message boxes recorded
// instead of shown. Window tests derive from it next to QObject.

#include <QPushButton>
#include <memory>

#include "app/MainFrame.h"
#include "serial/PortMap.h"
#include "shell/DocTemplate.h"
#include "support/ScopedRecordingBoxes.h"
#include "ui/LogEdit.h"
#include "ui/VeltroView.h"

namespace veltro::test {

class CMonitorWindow {
protected:
    // Boxes are recorded from before the window exists until after it is gone.
    bool OpenWindow() {
        m_boxes = std::make_unique<CScopedRecordingBoxes>();
        m_frame = CreateMainFrame(m_portMap, m_options);
        m_view = ActiveVeltroView(*m_frame);
        return m_view != nullptr;
    }
    void CloseWindow() {
        m_view = nullptr;
        m_frame.reset();
        m_boxes.reset();
    }

    QPushButton* ConnectButton() const {
        return qobject_cast<QPushButton*>(m_view->GetDlgItem(1006));
    }
    CLogEdit* LogEdit() const { return qobject_cast<CLogEdit*>(m_view->GetDlgItem(1005)); }

    CPortMap m_portMap;
    ConnectionOptions m_options;  // as the settings would give them
    std::unique_ptr<CScopedRecordingBoxes> m_boxes;
    std::unique_ptr<CMainFrame> m_frame;
    CVeltroView* m_view = nullptr;
};

}  // namespace veltro::test
