#include "app/JournalFeed.h"

#include <QWidget>

namespace veltro {

namespace {
constexpr char kObjectName[] = "journalFeed";
}

CJournalFeed& CJournalFeed::Of(QWidget& widget) {
    // A child of the top-level window, so the frame carries it without knowing of it.
    QWidget* window = widget.window();
    if (auto* feed = window->findChild<CJournalFeed*>(QLatin1String(kObjectName),
                                                      Qt::FindDirectChildrenOnly)) {
        return *feed;
    }
    auto* feed = new CJournalFeed(window);
    feed->setObjectName(QLatin1String(kObjectName));
    return *feed;
}

}  // namespace veltro
