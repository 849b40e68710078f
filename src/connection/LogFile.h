#pragma once
// The save flow: the log text into a file, replacing it only when the whole text is on disk,
// with the operator told what went wrong.

#include <filesystem>
#include <string_view>

#include "serial/MessageBox.h"
#include "textfile/TextFileSettings.h"

namespace veltro {

// true when the file now holds the text (characters that had to be replaced are told, and
// still count as saved). false, after a message, when the file could not be written; an
// existing file then keeps its old content.
bool SaveLogFile(IMessageBox& messages, const std::filesystem::path& path, std::u16string_view text,
                 const TextFileSettings& settings = {});

}  // namespace veltro
