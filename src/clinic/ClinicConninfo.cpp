#include "clinic/ClinicConninfo.h"

#include <libpq-fe.h>

#include <memory>

namespace veltro {
namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool IsUri(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

struct FreeOptions {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, FreeOptions>;

// libpq's reading of the text; null with its reason when it cannot read it.
Options Parse(const std::string& database, std::string& error) {
    char* message = nullptr;
    Options options(PQconninfoParse(ConninfoForLibpq(database).c_str(), &message));
    if (!options) {
        error = message ? message : "cannot read it";
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) {
            error.pop_back();
        }
    }
    PQfreemem(message);
    return options;
}

std::string Quoted(const std::string& value) {
    if (!value.empty() && value.find_first_of(" '\\") == std::string::npos) {
        return value;
    }
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

}  // namespace

std::string ConninfoForLibpq(const std::string& database) {
    const std::string text = Trim(database);
    if (text.empty() || IsUri(text) || text.find('=') != std::string::npos) {
        return text;
    }
    return "service=" + text;
}

std::string ConninfoProblem(const std::string& database, const std::string& where) {
    if (Trim(database).empty()) {
        return where + " is empty";
    }
    std::string error;
    const Options options = Parse(database, error);
    if (!options) {
        return where + " is not a connection string libpq can read: " + error;
    }
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (std::string(o->keyword) == "password" && o->val != nullptr && *o->val != '\0') {
            return where +
                   " holds a password; keep it out of there and put it in ~/.pgpass (or the "
                   "service file) instead, where libpq finds it";
        }
    }
    return "";
}

std::string MaskedConninfo(const std::string& database) {
    std::string error;
    const Options options = Parse(database, error);
    if (!options) {
        return "(a connection string that cannot be read)";
    }
    std::string shown;
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (o->val == nullptr || *o->val == '\0') {
            continue;
        }
        const std::string keyword = o->keyword;
        shown += shown.empty() ? "" : " ";
        shown += keyword + "=" + (keyword == "password" ? "*****" : Quoted(o->val));
    }
    return shown;
}

}  // namespace veltro
