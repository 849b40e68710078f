#pragma once
// Where the clinic database is: a libpq connection string, a URI or the name of a service in
// ~/.pg_service.conf. The password never travels with it; libpq finds it in ~/.pgpass or the
// service file, so that nothing of ours (settings, logs, messages) ever holds one.

#include <string>

namespace veltro {

// The form libpq takes: a bare word is a service name ("clinic" becomes "service=clinic").
std::string ConninfoForLibpq(const std::string& database);

// Why libpq's connection string cannot be used ("" when it can): it does not parse, or it holds
// a password. where names its source in the reason ("[Clinic] Database", "--database").
std::string ConninfoProblem(const std::string& database, const std::string& where);

// The connection string fit to be shown: its settings as libpq reads them, any password as
// "*****". Unparsable text is not shown at all.
std::string MaskedConninfo(const std::string& database);

}  // namespace veltro
