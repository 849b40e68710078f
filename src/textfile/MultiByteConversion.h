#pragma once

#include <string>
#include <string_view>

namespace veltro {

// The character set name a code page has here: 0 (and 3, the thread's code page) is the
// current locale's character set, so setlocale must have run; 65001 is UTF-8; 1252 is CP1252.
std::string CodePageCharset(unsigned codePage);

// Whether text can be converted to the code page at all.
bool IsCodePageSupported(unsigned codePage);

// Converts the whole text to the code page's multibyte form. A character the code page
// cannot hold, and an unpaired surrogate, becomes replacementChar (or the code page's own
// '?' when that is 0) and sets *lost to true; *lost is never set to false.
// Returns false, with out empty and *lost untouched, when the code page has no converter.
bool ConvertToMultiByte(std::u16string_view text, std::string& out, unsigned codePage,
                        char replacementChar, bool* lost);

}  // namespace veltro
