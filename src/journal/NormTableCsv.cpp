#include "journal/NormTableCsv.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

namespace veltro {
namespace {

constexpr std::array<std::string_view, 7> kColumns = {"source", "sex",     "age_from", "age_to",
                                                      "hand",   "mean_kg", "sd_kg"};
constexpr std::size_t kMaxProblems = 20;
constexpr int kMaxAge = 120;
constexpr double kMaxMeanKg = 150;

std::string LinePrefix(int line) {
    return "line " + std::to_string(line) + ": ";
}

// One record of RFC 4180 CSV starting at text[at]; at moves past its line end. A quoted field
// may hold line breaks, so lines counts the line breaks consumed.
std::vector<std::string> NextRecord(std::string_view text, std::size_t& at, int& lines,
                                    bool& unterminated) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c == '"') {
                if (at < text.size() && text[at] == '"') {
                    fields.back() += '"';
                    ++at;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') {
                    ++lines;
                }
                fields.back() += c;
            }
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            ++lines;
            break;
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    unterminated = quoted;
    return fields;
}

std::string Trimmed(std::string text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool ParseInt(const std::string& text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool ParseDouble(const std::string& text, double& value) {
    // from_chars takes no leading '+' and ignores the locale, so "31,5" is never 31.5.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

std::vector<std::string> NormRowProblems(const std::vector<NormRow>& rows) {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const NormRow& r = rows[i];
        const std::string at = LinePrefix(r.line);
        if (r.sex == Sex::NotRecorded) {
            problems.push_back(at + "sex is female or male");
        }
        if (r.ageFrom < 0 || r.ageTo > kMaxAge || r.ageFrom > r.ageTo) {
            problems.push_back(at + "the ages run from " + std::to_string(r.ageFrom) + " to " +
                               std::to_string(r.ageTo) +
                               "; they must be whole years from 0 to 120, age_from not above "
                               "age_to");
        }
        if (!(r.meanKg > 0 && r.meanKg <= kMaxMeanKg)) {
            problems.push_back(at + "mean_kg must be above 0 and at most 150 kg");
        }
        if (!(r.sdKg > 0 && r.sdKg <= kMaxMeanKg)) {
            problems.push_back(at + "sd_kg must be above 0 and at most 150 kg");
        }
        for (std::size_t j = 0; j < i; ++j) {
            const NormRow& o = rows[j];
            if (o.sex == r.sex && o.hand == r.hand && r.ageFrom <= o.ageTo &&
                o.ageFrom <= r.ageTo) {
                problems.push_back(at + "ages " + std::to_string(r.ageFrom) + " to " +
                                   std::to_string(r.ageTo) + " overlap those of line " +
                                   std::to_string(o.line) + " (" + std::string(SexText(r.sex)) +
                                   ", " + std::string(NormHandText(r.hand)) + ")");
            }
        }
    }
    return problems;
}

std::optional<NormTable> ParseNormTableCsv(std::string_view text,
                                           std::vector<std::string>& problems) {
    problems.clear();
    if (text.size() > kMaxNormTableBytes) {
        problems.push_back("the file is larger than a normative table can be (1 MiB)");
        return std::nullopt;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {  // spreadsheets start UTF-8 with a mark
        text.remove_prefix(3);
    }
    NormTable table;
    std::array<int, kColumns.size()> columnOf{};
    columnOf.fill(-1);
    bool haveHeader = false;
    std::size_t fieldCount = 0;
    int sourceLine = 0;
    std::size_t at = 0;
    int line = 1;
    while (at < text.size() && problems.size() < kMaxProblems) {
        const int recordLine = line;
        if (text[at] == '#' || text[at] == '\n' || text[at] == '\r') {
            const std::size_t end = text.find('\n', at);
            at = end == std::string_view::npos ? text.size() : end + 1;
            ++line;
            continue;
        }
        bool unterminated = false;
        std::vector<std::string> fields = NextRecord(text, at, line, unterminated);
        if (unterminated) {
            problems.push_back(LinePrefix(recordLine) + "a quoted field is never closed");
            break;
        }
        for (std::string& f : fields) {
            f = Trimmed(std::move(f));
        }
        if (std::all_of(fields.begin(), fields.end(), [](const auto& f) { return f.empty(); })) {
            continue;  // a line of blanks, or of commas only as spreadsheets leave them
        }
        if (!haveHeader) {
            haveHeader = true;
            fieldCount = fields.size();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const auto known = std::find(kColumns.begin(), kColumns.end(), fields[i]);
                if (known == kColumns.end()) {
                    problems.push_back(LinePrefix(recordLine) + "unknown column " +
                                       Quoted(fields[i]) +
                                       "; the columns are source, sex, age_from, age_to, hand, "
                                       "mean_kg, sd_kg");
                    continue;
                }
                int& column = columnOf[static_cast<std::size_t>(known - kColumns.begin())];
                if (column >= 0) {
                    problems.push_back(LinePrefix(recordLine) + "the column " + Quoted(fields[i]) +
                                       " appears twice");
                }
                column = static_cast<int>(i);
            }
            for (std::size_t c = 0; c < kColumns.size(); ++c) {
                if (columnOf[c] < 0) {
                    problems.push_back(LinePrefix(recordLine) + "the header lacks the column " +
                                       std::string(kColumns[c]));
                }
            }
            if (!problems.empty()) {
                return std::nullopt;
            }
            continue;
        }
        if (fields.size() != fieldCount) {
            problems.push_back(LinePrefix(recordLine) + "has " + std::to_string(fields.size()) +
                               " fields where the header has " + std::to_string(fieldCount));
            continue;
        }
        auto field = [&](std::size_t column) -> const std::string& {
            return fields[static_cast<std::size_t>(columnOf[column])];
        };
        const std::string here = LinePrefix(recordLine);
        NormRow row;
        row.line = recordLine;
        bool ok = true;
        const std::string& source = field(0);
        if (source.empty()) {
            problems.push_back(here +
                               "the source is empty; name the publication or the clinic's "
                               "own study");
            ok = false;
        } else if (table.source.empty()) {
            table.source = source;
            sourceLine = recordLine;
        } else if (source != table.source) {
            problems.push_back(here + "the source differs from that of line " +
                               std::to_string(sourceLine) + "; one file holds one table");
            ok = false;
        }
        const std::optional<Sex> sex = SexFromText(field(1));
        if (!sex || *sex == Sex::NotRecorded) {
            problems.push_back(here + "sex is female or male, not " + Quoted(field(1)));
            ok = false;
        } else {
            row.sex = *sex;
        }
        if (!ParseInt(field(2), row.ageFrom) || !ParseInt(field(3), row.ageTo)) {
            problems.push_back(here + "age_from and age_to are whole years, not " +
                               Quoted(field(2)) + " and " + Quoted(field(3)));
            ok = false;
        }
        const std::optional<NormHand> hand = NormHandFromText(field(4));
        if (!hand) {
            problems.push_back(here +
                               "hand is left, right, dominant, non-dominant or either, "
                               "not " +
                               Quoted(field(4)));
            ok = false;
        } else {
            row.hand = *hand;
        }
        if (!ParseDouble(field(5), row.meanKg) || !ParseDouble(field(6), row.sdKg)) {
            problems.push_back(here +
                               "mean_kg and sd_kg are numbers in kg with a decimal "
                               "point, not " +
                               Quoted(field(5)) + " and " + Quoted(field(6)));
            ok = false;
        }
        if (ok) {
            table.rows.push_back(row);
        }
    }
    if (!haveHeader) {
        problems.push_back("the file is empty; it needs a header line and at least one row");
    } else if (problems.empty() && table.rows.empty()) {
        problems.push_back("the file has a header but no rows");
    }
    for (std::string& problem : NormRowProblems(table.rows)) {
        problems.push_back(std::move(problem));
    }
    if (problems.size() > kMaxProblems) {
        problems.resize(kMaxProblems);
    }
    if (!problems.empty()) {
        return std::nullopt;
    }
    return table;
}

std::optional<NormTable> ReadNormTableFile(const std::string& path,
                                           std::vector<std::string>& problems) {
    problems.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problems.push_back("cannot open " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    text.resize(kMaxNormTableBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        problems.push_back("cannot read " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::optional<NormTable> table = ParseNormTableCsv(text, problems);
    if (table) {
        const auto slash = path.rfind('/');
        table->fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return table;
}

}  // namespace veltro
