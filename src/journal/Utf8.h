#pragma once
// The log's UTF-16 text as UTF-8, for terminals, exports and the clinic database; a lone
// surrogate becomes U+FFFD.

#include <string>
#include <string_view>

namespace veltro {

std::string ToUtf8(std::u16string_view text);
// And back; a byte that starts no valid sequence becomes U+FFFD.
std::u16string FromUtf8(std::string_view text);

}  // namespace veltro
