#pragma once
// The operator's messages, one a line on stderr; a detail (why a port failed) on the next.

#include <cstdio>

#include "serial/MessageBox.h"

namespace veltro {

class CStderrMessageBox final : public IMessageBox {
public:
    void Show(const std::string& text, const std::string& /*caption*/, unsigned /*style*/,
              const std::string& details = {}) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        if (!details.empty()) {
            std::fprintf(stderr, "%s\n", details.c_str());
        }
        std::fflush(stderr);
    }
};

}  // namespace veltro
