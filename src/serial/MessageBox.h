#pragma once
// The one seam through which the layers below the window tell the operator something.

#include <string>

namespace veltro {

inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbIconExclamation = 0x30;

class IMessageBox {
public:
    // Modal: returns once the operator has dismissed the box. Texts are UTF-8.
    // details: an optional second text (why it failed, what to do); empty for none.
    virtual void Show(const std::string& text, const std::string& caption, unsigned style,
                      const std::string& details = {}) = 0;

protected:
    ~IMessageBox() = default;
};

}  // namespace veltro
