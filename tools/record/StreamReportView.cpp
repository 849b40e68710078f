#include "record/StreamReportView.h"

namespace veltro {

void CStreamReportView::AppendLogText(std::u16string_view text) {
    m_logText += text;
}

void CStreamReportView::UpdateData(bool saveAndValidate) {
    if (saveAndValidate || m_written == m_logText.size()) {
        return;
    }
    const std::string piece = ToUtf8(std::u16string_view(m_logText).substr(m_written));
    m_written = m_logText.size();
    // A closed pipe on the other end must not stop the recording; the log is still saved.
    std::fwrite(piece.data(), 1, piece.size(), m_out);
    std::fflush(m_out);
}

}  // namespace veltro
