#pragma once
// The read-only log edit. It shows text whose lines end in "\r\n" without the CR, and adds new
// text at the end at a cost that does not grow with what it already holds.

#include <QPlainTextEdit>
#include <string_view>

namespace veltro {

class CLogEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CLogEdit(QWidget* parent = nullptr);

    void ReplaceText(std::u16string_view text);
    // Keeps the operator's place among older lines; follows the end while the view is there.
    void AppendText(std::u16string_view text);

    bool IsAtBottom() const;

protected:
    // The standard entries, then the actions added to the widget.
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace veltro
