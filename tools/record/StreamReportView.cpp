#include "record/StreamReportView.h"

namespace veltro {

CStreamReportView::CStreamReportView(std::FILE* out)
    : m_out([out](std::string_view piece) {
          std::fwrite(piece.data(), 1, piece.size(), out);
          std::fflush(out);
      }) {}

void CStreamReportView::AppendLogText(std::u16string_view text) {
    m_logText += text;
}

void CStreamReportView::UpdateData(bool saveAndValidate) {
    if (saveAndValidate || m_written == m_logText.size()) {
        return;
    }
    const std::string piece = ToUtf8(std::u16string_view(m_logText).substr(m_written));
    m_written = m_logText.size();
    m_out(piece);
}

}  // namespace veltro
