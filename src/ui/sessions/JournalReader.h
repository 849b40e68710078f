#pragma once
// The sessions window's reads and files, done on a thread with its own read-only connection to
// the journal and handed back on the GUI thread, so the thread that acknowledges records is
// never held up by them.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "browse/ReadWorker.h"

namespace veltro {

class CJournalReader final : public QObject {
    Q_OBJECT
public:
    explicit CJournalReader(const std::string& journalPath, QObject* parent = nullptr);
    // Waits for the task under way; results not yet handed back are dropped.
    ~CJournalReader() override;

    // read runs on the reader's thread; done gets its result on the GUI thread, in order.
    template <typename Result>
    void Read(std::function<Result(CJournal&)> read, std::function<void(Result)> done) {
        ++m_pending;
        m_worker->Post([this, read = std::move(read), done = std::move(done)](CJournal& journal) {
            auto result = std::make_shared<Result>(read(journal));
            QMetaObject::invokeMethod(
                this,
                [this, done, result] {
                    done(std::move(*result));
                    Finished();
                },
                Qt::QueuedConnection);
        });
    }

    // Something is being read or written.
    bool Busy() const { return m_pending > 0; }

Q_SIGNALS:
    // The last result asked for has been handed back.
    void Idle();

private:
    void Finished();

    std::unique_ptr<CReadWorker> m_worker;
    int m_pending = 0;
};

}  // namespace veltro
