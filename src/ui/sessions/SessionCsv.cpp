#include "ui/sessions/SessionCsv.h"

#include <QIODevice>
#include <array>
#include <ostream>
#include <streambuf>

#include "journal/Journal.h"
#include "journal/SessionStream.h"
#include "ui/sessions/SaveFileAtomically.h"

namespace veltro {

namespace {

// The export's text into a file as it is written, a buffer at a time.
class CDeviceBuffer final : public std::streambuf {
public:
    explicit CDeviceBuffer(QIODevice& device) : m_device(device) {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }
    ~CDeviceBuffer() override { sync(); }
    CDeviceBuffer(const CDeviceBuffer&) = delete;
    CDeviceBuffer& operator=(const CDeviceBuffer&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const qint64 size = pptr() - pbase();
        if (size > 0 && m_device.write(pbase(), size) != size) {
            return -1;
        }
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return 0;
    }

private:
    QIODevice& m_device;
    std::array<char, 64 * 1024> m_buffer{};
};

}  // namespace

bool ExportSessionsCsv(CJournal& journal, const std::vector<std::int64_t>& sessionIds,
                       const QString& path, QString& error) {
    SessionSelection which;
    which.sessionIds = sessionIds;
    if (which.sessionIds.empty()) {
        error = QStringLiteral("No session to export.");
        return false;
    }
    bool read = true;
    const bool saved = SaveFileAtomically(
        path,
        [&](QIODevice& file) {
            CDeviceBuffer buffer(file);
            std::ostream out(&buffer);
            CExportWriter writer(out, ExportFormat::Csv);
            read = StreamExport(journal, which, writer);
            out.flush();
            return read && out.good();
        },
        error);
    if (!read) {
        error = QStringLiteral("The sessions could not be read from the journal: %1")
                    .arg(QString::fromStdString(journal.LastError()));
    }
    return saved;
}

}  // namespace veltro
