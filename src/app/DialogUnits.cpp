#include "app/DialogUnits.h"

#include <QFontMetrics>

namespace veltro {

namespace {

// value * numerator / denominator, rounded half away from zero like the platform's MulDiv.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kLetters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    m_baseX = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
    m_baseY = metrics.height();
}

int CDialogUnits::X(int dialogUnits) const {
    return MulDiv(dialogUnits, m_baseX, 4);
}

int CDialogUnits::Y(int dialogUnits) const {
    return MulDiv(dialogUnits, m_baseY, 8);
}

QRect CDialogUnits::Rect(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
}

QSize CDialogUnits::Size(int width, int height) const {
    return {X(width), Y(height)};
}

}  // namespace veltro
