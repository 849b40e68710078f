#pragma once
// Why the clinic server did not take what was sent, sorted by what the sync does about it:
// wait and try again (the server or the network is away, or out of room), or stop and tell
// someone (a wrong password, a missing grant, a database that was never set up).

#include <string>

namespace veltro {

struct ServerFault {
    enum class Kind {
        None,
        Unreachable,  // try again after a while; nothing anyone must do
        Refused,      // the server said no; retrying will not help until someone acts
    };
    Kind kind = Kind::None;
    std::string reason;  // one line, never holding a password

    explicit operator bool() const { return kind != Kind::None; }
};

// A failed connection, from libpq's message and whether the server asked for a password that
// no file supplied.
ServerFault ConnectFault(const std::string& libpqMessage, bool passwordMissing);

// A failed statement, from its SQLSTATE ("" when the connection broke before one came).
ServerFault StatementFault(const std::string& sqlState, const std::string& libpqMessage);

// libpq's message on one line: "FATAL:  " and line breaks gone, spaces squeezed.
std::string OneLine(const std::string& libpqMessage);

}  // namespace veltro
