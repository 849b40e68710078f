#include "MessageBoxes.h"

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

void ShowModal(const QString& text, const QString& caption, unsigned style,
               const QString& details) {
    QMessageBox box(IconOf(style), caption, text, QMessageBox::Ok, QApplication::activeWindow());
    if (!details.isEmpty()) {
        box.setInformativeText(details);
    }
    box.exec();
}

}  // namespace

void CQtMessageBox::Show(const std::string& text, const std::string& caption, unsigned style,
                         const std::string& details) {
    const QString qText = QString::fromStdString(text);
    const QString qCaption = QString::fromStdString(caption);
    const QString qDetails = QString::fromStdString(details);
    if (QCoreApplication* app = QCoreApplication::instance();
        app != nullptr && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [=] { MessageBoxes().Show(text, caption, style, details); }, Qt::QueuedConnection);
        return;
    }
    ShowModal(qText, qCaption, style, qDetails);
}

IMessageBox& MessageBoxes() {
    static CQtMessageBox qtBoxes;
    return g_presenter != nullptr ? *g_presenter : qtBoxes;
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
