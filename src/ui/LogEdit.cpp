#include "ui/LogEdit.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextCursor>
#include <memory>

namespace veltro {

namespace {

QString Displayed(std::u16string_view text) {
    QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    shown.remove(QLatin1Char('\r'));
    return shown;
}

}  // namespace

CLogEdit::CLogEdit(QWidget* parent) : QPlainTextEdit(parent) {
    // A read-only log needs no undo history, which would otherwise grow with every line.
    setUndoRedoEnabled(false);
}

void CLogEdit::ReplaceText(std::u16string_view text) {
    setPlainText(Displayed(text));
}

void CLogEdit::AppendText(std::u16string_view text) {
    if (text.empty()) {
        return;
    }
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    const bool follow = IsAtBottom();
    const int verticalValue = vertical->value();
    const int horizontalValue = horizontal->value();

    // A cursor of our own, so that the operator's caret and selection stay where they are.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(Displayed(text));

    horizontal->setValue(horizontalValue);
    vertical->setValue(follow ? vertical->maximum() : verticalValue);
}

void CLogEdit::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (!actions().isEmpty()) {
        menu->addSeparator();
        menu->addActions(actions());
    }
    menu->exec(event->globalPos());
}

bool CLogEdit::IsAtBottom() const {
    const QScrollBar* vertical = verticalScrollBar();
    return vertical->value() >= vertical->maximum();
}

}  // namespace veltro
