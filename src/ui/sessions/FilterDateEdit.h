#pragma once
// One end of the session list's date filter: a day, or "any" for no bound.

#include <QDate>
#include <QDateEdit>

namespace veltro {

class CFilterDateEdit final : public QDateEdit {
    Q_OBJECT
public:
    explicit CFilterDateEdit(QWidget* parent = nullptr);

    // The day chosen; a null date while the edit shows "any".
    QDate Bound() const;

protected:
    bool focusNextPrevChild(bool next) override;
};

}  // namespace veltro
