#include "support/RecordingMessageBox.h"

#include "support/Deadline.h"

namespace veltro::test {

void CRecordingMessageBox::Show(const std::string& text, const std::string& caption, unsigned style,
                                const std::string& details) {
    const ShownBox box{text, caption, style, details};
    std::function<void(const ShownBox&)> hook;
    {
        // Notified under the lock: a test that saw enough may destroy this object at once.
        std::lock_guard lock(m_mutex);
        m_shown.push_back(box);
        hook = m_whileOpen;
        m_changed.notify_all();
    }
    if (hook) {
        hook(box);
    }
}

std::vector<ShownBox> CRecordingMessageBox::Shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

std::vector<std::string> CRecordingMessageBox::Texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    for (const ShownBox& box : m_shown) {
        texts.push_back(box.text);
    }
    return texts;
}

void CRecordingMessageBox::Clear() {
    std::lock_guard lock(m_mutex);
    m_shown.clear();
}

void CRecordingMessageBox::WhileOpen(std::function<void(const ShownBox&)> hook) {
    std::lock_guard lock(m_mutex);
    m_whileOpen = std::move(hook);
}

bool CRecordingMessageBox::WaitShown(std::size_t count) {
    return WaitFor(m_mutex, m_changed, [&] { return m_shown.size() >= count; });
}

}  // namespace veltro::test
