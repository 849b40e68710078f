#pragma once

#include <cstdint>

namespace veltro {

// How UTF-16 code units become bytes in the file. Values other than the first
// three behave as Utf8.
enum class TextEncoding : std::int32_t {
    Ansi = 0,
    Utf16BigEndian = 1,
    Utf16LittleEndian = 2,
    Utf8 = 3,
};

// Chosen once, when a writer is made; nothing changes them afterwards.
struct TextFileSettings {
    TextEncoding encoding = TextEncoding::Ansi;
    // Code page of the Ansi encoding; 0 is the system's default (the locale's character set).
    unsigned codePage = 0;
    // Put in place of a character the code page cannot hold; 0 uses the code page's own '?'.
    char replacementChar = 0;
};

}  // namespace veltro
