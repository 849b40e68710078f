/*
 * Turns one table of options into getopt_long's short-option string and long-option array, parses
 * the words with it, and builds the --help and --version texts from the same table. Parse stores
 * any error through Fail and returns an Outcome. Values reach the caller through each option's
 * apply function, called in command-line order. The final check runs only after every option was
 * applied and neither help nor version was asked for. Answer then prints help or version to out,
 * or the stored error to err. The help and version entries are appended after the caller's
 * options, so their indices come last.
 */
#include "common/OptionTable.h"

#include <getopt.h>

#include <algorithm>

#include "VeltroVersion.h"

namespace veltro {

namespace {

// Values from 256 up cannot clash with any letter getopt_long returns for a short option, so
// byValue can tell the two apart; option 3, for example, comes back as 259.
constexpr int kLongOnly = 256;  // getopt_long's value for option i is kLongOnly + i
constexpr std::size_t kWidth = 79;
// The column where each option's help text starts in HelpText; its head is padded out to here.
constexpr std::size_t kHelpColumn = 26;

// Fills words into lines of at most kWidth columns, each line after the first indented.
void Wrap(std::string& out, const std::string& text, std::size_t column, std::size_t indent) {
    // column is where out currently stands. A newline in text starts a fresh indented line, and
    // runs of spaces are dropped. A word that does not fit in the room left moves to the next
    // line. Words are never split, so one wider than kWidth minus indent still runs past the
    // width.
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '\n') {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            ++pos;
            continue;
        }
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        const std::size_t end = std::min(text.find_first_of(" \n", pos), text.size());
        const std::size_t length = end - pos;
        // The column > indent test keeps a word on a line that holds nothing yet, so no empty line
        // is made. For example, at column 70 a 10-letter word gives 70 + 1 + 10 = 81 > 79 and
        // starts a new line.
        if (column > indent && column + 1 + length > kWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out.append(text, pos, length);
        column += length;
        pos = end;
    }
}

std::string OptionName(const CommandOption& option) {
    return std::string("--") + option.name;
}

}  // namespace

// The lambda holds target by reference, so target must outlive every Parse call. It accepts any
// value and so never returns a reason; SetFlag below works alike.
std::function<std::string(const std::string&)> StoreValue(std::string& target) {
    return [&target](const std::string& value) {
        target = value;
        return std::string();
    };
}

std::function<std::string(const std::string&)> SetFlag(bool& target) {
    return [&target](const std::string&) {
        target = true;
        return std::string();
    };
}

// Their apply functions accept anything. Parse recognises these two entries by name and records
// the request instead of calling apply.
COptionTable::COptionTable(Texts texts, std::vector<CommandOption> options)
    : m_texts(texts), m_options(std::move(options)) {
    m_options.push_back(
        {"help", 'h', nullptr, "Show this help and exit.", [](const std::string&) { return ""; }});
    m_options.push_back({"version", 'V', nullptr, "Show the version and the licence and exit.",
                         [](const std::string&) { return ""; }});
}

COptionTable::Outcome COptionTable::Fail(std::string error) {
    m_error = std::move(error);
    return Outcome::Error;
}

// argv[0] is dropped; the other overload puts m_texts.program back as the first word.
COptionTable::Outcome COptionTable::Parse(int argc, char** argv) {
    return Parse(std::vector<std::string>(argv + 1, argv + argc));
}

COptionTable::Outcome COptionTable::Parse(const std::vector<std::string>& args) {
    // Cleared so that an error from an earlier parse does not outlive a successful one.
    m_error.clear();
    // '+': stop at the first word that is not an option, so that it is reported below;
    // ':': a missing value is told apart from an unknown option.
    std::string shortOptions = "+:";
    std::vector<option> longOptions;
    // Each option gets a long entry whose return value is kLongOnly plus its index. If it has a
    // letter, it also gets a short entry, followed by ':' when it takes a value; a letter 'o' with
    // a value and a switch 'q' give "+:o:q".
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        const CommandOption& o = m_options[i];
        const int hasValue = o.valueName != nullptr ? required_argument : no_argument;
        longOptions.push_back({o.name, hasValue, nullptr, kLongOnly + static_cast<int>(i)});
        if (o.letter != 0) {
            shortOptions += o.letter;
            if (o.valueName != nullptr) {
                shortOptions += ':';
            }
        }
    }
    // getopt_long finds the end of the array by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // getopt_long wants char*, so words owns writable copies and argv points into them. words must
    // therefore stay untouched until parsing ends.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back(m_texts.program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // Maps getopt_long's return value back to an option: first as kLongOnly plus an index, then as
    // a short letter; nullptr when neither matches.
    const auto byValue = [this](int value) -> const CommandOption* {
        if (value >= kLongOnly && value - kLongOnly < static_cast<int>(m_options.size())) {
            return &m_options[static_cast<std::size_t>(value - kLongOnly)];
        }
        for (const CommandOption& o : m_options) {
            if (o.letter != 0 && o.letter == value) {
                return &o;
            }
        }
        return nullptr;
    };
    // Names an option in an error: a short letter as "-o", kLongOnly plus an index as "--" and
    // that option's name, anything else as "?".
    const auto spelled = [&byValue](int value) {
        const CommandOption* o = byValue(value);
        if (value < kLongOnly && value > 0) {
            return std::string("-") + static_cast<char>(value);
        }
        return o != nullptr ? OptionName(*o) : std::string("?");
    };

    bool help = false;
    bool version = false;
    optind = 0;  // glibc: start afresh, also after an earlier parse
    opterr = 0;  // the messages are ours
    for (;;) {
        const int c =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) {
            break;
        }
        // getopt_long returns ':' rather than '?' for a missing value only because shortOptions
        // begins with ':'. optopt then holds the letter, or kLongOnly plus the index.
        if (c == ':') {
            return Fail(spelled(optopt) + " needs a value");
        }
        // optopt at or above kLongOnly means a switch was given a value with '='. Another non-zero
        // optopt is an unknown letter. Zero means an unknown long word, which then sits just
        // before optind.
        if (c == '?') {
            if (optopt >= kLongOnly) {
                return Fail(spelled(optopt) + " takes no value");
            }
            if (optopt != 0) {
                return Fail(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            }
            const std::string word = words[static_cast<std::size_t>(optind - 1)];
            // Strips the leading "--" and anything from '='. Without '=', find returns npos and
            // substr takes the rest, so "--out=x" gives "out" and "--ver" gives "ver".
            const std::string name = word.substr(2, word.find('=') - 2);
            // Counts the names that start with what was typed. If the table held both "verbose"
            // and "version", "--ver" would count 2 and be called ambiguous.
            const auto matches =
                std::count_if(m_options.begin(), m_options.end(), [&name](const CommandOption& o) {
                    return std::string(o.name).rfind(name, 0) == 0;
                });
            return Fail((matches > 1 ? "ambiguous option '" : "unknown option '") + word + "'");
        }
        const CommandOption* o = byValue(c);
        if (o == nullptr) {
            return Fail("unknown option");
        }
        // optarg is null for a switch, which is how apply gets "" as its value.
        const std::string value = optarg != nullptr ? optarg : "";
        // required_argument lets an empty value through, as in "--name=", so it is refused here.
        if (o->valueName != nullptr && value.empty()) {
            return Fail(spelled(c) + " needs a value");
        }
        // Help and version only set flags, so later options are still parsed and applied, and a
        // refused one fails the parse even when --help was given.
        if (std::string(o->name) == "help") {
            help = true;
        } else if (std::string(o->name) == "version") {
            version = true;
        } else if (std::string reason = o->apply(value); !reason.empty()) {
            return Fail(std::move(reason));
        }
    }
    // With '+', getopt_long stops at the first word that is not an option and leaves optind on it.
    // Since no positional words are taken, anything left is an error, including words after "--".
    if (optind < argc) {
        return Fail("unexpected argument '" + words[static_cast<std::size_t>(optind)] + "'");
    }
    // Asking for help is answered even when other options would not fit together.
    if (help) {
        return Outcome::Help;
    }
    // When both are given, help is answered, since it is tested first.
    if (version) {
        return Outcome::Version;
    }
    if (m_finalCheck) {
        if (std::string reason = m_finalCheck(); !reason.empty()) {
            return Fail(std::move(reason));
        }
    }
    return Outcome::Run;
}

// Each option line is "  -x, --name VALUE", with four spaces where there is no letter, padded to
// kHelpColumn. A 24-character head gets 2 spaces; a 25-character one leaves fewer than two, so its
// help moves to the next line, indented 26.
std::string COptionTable::HelpText() const {
    std::string out = std::string("Usage: ") + m_texts.program + " " + m_texts.synopsis + "\n";
    Wrap(out, m_texts.about, 0, 0);
    out += "\n\nOptions:\n";
    for (const CommandOption& o : m_options) {
        std::string head = "  ";
        head += o.letter != 0 ? std::string("-") + o.letter + ", " : std::string("    ");
        head += OptionName(o);
        if (o.valueName != nullptr) {
            head += std::string(" ") + o.valueName;
        }
        out += head;
        std::size_t column = head.size();
        if (column + 2 > kHelpColumn) {
            out += '\n';
            column = 0;
        }
        out.append(kHelpColumn - column, ' ');
        Wrap(out, o.help, kHelpColumn, kHelpColumn);
        out += '\n';
    }
    if (m_texts.closing != nullptr && *m_texts.closing != '\0') {
        out += '\n';
        out += m_texts.closing;  // laid out by hand: it holds tables
    }
    return out;
}

std::string COptionTable::VersionText() const {
    return std::string(m_texts.program) + " " + kVeltroVersion + "\n" + kVeltroCopyright + "\n" +
           kVeltroLicence + "\n";
}

// Any outcome other than Help or Version falls through to the stored message, as "prog: -o needs a
// value. Try --help.", and returns kExitBadArguments.
int COptionTable::Answer(Outcome outcome, std::FILE* out, std::FILE* err) const {
    switch (outcome) {
        case Outcome::Help:
            std::fputs(HelpText().c_str(), out);
            return 0;
        case Outcome::Version:
            std::fputs(VersionText().c_str(), out);
            return 0;
        case Outcome::Error:
        case Outcome::Run:
            break;
    }
    std::fprintf(err, "%s: %s. Try --help.\n", m_texts.program, m_error.c_str());
    return kExitBadArguments;
}

}  // namespace veltro
