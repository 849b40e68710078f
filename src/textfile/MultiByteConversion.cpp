#include "textfile/MultiByteConversion.h"

#include <iconv.h>
#include <langinfo.h>

#include <bit>
#include <cerrno>
#include <memory>

namespace veltro {

namespace {

constexpr const char* kUtf16Native =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenConverter(unsigned codePage) {
    const std::string charset = CodePageCharset(codePage);
    if (charset.empty()) {
        return nullptr;
    }
    iconv_t cd = iconv_open(charset.c_str(), kUtf16Native);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    return IconvHandle(cd);
}

// Runs the converter over the input, growing out as it fills. A null input returns the
// converter to its initial shift state. Returns 0 or the errno that stopped it.
int Run(iconv_t cd, char** in, std::size_t* inLeft, std::string& out, std::size_t& used) {
    for (;;) {
        if (out.size() - used < 16) {
            out.resize(out.size() * 2 + 64);
        }
        char* o = out.data() + used;
        std::size_t oLeft = out.size() - used;
        const std::size_t r = iconv(cd, in, inLeft, &o, &oLeft);
        const int error = errno;
        used = static_cast<std::size_t>(o - out.data());
        if (r != static_cast<std::size_t>(-1)) {
            return 0;
        }
        if (error != E2BIG) {
            return error;
        }
        out.resize(out.size() * 2);
    }
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string CodePageCharset(unsigned codePage) {
    switch (codePage) {
        case 0:
        case 3: {
            const char* codeset = nl_langinfo(CODESET);
            return codeset != nullptr && *codeset != '\0' ? codeset : "ANSI_X3.4-1968";
        }
        case 1200:
        case 1201:
        case 12000:
        case 12001:
            return {};  // UTF-16 and UTF-32 are not multibyte forms
        case 10000:
            return "MACINTOSH";
        case 20127:
            return "ASCII";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 28603:
            return "ISO-8859-13";
        case 28605:
            return "ISO-8859-15";
        case 50220:
            return "ISO-2022-JP";
        case 50225:
            return "ISO-2022-KR";
        case 51932:
            return "EUC-JP";
        case 51936:
            return "EUC-CN";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        case 65000:
            return "UTF-7";
        case 65001:
            return "UTF-8";
        default:
            break;
    }
    if (codePage >= 28591 && codePage <= 28599) {
        return "ISO-8859-" + std::to_string(codePage - 28590);
    }
    // The Windows and DOS code pages (437, 850, 874, 932, 936, 949, 950, 1250-1258, ...)
    // are known to iconv by these names.
    return "CP" + std::to_string(codePage);
}

bool IsCodePageSupported(unsigned codePage) {
    return OpenConverter(codePage) != nullptr;
}

bool ConvertToMultiByte(std::u16string_view text, std::string& out, unsigned codePage,
                        char replacementChar, bool* lost) {
    out.clear();
    const IconvHandle handle = OpenConverter(codePage);
    if (!handle) {
        return false;
    }
    const auto cd = static_cast<iconv_t>(handle.get());

    // Log text is mostly ASCII: one byte a unit, grown when that is not enough.
    std::string result(text.size() + 64, '\0');
    std::size_t used = 0;
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t inLeft = text.size() * sizeof(char16_t);
    bool replaced = false;

    for (;;) {
        const int error = Run(cd, &in, &inLeft, result, used);
        if (error == 0) {
            break;
        }
        // EILSEQ: a character the code page cannot hold, or an unpaired surrogate.
        // EINVAL: a high surrogate that ends the text.
        if ((error != EILSEQ && error != EINVAL) || inLeft < sizeof(char16_t)) {
            return false;
        }
        const std::size_t pos = text.size() - inLeft / sizeof(char16_t);
        const std::size_t skip =
            IsHighSurrogate(text[pos]) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])
                ? 2
                : 1;
        in += skip * sizeof(char16_t);
        inLeft -= skip * sizeof(char16_t);
        replaced = true;

        // Back to the initial shift state, so the replacement means what it says.
        Run(cd, nullptr, nullptr, result, used);
        if (replacementChar != '\0') {
            if (result.size() == used) {
                result.resize(used + 64);
            }
            result[used++] = replacementChar;
        } else {
            char16_t question = u'?';
            char* q = reinterpret_cast<char*>(&question);
            std::size_t qLeft = sizeof(question);
            if (Run(cd, &q, &qLeft, result, used) != 0) {
                return false;
            }
        }
    }
    if (Run(cd, nullptr, nullptr, result, used) != 0) {
        return false;
    }
    result.resize(used);
    out = std::move(result);
    if (replaced && lost != nullptr) {
        *lost = true;
    }
    return true;
}

}  // namespace veltro
