#include "ui/LogEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>
#include <memory>

namespace veltro {

namespace {

// As the plain text edit draws it: a margin around the text, tab stops every 80 pixels.
constexpr int kMargin = 4;
constexpr qreal kTabStop = 80;
constexpr int kAutoScrollMs = 50;
constexpr int kHorizontalStep = 20;

QString WithoutCarriageReturns(std::u16string_view raw) {
    QString shown = QString::fromUtf16(raw.data(), static_cast<qsizetype>(raw.size()));
    shown.remove(QLatin1Char('\r'));
    return shown;
}

bool IsWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
           c == QLatin1Char('-');
}

}  // namespace

CLogEdit::CLogEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    ResetFontMetrics();
}

CLogEdit::~CLogEdit() = default;

std::u16string_view CLogEdit::Text() const {
    return std::u16string_view(*m_text).substr(0, std::min(m_indexed, m_text->size()));
}

void CLogEdit::ShowText(const std::u16string& text) {
    m_text = &text;
    m_indexed = 0;
    m_lineStarts.assign(1, 0);
    m_widest = 0;
    m_laidOut.clear();
    m_anchor = m_caret = {};
    m_dragging = false;
    m_autoScroll.stop();
    IndexFrom(0);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    UpdateScrollBars(false);
    viewport()->update();
    Q_EMIT TextChanged();
    Q_EMIT SelectionChanged();
}

void CLogEdit::TextAppended() {
    if (m_text->size() <= m_indexed) {
        return;
    }
    IndexFrom(m_indexed);
    // The scroll bars learn of the new lines with the next repaint: moving them for every record
    // would repaint them for every record. Until then they still show where the operator is.
    ScheduleRepaint();
    Q_EMIT TextChanged();
}

void CLogEdit::ReplaceText(std::u16string_view text) {
    m_owned.assign(text);
    ShowText(m_owned);
}

void CLogEdit::AppendText(std::u16string_view text) {
    if (m_text != &m_owned) {
        m_owned.assign(Text());
        const LogPosition anchor = m_anchor;
        const LogPosition caret = m_caret;
        const int first = verticalScrollBar()->value();
        const int left = horizontalScrollBar()->value();
        ShowText(m_owned);
        m_anchor = anchor;
        m_caret = caret;
        verticalScrollBar()->setValue(first);
        horizontalScrollBar()->setValue(left);
    }
    m_owned.append(text);
    TextAppended();
}

void CLogEdit::IndexFrom(std::size_t from) {
    const std::u16string_view text(*m_text);
    // The last line so far may grow: measure again from its start.
    const qsizetype firstChanged = LineCount() - 1;
    for (std::size_t i = text.find(u'\n', from); i != std::u16string_view::npos;
         i = text.find(u'\n', i + 1)) {
        m_lineStarts.push_back(i + 1);
    }
    m_indexed = text.size();
    for (qsizetype line = firstChanged; line < LineCount(); ++line) {
        m_widest = std::max(m_widest, MeasureLine(RawLine(line)));
    }
}

std::u16string_view CLogEdit::RawLine(qsizetype line) const {
    const std::u16string_view text = Text();
    const auto index = static_cast<std::size_t>(line);
    const std::size_t start = std::min(m_lineStarts[index], text.size());
    const std::size_t end =
        index + 1 < m_lineStarts.size() ? m_lineStarts[index + 1] - 1 : text.size();
    return text.substr(start, std::max(start, std::min(end, text.size())) - start);
}

QString CLogEdit::LineText(qsizetype line) const {
    if (line < 0 || line >= LineCount()) {
        return {};
    }
    return WithoutCarriageReturns(RawLine(line));
}

qreal CLogEdit::MeasureLine(std::u16string_view line) {
    // Per-character widths, kerning aside: close enough for a scroll range, and a million lines
    // are measured in a fraction of a second.
    const QFontMetricsF metrics(font());
    qreal x = 0;
    for (const char16_t c : line) {
        if (c == u'\t') {
            x = (std::floor(x / m_tabStop) + 1) * m_tabStop;
            continue;
        }
        if (c == u'\r') {
            continue;
        }
        float& advance = m_advance[c];
        if (advance < 0) {
            advance = static_cast<float>(metrics.horizontalAdvance(QChar(c)));
        }
        x += advance;
    }
    return x;
}

void CLogEdit::ResetFontMetrics() {
    const QFontMetrics metrics(font());
    m_lineHeight = std::max(1, metrics.lineSpacing());
    m_ascent = metrics.ascent();
    m_tabStop = kTabStop;
    m_advance.assign(0x10000, -1.0F);
}

void CLogEdit::RemeasureAll() {
    m_widest = 0;
    for (qsizetype line = 0; line < LineCount(); ++line) {
        m_widest = std::max(m_widest, MeasureLine(RawLine(line)));
    }
}

QString CLogEdit::toPlainText() const {
    return WithoutCarriageReturns(Text());
}

qsizetype CLogEdit::VisibleLineCount() const {
    return std::max<qsizetype>(1, (viewport()->height() - kMargin) / LineHeight());
}

qsizetype CLogEdit::FirstVisibleLine() const {
    return verticalScrollBar()->value();
}

bool CLogEdit::IsAtBottom() const {
    const QScrollBar* vertical = verticalScrollBar();
    return vertical->value() >= vertical->maximum();
}

void CLogEdit::UpdateScrollBars(bool followEnd) {
    QScrollBar* vertical = verticalScrollBar();
    const qsizetype visible = VisibleLineCount();
    const qsizetype lastTop = std::max<qsizetype>(0, LineCount() - visible);
    vertical->setPageStep(static_cast<int>(visible));
    vertical->setSingleStep(1);
    vertical->setRange(0, static_cast<int>(std::min<qsizetype>(lastTop, INT_MAX)));
    if (followEnd) {
        vertical->setValue(vertical->maximum());
    }

    QScrollBar* horizontal = horizontalScrollBar();
    const int width = static_cast<int>(std::ceil(m_widest)) + 2 * kMargin + 1;
    const int page = viewport()->width();
    horizontal->setPageStep(page);
    horizontal->setSingleStep(kHorizontalStep);
    horizontal->setRange(0, std::max(0, width - page));
}

void CLogEdit::ScheduleRepaint() {
    if (m_repaint.Pending()) {
        return;
    }
    const QScreen* shown = screen();
    const qreal rate = shown != nullptr && shown->refreshRate() > 1 ? shown->refreshRate() : 60;
    if (m_repaint.Due(this, std::max(1, static_cast<int>(1000 / rate)))) {
        RepaintTick();
    }
}

void CLogEdit::RepaintTick() {
    m_appending = true;
    UpdateScrollBars(IsAtBottom());
    m_appending = false;
    viewport()->update();
}

void CLogEdit::timerEvent(QTimerEvent* event) {
    if (m_repaint.Fired(event)) {
        RepaintTick();
        return;
    }
    if (event->timerId() == m_autoScroll.timerId()) {
        const int y = m_dragPoint.y();
        QScrollBar* vertical = verticalScrollBar();
        if (y < 0) {
            vertical->setValue(vertical->value() - 1);
        } else if (y >= viewport()->height()) {
            vertical->setValue(vertical->value() + 1);
        } else {
            m_autoScroll.stop();
        }
        MoveCaret(PositionAt(m_dragPoint), true);
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void CLogEdit::scrollContentsBy(int /*dx*/, int /*dy*/) {
    if (!m_appending) {
        viewport()->update();
    }
}

void CLogEdit::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars(IsAtBottom());
}

void CLogEdit::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_laidOut.clear();
        ResetFontMetrics();
        RemeasureAll();
        UpdateScrollBars(IsAtBottom());
        viewport()->update();
    }
}

void CLogEdit::LayoutLine(QTextLayout& layout, qsizetype line) const {
    layout.setText(LineText(line));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(m_tabStop);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid()) {
        textLine.setLineWidth(m_widest + 2 * kMargin + 1000);
        textLine.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

void CLogEdit::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    const qsizetype first = FirstVisibleLine();
    const qsizetype last = std::min(LineCount(), first + VisibleLineCount() + 1);
    const qreal left = kMargin - horizontalScrollBar()->value();
    const LogPosition from = std::min(m_anchor, m_caret);
    const LogPosition to = std::max(m_anchor, m_caret);
    const QPalette& colours = palette();
    painter.setPen(colours.color(QPalette::Text));

    // Following the end moves every line up: shaping each one again on every frame would cost
    // more than all else a record does.
    std::unordered_map<qsizetype, LaidOutLine> kept;
    for (qsizetype line = first; line < last; ++line) {
        const QTextLayout& layout = PaintLayout(line, kept);
        QList<QTextLayout::FormatRange> selections;
        if (HasSelection() && line >= from.line && line <= to.line) {
            const qsizetype start = line == from.line ? from.column : 0;
            const qsizetype end = line == to.line ? to.column : layout.text().size();
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(start);
            range.length = static_cast<int>(end - start);
            range.format.setBackground(colours.brush(QPalette::Highlight));
            range.format.setForeground(colours.brush(QPalette::HighlightedText));
            if (range.length > 0) {
                selections << range;
            }
        }
        const QPointF at(left, kMargin + static_cast<qreal>(line - first) * LineHeight());
        layout.draw(&painter, at, selections);
        if (line < to.line && line >= from.line && HasSelection()) {
            // The line break is part of the selection: mark it as a short block.
            const qreal end = layout.lineAt(0).naturalTextWidth();
            painter.fillRect(QRectF(at.x() + end, at.y(), QFontMetricsF(font()).averageCharWidth(),
                                    LineHeight()),
                             colours.brush(QPalette::Highlight));
        }
        if (hasFocus() && line == m_caret.line) {
            // A steady caret: a blinking one would wake the program twice a second for nothing.
            const qreal x = layout.lineAt(0).cursorToX(static_cast<int>(m_caret.column));
            painter.fillRect(QRectF(at.x() + x, at.y(), 1, LineHeight()),
                             colours.brush(QPalette::Text));
        }
    }
    m_laidOut = std::move(kept);
}

const QTextLayout& CLogEdit::PaintLayout(qsizetype line,
                                         std::unordered_map<qsizetype, LaidOutLine>& kept) {
    const std::size_t length = RawLine(line).size();
    auto found = m_laidOut.find(line);
    if (found != m_laidOut.end() && found->second.length == length) {
        return *kept.emplace(line, std::move(found->second)).first->second.layout;
    }
    LaidOutLine fresh{std::make_unique<QTextLayout>(), length};
    LayoutLine(*fresh.layout, line);
    return *kept.insert_or_assign(line, std::move(fresh)).first->second.layout;
}

LogPosition CLogEdit::PositionAt(QPoint viewportPoint) const {
    const int y = viewportPoint.y() - kMargin;
    const qsizetype offset = y >= 0 ? y / LineHeight() : -1 - (-y - 1) / LineHeight();
    const qsizetype line = std::clamp<qsizetype>(FirstVisibleLine() + offset, 0, LineCount() - 1);
    QTextLayout layout;
    LayoutLine(layout, line);
    const qreal x = viewportPoint.x() - kMargin + horizontalScrollBar()->value();
    const QTextLine textLine = layout.lineAt(0);
    const qsizetype column = textLine.isValid() ? textLine.xToCursor(x) : 0;
    return Clamp({line, column});
}

LogPosition CLogEdit::Clamp(LogPosition position) const {
    LogPosition clamped;
    clamped.line = std::clamp<qsizetype>(position.line, 0, LineCount() - 1);
    clamped.column = std::clamp<qsizetype>(position.column, 0, LineText(clamped.line).size());
    return clamped;
}

void CLogEdit::SetSelection(LogPosition anchor, LogPosition caret) {
    m_anchor = Clamp(anchor);
    m_caret = Clamp(caret);
    viewport()->update();
    Q_EMIT SelectionChanged();
}

QString CLogEdit::SelectedText() const {
    if (!HasSelection()) {
        return {};
    }
    const LogPosition from = std::min(m_anchor, m_caret);
    const LogPosition to = std::max(m_anchor, m_caret);
    QString text;
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const QString shown = LineText(line);
        const qsizetype start = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : shown.size();
        text += QStringView(shown).mid(start, end - start);
        if (line < to.line) {
            text += QLatin1Char('\n');
        }
    }
    return text;
}

void CLogEdit::copy() const {
    if (HasSelection()) {
        QGuiApplication::clipboard()->setText(SelectedText());
    }
}

void CLogEdit::selectAll() {
    const qsizetype last = LineCount() - 1;
    SetSelection({0, 0}, {last, LineText(last).size()});
}

QMenu* CLogEdit::CreateContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copyAction = menu->addAction(
        tr("&Copy") + QLatin1Char('\t') + QKeySequence(QKeySequence::Copy).toString(), this,
        &CLogEdit::copy);
    copyAction->setObjectName(QStringLiteral("edit-copy"));
    copyAction->setEnabled(HasSelection());
    QAction* selectAllAction = menu->addAction(
        tr("Select All") + QLatin1Char('\t') + QKeySequence(QKeySequence::SelectAll).toString(),
        this, &CLogEdit::selectAll);
    selectAllAction->setObjectName(QStringLiteral("select-all"));
    selectAllAction->setEnabled(!Text().empty());
    const QList<QAction*> added = actions();
    if (!added.isEmpty()) {
        menu->addSeparator();
        menu->addActions(added);
    }
    return menu;
}

void CLogEdit::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(CreateContextMenu());
    menu->exec(event->globalPos());
}

void CLogEdit::MoveCaret(LogPosition to, bool keepAnchor) {
    m_caret = Clamp(to);
    if (!keepAnchor) {
        m_anchor = m_caret;
    }
    EnsureCaretVisible();
    viewport()->update();
    Q_EMIT SelectionChanged();
}

void CLogEdit::EnsureCaretVisible() {
    QScrollBar* vertical = verticalScrollBar();
    const qsizetype first = FirstVisibleLine();
    const qsizetype visible = VisibleLineCount();
    if (m_caret.line < first) {
        vertical->setValue(static_cast<int>(m_caret.line));
    } else if (m_caret.line >= first + visible) {
        vertical->setValue(static_cast<int>(m_caret.line - visible + 1));
    }
    QTextLayout layout;
    LayoutLine(layout, m_caret.line);
    const QTextLine textLine = layout.lineAt(0);
    const int x = textLine.isValid()
                      ? static_cast<int>(textLine.cursorToX(static_cast<int>(m_caret.column)))
                      : 0;
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width() - 2 * kMargin;
    if (x < horizontal->value()) {
        horizontal->setValue(x);
    } else if (x > horizontal->value() + width) {
        horizontal->setValue(x - width);
    }
}

LogPosition CLogEdit::WordStart(LogPosition at) const {
    const QString line = LineText(at.line);
    qsizetype column = std::min(at.column, line.size());
    while (column > 0 && !IsWordCharacter(line[column - 1])) {
        --column;
    }
    while (column > 0 && IsWordCharacter(line[column - 1])) {
        --column;
    }
    return {at.line, column};
}

LogPosition CLogEdit::WordEnd(LogPosition at) const {
    const QString line = LineText(at.line);
    qsizetype column = std::min(at.column, line.size());
    while (column < line.size() && !IsWordCharacter(line[column])) {
        ++column;
    }
    while (column < line.size() && IsWordCharacter(line[column])) {
        ++column;
    }
    return {at.line, column};
}

void CLogEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
        m_dragging = true;
        m_dragPoint = event->position().toPoint();
        MoveCaret(PositionAt(m_dragPoint), extend);
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CLogEdit::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    m_dragPoint = event->position().toPoint();
    m_caret = PositionAt(m_dragPoint);
    const bool outside = m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height();
    if (outside && !m_autoScroll.isActive()) {
        m_autoScroll.start(kAutoScrollMs, this);
    }
    viewport()->update();
    Q_EMIT SelectionChanged();
}

void CLogEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    m_autoScroll.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (HasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(SelectedText(), QClipboard::Selection);
    }
}

void CLogEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const LogPosition at = PositionAt(event->position().toPoint());
    const QString line = LineText(at.line);
    const bool onWord = at.column < line.size() && IsWordCharacter(line[at.column]);
    const LogPosition start = onWord ? WordStart({at.line, at.column + 1}) : at;
    const LogPosition end = onWord ? WordEnd(at) : at;
    SetSelection(start, end);
}

void CLogEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const LogPosition at = m_caret;
    const qsizetype lineLength = LineText(at.line).size();
    const qsizetype page = VisibleLineCount();
    const qsizetype last = LineCount() - 1;
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        LogPosition to;
    };
    const LogPosition nextChar = at.column < lineLength
                                     ? LogPosition{at.line, at.column + 1}
                                     : (at.line < last ? LogPosition{at.line + 1, 0} : at);
    const LogPosition previousChar =
        at.column > 0 ? LogPosition{at.line, at.column - 1}
                      : (at.line > 0 ? LogPosition{at.line - 1, LineText(at.line - 1).size()} : at);
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, nextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, previousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, WordEnd(nextChar)},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
         WordStart(previousChar)},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, {at.line + 1, at.column}},
        {QKeySequence::MoveToPreviousLine,
         QKeySequence::SelectPreviousLine,
         {at.line - 1, at.column}},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, {at.line + page, at.column}},
        {QKeySequence::MoveToPreviousPage,
         QKeySequence::SelectPreviousPage,
         {at.line - page, at.column}},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, {at.line, 0}},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, {at.line, lineLength}},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, {0, 0}},
        {QKeySequence::MoveToEndOfDocument,
         QKeySequence::SelectEndOfDocument,
         {last, LineText(last).size()}},
    };
    for (const Move& move : moves) {
        if (event->matches(move.move) || event->matches(move.select)) {
            MoveCaret(move.to, event->matches(move.select));
            return;
        }
    }
    event->ignore();
}

void CLogEdit::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void CLogEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace veltro
