#pragma once
// Records every message box instead of showing it, from any thread. A hook can run while a box
// is "open", as the real box's nested event loop would, before the box is dismissed.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "serial/MessageBox.h"

namespace veltro::test {

struct ShownBox {
    std::string text;
    std::string caption;
    unsigned style = 0;
    std::string details;
};

class CRecordingMessageBox : public IMessageBox {
public:
    CRecordingMessageBox() = default;
    CRecordingMessageBox(const CRecordingMessageBox&) = delete;
    CRecordingMessageBox& operator=(const CRecordingMessageBox&) = delete;

    void Show(const std::string& text, const std::string& caption, unsigned style,
              const std::string& details) override;

    std::vector<ShownBox> Shown() const;
    std::vector<std::string> Texts() const;
    void Clear();
    // Runs on the showing thread while the box is open; it may show further boxes.
    void WhileOpen(std::function<void(const ShownBox&)> hook);
    // Until at least count boxes have been shown.
    bool WaitShown(std::size_t count);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::vector<ShownBox> m_shown;
    std::function<void(const ShownBox&)> m_whileOpen;
};

}  // namespace veltro::test
