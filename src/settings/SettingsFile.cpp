#include "settings/SettingsFile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace veltro {
namespace {

// UTF-8 text built from raw bytes and from the UTF-16 code units that QSettings' \x escapes and
// %U key escapes name one at a time (a character beyond the BMP is two of them).
class CTextBuilder {
public:
    void AppendBytes(std::string_view bytes) {
        Flush();
        m_text.append(bytes);
    }

    void AppendUnit(char16_t unit) {
        if (unit >= 0xDC00 && unit <= 0xDFFF && m_highSurrogate != 0) {
            AppendCode(0x10000 + ((char32_t{m_highSurrogate} - 0xD800) << 10) + (unit - 0xDC00));
            m_highSurrogate = 0;
            return;
        }
        Flush();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            m_highSurrogate = unit;
        } else {
            AppendCode(unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
    }

    // The length so far, half a surrogate pair counted as the character it begins.
    std::size_t Size() const { return m_text.size() + (m_highSurrogate != 0 ? 4 : 0); }

    // The text so far; blanks and tabs may be taken off its end.
    std::string& Text() {
        Flush();
        return m_text;
    }

private:
    // Half a surrogate pair stands for nothing.
    void Flush() {
        if (m_highSurrogate != 0) {
            m_highSurrogate = 0;
            AppendCode(0xFFFD);
        }
    }

    void AppendCode(char32_t code) {
        if (code < 0x80) {
            m_text += static_cast<char>(code);
        } else if (code < 0x800) {
            m_text += static_cast<char>(0xC0 | (code >> 6));
            m_text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            m_text += static_cast<char>(0xE0 | (code >> 12));
            m_text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            m_text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            m_text += static_cast<char>(0xF0 | (code >> 18));
            m_text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            m_text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            m_text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string m_text;
    char16_t m_highSurrogate = 0;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A key or section name: "\" is the "/" of a key path, %XX a character up to U+00FF, %UXXXX
// one UTF-16 unit. A "%" that starts no escape stays.
std::string UnescapedKey(std::string_view key) {
    CTextBuilder out;
    for (std::size_t i = 0; i < key.size();) {
        if (key[i] == '\\') {
            out.AppendUnit(u'/');
            ++i;
            continue;
        }
        if (key[i] == '%' && i + 1 < key.size()) {
            const bool wide = key[i + 1] == 'U';
            const std::size_t first = i + (wide ? 2 : 1);
            const std::size_t digits = wide ? 4 : 2;
            unsigned value = 0;
            bool ok = first + digits <= key.size();
            for (std::size_t k = 0; ok && k < digits; ++k) {
                const int digit = HexDigit(key[first + k]);
                ok = digit >= 0;
                value = value * 16 + static_cast<unsigned>(digit);
            }
            if (ok) {
                out.AppendUnit(static_cast<char16_t>(value));
                i = first + digits;
                continue;
            }
        }
        std::size_t end = i + 1;
        while (end < key.size() && key[end] != '\\' && key[end] != '%') {
            ++end;
        }
        out.AppendBytes(key.substr(i, end - i));
        i = end;
    }
    return out.Text();
}

// A value as QSettings writes it: leading blanks skipped, trailing blanks dropped unless
// quoted, "..." quoting, C escapes (\n, \t, \", \\, \xHHHH, \ooo), a backslash before a line
// end joins the lines, and an unquoted comma separating the items of a list.
SettingsValue UnescapedValue(std::string_view text) {
    SettingsValue value;
    CTextBuilder current;
    bool inQuotes = false;
    bool quoted = false;
    bool isList = false;
    std::size_t keepUpTo = 0;  // blanks before this point are kept
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
    };
    const auto endItem = [&] {
        std::string& item = current.Text();
        if (!quoted) {
            while (item.size() > keepUpTo && (item.back() == ' ' || item.back() == '\t')) {
                item.pop_back();
            }
        }
        value.items.push_back(std::move(item));
        current = {};
        quoted = false;
        keepUpTo = 0;
    };
    skipBlanks();
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            if (i >= text.size()) {
                break;
            }
            const char e = text[i++];
            switch (e) {
                case 'a':
                    current.AppendUnit(u'\a');
                    break;
                case 'b':
                    current.AppendUnit(u'\b');
                    break;
                case 'f':
                    current.AppendUnit(u'\f');
                    break;
                case 'n':
                    current.AppendUnit(u'\n');
                    break;
                case 'r':
                    current.AppendUnit(u'\r');
                    break;
                case 't':
                    current.AppendUnit(u'\t');
                    break;
                case 'v':
                    current.AppendUnit(u'\v');
                    break;
                case '"':
                case '?':
                case '\'':
                case '\\':
                    current.AppendUnit(static_cast<char16_t>(e));
                    break;
                case 'x': {
                    unsigned code = 0;
                    while (i < text.size() && HexDigit(text[i]) >= 0) {
                        code = (code << 4) + static_cast<unsigned>(HexDigit(text[i++]));
                    }
                    current.AppendUnit(static_cast<char16_t>(code));
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        unsigned code = static_cast<unsigned>(e - '0');
                        while (i < text.size() && text[i] >= '0' && text[i] <= '7') {
                            code = (code << 3) + static_cast<unsigned>(text[i++] - '0');
                        }
                        current.AppendUnit(static_cast<char16_t>(code));
                    }
                    // Any other escaped character, a line end included, is dropped.
                    break;
            }
            keepUpTo = current.Size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            isList = true;
            endItem();
            ++i;
            skipBlanks();
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != '\\' && text[end] != '"' &&
               (inQuotes || text[end] != ',')) {
            ++end;
        }
        current.AppendBytes(text.substr(i, end - i));
        i = end;
    }
    endItem();
    if (isList) {
        for (std::size_t k = 0; k < value.items.size(); ++k) {
            value.text += (k == 0 ? "" : ", ") + value.items[k];
        }
    } else {
        value.text = std::move(value.items.front());
        value.items.clear();
    }
    return value;
}

// QSettings keeps values of other types as "@Type(...)" and doubles a leading "@" of text.
// false for "@Invalid()", which QSettings reads as no value.
bool TakeTypeMark(SettingsValue& value) {
    std::string& text = value.text;
    if (!value.items.empty() || text.empty() || text.front() != '@') {
        return true;
    }
    if (text == "@Invalid()") {
        return false;
    }
    if (text.rfind("@@", 0) == 0) {
        text.erase(0, 1);
    } else if (text.rfind("@String(", 0) == 0 && text.back() == ')') {
        text = text.substr(8, text.size() - 9);
    } else if (text.back() == ')' && text.find('(') != std::string::npos) {
        value.typed = true;
    }
    return true;
}

}  // namespace

CSettingsFile CSettingsFile::Read(const std::filesystem::path& path) {
    CSettingsFile unreadable;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return unreadable;
    }
    if (std::filesystem::is_directory(status)) {
        unreadable.m_problems.push_back({0, "cannot read the file: it is a folder"});
        return unreadable;
    }
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (file) {
        text << file.rdbuf();
    }
    if (!file || file.bad()) {
        unreadable.m_problems.push_back(
            {0, std::string("cannot read the file: ") + std::strerror(errno != 0 ? errno : EIO)});
        return unreadable;
    }
    return Parse(text.str());
}

CSettingsFile CSettingsFile::Parse(std::string_view text) {
    CSettingsFile settings;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.remove_prefix(3);
    }
    std::string logical;
    int number = 0;
    int firstNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view physical = text.substr(at, end - at);
        at = end;
        if (at < text.size()) {
            // \r\n and \n\r end one line.
            const char first = text[at++];
            if (at < text.size() && (text[at] == '\r' || text[at] == '\n') && text[at] != first) {
                ++at;
            }
        }
        ++number;
        if (logical.empty()) {
            firstNumber = number;
        }
        // An odd number of backslashes at the end continues the line.
        std::size_t backslashes = 0;
        while (backslashes < physical.size() &&
               physical[physical.size() - 1 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 1 && at < text.size()) {
            logical.append(physical.substr(0, physical.size() - 1));
            continue;
        }
        logical.append(physical);
        settings.ParseLine(logical, firstNumber);
        logical.clear();
    }
    return settings;
}

void CSettingsFile::ParseLine(std::string_view line, int number) {
    // A ";" outside quotes starts a comment.
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            inQuotes = !inQuotes;
        } else if (line[i] == ';' && !inQuotes) {
            line = line.substr(0, i);
            break;
        }
    }
    line = Trim(line);
    if (line.empty() || line.front() == '#') {
        return;
    }
    if (line.front() == '[') {
        const auto close = line.find(']');
        if (close == std::string_view::npos) {
            m_problems.push_back({number, "a section name without its closing ']'"});
        } else if (close + 1 != line.size()) {
            m_problems.push_back({number, "text after the section name's ']'"});
        }
        const std::string_view name =
            Trim(line.substr(1, (close == std::string_view::npos ? line.size() : close) - 1));
        std::string lower(name);
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // [General] holds the keys outside any section; "%General" is a section of that name.
        m_section = lower == "general"    ? std::string()
                    : lower == "%general" ? std::string(name.substr(1))
                                          : UnescapedKey(name);
        return;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
        m_problems.push_back({number, "neither [Section] nor key=value: " + std::string(line)});
        return;
    }
    const std::string_view rawKey = Trim(line.substr(0, equals));
    if (rawKey.empty()) {
        m_problems.push_back({number, "no key before '='"});
        return;
    }
    const std::string key =
        m_section.empty() ? UnescapedKey(rawKey) : m_section + "/" + UnescapedKey(rawKey);
    SettingsValue value = UnescapedValue(line.substr(equals + 1));
    value.line = number;
    if (!TakeTypeMark(value)) {
        m_values.erase(key);
        return;
    }
    // As in QSettings, the last of a key counts.
    if (m_values.find(key) == m_values.end()) {
        m_order.push_back(key);
    }
    m_values[key] = std::move(value);
}

std::optional<SettingsValue> CSettingsFile::Find(std::string_view key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::string> CSettingsFile::ChildKeys(std::string_view section) const {
    std::vector<std::string> keys;
    const std::string prefix = std::string(section) + "/";
    for (const std::string& key : m_order) {
        if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
            key.find('/', prefix.size()) == std::string::npos && m_values.count(key) != 0) {
            keys.push_back(key.substr(prefix.size()));
        }
    }
    return keys;
}

}  // namespace veltro
