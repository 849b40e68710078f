#pragma once
// The log's UTF-16 text as UTF-8, for terminals and exports; a lone surrogate becomes U+FFFD.

#include <string>
#include <string_view>

namespace veltro {

std::string ToUtf8(std::u16string_view text);

}  // namespace veltro
