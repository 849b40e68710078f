#include "connection/LogFile.h"

#include <exception>
#include <system_error>

#include "connection/OperatorTexts.h"
#include "textfile/TextFileWrite.h"

namespace veltro {

namespace {

std::string Reason(const std::exception& e) {
    if (const auto* error = dynamic_cast<const std::system_error*>(&e)) {
        return error->code().message();
    }
    return e.what();
}

}  // namespace

bool SaveLogFile(IMessageBox& messages, const std::filesystem::path& path, std::u16string_view text,
                 const TextFileSettings& settings) {
    CTextFileWrite writer(path, settings);
    if (!writer.IsOpen()) {
        messages.Show(texts::kCouldntOpenFile, texts::kCaption, kMbIconExclamation,
                      path.string() + ": " + std::generic_category().message(writer.OpenError()));
        return false;
    }
    try {
        writer.WriteText(text);
        writer.Close();
    } catch (const std::exception& e) {
        writer.Discard();
        messages.Show(texts::CouldntWriteFile(path.string(), Reason(e)), texts::kCaption,
                      kMbIconExclamation, texts::kFileLeftAsItWas);
        return false;
    }
    // Told once the file is in place: a file that was not written lost more than characters.
    if (writer.DataWasLost()) {
        messages.Show(texts::kDataLost, texts::kCaption, kMbIconExclamation);
    }
    return true;
}

}  // namespace veltro
