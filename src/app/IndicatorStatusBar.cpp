#include "app/IndicatorStatusBar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTimerEvent>

namespace veltro {

namespace {

// XKB sends no event we could see through Qt's connection; a cheap poll keeps the panes honest.
constexpr int kKeyPollMs = 250;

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
        m_poll.start(kKeyPollMs, this);
    }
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

void CIndicatorStatusBar::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_poll.timerId()) {
        RefreshKeyPanes();
        return;
    }
    QStatusBar::timerEvent(event);
}

}  // namespace veltro
