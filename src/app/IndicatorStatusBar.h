#pragma once
// The frame's status bar: a message pane over the free width, then the Caps, Num and Scroll
// Lock panes, each blank while its lock is off or cannot be known.

#include <QAbstractNativeEventFilter>
#include <QStatusBar>
#include <array>

#include "app/KeyState.h"

class QLabel;

namespace veltro {

inline constexpr int kIdSeparator = 0;
inline constexpr int kIdIndicatorCaps = 0xE701;
inline constexpr int kIdIndicatorNum = 0xE702;
inline constexpr int kIdIndicatorScrl = 0xE703;
inline constexpr int kIdStatusBar = 0xE801;

class CIndicatorStatusBar final : public QStatusBar, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit CIndicatorStatusBar(QWidget* parent);
    ~CIndicatorStatusBar() override;

    // The panes in order, message pane first; each carries its identifier as "ctrlId".
    QLabel* Pane(int index) const { return m_panes.at(static_cast<std::size_t>(index)); }
    static constexpr int kPaneCount = 4;

    // Reads the locks now; the X server's indicator events call it on every change.
    void RefreshKeyPanes();

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    std::array<QLabel*, kPaneCount> m_panes{};
    CKeyStateReader m_keys;
    bool m_refreshQueued = false;  // GUI thread
};

}  // namespace veltro
