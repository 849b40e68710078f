#include "ui/sessions/FilterDateEdit.h"

namespace veltro {

namespace {

const QDate kAnyDate(2000, 1, 1);  // shown as "any"

}  // namespace

CFilterDateEdit::CFilterDateEdit(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(kAnyDate);
    setSpecialValueText(QStringLiteral("any"));
    setDate(kAnyDate);
}

QDate CFilterDateEdit::Bound() const {
    return date() == kAnyDate ? QDate() : date();
}

// A date edit spends Tab on its year, month and day, and swallows it whole while it shows
// "any", so a keyboard user was caught in the filter. Tab leaves for the next control; the
// parts of the date are still reached with the arrow keys.
bool CFilterDateEdit::focusNextPrevChild(bool next) {
    // Passing over QDateTimeEdit's own stepping is the point.
    return QWidget::focusNextPrevChild(next);  // NOLINT(bugprone-parent-virtual-call)
}

}  // namespace veltro
