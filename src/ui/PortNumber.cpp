#include "ui/PortNumber.h"

#include <algorithm>
#include <limits>

namespace veltro {

int PortNumberFromItemText(QStringView itemText) {
    QStringView rest = itemText.size() > 3 ? itemText.mid(3) : QStringView();
    while (!rest.isEmpty() && rest.front().isSpace()) {
        rest = rest.mid(1);
    }
    bool negative = false;
    if (!rest.isEmpty() && (rest.front() == u'-' || rest.front() == u'+')) {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    long long value = 0;
    for (QChar c : rest) {
        if (c < u'0' || c > u'9') {
            break;
        }
        // Saturates rather than overflow; no item of the selector comes near.
        value =
            std::min<long long>(value * 10 + (c.unicode() - u'0'), std::numeric_limits<int>::max());
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace veltro
