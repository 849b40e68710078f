#pragma once
// The command line of a tool without Qt: one table of options read through getopt_long, the
// --help text made from the same table, and the answers every program gives alike (help and
// version on stdout with status 0, a bad argument on stderr with status 2 and "Try --help").

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace veltro {

inline constexpr int kExitBadArguments = 2;

struct CommandOption {
    const char* name;       // long name, without the dashes
    char letter;            // short form, or 0
    const char* valueName;  // nullptr: a switch that takes no value
    const char* help;       // what it does and its default
    // Takes the value ("" for a switch); returns why it is refused, empty when accepted.
    std::function<std::string(const std::string& value)> apply;
};

// The apply functions most options need: keep the value as given, or switch a flag on.
std::function<std::string(const std::string&)> StoreValue(std::string& target);
std::function<std::string(const std::string&)> SetFlag(bool& target);

class COptionTable {
public:
    enum class Outcome { Run, Help, Version, Error };

    struct Texts {
        const char* program;   // "veltro-record"
        const char* synopsis;  // the usage line after the program name
        const char* about;     // a paragraph before the options
        const char*
            closing;  // after the options, as laid out: exit statuses, files; "" or ending in \n
    };

    // --help (-h) and --version (-V) are added to options.
    COptionTable(Texts texts, std::vector<CommandOption> options);

    // Runs after every option was taken, for rules between options; returns the reason or "".
    void SetFinalCheck(std::function<std::string()> check) { m_finalCheck = std::move(check); }

    // args without the program name. Options are applied in the order given.
    Outcome Parse(const std::vector<std::string>& args);
    Outcome Parse(int argc, char** argv);
    const std::string& Error() const { return m_error; }

    std::string HelpText() const;
    std::string VersionText() const;

    // Prints what the outcome asks for and returns the exit status: 0 for help and version,
    // kExitBadArguments for an error. Not for Outcome::Run.
    int Answer(Outcome outcome, std::FILE* out = stdout, std::FILE* err = stderr) const;

private:
    Outcome Fail(std::string error);

    Texts m_texts;
    std::vector<CommandOption> m_options;
    std::function<std::string()> m_finalCheck;
    std::string m_error;
};

}  // namespace veltro
