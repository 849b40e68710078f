#include "app/IndicatorStatusBar.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>

namespace veltro {

namespace {

struct KeyPane {
    int id;
    const char* text;  // the indicator's text when on; the width the pane reserves
};

constexpr std::array<KeyPane, 3> kKeyPanes{{
    {kIdIndicatorCaps, "CAP"},
    {kIdIndicatorNum, "NUM"},
    {kIdIndicatorScrl, "SCRL"},
}};

}  // namespace

CIndicatorStatusBar::CIndicatorStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("statusBar"));
    setProperty("ctrlId", kIdStatusBar);
    setSizeGripEnabled(false);

    auto* message = new QLabel(tr("Ready"), this);
    message->setProperty("ctrlId", kIdSeparator);
    addWidget(message, 1);
    m_panes[0] = message;

    for (std::size_t i = 0; i < kKeyPanes.size(); ++i) {
        auto* pane = new QLabel(this);
        pane->setProperty("ctrlId", kKeyPanes[i].id);
        pane->setProperty("onText", QString::fromLatin1(kKeyPanes[i].text));
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        const int textWidth =
            QFontMetrics(pane->font()).horizontalAdvance(QString::fromLatin1(kKeyPanes[i].text));
        pane->setMinimumWidth(textWidth + 2 * pane->frameWidth() + 8);
        addPermanentWidget(pane);
        m_panes[i + 1] = pane;
    }

    RefreshKeyPanes();
    if (m_keys.Available()) {
        // Events, not a timer: an idle window must not wake up to look at the keyboard.
        m_keys.SelectIndicatorEvents();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

CIndicatorStatusBar::~CIndicatorStatusBar() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool CIndicatorStatusBar::nativeEventFilter(const QByteArray& eventType, void* message,
                                            qintptr* /*result*/) {
    if (eventType == "xcb_generic_event_t" && m_keys.IsIndicatorChange(message) &&
        !m_refreshQueued) {
        // Read the locks after the event is done with rather than from inside its dispatch.
        m_refreshQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_refreshQueued = false;
                RefreshKeyPanes();
            },
            Qt::QueuedConnection);
    }
    return false;
}

void CIndicatorStatusBar::RefreshKeyPanes() {
    const KeyLocks locks = m_keys.Read();
    const std::array<std::optional<bool>, 3> states{locks.caps, locks.num, locks.scroll};
    for (std::size_t i = 0; i < states.size(); ++i) {
        QLabel* pane = m_panes[i + 1];
        const QString text =
            states[i].value_or(false) ? pane->property("onText").toString() : QString();
        if (pane->text() != text) {
            pane->setText(text);
        }
    }
}

}  // namespace veltro
