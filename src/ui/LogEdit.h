#pragma once
// The read-only log edit. It shows text whose lines end in "\r\n" without the CR. It keeps only
// an index of where each line starts and lays out and paints only the lines in view, so a log of
// a million lines costs little more than the text itself, and adding a record costs the same at
// any length. Repaints are gathered to the display's rate.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/FrameThrottle.h"

class QMenu;
class QTextLayout;

namespace veltro {

// A place in the shown text: a line and a column of that line as shown (CRs removed).
struct LogPosition {
    qsizetype line = 0;
    qsizetype column = 0;
    bool operator==(const LogPosition&) const = default;
    bool operator<(const LogPosition& other) const {
        return line != other.line ? line < other.line : column < other.column;
    }
};

struct LaidOutLine {
    std::unique_ptr<QTextLayout> layout;
    std::size_t length = 0;  // of the line's raw text when laid out
};

class CLogEdit final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CLogEdit(QWidget* parent = nullptr);
    ~CLogEdit() override;

    // Shows a text the caller owns and keeps alive; nothing is copied. The caller may append to
    // it and then calls TextAppended(); any other change is shown by calling ShowText again.
    void ShowText(const std::u16string& text);
    void TextAppended();

    // The same with a copy of the text held here.
    void ReplaceText(std::u16string_view text);
    // Keeps the operator's place among older lines; follows the end while the view is there.
    void AppendText(std::u16string_view text);

    bool IsAtBottom() const;
    // New text waits for the next display frame to be painted.
    bool RepaintPending() const { return m_repaint.Pending(); }
    bool isReadOnly() const { return true; }

    // The text as shown, lines joined by "\n".
    QString toPlainText() const;
    qsizetype LineCount() const { return static_cast<qsizetype>(m_lineStarts.size()); }
    QString LineText(qsizetype line) const;

    bool HasSelection() const { return m_anchor != m_caret; }
    QString SelectedText() const;
    // Selects from anchor to caret; both are clamped to the text.
    void SetSelection(LogPosition anchor, LogPosition caret);
    LogPosition Anchor() const { return m_anchor; }
    LogPosition Caret() const { return m_caret; }
    void copy() const;
    void selectAll();

    // Copy and Select All, then, after a separator, the actions added to this widget. The
    // caller owns the menu.
    QMenu* CreateContextMenu();

    // The place under a point of the viewport.
    LogPosition PositionAt(QPoint viewportPoint) const;
    // The first line in view.
    qsizetype FirstVisibleLine() const;

Q_SIGNALS:
    // After every change of the text shown (not of the selection).
    void TextChanged();
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::u16string_view Text() const;
    // Adds the lines of the text past what is indexed.
    void IndexFrom(std::size_t from);
    qreal MeasureLine(std::u16string_view line);
    std::u16string_view RawLine(qsizetype line) const;
    void LayoutLine(QTextLayout& layout, qsizetype line) const;
    // The laid-out line, from the previous paint when it is unchanged.
    const QTextLayout& PaintLayout(qsizetype line,
                                   std::unordered_map<qsizetype, LaidOutLine>& kept);
    qsizetype VisibleLineCount() const;
    int LineHeight() const { return m_lineHeight; }
    void UpdateScrollBars(bool followEnd);
    void ScheduleRepaint();
    void RepaintTick();
    void MoveCaret(LogPosition to, bool keepAnchor);
    void EnsureCaretVisible();
    LogPosition Clamp(LogPosition position) const;
    LogPosition WordStart(LogPosition at) const;
    LogPosition WordEnd(LogPosition at) const;
    void RemeasureAll();
    void ResetFontMetrics();

    // All GUI thread.
    std::u16string m_owned;                    // the text of ReplaceText/AppendText
    const std::u16string* m_text = &m_owned;   // the text shown
    std::size_t m_indexed = 0;                 // characters of m_text the index covers
    std::vector<std::size_t> m_lineStarts{0};  // where each line starts in m_text
    qreal m_widest = 0;                        // widest line in pixels
    std::vector<float> m_advance;              // pixel width of each BMP character, < 0 unknown
    qreal m_tabStop = 80;
    int m_lineHeight = 1;
    int m_ascent = 1;
    LogPosition m_anchor;
    LogPosition m_caret;
    bool m_dragging = false;
    bool m_appending = false;  // the repaint tick is moving the scroll bars
    QPoint m_dragPoint;
    CFrameThrottle m_repaint;  // repaints and scroll bar updates, one per display frame
    QBasicTimer m_autoScroll;  // runs only while a drag selection is outside the view
    // The lines the last paint laid out. Lines only grow at the end of the log, so a line of
    // the same length is the same line until the text is replaced or the font changes.
    std::unordered_map<qsizetype, LaidOutLine> m_laidOut;
};

}  // namespace veltro
