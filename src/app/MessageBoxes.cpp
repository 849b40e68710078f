#include "app/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace veltro {

namespace {

// GUI thread only.
IMessageBox* g_presenter = nullptr;

QMessageBox::Icon IconOf(unsigned style) {
    switch (style & kMbIconMask) {
        case kMbIconHand:
            return QMessageBox::Critical;
        case kMbIconQuestion:
            return QMessageBox::Question;
        case kMbIconExclamation:
            return QMessageBox::Warning;
        case kMbIconAsterisk:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

void CQtMessageBox::Show(const std::string& text, const std::string& caption, unsigned style,
                         const std::string& details) {
    QMessageBox box(IconOf(style), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    if (!details.empty()) {
        box.setInformativeText(QString::fromStdString(details));
    }
    box.exec();
}

namespace {

// What every layer holds: it reaches whichever presenter is in place when a box is due, and
// moves a box asked for on another thread over to the GUI thread without waiting for it.
class CMessageBoxRouter final : public IMessageBox {
public:
    void Show(const std::string& text, const std::string& caption, unsigned style,
              const std::string& details) override {
        QCoreApplication* app = QCoreApplication::instance();
        if (app != nullptr && QThread::currentThread() != app->thread()) {
            // The caller may be the receive thread that Close is joining; it must not block.
            QMetaObject::invokeMethod(
                app, [=, this] { Show(text, caption, style, details); }, Qt::QueuedConnection);
            return;
        }
        static CQtMessageBox qtBoxes;
        (g_presenter != nullptr ? *g_presenter : qtBoxes).Show(text, caption, style, details);
    }
};

}  // namespace

IMessageBox& MessageBoxes() {
    static CMessageBoxRouter router;
    return router;
}

CScopedMessageBoxes::CScopedMessageBoxes(IMessageBox& presenter) : m_previous(g_presenter) {
    g_presenter = &presenter;
}

CScopedMessageBoxes::~CScopedMessageBoxes() {
    g_presenter = m_previous;
}

QString AppName() {
    return QStringLiteral("Veltro");
}

void AfxMessageBox(const QString& text, unsigned type, const QString& details) {
    if ((type & kMbIconMask) == 0) {
        type |= kMbIconExclamation;
    }
    MessageBoxes().Show(text.toStdString(), AppName().toStdString(), type, details.toStdString());
}

}  // namespace veltro
