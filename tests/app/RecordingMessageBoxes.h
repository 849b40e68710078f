#pragma once
// Records every message box instead of showing it. A hook can run while a box is "open", as
// the real box's nested loop would, before the box is dismissed.

#include <functional>
#include <string>
#include <vector>

#include "app/MessageBoxes.h"

namespace veltro::test {

struct ShownBox {
    std::string text;
    std::string caption;
    unsigned style = 0;
    std::string details;
};

class CRecordingMessageBoxes final : public IMessageBox {
public:
    CRecordingMessageBoxes() : m_scope(*this) {}

    void Show(const std::string& text, const std::string& caption, unsigned style,
              const std::string& details) override {
        ShownBox box{text, caption, style, details};
        m_shown.push_back(box);
        if (m_whileOpen) {
            m_whileOpen(box);
        }
    }

    const std::vector<ShownBox>& Shown() const { return m_shown; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const ShownBox& box : m_shown) {
            texts.push_back(box.text);
        }
        return texts;
    }
    void Clear() { m_shown.clear(); }
    void WhileOpen(std::function<void(const ShownBox&)> hook) { m_whileOpen = std::move(hook); }

private:
    CScopedMessageBoxes m_scope;
    std::vector<ShownBox> m_shown;
    std::function<void(const ShownBox&)> m_whileOpen;
};

}  // namespace veltro::test
