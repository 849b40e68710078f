#include "clinic/ServerFault.h"

#include <array>
#include <string_view>

namespace veltro {
namespace {

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::string OneLine(const std::string& libpqMessage) {
    std::string line;
    bool space = false;
    for (char c : libpqMessage) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += c;
    }
    for (std::string_view noise : {"FATAL: ", "ERROR: "}) {
        for (auto at = line.find(noise); at != std::string::npos; at = line.find(noise)) {
            line.erase(at, noise.size());
        }
    }
    return line;
}

ServerFault ConnectFault(const std::string& libpqMessage, bool passwordMissing) {
    // The server answered and said no. libpq gives no code for a failed connection, so its
    // English texts decide; anything else counts as the server being away, which is retried.
    static constexpr std::array<std::string_view, 11> kRefusals = {
        "authentication failed", "no password supplied",        "no pg_hba.conf entry",
        "pg_hba.conf rejects",
        "does not exist",  // the role or the database
        "permission denied",     "not permitted to log in",     "certificate",
        "SSL was required",      "server does not support SSL", "invalid connection option",
    };
    ServerFault fault{ServerFault::Kind::Unreachable, OneLine(libpqMessage)};
    if (passwordMissing) {
        fault.kind = ServerFault::Kind::Refused;
        fault.reason += fault.reason.empty() ? "" : " ";
        fault.reason += "(no password for this server in ~/.pgpass or the service file)";
        return fault;
    }
    for (std::string_view refusal : kRefusals) {
        if (Contains(fault.reason, refusal)) {
            fault.kind = ServerFault::Kind::Refused;
        }
    }
    return fault;
}

ServerFault StatementFault(const std::string& sqlState, const std::string& libpqMessage) {
    ServerFault fault{ServerFault::Kind::Refused, OneLine(libpqMessage)};
    const std::string cls = sqlState.substr(0, 2);
    // 08 connection lost, 53 disk full or out of memory, 57 shut down or cancelled, 40 a
    // deadlock or serialisation failure, 58 an I/O error on the server, 23 a row another sync
    // of this station put there first: all pass.
    if (sqlState.empty() || cls == "08" || cls == "53" || cls == "57" || cls == "40" ||
        cls == "58" || sqlState == "23505") {
        fault.kind = ServerFault::Kind::Unreachable;
    }
    if (cls == "42" && sqlState != "42501") {
        // A missing table or column: the database was not set up for this program.
        fault.reason += " (set the database up with veltro-sync --init-database)";
    }
    return fault;
}

}  // namespace veltro
