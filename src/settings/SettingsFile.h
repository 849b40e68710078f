#pragma once
// The settings file in the INI form Qt's QSettings writes, read without Qt so that every program
// reads it alike: [Section] lines, key=value lines, keys escaped with %XX and %UXXXX ("\" for a
// "/" inside a key), values quoted and escaped as QSettings writes them ("...", \n, \x263a, ...),
// an unquoted comma making a list. Lines it cannot read are named, never fatal.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

struct SettingsValue {
    std::string text;                // UTF-8; for a list, the items joined by ", "
    std::vector<std::string> items;  // a list's items; empty for a single value
    bool typed = false;              // a Qt type other than text (@ByteArray(...), @Variant(...))
    int line = 0;                    // where it was read, for messages
};

struct SettingsProblem {
    int line = 0;  // 0: the file as a whole
    std::string reason;
};

class CSettingsFile {
public:
    // A missing file reads as an empty one; a file that cannot be read is a problem.
    static CSettingsFile Read(const std::filesystem::path& path);
    static CSettingsFile Parse(std::string_view text);

    // key as QSettings names it: "Journal/Path"; keys of [General] have no section part.
    std::optional<SettingsValue> Find(std::string_view key) const;
    // The keys right under a section ("PortMap" -> "COM1", "COM3"), in file order.
    std::vector<std::string> ChildKeys(std::string_view section) const;

    const std::vector<SettingsProblem>& Problems() const { return m_problems; }

private:
    void ParseLine(std::string_view line, int number);

    std::string m_section;  // while parsing
    std::map<std::string, SettingsValue, std::less<>> m_values;
    std::vector<std::string> m_order;  // keys as first read
    std::vector<SettingsProblem> m_problems;
};

}  // namespace veltro
